// company.h: the benchmarks' company: the accounts and the day model "Normal" of the evaluation
// tests, 1,000 persons with four bookings on each working day of March 2024, and an active day
// procedure "TAG" of 20 lines.
#pragma once

#include "../tests/recording/evaluation_fixture.h"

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
// persons with a month of bookings and an active "TAG" procedure.
inline std::unique_ptr<test::EvaluationFixture> MakeCompany()
{
    auto fixture = std::make_unique<test::EvaluationFixture>();
    auto& c = fixture->Connection();
    c.ExecSQL("UPDATE zm_form SET text = '" + std::string(DayProcedure)
              + "', Aktiv = 1 WHERE Bezeichnung = 'TAG'");
    c.ExecSQL("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
              + std::to_string(Persons)
              + ") INSERT INTO prs_main (PersNr, Name, Modell1, Kartennr, Aktiv) "
                "SELECT i, 'Person ' || i, 1, 'K' || i, 1 FROM n");
    // Four bookings on each working day of March 2024: come, pause, come, go.
    c.ExecSQL("WITH RECURSIVE d(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM d WHERE k < 30), "
              "w(day) AS (SELECT date('2024-03-01', '+' || k || ' days') FROM d "
              "WHERE strftime('%w', date('2024-03-01', '+' || k || ' days')) NOT IN ('0', '6')), "
              "p(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM p WHERE i < "
              + std::to_string(Persons)
              + "), b(t, art) AS (VALUES ('07:56:30', 1), ('12:01:00', 3), ('12:31:00', 1), "
                "('16:45:10', 2)) "
                "INSERT INTO buch (PersNr, Buchzeit, Buchart) "
                "SELECT i, day || ' ' || t || '.000', art FROM p, w, b");
    return fixture;
}

} // namespace kavor::bench
