// engines.h: the benchmarks on both engines in one run. Each is registered once per engine
// ("Name/Sqlite", "Name/Postgres"); the server's only when KAVOR_TEST_PG names a test server,
// else a line on stderr says why they are left out.
#pragma once

#include "test_database.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kavor::bench {

using test::Engine;

// The engines this run measures: SQLite always, the server when one is given.
inline std::vector<Engine> Engines()
{
    std::vector<Engine> engines {Engine::Sqlite};
    if (const std::string why = test::Unavailable(Engine::Postgres); why.empty()) {
        engines.push_back(Engine::Postgres);
    } else {
        static bool told = false;
        if (!told)
            std::fprintf(stderr, "PostgreSQL-Messungen ausgelassen: %s\n", why.c_str());
        told = true;
    }
    return engines;
}

// Registers `run` once per engine as "name/Sqlite" and "name/Postgres"; `setup` sets units and
// iterations on each.
inline void RegisterPerEngine(const std::string& name,
                              const std::function<void(benchmark::State&, Engine)>& run,
                              const std::function<void(benchmark::internal::Benchmark*)>& setup)
{
    for (const Engine engine : Engines()) {
        auto* b = benchmark::RegisterBenchmark(
            (name + "/" + test::EngineName(engine)).c_str(),
            [run, engine](benchmark::State& state) { run(state, engine); });
        setup(b);
    }
}

// What BENCHMARK_MAIN does, for a main that registers its benchmarks first.
inline int RunBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace kavor::bench
