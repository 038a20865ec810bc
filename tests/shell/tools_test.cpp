/*
 * Tests the shell helpers: the text ShellErrorText gives for each result code, ShellOpen,
 * ShellPrint and ShellExecuteFile as they reach a replaceable shell runner, RunShell's answers for
 * missing files and folders, and the Scramble text transform. FakeShell swaps the runner for its
 * own lifetime, so each test sees the exact requests the helpers built and picks the code they get
 * back. dialogs::Recorder captures the message boxes the helpers show. The SystemShell tests call
 * the real runner, and off Windows they put a script named xdg-open first on PATH to control its
 * exit code.
 */
#include "shell/Tools.h"

#include "shell/divdialogs.h"
#include "shell_open.h"
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace kavor;

namespace {

// Replaces the system's shell for one test, answering with `code` and keeping every request.
class FakeShell
{
public:
    // Installs a runner that records each request and answers with code, saving the runner it
    // replaces; requests reach this object only while it lives.
    explicit FakeShell(int code)
    {
        m_previous = SetShellRunner([this, code](const ShellRequest& r) {
            requests.push_back(r);
            return code;
        });
    }
    // Restores the saved runner, so one test's fake never reaches the next test.
    ~FakeShell() { SetShellRunner(m_previous); }

    std::vector<ShellRequest> requests;

private:
    ShellRunner m_previous;
};

} // namespace

// Codes with a known meaning map to fixed German texts. Codes the table does not name, such as 32
// and -1, give "Ausführungsfehler" followed by the number, and 33 gives an empty text.
TEST(ShellErrorText, NamesTheFailure)
{
    struct Case
    {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, "Zuwenig Speicher, Anwendung zerstört oder Relokationswerte ungültig"},
        {2, "Datei nicht gefunden"},
        {3, "Verzeichnis nicht gefunden."},
        {11, "Ungültige ausführbare Anwendnung."},
        {21, "Anwendung benötigt Windows-32-Bit-Erweiterungen."},
        {31, "Keine Anwendung für diesen Dateityp eingerichtet."},
        {32, "Ausführungsfehler 32"},
        {-1, "Ausführungsfehler -1"},
        {33, ""},
    };
    for (const auto& c : cases) {
        // Tags any failure with the code, which the loop would otherwise hide.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ShellErrorText(c.code), c.text);
    }
}

// With code 2, ShellOpen and ShellPrint both return false and each shows one Info box with
// ShellErrorText(2). The requests show that ShellOpen asks for the Open verb and ShellPrint for
// the Print verb.
TEST(ShellOpen, ReportsAFailureWithAnInfoBox)
{
    dialogs::Recorder recorder;
    FakeShell shell(2);
    EXPECT_FALSE(ShellOpen("/nirgends/bericht.pdf"));
    EXPECT_FALSE(ShellPrint("/nirgends/bericht.pdf"));
    ASSERT_EQ(recorder.ShownTexts().size(), 2u);
    EXPECT_EQ(recorder.ShownTexts()[0].kind, dialogs::Kind::Info);
    EXPECT_EQ(recorder.ShownTexts()[0].text, "Datei nicht gefunden");
    ASSERT_EQ(shell.requests.size(), 2u);
    EXPECT_EQ(shell.requests[0].verb, ShellVerb::Open);
    EXPECT_EQ(shell.requests[1].verb, ShellVerb::Print);
}

// A path of over 300 characters with blanks and umlauts reaches the runner whole, and with
// ShellSucceeded no box appears. ShellExecuteFile passes its parameters (quotes included) and its
// folder as given, with the Default verb.
TEST(ShellOpen, PassesLongPathsWholeAndSucceedsSilently)
{
    dialogs::Recorder recorder;
    FakeShell shell(ShellSucceeded);
    const std::string path = "/home/anna/" + std::string(300, 'x') + "/Überstunden März.pdf";
    EXPECT_TRUE(ShellOpen(path));
    EXPECT_TRUE(ShellExecuteFile(path, "--zeige \"a b\"", "/tmp"));
    EXPECT_TRUE(recorder.ShownTexts().empty());
    ASSERT_EQ(shell.requests.size(), 2u);
    EXPECT_EQ(shell.requests[0].file, path);
    EXPECT_EQ(shell.requests[1].verb, ShellVerb::Default);
    EXPECT_EQ(shell.requests[1].file, path);
    EXPECT_EQ(shell.requests[1].parameters, "--zeige \"a b\"");
    EXPECT_EQ(shell.requests[1].folder, "/tmp");
}

// Unlike ShellOpen, a failing ShellExecuteFile returns false without showing any box.
TEST(ShellExecuteFile, FailsWithoutAMessage)
{
    dialogs::Recorder recorder;
    FakeShell shell(ShellNoAssociation);
    EXPECT_FALSE(ShellExecuteFile("seite.html", "", ""));
    EXPECT_TRUE(recorder.ShownTexts().empty());
}

// Calls the real runner. A missing file in an existing folder gives ShellFileNotFound, and a file
// under a missing folder gives ShellFolderNotFound. An existing file with a missing working folder
// also gives ShellFolderNotFound, so the working folder is checked as well.
TEST(SystemShell, AnswersMissingFilesAndFoldersLikeTheWindowsShell)
{
    test::TempDir dir;
    const std::string base = dir.Path().string();
    ShellRequest request;
    request.verb = ShellVerb::Open;
    request.file = base + "/fehlt.pdf";
    EXPECT_EQ(RunShell(request), ShellFileNotFound);
    request.file = base + "/kein Ordner/fehlt.pdf";
    EXPECT_EQ(RunShell(request), ShellFolderNotFound);
    // The temporary stream is closed at the end of the statement, so the file exists before
    // RunShell looks for it.
    std::ofstream(base + "/da.txt") << "x";
    request.verb = ShellVerb::Default;
    request.file = base + "/da.txt";
    request.folder = base + "/kein Ordner";
    EXPECT_EQ(RunShell(request), ShellFolderNotFound);
}

#ifndef _WIN32
// The desktop's opener ends at once with an error when no program takes the file: the failure
// is reported instead of lost.
TEST(SystemShell, ReportsAnOpenerThatFindsNoProgram)
{
    test::TempDir dir;
    const std::string base = dir.Path().string();
    std::ofstream(base + "/da.pdf") << "x";
    // Placed first on PATH, this script takes the place of the desktop's opener, and its exit code
    // decides how ShellOpen ends.
    const std::string opener = base + "/xdg-open";
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (base + ":" + oldPath).c_str(), 1);
    dialogs::Recorder recorder;
    // Exit 3 must make ShellOpen fail and show one box, and exit 0 must make it succeed with none.
    // The script is rewritten for each round.
    for (const auto& [exitCode, opened] : {std::pair {3, false}, std::pair {0, true}}) {
        {
            std::ofstream script(opener);
            script << "#!/bin/sh\nexit " << exitCode << "\n";
        }
        // owner_all grants execute permission, without which the shell could not start the script.
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        // Clearing the recorder each round limits the count below to that round's boxes.
        recorder.Clear();
        EXPECT_EQ(ShellOpen(base + "/da.pdf"), opened) << exitCode;
        EXPECT_EQ(recorder.Texts().size(), opened ? 0u : 1u) << exitCode;
    }
    EXPECT_EQ(recorder.Texts().size(), 0u);
    ::setenv("PATH", oldPath.c_str(), 1);
}
#endif

// Scramble applied twice returns the input for empty text, every ASCII byte, long runs and bytes
// that are not valid UTF-8. It does change plain text, and the two-byte ö and ß of "Größe" stay at
// byte offsets 2 and 4.
TEST(Scramble, IsItsOwnInverseAndLeavesUmlautsAlone)
{
    std::string ascii;
    for (int c = 0; c < 128; ++c)
        ascii += static_cast<char>(c);
    const std::string texts[] = {"",
                                 "geheim",
                                 "Grüße aus Köln",
                                 ascii,
                                 std::string(500, 'a'),
                                 "\xFF\xC3"
                                 "a\xE2\x82"};
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(Scramble(Scramble(t)), t);
    }
    EXPECT_NE(Scramble("geheim"), "geheim");
    const std::string s = Scramble("Größe");
    EXPECT_EQ(s.substr(2, 2), "ö"); // umlauts pass unchanged
    EXPECT_EQ(s.find("ß"), 4u);
}

// After the two bytes of "ü" or the one byte of "x", the key stands at the same step, so "ab"
// scrambles alike; substr(2) skips the ü and substr(1) skips the x.
TEST(Scramble, KeyStepsOncePerCharacter)
{
    // A two-byte character moves the key by one position, like any other character.
    EXPECT_EQ(Scramble("üab").substr(2), Scramble("xab").substr(1));
}

// 300 characters cycling through codes 32 to 126 in steps of 7 must scramble into 32 to 127. For
// example, i = 14 gives (14*7)%95 = 3, so the code is 35.
TEST(Scramble, PrintableTextStaysPrintable)
{
    std::string printable;
    for (int i = 0; i < 300; ++i)
        printable += static_cast<char>(32 + (i * 7) % 95);
    for (const char c : Scramble(printable)) {
        const auto code = static_cast<unsigned char>(c);
        EXPECT_GE(code, 32u);
        EXPECT_LT(code, 128u);
    }
}
