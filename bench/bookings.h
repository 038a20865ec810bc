// bookings.h: the bookings the table benchmarks start from, made in one statement on either
// engine.
#pragma once

#include "server_session.h"
#include "test_database.h"

#include <string>

namespace kavor::bench {

// `count` bookings as the program writes them: 1,000 per person from person 1 on, four a day
// from 2024-01-01 on at 07:00, 10:00, 13:00 and 16:00, alternately come and go. Made by the
// engine in one statement (on the server through a plain session beside the table layer, then
// analysed as the server's autovacuum would soon do): the set-up is not what is measured.
inline void AddBookings(test::TestDatabase& db, int count)
{
    const std::string last = std::to_string(count - 1);
    if (db.GetEngine() == test::Engine::Postgres) {
        test::ServerSession session(db.ConnectPath().string());
        session.Exec("INSERT INTO buch (persnr, buchzeit, buchart) SELECT i / 1000 + 1, "
                     "to_char(timestamp '2024-01-01' + ((i % 1000) / 4) * interval '1 day' + "
                     "(7 + (i % 4) * 3) * interval '1 hour', 'YYYY-MM-DD HH24:MI:00.000'), "
                     "1 + (i % 2) FROM generate_series(0, " + last + ") AS i");
        session.Exec("ANALYZE buch");
        return;
    }
    db.Connection().ExecSQL(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + last
        + ") INSERT INTO buch (PersNr, Buchzeit, Buchart) SELECT i / 1000 + 1, "
          "strftime('%Y-%m-%d %H:%M:00.000', '2024-01-01', '+' || ((i % 1000) / 4) || ' days', "
          "'+' || (7 + (i % 4) * 3) || ' hours'), 1 + (i % 2) FROM n");
}

} // namespace kavor::bench
