/*
 * Checks the table definitions from Catalogue, TemporaryTables, OlderShapes and FindTableDef,
 * first against the general rules the table layer relies on and then against exact shapes for
 * selected tables. Small helpers compare names without case, split semicolon-separated index field
 * lists, and look up a table by file name. That lookup throws when the table is absent, so a test
 * stops with the name instead of dereferencing null. ExpectWellFormed applies the general rules to
 * every definition. The other tests pin down column order, types, widths and indexes, and how each
 * older shape differs from its current table.
 */
#include "db/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace kavor::db;

namespace {

// Converts each char through unsigned char, because std::toupper is undefined for negative char
// values, such as bytes of a UTF-8 sequence.
std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Splits an index field list such as "PERSNR;DATUM" into {"PERSNR", "DATUM"}. An empty string
// yields no parts, and a trailing ';' adds no part. Two adjacent ';' do yield an empty part, which
// later fails the missing-field check.
std::vector<std::string> SplitFields(const std::string& list)
{
    std::vector<std::string> parts;
    std::stringstream in(list);
    for (std::string part; std::getline(in, part, ';');)
        parts.push_back(part);
    return parts;
}

std::vector<std::string> FieldNames(const TableDef& table)
{
    std::vector<std::string> names;
    for (const auto& f : table.fields)
        names.push_back(f.name);
    return names;
}

// Returns a pointer into table.fields for the first case-insensitive name match, or nullptr. The
// pointer lives only as long as the table definition does.
const FieldDef* FindField(const TableDef& table, const std::string& name)
{
    for (const auto& f : table.fields) {
        if (Upper(f.name) == Upper(name))
            return &f;
    }
    return nullptr;
}

// Throws rather than returning null, so a test that names an unknown file fails with that name
// instead of crashing on the dereference.
const TableDef& Table(const char* file)
{
    const TableDef* table = FindTableDef(file);
    if (!table)
        throw std::runtime_error(std::string("no table ") + file);
    return *table;
}

// What the table layer relies on when it creates a table: no field twice (names compare without
// case), Char fields with a width and no other field with one, indexes on existing fields only.
void ExpectWellFormed(const TableDef& table)
{
    SCOPED_TRACE(table.file);
    // File names must already be stored in lower case: a lowercased copy has to equal the stored
    // name, so "PRS_MAIN.ADT" would fail here.
    EXPECT_EQ(table.file, [&] {
        std::string lower = table.file;
        std::transform(lower.begin(), lower.end(), lower.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower;
    }());
    EXPECT_TRUE(table.file.ends_with(".adt"));
    EXPECT_FALSE(table.fields.empty());

    std::set<std::string> names;
    for (const auto& f : table.fields) {
        SCOPED_TRACE(f.name);
        // The set holds uppercased names, so insert reports false for "Name" after "NAME" and the
        // pair counts as a duplicate.
        EXPECT_TRUE(names.insert(Upper(f.name)).second) << "field twice";
        // A Char field needs a positive width, while every other type must keep width 0.
        if (f.type == FieldType::Char)
            EXPECT_GT(f.size, 0);
        else
            EXPECT_EQ(f.size, 0);
    }

    // Index names get their own case-insensitive set. The uppercased field-name set built above is
    // reused, so each part of an index's field list must name a field of this table, again without
    // regard to case.
    std::set<std::string> indexNames;
    for (const auto& ix : table.indexes) {
        SCOPED_TRACE(ix.name);
        EXPECT_FALSE(ix.name.empty());
        EXPECT_TRUE(indexNames.insert(Upper(ix.name)).second) << "index name twice";
        const auto parts = SplitFields(ix.fields);
        EXPECT_FALSE(parts.empty());
        for (const auto& part : parts)
            EXPECT_TRUE(names.count(Upper(part))) << "index on missing field " << part;
    }
}

} // namespace

TEST(Catalogue, HoldsEveryTableOnceAndEachIsWellFormed)
{
    const std::set<std::string> expected = {"prs_main.adt", "stat.adt", "abt_main.adt",
        "grp_main.adt", "ftag.adt", "zm_main.adt", "zm_item.adt", "zm_form.adt", "zk_main.adt",
        "buch.adt", "buchedit.adt", "k_tag.adt", "k_mon.adt", "k_tag_err.adt", "k_mon_text.adt",
        "term_saldo.adt", "url_main.adt", "url_item.adt", "sys_var.adt", "login.adt", "log.adt",
        "_dbh.adt", "reports.adt", "qrdscript.adt", "qrdscript_hist.adt", "pictures.adt"};
    std::set<std::string> files;
    for (const auto& t : Catalogue()) {
        // Duplicates are caught here because comparing the std::set with the expected set below
        // would hide a file listed twice.
        EXPECT_TRUE(files.insert(t.file).second) << t.file << " twice";
        ExpectWellFormed(t);
    }
    // The expected set holds 26 files; any extra or missing file shows up in the set difference
    // that gtest prints.
    EXPECT_EQ(files, expected);

    // Temporary tables and older shapes are not in the expected set; they only have to meet the
    // same general rules.
    for (const auto& t : TemporaryTables())
        ExpectWellFormed(t);
    for (const auto& t : OlderShapes())
        ExpectWellFormed(t);
}

TEST(Catalogue, FindsTablesWithoutRegardToCase)
{
    // ASSERT first, so the dereference on the next line never runs on nullptr.
    ASSERT_NE(FindTableDef("PRS_MAIN.ADT"), nullptr);
    EXPECT_EQ(FindTableDef("PRS_MAIN.ADT")->file, "prs_main.adt");
    // The lookup ignores case but still needs the whole name with its extension.
    EXPECT_EQ(FindTableDef("prs_main"), nullptr);
    EXPECT_EQ(FindTableDef("#rechte.adt"), nullptr); // temporary tables are not part of a folder
}

TEST(Catalogue, PersonnelTableEndsWithTheUpgradedColumns)
{
    const TableDef& prs = Table("prs_main.adt");
    // The first 8 and the last 7 of the 53 fields are compared in order, so a column inserted at
    // either end fails.
    ASSERT_EQ(prs.fields.size(), 53u);
    const auto names = FieldNames(prs);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 8),
        (std::vector<std::string> {
            "PersNr", "Name", "Vorname", "Modell", "Modell1", "Modell2", "Modell3", "Modell4"}));
    EXPECT_EQ(std::vector<std::string>(names.end() - 7, names.end()),
        (std::vector<std::string> {
            "Geburtstag", "Kartennr", "Modell5", "Modell6", "Modell7", "Modell8", "Aktiv"}));
    EXPECT_EQ(prs.fields.back().type, FieldType::Logical);
    EXPECT_EQ(prs.fields[prs.fields.size() - 2].type, FieldType::Short);
}

TEST(Catalogue, AccountColumnsRunFromK01ToK99)
{
    for (const char* file : {"k_tag.adt", "k_mon.adt"}) {
        SCOPED_TRACE(file);
        const TableDef& t = Table(file);
        const auto k01 = std::find_if(
            t.fields.begin(), t.fields.end(), [](const FieldDef& f) { return f.name == "K01"; });
        ASSERT_NE(k01, t.fields.end());
        // Guarantees that K01 is followed by at least 99 fields, so k01 + 98 in the loop stays
        // inside the vector.
        ASSERT_GE(t.fields.end() - k01, 99);
        for (int i = 1; i <= 99; ++i) {
            const FieldDef& f = *(k01 + (i - 1));
            // For example, i = 7 gives "K07" and i = 42 gives "K42".
            const std::string name = (i < 10 ? "K0" : "K") + std::to_string(i);
            EXPECT_EQ(f.name, name);
            // K99 holds the absence mark 12 or 24 as a whole number.
            EXPECT_EQ(f.type, i == 99 ? FieldType::Short : FieldType::Double) << name;
        }
        ASSERT_EQ(t.indexes.size(), 1u);
        EXPECT_EQ(t.indexes[0].fields, "PERSNR;DATUM");
    }
    EXPECT_EQ(Table("k_mon.adt").fields.back().name, "K99");
    // In k_tag the block of account columns is followed by at least one more field, while in k_mon
    // K99 is last.
    EXPECT_EQ(Table("k_tag.adt").fields.back().name, "Modell");
}

// The two log tables are created by the program itself, so their shape must be exactly the one
// the upgrade creates; a slip here gives a database that differs from upgraded ones.
TEST(Catalogue, LogTablesHaveTheCreatedShape)
{
    struct Field
    {
        const char* name;
        FieldType type;
        int size;
    };
    const std::vector<Field> buchedit = {{"Persnr", FieldType::Integer, 0},
        {"Buchzeit1", FieldType::TimeStamp, 0}, {"Buchart1", FieldType::Short, 0},
        {"Zeitmodell1", FieldType::Short, 0}, {"Konto1", FieldType::Char, 30},
        {"Wert1", FieldType::Double, 0}, {"Buchzeit2", FieldType::TimeStamp, 0},
        {"Buchart2", FieldType::Short, 0}, {"Zeitmodell2", FieldType::Short, 0},
        {"Konto2", FieldType::Char, 30}, {"Wert2", FieldType::Double, 0},
        {"Aenderdatum", FieldType::Date, 0}, {"AenderPerson", FieldType::Integer, 0},
        {"Aendergrund", FieldType::Char, 50}, {"AenderID", FieldType::Integer, 0},
        {"Lfdnr", FieldType::AutoInc, 0}};
    const std::vector<Field> log = {{"PersNr", FieldType::Integer, 0},
        {"Zeit", FieldType::TimeStamp, 0}, {"Bereich", FieldType::Char, 60},
        {"Text", FieldType::Memo, 0}, {"ID", FieldType::AutoInc, 0},
        {"Tabelle", FieldType::Char, 30}};

    // An ASSERT inside the lambda returns only from the lambda. A field-count mismatch therefore
    // skips the per-field checks for that table, and the test still checks the other table.
    auto expectShape = [](const TableDef& t, const std::vector<Field>& want) {
        SCOPED_TRACE(t.file);
        ASSERT_EQ(t.fields.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(t.fields[i].name, want[i].name);
            EXPECT_EQ(t.fields[i].type, want[i].type) << want[i].name;
            EXPECT_EQ(t.fields[i].size, want[i].size) << want[i].name;
        }
    };
    expectShape(Table("buchedit.adt"), buchedit);
    expectShape(Table("log.adt"), log);

    // Each index is rendered as "NAME=FIELDS", so name, field list and order are all compared in
    // one vector comparison.
    auto indexes = [](const TableDef& t) {
        std::vector<std::string> out;
        for (const auto& ix : t.indexes)
            out.push_back(ix.name + "=" + ix.fields);
        return out;
    };
    EXPECT_EQ(indexes(Table("buchedit.adt")),
        (std::vector<std::string> {"PERSNR=PERSNR;LFDNR", "ID=AENDERID;LFDNR"}));
    EXPECT_EQ(indexes(Table("log.adt")),
        (std::vector<std::string> {"ZEIT=ZEIT", "BEREICH=BEREICH;ZEIT"}));
}

TEST(Catalogue, NamedAndUniqueIndexes)
{
    const TableDef& reports = Table("reports.adt");
    ASSERT_EQ(reports.indexes.size(), 1u);
    EXPECT_EQ(reports.indexes[0].name, "PRIMARY");
    EXPECT_EQ(reports.indexes[0].fields, "NUMMER;UNTERNUMMER");
    EXPECT_TRUE(reports.indexes[0].unique);

    const TableDef& zm = Table("zm_main.adt");
    ASSERT_EQ(zm.indexes.size(), 2u);
    EXPECT_EQ(zm.indexes[1].name, "Sort");
    // Uppercased before comparing, so the case of the field list is not fixed.
    EXPECT_EQ(Upper(zm.indexes[1].fields), "SORTNR");

    // Nothing else is declared unique: the program keeps such keys itself.
    for (const auto& t : Catalogue()) {
        for (const auto& ix : t.indexes)
            EXPECT_TRUE(!ix.unique || t.file == "reports.adt") << t.file << " " << ix.name;
    }
}

TEST(Catalogue, AutoIncOnlyWhereTheDatabaseNumbersRows)
{
    std::set<std::string> autoInc;
    for (const auto& t : Catalogue()) {
        for (const auto& f : t.fields) {
            if (f.type == FieldType::AutoInc)
                autoInc.insert(t.file + "." + f.name);
        }
    }
    EXPECT_EQ(autoInc,
        (std::set<std::string> {"buch.adt.AID", "buchedit.adt.Lfdnr", "url_main.adt.ID",
            "log.adt.ID"}));
}

// Widths and types that differ between neighbouring tables or fields, where a copy slip is easy.
TEST(Catalogue, SpotChecksOfTypesAndWidths)
{
    struct Case
    {
        const char* file;
        const char* field;
        FieldType type;
        int size;
    };
    const Case cases[] = {
        {"prs_main.adt", "Name", FieldType::Char, 40},
        {"prs_main.adt", "Tel", FieldType::Char, 30},
        {"prs_main.adt", "Telefon", FieldType::Char, 20},
        {"prs_main.adt", "Kartennr", FieldType::Char, 15},
        {"prs_main.adt", "Freigabe", FieldType::Char, 100},
        {"prs_main.adt", "Kostensatz", FieldType::Money, 0},
        {"prs_main.adt", "VarioPause", FieldType::Time, 0},
        {"prs_main.adt", "Bild", FieldType::Blob, 0},
        {"stat.adt", "Name", FieldType::Char, 30},
        {"stat.adt", "Vorname", FieldType::Char, 20},
        {"stat.adt", "AbteilungName", FieldType::Char, 40},
        {"zm_item.adt", "KPause", FieldType::Char, 30},
        {"zm_item.adt", "Regelmin", FieldType::Double, 0},
        {"zk_main.adt", "Index", FieldType::Integer, 0},
        {"zk_main.adt", "Info", FieldType::Short, 0},
        {"zk_main.adt", "Statistik", FieldType::Char, 50},
        {"buch.adt", "Buchzeit", FieldType::TimeStamp, 0},
        {"k_tag.adt", "Wochentag", FieldType::Char, 20},
        {"term_saldo.adt", "ID", FieldType::Char, 20},
        {"url_main.adt", "Jahr", FieldType::Short, 0},
        {"url_item.adt", "Grund", FieldType::Char, 40},
        {"sys_var.adt", "Value", FieldType::Char, 128},
        {"login.adt", "LocalName", FieldType::Char, 50},
        {"reports.adt", "Datei3", FieldType::Char, 120},
        {"qrdscript_hist.adt", "Kommentar", FieldType::Char, 100},
        {"pictures.adt", "picture", FieldType::Image, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.field);
        // Looked up without regard to case; the ASSERT keeps the dereferences below from running
        // on nullptr.
        const FieldDef* f = FindField(Table(c.file), c.field);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->type, c.type);
        EXPECT_EQ(f->size, c.size);
    }

    // Exactly one temporary table is allowed, so indexing [0] is safe once this ASSERT passes.
    ASSERT_EQ(TemporaryTables().size(), 1u);
    const TableDef& rechte = TemporaryTables()[0];
    EXPECT_EQ(rechte.file, "#rechte.adt");
    EXPECT_EQ(FieldNames(rechte),
        (std::vector<std::string> {"Bereich", "Kein", "Ans", "Edit", "Adm", "Nr"}));
    EXPECT_TRUE(rechte.indexes.empty());
}

// The older shapes are what an upgrade test starts from: each must lack exactly the columns the
// upgrade adds and otherwise match the current table, or the upgrade test proves nothing.
TEST(Catalogue, OlderShapesLackExactlyTheUpgradedColumns)
{
    struct Case
    {
        const char* file;
        std::set<std::string> added;
        std::set<std::string> addedIndexes;
    };
    const Case cases[] = {
        {"url_item.adt", {"Krank", "KrankLFZ"}, {}},
        {"url_main.adt", {"DiesesJahrKrank", "DiesesJahrKrankLFZ", "AnspruchExakt"}, {}},
        {"prs_main.adt", {"Modell5", "Modell6", "Modell7", "Modell8", "Aktiv"}, {}},
        {"zm_main.adt", {"SortNr"}, {"Sort"}},
        {"buch.adt", {"AID"}, {}},
    };
    // An older shape that has no case in this list makes the counts differ.
    ASSERT_EQ(OlderShapes().size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto older = std::find_if(OlderShapes().begin(), OlderShapes().end(),
            [&](const TableDef& t) { return t.file == c.file; });
        ASSERT_NE(older, OlderShapes().end());
        const TableDef& current = Table(c.file);

        std::vector<std::string> kept;
        std::set<std::string> dropped;
        // Splits the current fields into those the older shape has (matched without case) and
        // those it lacks.
        for (const auto& f : current.fields) {
            if (FindField(*older, f.name))
                kept.push_back(f.name);
            else
                dropped.insert(f.name);
        }
        EXPECT_EQ(dropped, c.added);
        // Comparing against the kept names in current order catches extra columns and reordering.
        // For prs_main, 53 current fields minus 5 added leaves 48 names in the older shape.
        EXPECT_EQ(FieldNames(*older), kept); // nothing extra, same order

        std::set<std::string> droppedIndexes;
        for (const auto& ix : current.indexes) {
            // An index counts as present only when both name and field list match exactly, with
            // case.
            const bool there = std::any_of(older->indexes.begin(), older->indexes.end(),
                [&](const IndexDef& o) { return o.name == ix.name && o.fields == ix.fields; });
            if (!there)
                droppedIndexes.insert(ix.name);
        }
        EXPECT_EQ(droppedIndexes, c.addedIndexes);
        // Catches indexes found only in the older shape, which the scan above cannot see. For
        // zm_main, 2 current indexes minus 1 added gives 1.
        EXPECT_EQ(older->indexes.size(), current.indexes.size() - c.addedIndexes.size());
    }
}
