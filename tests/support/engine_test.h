// engine_test.h: a test suite run once on each engine, as a value-parameterised GoogleTest
// fixture: "Table.Walks.../Sqlite" and ".../Postgres" (skipped without a test server).
#pragma once

#include "test_database.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kavor::test {

class OnEngine : public testing::TestWithParam<Engine>
{
protected:
    void SetUp() override { KAVOR_REQUIRE_ENGINE(GetParam()); }
    Engine GetEngine() const { return GetParam(); }
    bool OnSqlite() const { return GetParam() == Engine::Sqlite; }
    TestDatabase Create() const { return TestDatabase::Create(GetParam()); }
};

inline void PrintTo(Engine engine, std::ostream* out)
{
    *out << EngineName(engine);
}

inline std::string EngineTestName(const testing::TestParamInfo<Engine>& info)
{
    return EngineName(info.param);
}

} // namespace kavor::test

// Declares the suite `name` on OnEngine and runs its TEST_Ps on both engines.
#define KAVOR_ON_BOTH_ENGINES(name)                                                            \
    class name : public ::kavor::test::OnEngine                                                \
    {                                                                                          \
    };                                                                                         \
    INSTANTIATE_TEST_SUITE_P(, name,                                                           \
                             testing::Values(::kavor::test::Engine::Sqlite,                    \
                                             ::kavor::test::Engine::Postgres),                 \
                             ::kavor::test::EngineTestName)
