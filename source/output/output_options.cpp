/*
 * Loads and saves the output window's options through QSettings, one group per section, and
 * converts offsets between text and millimetres. Reads go through ReadValue, which scans a group's
 * keys without regard to case, so "Resolution" written under PDF is found when read as
 * "RESOLUTION". Each typed reader gives the value of a default-constructed toutputoption when the
 * stored value is missing or cannot be read as its type. Offsets are shown and entered with a
 * decimal comma.
 */
#include "output/output_options.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include "number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace kavor::output {

namespace {

// Stored values are found whatever the case of their names, as the registry does.
QVariant ReadValue(QSettings& settings, const char* section, const char* name)
{
    // Every path leaves the loop by break, never by return, so endGroup always closes the group
    // opened here.
    settings.beginGroup(QString::fromLatin1(section));
    QVariant value;
    const QString wanted = QString::fromLatin1(name);
    for (const QString& key : settings.childKeys()) {
        // When two keys differ only in case, the first one childKeys lists wins.
        if (key.compare(wanted, Qt::CaseInsensitive) == 0) {
            value = settings.value(key);
            break;
        }
    }
    settings.endGroup();
    return value;
}

std::string ReadText(QSettings& s, const char* section, const char* name,
                     const std::string& fallback)
{
    const QVariant v = ReadValue(s, section, name);
    return v.isValid() ? v.toString().toStdString() : fallback;
}

int ReadInt(QSettings& s, const char* section, const char* name, int fallback)
{
    bool ok = false;
    // A missing value gives an invalid QVariant, whose toInt leaves ok false, so the fallback is
    // used.
    const int value = ReadValue(s, section, name).toInt(&ok);
    return ok ? value : fallback;
}

double ReadDouble(QSettings& s, const char* section, const char* name, double fallback)
{
    bool ok = false;
    const double value = ReadValue(s, section, name).toDouble(&ok);
    // Infinity and NaN count as unreadable, like text that is not a number.
    return ok && std::isfinite(value) ? value : fallback;
}

bool ReadBool(QSettings& s, const char* section, const char* name, bool fallback)
{
    const QVariant v = ReadValue(s, section, name);
    if (!v.isValid())
        return fallback;
    // Only "true", "1", "false" and "0" are accepted, ignoring surrounding space and case: " TRUE
    // " gives true, "yes" gives the fallback.
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}

void Write(QSettings& s, const char* section, const char* name, const QVariant& value)
{
    // The "section/name" key puts the value in the same group that ReadValue opens with
    // beginGroup.
    s.setValue(QString::fromLatin1(section) + QLatin1Char('/') + QString::fromLatin1(name), value);
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

toutputoption LoadOutputSettings(QSettings& s)
{
    // d supplies every fallback, so the defaults are those of the struct's initialisers.
    const toutputoption d;
    toutputoption o;
    o.Username = ReadText(s, "OPTION", "Username", d.Username);
    o.TempPfad = ReadText(s, "OPTION", "TempPfad", d.TempPfad);
    o.Absender = ReadText(s, "EMAIL", "Absender", d.Absender);
    o.Gruss = ReadText(s, "EMAIL", "Gruss", d.Gruss);
    o.Resolution = ReadInt(s, "PDF", "RESOLUTION", d.Resolution);
    o.ExportType = ReadInt(s, "EXPORT", "EXPORTTYPE", d.ExportType);
    o.ExportZiel = ReadInt(s, "EXPORT", "EXPORTZIEL", d.ExportZiel);
    o.Dialog = ReadBool(s, "PRINTER", "Dialog", d.Dialog);
    o.OffsetLeft = ReadDouble(s, "PRINTER", "OFFSETLEFT", d.OffsetLeft);
    o.OffsetTop = ReadDouble(s, "PRINTER", "OFFSETTOP", d.OffsetTop);
    o.AcrobatExe = ReadText(s, "ACTION", "ACROBATEXE", d.AcrobatExe);
    o.AcrobatParameter = ReadText(s, "ACTION", "ACROBATParameter", d.AcrobatParameter);
    // A value none of the dialog's lists offers stays as stored: the dialog shows it and keeps
    // it, the PDF writer bounds a resolution, and an export type beyond the list exports CSV.
    return o;
}

void SaveOutputSettings(QSettings& s, const toutputoption& o)
{
    Write(s, "OPTION", "Username", Text(o.Username));
    Write(s, "OPTION", "TempPfad", Text(o.TempPfad));
    Write(s, "EMAIL", "Absender", Text(o.Absender));
    Write(s, "EMAIL", "Gruss", Text(o.Gruss));
    Write(s, "PDF", "Resolution", o.Resolution);
    Write(s, "EXPORT", "EXPORTTYPE", o.ExportType);
    Write(s, "EXPORT", "EXPORTZIEL", o.ExportZiel);
    Write(s, "PRINTER", "Dialog", o.Dialog);
    Write(s, "PRINTER", "OFFSETLEFT", o.OffsetLeft);
    Write(s, "PRINTER", "OFFSETTOP", o.OffsetTop);
    Write(s, "ACTION", "ACROBATEXE", Text(o.AcrobatExe));
    Write(s, "ACTION", "ACROBATParameter", Text(o.AcrobatParameter));
    // sync writes the values out at once; any failure to store them is not reported.
    s.sync();
}

int ResolutionEntryIndex(int resolution)
{
    for (int i = 0; i < 5; ++i) {
        // The number's decimal text is compared with each entry: 200 gives 2, and 120 gives -1.
        if (std::to_string(resolution) == ResolutionEntries[i])
            return i;
    }
    return -1;
}

double ParseOffsetMm(std::string_view text)
{
    std::string s(text);
    // Commas become points before parsing, so "2,5" and "2.5" both give 2.5.
    for (char& c : s) {
        if (c == ',')
            c = '.';
    }
    // Only spaces are trimmed, not tabs. Empty or all-space text gives 0.
    const auto first = s.find_first_not_of(' ');
    const auto last = s.find_last_not_of(' ');
    if (first == std::string::npos)
        return 0;
    const auto value = ParseCNumber(std::string_view(s).substr(first, last - first + 1));
    if (!value)
        return 0;
    // The value is rounded to four decimals: 1.23456 becomes 12345.6, then 12346, then 1.2346.
    return std::round(*value * 10000) / 10000;
}

std::string FormatOffsetMm(double mm)
{
    // The number is written fixed with four decimals, then the point is turned into a comma: 2.5
    // gives "2,5000".
    std::string out = FormatCNumber(mm, std::chars_format::fixed, 4);
    for (char& c : out) {
        if (c == '.')
            c = ',';
    }
    return out;
}

} // namespace kavor::output
