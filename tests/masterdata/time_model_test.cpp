/*
 * Tests the creation, deletion, reordering and time cleanup of time models in zm_main.adt and
 * their week ranges in zm_item.adt. Model and Range seed rows, while Models and Ranges read the
 * tables back as joined strings in key order. LogTexts checks that every log row has area
 * ZEITMODELL and PersNr 7, the number each call here passes. Each case starts from its own
 * TestDatabase. Where a question is asked, answers are queued on a dialogs::Recorder, and a
 * recorder with nothing queued declines.
 */
#include "test_database.h"

#include "db/table.h"
#include "masterdata/Zeitmodell.h"
#include "shell/ObjLog.h"
#include "shell/divdialogs.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::TestDatabase;

namespace {

constexpr double Now = 46000.5;

// "Modell:SortNr:Bezeichnung" in Modell order.
std::vector<std::string> Models(db::Connection& c)
{
    db::Table t(c, "zm_main.adt");
    // MODELL order puts the highest model number last, and the creation test reads it with back().
    t.SetIndexFieldNames("MODELL");
    t.Open();
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
        out.push_back(t.FieldByName("Modell").AsString() + ":" + t.FieldByName("SortNr").AsString()
                      + ":" + t.FieldByName("Bezeichnung").AsString());
    return out;
}

// "Modell:Tagvon-Tagbis" in index order.
std::vector<std::string> Ranges(db::Connection& c)
{
    db::Table t(c, "zm_item.adt");
    // MODELL;TAGVON groups ranges by model and then by first day. The string comparisons below
    // depend on that order.
    t.SetIndexFieldNames("MODELL;TAGVON");
    t.Open();
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
        out.push_back(t.FieldByName("Modell").AsString() + ":" + t.FieldByName("Tagvon").AsString()
                      + "-" + t.FieldByName("Tagbis").AsString());
    return out;
}

std::vector<std::string> LogTexts(db::Connection& c)
{
    db::Table t(c, "log.adt");
    t.Open();
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) {
        // Every logged row must carry the area and the PersNr that the calls under test were
        // given.
        EXPECT_EQ(t.FieldByName("Bereich").AsString(), "ZEITMODELL");
        EXPECT_EQ(t.FieldByName("PersNr").AsInteger(), 7);
        out.push_back(t.FieldByName("Text").AsString());
    }
    return out;
}

// The default name "M" is why the rows in the move test read "n:s:M".
TestDatabase& Model(TestDatabase& db, int modell, int sortNr, const char* name = "M")
{
    return db.WithRow("zm_main.adt",
                      {{"Modell", modell}, {"SortNr", sortNr}, {"Bezeichnung", name}});
}

TestDatabase& Range(TestDatabase& db, int modell, int von, int bis)
{
    return db.WithRow("zm_item.adt", {{"Modell", modell}, {"Tagvon", von}, {"Tagbis", bis}});
}

using Strings = std::vector<std::string>;

} // namespace

// A new model takes the highest Modell plus one and the highest SortNr plus one, each found
// separately, and is named "Neu". Example: models (4,1) and (2,3) give Modell 5 and SortNr 4. An
// empty table gives 1:1.
TEST(TimeModel, CreateTakesTheHighestNumberAndSortNrPlusOne)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> models; // Modell, SortNr
        int modell;
        std::string row;
    };
    const Case cases[] = {
        {"empty table", {}, 1, "1:1:Neu"},
        {"numbers and sort positions apart", {{4, 1}, {2, 3}}, 5, "5:4:Neu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = TestDatabase::Create();
        for (auto [m, s] : c.models)
            Model(db, m, s);
        dialogs::Recorder rec;
        rec.QueueAnswers({true});
        EXPECT_EQ(CreateTimeModel(db.Connection(), 7, Now), c.modell);
        EXPECT_EQ(Models(db.Connection()).back(), c.row);
        EXPECT_EQ(rec.Texts(), Strings{"Neues Modell anlegen?"});
        EXPECT_EQ(LogTexts(db.Connection()),
                  Strings{"Neuanlage Zeitmodell " + std::to_string(c.modell)});
    }
}

TEST(TimeModel, NoAnswerWritesNothing)
{
    auto db = TestDatabase::Create();
    Model(db, 1, 1);
    Range(db, 1, 1, 5);
    dialogs::Recorder rec; // every question answered "Nein"
    // Each of the four operations asks its own question and returns false when declined. So the
    // four question texts come out in call order, and model 1 and its range stay untouched.
    EXPECT_FALSE(CreateTimeModel(db.Connection(), 7, Now));
    EXPECT_FALSE(CreateWeekRange(db.Connection(), 1, 7, Now));
    EXPECT_FALSE(DeleteTimeModel(db.Connection(), 1, 7, Now));
    EXPECT_FALSE(DeleteWeekRange(db.Connection(), 1, 1, 7, Now));
    EXPECT_EQ(rec.Texts(),
              (Strings{"Neues Modell anlegen?", "Neuen Wochenbereich anlegen?",
                       "Zeitmodell löschen ?", "Wochenbereich löschen ?"}));
    EXPECT_EQ(Models(db.Connection()), Strings{"1:1:M"});
    EXPECT_EQ(Ranges(db.Connection()), Strings{"1:1-5"});
    EXPECT_TRUE(LogTexts(db.Connection()).empty());
}

// The new range is one day long and starts the day after the last of its model's ranges, with last
// meaning last in Tagvon order. For {6,7} and {1,5}, 6-7 is last, although it was inserted first,
// so the result is 8-8. When the last range ends at 12, its days are repeated as 8-12 and the
// table still gains a row.
TEST(TimeModel, NewRangeFollowsTheLastRangeOfItsModel)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> ranges; // of model 2
        int von, bis;
    };
    const Case cases[] = {
        {"first range", {}, 1, 1},
        {"after a single day", {{1, 1}}, 2, 2},
        {"after the last in Tagvon order", {{6, 7}, {1, 5}}, 8, 8},
        {"after a range ending at 11", {{8, 11}}, 12, 12},
        {"the last ends at 12: same codes", {{1, 5}, {8, 12}}, 8, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = TestDatabase::Create();
        Model(db, 2, 1);
        // Model 3's range, which ends at 12, comes right after model 2's ranges in key order. The
        // "after a single day" case shows it is not taken as model 2's last range.
        Range(db, 1, 3, 4); // other models do not count
        Range(db, 3, 11, 12);
        for (auto [v, b] : c.ranges)
            Range(db, 2, v, b);
        dialogs::Recorder rec;
        rec.QueueAnswers({true});
        const auto key = CreateWeekRange(db.Connection(), 2, 7, Now);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->modell, 2);
        EXPECT_EQ(key->tagvon, c.von);
        EXPECT_EQ(key->tagbis, c.bis);
        // The +3 counts the ranges of models 1 and 3 plus the one created.
        EXPECT_EQ(Ranges(db.Connection()).size(), c.ranges.size() + 3);
        EXPECT_EQ(LogTexts(db.Connection()),
                  Strings{"Neuanlage Zeitbereich in 2, Tage " + std::to_string(c.von) + "-"
                          + std::to_string(c.bis)});
    }
}

// Deleting model 2 removes both of its ranges and renumbers the remaining SortNr from 1 in SortNr
// order. A(1), D(3) and C(4) become 1, 2 and 3, which also closes the gap at 4.
TEST(TimeModel, DeletingAModelTakesItsRangesAndRenumbersSortNr)
{
    auto db = TestDatabase::Create();
    Model(db, 1, 1, "A");
    Model(db, 2, 2, "B");
    Model(db, 3, 4, "C"); // a gap typed into Sortiernummer
    Model(db, 4, 3, "D");
    Range(db, 1, 1, 5);
    Range(db, 2, 1, 5);
    Range(db, 2, 6, 7);
    Range(db, 3, 1, 7);
    dialogs::Recorder rec;
    // Two answers are queued, one for each DeleteTimeModel call.
    rec.QueueAnswers({true, true});
    EXPECT_TRUE(DeleteTimeModel(db.Connection(), 2, 7, Now));
    EXPECT_EQ(Models(db.Connection()), (Strings{"1:1:A", "3:3:C", "4:2:D"}));
    EXPECT_EQ(Ranges(db.Connection()), (Strings{"1:1-5", "3:1-7"}));
    // A model gone meanwhile: its stray ranges go, nothing is logged.
    Range(db, 9, 1, 1);
    // Model 9 has a range but no zm_main.adt row. The call still returns true, removes the range
    // and adds no log line.
    EXPECT_TRUE(DeleteTimeModel(db.Connection(), 9, 7, Now));
    EXPECT_EQ(Ranges(db.Connection()), (Strings{"1:1-5", "3:1-7"}));
    EXPECT_EQ(LogTexts(db.Connection()), Strings{"Gelöscht Zeitmodell 2"});
}

TEST(TimeModel, DeletingARangeFindsItByModelAndFirstDay)
{
    auto db = TestDatabase::Create();
    Range(db, 1, 1, 5);
    Range(db, 1, 6, 7);
    Range(db, 2, 6, 7);
    dialogs::Recorder rec;
    rec.QueueAnswers({true, true});
    // The range is found by model and first day. Model 2's 6-7 covers the same days and stays.
    EXPECT_TRUE(DeleteWeekRange(db.Connection(), 1, 6, 7, Now));
    // Tagvon 9 matches nothing, yet the call returns true and logs nothing.
    EXPECT_TRUE(DeleteWeekRange(db.Connection(), 1, 9, 7, Now)); // no such range
    EXPECT_EQ(Ranges(db.Connection()), (Strings{"1:1-5", "2:6-7"}));
    EXPECT_EQ(LogTexts(db.Connection()), Strings{"Gelöscht Wochenbereich 1, Tage 6-7"});
}

// In the first table, model 2 comes first in Modell order and has no SortNr, so all models are
// numbered 1, 2, 3 in Modell order. Model 9's SortNr 7 is overwritten.
TEST(TimeModel, SortNrIsFilledOnlyWhenTheFirstModelHasNone)
{
    auto db = TestDatabase::Create();
    db.WithRow("zm_main.adt", {{"Modell", 5}})
        .WithRow("zm_main.adt", {{"Modell", 2}})
        .WithRow("zm_main.adt", {{"Modell", 9}, {"SortNr", 7}});
    FillModelSortNr(db.Connection());
    EXPECT_EQ(Models(db.Connection()), (Strings{"2:1:", "5:2:", "9:3:"}));

    auto kept = TestDatabase::Create();
    kept.WithRow("zm_main.adt", {{"Modell", 1}, {"SortNr", 4}})
        .WithRow("zm_main.adt", {{"Modell", 2}});
    // Here the first model, 1, already has SortNr 4. Nothing is filled, and model 2 keeps its
    // null.
    FillModelSortNr(kept.Connection());
    EXPECT_EQ(Models(kept.Connection()), (Strings{"1:4:", "2::"}));
}

// A move swaps SortNr with the model at SortNr one less (up) or one more (down). In every refused
// case no model holds that SortNr: model 3 down looks for 4, model 4 up looks for 4, and model 1
// up looks for 0. The call then returns false and the table stays as it was.
TEST(TimeModel, MovesSwapWithTheNeighbourOnly)
{
    struct Case
    {
        const char* name;
        bool up;
        int modell;
        bool moved;
        Strings after;
    };
    // Models 1..4 with SortNr 1, 2, 3, 5 (a gap at 4).
    const Case cases[] = {
        {"up", true, 2, true, {"1:2:M", "2:1:M", "3:3:M", "4:5:M"}},
        {"down", false, 2, true, {"1:1:M", "2:3:M", "3:2:M", "4:5:M"}},
        {"up from the top", true, 1, false, {}},
        {"down past the count", false, 4, false, {}},
        {"down into the gap", false, 3, false, {}},
        {"up into the gap", true, 4, false, {}},
        {"unknown model", true, 8, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = TestDatabase::Create();
        Model(db, 1, 1);
        Model(db, 2, 2);
        Model(db, 3, 3);
        Model(db, 4, 5);
        const auto before = Models(db.Connection());
        EXPECT_EQ(c.up ? MoveModelUp(db.Connection(), c.modell)
                       : MoveModelDown(db.Connection(), c.modell),
                  c.moved);
        EXPECT_EQ(Models(db.Connection()), c.moved ? c.after : before);
    }
}

TEST(TimeModel, TimesAreCutToWholeMinutes)
{
    // Times are stored as fractions of a day, so one minute is 1/1440. For example, 480 minutes is
    // 480/1440.
    const double minute = 1.0 / 1440;
    struct Case
    {
        const char* name;
        double stored; // null when negative
        double cut;
    };
    // The seconds are cut off, so 479 minutes 59.9 seconds becomes 479 minutes. A value 1e-12
    // below 480 minutes counts as 480, and a null becomes 0.
    const Case cases[] = {
        {"just below a minute", (479 + 59.9 / 60) * minute, 479 * minute},
        {"a whole minute stays", 480 * minute, 480 * minute},
        {"a hair below a whole minute counts as it", 480 * minute - 1e-12, 480 * minute},
        {"empty becomes midnight", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = TestDatabase::Create();
        std::vector<std::pair<std::string, db::Value>> row = {{"Modell", 1}, {"Tagvon", 1}};
        if (c.stored >= 0)
            row.emplace_back("P4Ende", c.stored), row.emplace_back("V2Beginn", c.stored);
        // Two identical rows check that every row is normalised, not only the first.
        db.WithRow("zm_item.adt", row).WithRow("zm_item.adt", row);
        NormaliseModelTimes(db.Connection());
        db::Table t(db.Connection(), "zm_item.adt");
        t.Open();
        int rows = 0;
        for (t.First(); !t.Eof(); t.Next(), ++rows) {
            for (const char* f : {"P4Ende", "V2Beginn", "NachtBis"}) {
                SCOPED_TRACE(f);
                ASSERT_FALSE(t.FieldByName(f).IsNull());
                // NachtBis is never set in these rows, yet it must come out as 0 rather than null.
                const double expected = std::string(f) == "NachtBis" ? 0.0 : c.cut;
                EXPECT_NEAR(t.FieldByName(f).AsFloat(), expected, 1e-9);
                // This also checks that the stored value truncates to the same minute as expected,
                // which the 1e-9 tolerance alone would not show.
                EXPECT_DOUBLE_EQ(TruncateToMinute(t.FieldByName(f).AsFloat()),
                                 TruncateToMinute(expected));
            }
        }
        EXPECT_EQ(rows, 2);
    }
}

// RememberRange copies the current row. ApplyRememberedRange writes that copy into another row but
// keeps the target's Modell, Tagvon and Tagbis, copies null values too, and leaves the table in
// Browse state.
TEST(TimeModel, TakenOverValuesKeepTheTargetsKeys)
{
    const double minute = 1.0 / 1440;
    auto db = TestDatabase::Create();
    db.WithRow("zm_item.adt",
               {{"Modell", 1},
                {"Tagvon", 1},
                {"Tagbis", 5},
                {"RegelBeginn", 450 * minute},
                {"Soll", 7.75},
                {"KRegel", "GLZ"},
                {"KSoll", "SOLL"}})
        .WithRow("zm_item.adt",
                 {{"Modell", 2},
                  {"Tagvon", 6},
                  {"Tagbis", 7},
                  {"NachtVon", 1320 * minute},
                  {"KPause", "PAUSE"}});
    db::Table t(db.Connection(), "zm_item.adt");
    t.SetIndexFieldNames("MODELL;TAGVON");
    t.Open();
    ASSERT_TRUE(t.FindKey({1, 1}));
    const auto remembered = RememberRange(t);
    ASSERT_TRUE(t.FindKey({2, 6}));
    ApplyRememberedRange(t, remembered);
    ASSERT_TRUE(t.FindKey({2, 6}));
    EXPECT_EQ(t.State(), db::DatasetState::Browse);
    EXPECT_EQ(t.FieldByName("Tagbis").AsInteger(), 7);
    EXPECT_NEAR(t.FieldByName("RegelBeginn").AsFloat(), 450 * minute, 1e-9);
    EXPECT_DOUBLE_EQ(t.FieldByName("Soll").AsFloat(), 7.75);
    EXPECT_EQ(t.FieldByName("KRegel").AsString(), "GLZ");
    EXPECT_EQ(t.FieldByName("KSoll").AsString(), "SOLL");
    EXPECT_TRUE(t.FieldByName("NachtVon").IsNull()); // empty values are copied too
    EXPECT_TRUE(t.FieldByName("KPause").IsNull());
    // Both rows keep their keys, so the source range is unchanged as well.
    EXPECT_EQ(Ranges(db.Connection()), (Strings{"1:1-5", "2:6-7"}));

    t.First();
    // An empty remembered value leaves the current row, model 1's range, unchanged.
    ApplyRememberedRange(t, {}); // nothing remembered yet: nothing changes
    EXPECT_EQ(t.FieldByName("KRegel").AsString(), "GLZ");
}
