// The report-script editor's core without a window: the template catalogue, search and
// replace-all, the error offset to caret mapping with CR LF, highlighting and script files.
#include "output/script_editor.h"

#include "temp_dir.h"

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
        EXPECT_EQ(ReplaceAllOccurrences(QString::fromUtf8(c.text), QString::fromUtf8(c.search),
                                        QString::fromUtf8(c.replacement), &count),
                  QString::fromUtf8(c.result));
        EXPECT_EQ(count, c.count);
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

} // namespace
