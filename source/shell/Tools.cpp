/*
 * Wraps the shell-start call of `shell_open.h` in three entry points. Two of them show a German
 * message on failure and one does not. Also scrambles text with a repeating XOR key.
 */
#include "shell/Tools.h"

#include "codepage.h"
#include "shell/divdialogs.h"
#include "shell_open.h"

namespace kavor {

static bool RunAndTell(ShellVerb verb, const std::string& file)
{
    ShellRequest request;
    request.verb = verb;
    request.file = file;
    const int code = RunShell(request);
    // Codes above 32 mean success. Anything else is turned into a message, and the call returns
    // false.
    if (code > 32)
        return true;
    ShowInfo(ShellErrorText(code));
    return false;
}

bool ShellOpen(const std::string& file)
{
    return RunAndTell(ShellVerb::Open, file);
}

bool ShellPrint(const std::string& file)
{
    return RunAndTell(ShellVerb::Print, file);
}

bool ShellExecuteFile(const std::string& file, const std::string& parameters,
                      const std::string& folder)
{
    ShellRequest request;
    request.verb = ShellVerb::Default;
    request.file = file;
    request.parameters = parameters;
    request.folder = folder;
    // Uses the same success rule as `RunAndTell` but shows nothing, so the caller must report a
    // failure itself.
    return RunShell(request) > 32;
}

std::string ShellErrorText(int code)
{
    switch (code) {
    case 0:
        return "Zuwenig Speicher, Anwendung zerstört oder Relokationswerte ungültig";
    case 2:
        return "Datei nicht gefunden";
    case 3:
        return "Verzeichnis nicht gefunden.";
    case 5:
        return "Gescheiterter dynamischer Link";
    case 6:
        return "Bibliothek forderte separate Datensegmente für jede Task an.";
    case 8:
        return "Zuwenig Speicher, um die Anwendung zu starten.";
    case 10:
        return "Falsche Windows-Version.";
    case 11:
        return "Ungültige ausführbare Anwendnung.";
    case 12:
        return "Anwendung für ein anderes Betriebssystem.";
    case 13:
        return "Anwendung für MS-DOS 4.0.";
    case 14:
        return "Typ der ausführbaren Datei unbekannt.";
    case 15:
        return "Versuch, eine Real-Mode-Anwendung (frühere Windows-Version) zu laden.";
    case 16:
        return "Versuch, eine zweite Instanz zu laden.";
    case 19:
        return "Versuch, eine komprimierte ausführbare Datei zu laden.";
    case 20:
        return "Ungültige dynamische Linkbibliothek (DLL).";
    case 21:
        return "Anwendung benötigt Windows-32-Bit-Erweiterungen.";
    case 31:
        return "Keine Anwendung für diesen Dateityp eingerichtet.";
    default:
        break;
    }
    // Unlisted codes from 32 down, negative ones included, get a generic text; for example, 7
    // gives "Ausführungsfehler 7".
    if (code > 32)
        return {};
    return "Ausführungsfehler " + std::to_string(code);
}

// The key runs from KeyStart down to KeyLowest and starts again. Both are below 32, so a
// printable character stays printable: a scrambled password never holds a control character.
static constexpr int KeyStart = 29;
static constexpr int KeyLowest = 3;

std::string Scramble(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // The key steps once per character, whether or not that character is changed. The keys run 29,
    // 28, … 3 for the first 27 characters, then start again at 29. Because a second pass steps the
    // key the same way, it undoes the first.
    int key = KeyStart;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = NextUtf8(text, pos);
        // For example, 'A' (65) XOR 29 gives 92 for the first character. A character of 128 or
        // more is copied as its original UTF-8 bytes.
        if (c < 128)
            out += static_cast<char>(c ^ static_cast<char32_t>(key));
        else
            out += text.substr(start, pos - start);
        if (--key < KeyLowest)
            key = KeyStart;
    }
    return out;
}

} // namespace kavor
