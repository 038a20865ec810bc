// The report-script editor's core without a window: the template catalogue, search and
// replace-all, the error offset to caret mapping with CR LF and characters outside the BMP, the
// limited undo store, highlighting, script files and archiving into the history.
#include "output/script_editor.h"

#include "output/Oreport.h"

#include "db/table.h"
#include "temp_dir.h"
#include "test_database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace kavor;
using namespace kavor::output;

namespace {

std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(TemplateCatalogue, GroupsTitlesAndTexts)
{
    const auto& lines = TemplateCatalogue();
    EXPECT_EQ(lines.front(), "");
    const auto groups = TemplateGroups(lines);
    ASSERT_EQ(groups.size(), 12u);
    EXPECT_EQ(groups.front(), "Allgemein");
    EXPECT_EQ(groups[6], "Zeichen, Linien");
    EXPECT_EQ(groups.back(), "Drucken");

    EXPECT_EQ(TemplateTitles(lines, "Datenmengen"),
              (std::vector<std::string> {"Alle Datensätze", "Alle Textzeilen (Memo)"}));
    EXPECT_TRUE(TemplateTitles(lines, "Unbekannt").empty());
    // Three lines, the second indented, each ended by a line break.
    EXPECT_EQ(TemplateText(lines, "Alle Datensätze"),
              "For t1 {\n  put l:50, t1.feldname; nl;\n};\n");
    // Titles count without regard to case; "Linenbreite" and "Linienbreite" are two templates.
    EXPECT_EQ(TemplateText(lines, "LINENBREITE"), "Linewidth = 0.5;\n");
    EXPECT_EQ(TemplateText(lines, "Linienbreite"), "LineWidth = 0,1;\n");
    EXPECT_EQ(TemplateText(lines, "Gespeicherter Drucker Setup"), "PrinterSetup 'File';\n");
    EXPECT_FALSE(TemplateText(lines, "Gibt es nicht").has_value());
}

TEST(ScriptSearch, FindsForwardIgnoringCase)
{
    const QString text = QStringLiteral("Put l:30, 'Größe'; put");
    EXPECT_EQ(FindForward(text, 0, QStringLiteral("PUT")), 0);
    EXPECT_EQ(FindForward(text, 1, QStringLiteral("PUT")), 19);
    EXPECT_EQ(FindForward(text, 20, QStringLiteral("put")), -1);
    EXPECT_EQ(FindForward(text, 0, QStringLiteral("GRÖSSE")), -1);
    EXPECT_EQ(FindForward(text, 0, QStringLiteral("größe")), 11);
    EXPECT_EQ(FindForward(text, 0, QString()), -1);
}

TEST(ScriptSearch, ReplaceAllReplacesEachOccurrenceOnce)
{
    struct Case
    {
        const char* text;
        const char* search;
        const char* replacement;
        const char* result;
        int count;
    };
    const Case cases[] = {
        {"a A b", "A", "AA", "AA AA b", 2}, // a replacement holding the search text ends
        {"aaa", "aa", "x", "xa", 1},
        {"abc", "", "x", "abc", 0},
        {"T1.Name t1.name", "t1.", "T2.", "T2.Name T2.name", 2},
        {"xyz", "q", "r", "xyz", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int count = -1;
        qsizetype caret = -1;
        const QString result =
            ReplaceAllOccurrences(QString::fromUtf8(c.text), QString::fromUtf8(c.search),
                                  QString::fromUtf8(c.replacement), &count, &caret);
        EXPECT_EQ(result, QString::fromUtf8(c.result));
        EXPECT_EQ(count, c.count);
        if (c.count > 0) { // the caret after the last replacement
            const QString replacement = QString::fromUtf8(c.replacement);
            EXPECT_EQ(result.lastIndexOf(replacement, caret - 1) + replacement.size(), caret);
        } else {
            EXPECT_EQ(caret, -1);
        }
    }
}

TEST(ScriptPositions, ErrorOffsetCountsCarriageReturnAndLineFeed)
{
    // Script "ab\r\ncde\r\n\r\nf": positions 1..2 ab, 3..4 CR LF, 5..7 cde, 8..9, 10..11, 12 f.
    const QString editor = QStringLiteral("ab\ncde\n\nf");
    struct Case
    {
        qsizetype offset, position;
    };
    const Case cases[] = {
        {1, 0}, {2, 1}, {3, 2}, {4, 2},   // on the first line's CR and LF: its end
        {5, 3}, {7, 5}, {8, 6}, {10, 7},  // the empty line
        {12, 8}, {13, 9}, {500, 9},       // beyond the text: its end
        {0, 0}, {-4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(EditorPosition(editor, c.offset), c.position);
    }
    for (qsizetype p : {0, 1, 2, 3, 5, 6, 7, 8, 9})
        EXPECT_EQ(EditorPosition(editor, ScriptOffset(editor, p)), p) << p;
    EXPECT_EQ(ScriptOffset(editor, 8), 12);
}

TEST(ScriptPositions, CharactersOutsideTheBmpAreOneForTheInterpreter)
{
    // The interpreter counts "😀" as one character, the editor as two UTF-16 units.
    const QString editor = QStringLiteral("😀a\nä😀😀x\n😀");
    ASSERT_EQ(editor.size(), 13);
    // Script: 1 😀, 2 a, 3..4 CR LF, 5 ä, 6 😀, 7 😀, 8 x, 9..10 CR LF, 11 😀.
    struct Case
    {
        qsizetype offset, position;
    };
    const Case cases[] = {
        {1, 0}, {2, 2},  {3, 3},   {4, 3},   {5, 4},   {6, 5},   {7, 7},
        {8, 9}, {9, 10}, {10, 10}, {11, 11}, {12, 13}, {40, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(EditorPosition(editor, c.offset), c.position);
    }
    for (qsizetype p : {0, 2, 3, 4, 5, 7, 9, 10, 11, 13})
        EXPECT_EQ(EditorPosition(editor, ScriptOffset(editor, p)), p) << p;
    EXPECT_EQ(ScriptOffset(editor, 9), 8);
}

// ---- Undo store ----------------------------------------------------------------------------

TextChange Change(qsizetype position, const char* removed, const char* inserted)
{
    return {position, QString::fromUtf8(removed), QString::fromUtf8(inserted)};
}

TEST(ScriptUndo, ChangeBetweenTwoTexts)
{
    struct Case
    {
        const char *before, *after;
        qsizetype position;
        const char *removed, *inserted;
    };
    const Case cases[] = {
        {"abc", "abXc", 2, "", "X"},
        {"abc", "ac", 1, "b", ""},
        {"aaa", "aaaa", 3, "", "a"}, // a repeated letter: the change at the end
        {"put a;", "PUT AA;", 0, "put a", "PUT AA"},
        {"", "neu", 0, "", "neu"},
        {"gleich", "gleich", 6, "", ""},
        // A surrogate pair is never cut: 😀 and 😁 share their high half.
        {"x😀y", "x😁y", 1, "😀", "😁"},
        {"😀😀", "😀😁", 2, "😀", "😁"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + std::string(" -> ") + c.after);
        const QString before = QString::fromUtf8(c.before);
        const QString after = QString::fromUtf8(c.after);
        const TextChange change = ChangeBetween(before, after);
        EXPECT_EQ(change.position, c.position);
        EXPECT_EQ(change.removed, QString::fromUtf8(c.removed));
        EXPECT_EQ(change.inserted, QString::fromUtf8(c.inserted));
        QString text = before;
        Apply(text, change);
        EXPECT_EQ(text, after);
        Revert(text, change);
        EXPECT_EQ(text, before);
    }
}

// The text after undoing every step the store still holds, and how many there were.
std::pair<QString, int> UndoAll(UndoStore& store, QString text)
{
    int steps = 0;
    while (const auto change = store.Undo()) {
        Revert(text, *change);
        ++steps;
    }
    return {text, steps};
}

// Plays changes into a text and a store.
struct Typist
{
    QString text;
    UndoStore store;
    explicit Typist(qsizetype limit = UndoStoreBytes)
        : store(limit)
    {
    }
    void Do(TextChange change)
    {
        Apply(text, change);
        store.Record(std::move(change));
    }
    void Type(qsizetype at, const QString& typed)
    {
        for (qsizetype i = 0; i < typed.size(); ++i)
            Do({at + i, QString(), typed.mid(i, 1)});
    }
};

TEST(ScriptUndo, TypingAndDeletingCharacterByCharacterIsOneStep)
{
    Typist t;
    t.Type(0, QStringLiteral("put a;"));
    t.Do({6, QString(), QStringLiteral("\n")}); // a line break starts a step of its own
    t.Type(7, QStringLiteral("nl;"));
    EXPECT_EQ(t.text, QStringLiteral("put a;\nnl;"));
    EXPECT_EQ(t.store.Steps(), 3);

    t.Do(Change(9, ";", "")); // backspace, backspace
    t.Do(Change(8, "l", ""));
    t.Do(Change(0, "p", "")); // delete at the start, twice: a new step
    t.Do(Change(0, "u", ""));
    EXPECT_EQ(t.text, QStringLiteral("t a;\nn"));
    EXPECT_EQ(t.store.Steps(), 5);

    // One undo takes back the two deletes at the start, the next the two backspaces.
    auto change = t.store.Undo();
    ASSERT_TRUE(change);
    Revert(t.text, *change);
    EXPECT_EQ(t.text, QStringLiteral("put a;\nn"));
    change = t.store.Undo();
    Revert(t.text, *change);
    EXPECT_EQ(t.text, QStringLiteral("put a;\nnl;"));
    // Redo makes the last undone step again; a new change drops what is left to redo.
    change = t.store.Redo();
    ASSERT_TRUE(change);
    Apply(t.text, *change);
    EXPECT_EQ(t.text, QStringLiteral("put a;\nn"));
    EXPECT_TRUE(t.store.CanRedo());
    t.Type(8, QStringLiteral("p"));
    EXPECT_FALSE(t.store.CanRedo());
    // Typing after an undo or redo is not merged into the step before it.
    EXPECT_EQ(UndoAll(t.store, t.text), std::make_pair(QString(), 5));

    // A character outside the BMP is one character for typing and backspace as well.
    Typist wide;
    wide.Do(Change(0, "", "a"));
    wide.Do(Change(1, "", "😀"));
    wide.Do(Change(3, "", "b"));
    wide.Do(Change(3, "b", ""));
    wide.Do(Change(1, "😀", ""));
    EXPECT_EQ(wide.text, QStringLiteral("a"));
    EXPECT_EQ(wide.store.Steps(), 2);
}

TEST(ScriptUndo, TheStoreKeepsAtMost64KBAndGivesUpTheOldestChanges)
{
    const QString block(30000, QLatin1Char('x'));
    Typist t;
    for (int i = 0; i < 3; ++i)
        t.Do({t.text.size(), QString(), block}); // three pastes of 30,000 characters
    EXPECT_EQ(t.store.Steps(), 2);
    EXPECT_EQ(t.store.Bytes(), 60000);
    const auto [left, steps] = UndoAll(t.store, t.text);
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(left, block); // the first paste can no longer be undone

    // A change larger than the whole store cannot be undone; earlier ones go with it, so that
    // an undo never jumps over it.
    Typist big;
    big.Type(0, QStringLiteral("abc"));
    big.Do({3, QString(), QString(UndoStoreBytes + 1, QLatin1Char('y'))});
    EXPECT_FALSE(big.store.CanUndo());
    EXPECT_EQ(big.store.Bytes(), 0);
    big.Type(big.text.size(), QStringLiteral("z"));
    EXPECT_EQ(UndoAll(big.store, big.text).first.size(), UndoStoreBytes + 4);

    // A replacement counts what it removed and what it inserted.
    Typist swap(10);
    swap.Do(Change(0, "", "abcde"));
    swap.Do(Change(0, "abcde", "ABCDE"));
    EXPECT_EQ(swap.store.Steps(), 1);
    EXPECT_EQ(swap.store.Bytes(), 10);
}

std::string Spans(const QString& line, int& state)
{
    std::vector<HighlightSpan> spans;
    state = HighlightScriptLine(line, state, spans);
    std::string out;
    for (const auto& s : spans) {
        static const char* names[] = {"K", "L", "B", "M", "F", "S", "C"};
        out += names[static_cast<int>(s.style)];
        out += ":" + line.mid(s.start, s.length).toStdString() + " ";
    }
    return out;
}

TEST(ScriptHighlighting, WordsStringsCommentsAndBraces)
{
    struct Case
    {
        const char* line;
        int stateIn;
        const char* spans;
        int stateOut;
    };
    const Case cases[] = {
        {"put l:30, t1.name; nl;", InCode, "K:put K:nl ", InCode},
        {"For T1 { Put V, Today; }", InCode, "K:For B:{ K:Put F:Today B:} ", InCode},
        {"SQL.T1 = 'Select % x';", InCode, "K:SQL S:'Select % x' ", InCode},
        {"rel.t2 = x; SQLtext; Relation", InCode, "K:rel K:SQL K:Rel ", InCode},
        {"output putx emailbody", InCode, "M:emailbody ", InCode},
        {"% it's a comment % if", InCode, "C:% it's a comment % K:if ", InCode},
        {"put v, 'open", InCode, "K:put S:'open ", InString},
        {"still' nl;", InString, "S:still' K:nl ", InCode},
        {"%start", InCode, "C:%start ", InComment},
        {"middle 'x'", InComment, "C:middle 'x' ", InComment},
        {"end% ALLRECORDS", InComment, "C:end% L:ALLRECORDS ", InCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        int state = c.stateIn;
        EXPECT_EQ(Spans(QString::fromUtf8(c.line), state), c.spans);
        EXPECT_EQ(state, c.stateOut);
    }
}

TEST(ScriptFiles, ReadAndWriteInTheSingleByteCodePage)
{
    test::TempDir dir;
    const auto file = dir.Path() / "liste.qrd";
    ASSERT_TRUE(WriteScriptFile(file, "put l:30, 'Größe €';\nnl;"));
    EXPECT_EQ(ReadBytes(file), "put l:30, 'Gr\xF6\xDF" "e \x80';\r\nnl;\r\n");
    auto text = ReadScriptFile(file);
    ASSERT_TRUE(text) << text.Error();
    EXPECT_EQ(*text, "put l:30, 'Größe €';\nnl;");

    // Bare line feeds and lone carriage returns are line ends too.
    WriteBytes(file, "a\nb\rc\r\n");
    EXPECT_EQ(*ReadScriptFile(file), "a\nb\nc");
}

TEST(ScriptFiles, BadFilesGiveAMessage)
{
    test::TempDir dir;
    const auto binary = dir.Path() / "bild.qrd";
    WriteBytes(binary, std::string("PK\x03\x04\0\0x", 7));
    EXPECT_EQ(ReadScriptFile(binary).Error(),
              "Die Datei " + binary.string() + " ist keine Textdatei");

    const auto large = dir.Path() / "gross.qrd";
    {
        std::ofstream out(large, std::ios::binary);
        out.seekp(50 * 1024 * 1024 - 1);
        out.put('x');
    }
    EXPECT_NE(ReadScriptFile(large).Error().find("zu groß"), std::string::npos);
    EXPECT_FALSE(ReadScriptFile(dir.Path() / "fehlt.qrd"));

    // A file that cannot be written leaves the old one as it was.
    const auto kept = dir.Path() / "alt.qrd";
    WriteBytes(kept, "alt\r\n");
    EXPECT_FALSE(WriteScriptFile(dir.Path() / "kein" / "ordner.qrd", "x"));
    EXPECT_EQ(ReadBytes(kept), "alt\r\n");
}

TEST(ScriptFiles, ANameWithoutExtensionGetsQrd)
{
    struct Case
    {
        const char *typed, *written;
    };
    const Case cases[] = {
        {"/home/anna/bericht", "/home/anna/bericht.qrd"},
        {"/home/anna/bericht.qrd", "/home/anna/bericht.qrd"},
        {"/home/anna/bericht.txt", "/home/anna/bericht.txt"},
        {"/home/anna/bericht.", "/home/anna/bericht.qrd"},
        {"/home/anna.v2/bericht", "/home/anna.v2/bericht.qrd"}, // a dot in a folder's name
        {"C:\\Berichte\\Monat", "C:\\Berichte\\Monat.qrd"},
        {"Monat", "Monat.qrd"},
        {"/home/anna/.qrd", "/home/anna/.qrd.qrd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithScriptExtension(QString::fromUtf8(c.typed)), QString::fromUtf8(c.written))
            << c.typed;
}

// ---- Archive ---------------------------------------------------------------------------------

struct ArchiveTest : testing::Test
{
    kavor::test::TestDatabase db = kavor::test::TestDatabase::Create();
    // 2024-03-04 07:58
    static constexpr double Now = 45355.0 + (7 * 60 + 58) / 1440.0;

    std::vector<ScriptHistoryRow> History(const std::string& name)
    {
        return ScriptHistory(db.Connection(), name);
    }
};

TEST_F(ArchiveTest, EachArchiveIsTheNextVersionOfThatScript)
{
    SaveScript(db.Connection(), "LISTE", "NL;", 45300.5, 7, "Anna");
    db.WithRow("qrdscript_hist.adt", {{"Name", "ANDERE"}, {"Version", 9}, {"Script", "fremd"}});

    auto version = ArchiveScript(db.Connection(), "LISTE", Now);
    ASSERT_TRUE(version) << version.Error();
    EXPECT_EQ(*version, 1); // the first: other scripts' versions do not count
    SaveScript(db.Connection(), "LISTE", "NL; NL;", Now, 8, "Bernd");
    version = ArchiveScript(db.Connection(), "LISTE", Now + 1);
    ASSERT_TRUE(version) << version.Error();
    EXPECT_EQ(*version, 2);

    const auto rows = History("LISTE");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Version, 1);
    EXPECT_EQ(rows[0].Script, "NL;");
    EXPECT_EQ(rows[0].Datum, 45355.0);       // the day of "now"
    EXPECT_EQ(rows[0].Aenderdatum, 45300.0); // the stored script's last save, and by whom
    EXPECT_EQ(rows[0].Ref_id, "7");
    EXPECT_EQ(rows[0].Sachbearbeiter, "Anna");
    EXPECT_EQ(rows[1].Version, 2);
    EXPECT_EQ(rows[1].Script, "NL; NL;");
    EXPECT_EQ(rows[1].Datum, 45356.0);
    EXPECT_EQ(rows[1].Sachbearbeiter, "Bernd");
    EXPECT_EQ(History("ANDERE").size(), 1u);
}

TEST_F(ArchiveTest, VersionsFollowTheHighestArchivedOne)
{
    SaveScript(db.Connection(), "LISTE", "NL;", Now, 7, "Anna");
    // Versions put in by hand, not in order, one without a number.
    for (int v : {3, 12, 5})
        db.WithRow("qrdscript_hist.adt", {{"Name", "LISTE"}, {"Version", v}, {"Script", "alt"}});
    db.WithRow("qrdscript_hist.adt", {{"Name", "LISTE"}, {"Script", "ohne"}});
    const auto version = ArchiveScript(db.Connection(), "LISTE", Now);
    ASSERT_TRUE(version) << version.Error();
    EXPECT_EQ(*version, 13);
}

TEST_F(ArchiveTest, AScriptThatIsNotStoredIsRefusedAndNothingIsWritten)
{
    for (const char* name : {"FEHLT", "", "   "}) {
        const auto version = ArchiveScript(db.Connection(), name, Now);
        ASSERT_FALSE(version) << name;
        EXPECT_NE(version.Error().find("nicht gespeichert"), std::string::npos) << version.Error();
    }
    db::Table history(db.Connection(), "qrdscript_hist.adt");
    history.Open();
    EXPECT_EQ(history.RecordCount(), 0);
}

} // namespace
