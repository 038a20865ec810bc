// The statement text as the server takes it: parameters numbered, quoted names in lower case,
// strings and comments left alone, LIKE without regard to case, what follows the first statement.
#include "db/pg_backend.h"

#include <gtest/gtest.h>

#include <string>

using kavor::db::ToServerSql;

TEST(ServerSql, NumbersParametersAndLowersQuotedNamesOnly)
{
    struct Case
    {
        const char* in;
        const char* out;
        int parameters;
    };
    const Case cases[] = {
        {"SELECT \"PersNr\" FROM \"prs_main\" WHERE \"PersNr\" = ?", "SELECT \"persnr\" FROM \"prs_main\" WHERE \"persnr\" = $1", 1},
        {"UPDATE t SET a = ?, b = ? WHERE rowid = ?", "UPDATE t SET a = $1, b = $2 WHERE rowid = $3", 3},
        // A "?" or a quote inside a string is text; a doubled quote stays one string.
        {"SELECT 'Wie? ''Das'' \"Name\"' FROM t WHERE x = ?", "SELECT 'Wie? ''Das'' \"Name\"' FROM t WHERE x = $1", 1},
        {"SELECT \"Gr\"\"Oß\" FROM t", "SELECT \"gr\"\"oß\" FROM t", 0},
        {"SELECT a -- wer? \nFROM t /* wo? */ WHERE b LIKE ?", "SELECT a \nFROM t   WHERE b ILIKE $1", 1},
        {"SELECT a FROM t WHERE b NOT like 'x%'", "SELECT a FROM t WHERE b NOT ILIKE 'x%'", 0},
    };
    for (const auto& c : cases) {
        const auto s = ToServerSql(c.in);
        EXPECT_EQ(s.text, c.out) << c.in;
        EXPECT_EQ(s.parameters, c.parameters) << c.in;
        EXPECT_FALSE(s.more) << c.in;
    }
}

TEST(ServerSql, TellsWhatFollowsAndWhatTheStatementWrites)
{
    EXPECT_FALSE(ToServerSql("SELECT 1;  ; -- nichts mehr\n").more);
    EXPECT_TRUE(ToServerSql("SELECT 1; DELETE FROM prs_main").more);
    EXPECT_EQ(ToServerSql("SELECT 1; DELETE FROM prs_main").text, "SELECT 1");
    EXPECT_FALSE(ToServerSql("SELECT ';' FROM t").more);

    const auto insert = ToServerSql("INSERT INTO \"K_Tag\" (\"Persnr\") VALUES (?)");
    EXPECT_EQ(insert.firstWord, "INSERT");
    EXPECT_EQ(insert.insertTable, "\"k_tag\"");
    EXPECT_FALSE(insert.returning);
    EXPECT_TRUE(ToServerSql("insert into t (a) values (1) returning a").returning);
    EXPECT_EQ(ToServerSql("insert into Fremd (a) values (1)").insertTable, "fremd");

    EXPECT_EQ(ToServerSql("CREATE TABLE fremd (a INTEGER)").createTable, "fremd");
    EXPECT_EQ(ToServerSql("create temp table if not exists \"Neu\" (a int)").createTable, "\"neu\"");
    EXPECT_EQ(ToServerSql("CREATE INDEX i ON t (a)").createTable, "");
}
