// company.h: the benchmarks' company: the accounts and the day model "Normal" of the evaluation
// tests, 1,000 persons with four bookings on each working day of March 2024, and an active day
// procedure "TAG" of 20 lines; in a data folder or in a schema on the test server.
#pragma once

#include "../tests/recording/evaluation_fixture.h"
#include "server_session.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace kavor::bench {

inline constexpr int Persons = 1000;

inline const char* const DayProcedure = R"(H10 = 0;
WENN WOCHENTAG >= 6 {
  H10 = 1;
};
WENN ENDE > 16 {
  H11 = ENDE - 16;
} SONST {
  H11 = 0;
};
AUSZ = H11;
H12 = IST + UEBER;
WENN H12 > 9 {
  H13 = H12 - 9;
} SONST {
  H13 = 0;
};
H14 = ANWESEND - H12;
WENN H14 < 0 { H14 = 0; };
H15 = SOLL - IST;
RUNDEVIERTEL H15;
H16 = H15 * 2 + H10 + H13;)";

// The company of the evaluation tests (its accounts and the day model "Normal"), then 1,000
// persons with a month of bookings and an active "TAG" procedure, on `engine`.
inline std::unique_ptr<test::EvaluationFixture> MakeCompany(test::Engine engine = test::DefaultEngine())
{
    // The fixture makes its database on the engine the environment names.
    const char* before = std::getenv("KAVOR_TEST_ENGINE");
    const std::string saved = before ? before : "";
    setenv("KAVOR_TEST_ENGINE", engine == test::Engine::Postgres ? "postgres" : "sqlite", 1);
    auto fixture = std::make_unique<test::EvaluationFixture>();
    if (before)
        setenv("KAVOR_TEST_ENGINE", saved.c_str(), 1);
    else
        unsetenv("KAVOR_TEST_ENGINE");
    auto& c = fixture->Connection();
    c.ExecSQL("UPDATE zm_form SET text = '" + std::string(DayProcedure)
              + "', Aktiv = 1 WHERE Bezeichnung = 'TAG'");
    const std::string persons = std::to_string(Persons);
    if (engine == test::Engine::Postgres) {
        // The same rows, made by the server in a plain session beside the table layer.
        test::ServerSession session(fixture->Db().ConnectPath().string());
        session.Exec("INSERT INTO prs_main (PersNr, Name, Modell1, Kartennr, Aktiv) SELECT i, "
                     "'Person ' || i, 1, 'K' || i, 1 FROM generate_series(1, " + persons + ") AS i");
        session.Exec("INSERT INTO buch (PersNr, Buchzeit, Buchart) SELECT i, to_char(d, "
                     "'YYYY-MM-DD') || ' ' || t || '.000', art FROM generate_series(1, " + persons
                     + ") AS p(i), generate_series(date '2024-03-01', date '2024-03-31', interval "
                       "'1 day') AS w(d), (VALUES ('07:56:30', 1), ('12:01:00', 3), ('12:31:00', "
                       "1), ('16:45:10', 2)) AS b(t, art) WHERE extract(isodow FROM d) < 6");
        session.Exec("ANALYZE prs_main, buch");
        return fixture;
    }
    c.ExecSQL("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
              + persons
              + ") INSERT INTO prs_main (PersNr, Name, Modell1, Kartennr, Aktiv) "
                "SELECT i, 'Person ' || i, 1, 'K' || i, 1 FROM n");
    // Four bookings on each working day of March 2024: come, pause, come, go.
    c.ExecSQL("WITH RECURSIVE d(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM d WHERE k < 30), "
              "w(day) AS (SELECT date('2024-03-01', '+' || k || ' days') FROM d "
              "WHERE strftime('%w', date('2024-03-01', '+' || k || ' days')) NOT IN ('0', '6')), "
              "p(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM p WHERE i < "
              + persons
              + "), b(t, art) AS (VALUES ('07:56:30', 1), ('12:01:00', 3), ('12:31:00', 1), "
                "('16:45:10', 2)) "
                "INSERT INTO buch (PersNr, Buchzeit, Buchart) "
                "SELECT i, day || ' ' || t || '.000', art FROM p, w, b");
    return fixture;
}

} // namespace kavor::bench
