// output_options.h: the output window's per-user options (printer dialog and zero point, PDF
// resolution, e-mail sender and greeting, table-export format and target), kept in the stored
// values under the key "VADEROZ_Output".
#pragma once

#include <string>
#include <string_view>

class QSettings;

namespace kavor::output {

inline constexpr const char* OutputOptionsKey = "VADEROZ_Output";

struct toutputoption
{
    std::string Username;
    std::string TempPfad; // stored only; the window's temporary folders never use it
    std::string Absender;
    std::string Gruss;
    int Resolution = 200; // dots per inch of PDF page images
    bool Dialog = true;
    double OffsetLeft = 0, OffsetTop = 0; // mm
    int ExportType = 0;                   // OutputExportType
    int ExportZiel = 0;                   // 0 the application, 1 a file chosen in a save dialog
    std::string AcrobatExe = "C:\\Programme\\Adobe\\Acrobat 7.0\\Reader\\AcroRd32.exe";
    std::string AcrobatParameter = "/p /h";

    bool operator==(const toutputoption&) const = default;
};

// Reads every option; a missing or unreadable value, and a resolution, export type or target
// that the dialog's lists do not offer, gives the default. Value names are found
// whatever their case ("Resolution" is written and read back under "RESOLUTION").
toutputoption LoadOutputSettings(QSettings& settings);
void SaveOutputSettings(QSettings& settings, const toutputoption& options);

// The entries of the dialog's lists.
inline constexpr const char* ResolutionEntries[5] = {"100", "150", "200", "250", "300"};
inline constexpr const char* ExportTypeEntries[5] = {"Excel", "CSV Semikolon", "Text Tab getrennt",
                                                     "HTML", "Clipboard"};
inline constexpr const char* ExportZielEntries[2] = {"Anwendung", "Datei"};

// The position of the resolution list whose text equals the number, -1 when none does.
int ResolutionEntryIndex(int resolution);

// An offset entered in the dialog: German decimal comma (a point is taken as well), rounded to
// four decimals; text that is not a number gives 0.
double ParseOffsetMm(std::string_view text);
std::string FormatOffsetMm(double mm); // "2,5000"

} // namespace kavor::output
