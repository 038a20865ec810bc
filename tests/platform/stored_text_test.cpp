// A text the server cannot keep as written (a zero byte, broken UTF-8) is refused on both
// engines alike, with a German message naming the field, and the row stays for correction.
#include "engine_test.h"
#include "test_database.h"

#include "db/table.h"

#include <gtest/gtest.h>

#include <string>

using namespace kavor;

// Makes each TEST_P below run once on each engine.
KAVOR_ON_BOTH_ENGINES(StoredText);

TEST_P(StoredText, RefusesWhatAnEngineWouldCutOrRejectAndKeepsTheRest)
{
    auto db = Create();
    struct Case
    {
        const char* name;
        std::string text;
        const char* refusal; // empty: stored as written
    };
    const Case cases[] = {
        {"umlaut and sharp s", "Müßig", ""},
        {"four-byte character", "Notiz \xF0\x9F\x93\x8C", ""},
        {"zero byte", std::string("Mei\0er", 6), "Der Text im Feld Name enthält ein Nullzeichen"},
        {"stray continuation byte",
         "Mei\x80"
         "er",
         "Der Text im Feld Name enthält ungültige Zeichen"},
        {"Latin-1 byte",
         "M\xFC"
         "ller",
         "Der Text im Feld Name enthält ungültige Zeichen"},
        {"overlong zero", "a\xC0\x80", "Der Text im Feld Name enthält ungültige Zeichen"},
        {"surrogate half", "a\xED\xA0\x80", "Der Text im Feld Name enthält ungültige Zeichen"},
        {"cut at the end", "a\xC3", "Der Text im Feld Name enthält ungültige Zeichen"},
    };
    // Each case appends under the next number, so FindKey finds only that case's row; refused rows
    // are cancelled and never stored.
    int persNr = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::Table t(db.Connection(), "prs_main.adt");
        t.Open();
        t.Append();
        t.FieldByName("PersNr").SetAsInteger(++persNr);
        t.FieldByName("Name").SetAsString(c.text);
        // An empty refusal means the text must come back byte for byte, read by key through a
        // second table opened after the post.
        if (!*c.refusal) {
            t.Post();
            t.Close();
            db::Table back(db.Connection(), "prs_main.adt");
            back.SetIndexFieldNames("PERSNR");
            back.Open();
            ASSERT_TRUE(back.FindKey({db::Value(persNr)}));
            EXPECT_EQ(back.FieldByName("Name").AsString(), c.text);
            continue;
        }
        try {
            t.Post();
            // Reached only if Post accepted a text that should have been refused.
            ADD_FAILURE() << "stored";
        } catch (const db::Error& e) {
            // A match at position 0 means the message begins with the expected refusal; anything
            // after it is allowed.
            EXPECT_EQ(std::string(e.what()).rfind(c.refusal, 0), 0u) << e.what();
        }
        // The refused row stays in insert state with its typed values, so Cancel ends it before
        // the next case.
        EXPECT_EQ(t.State(), db::DatasetState::Insert); // kept for correction
        t.Cancel();
    }
}
