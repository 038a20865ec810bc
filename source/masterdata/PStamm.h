// PStamm.h: the personnel master prs_main.adt as the personnel window keeps it, without the
// window: the list filter, new and deleted persons, the department and group copies, the stored
// password, the change-log entries of area "PSTAMM", and the presence list rebuilt from the
// active persons.
#pragma once

#include "masterdata/stammlog.h"

#include "result.h"
#include "shell/ObjLog.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor {

inline constexpr const char* PersonnelLogTitle = "Personalstamm";
inline constexpr const char* PasswordMismatchText = "Passwortwiederholung falsch, Eintrag abgelehnt";
inline constexpr const char* PasswordPresentText = "Passwort vorhanden";
inline constexpr const char* NoPasswordText = "Kein Passwort";
// The stored field holds 20 characters and the two markers of the exact form take two.
inline constexpr int MaxPasswordLength = 18;

// The list filter as a condition over prs_main's columns; empty for "no filter".
// With the filter button down: the persons whose upper-case Name contains the upper-case text
// (active ones only with `onlyActive`), and in any case the person whose PersNr is the number
// read from the text (StrToIntDef0, so 0 for a text without digits, which matches nobody). An
// empty Name counts as empty text. Any text is safe: quotes and LIKE wildcards match themselves.
// With the button up: "active persons" with `onlyActive`, otherwise no filter.
std::string PersonnelFilter(std::string_view filterText, bool filterDown, bool onlyActive);
// Sets the table's filter from PersonnelFilter (removes it when that is empty).
void ApplyPersonnelFilter(db::Table& persons, std::string_view filterText, bool filterDown,
                          bool onlyActive);

// The index a list title orders by: "PersNr", "Name" and "AbteilungName" (any case); empty for
// every other column.
std::string PersonnelSortIndex(std::string_view field);

// Whether prs_main.adt holds the person, whatever a window's filter shows.
bool PersonExists(db::Connection& db, int persNr);

// Appends and posts person `persNr`, active, in `persons` (which then stands on it) and logs
// "Neuanlage, Persnr: n". Refused with "Personalnummer n existiert bereits !" when the number
// is taken, also by a person the window's filter hides; nothing is written then.
Result<void> AppendPerson(db::Table& persons, int persNr, int loginPersNr, double now);

// "Neuer Eintrag": asks "Neue Pers.Nummer" until the answer is a free number (the person is
// created), a number of 0 or less, or a cancel. After every answer `answered` runs (the window
// empties and applies its filter there). A taken number shows its message and asks again with
// the last answer. Returns the number created.
std::optional<int> NewPerson(db::Table& persons, int loginPersNr, double now,
                             const std::function<void()>& answered = {});

// Logs "Gelöscht Persnr.: n" and deletes the current person; bookings, day rows and absences
// stay. Nothing happens on an empty table.
void DeletePerson(db::Table& persons, int loginPersNr, double now);

// Copies a picked department or group into the current person and posts it.
void AssignDepartment(db::Table& persons, const std::string& nummer, const std::string& name);
void AssignGroup(db::Table& persons, const std::string& nummer, const std::string& name);

// The Passwort value for two entries: empty for an empty entry, else StoredPasswordText of the
// entry (the scrambled entry between two markers, one stored character per entered one, so that
// the login admits exactly this entry). Refused with PasswordMismatchText
// when the entries differ, and when the entry is longer than the field can keep between its
// markers (a cut password could never be typed at the login).
Result<std::string> PasswordToStore(std::string_view first, std::string_view second);
// Puts the current person into edit, sets Passwort and posts.
void StorePassword(db::Table& persons, const std::string& stored);
// "Passwort vorhanden" when the stored value holds a non-blank character, else "Kein Passwort".
const char* PasswordLabel(std::string_view stored);

// The change log of the persons in one table: a snapshot before every edit, one "PSTAMM"
// entry "Personalnr. n:" listing the changed fields after every post (passwords and pictures
// are named, never written). Inserts log nothing here: AppendPerson writes their entry.
class PersonnelChangeLog : public MasterDataChangeLog
{
public:
    PersonnelChangeLog(db::Connection& db, db::Table& persons, std::function<int()> loginPersNr,
                       std::function<double()> clock);
};

// Makes stat.adt hold one row per active person of prs_main.adt, whatever a window's filter
// shows: PersNr, Vorname, Name, Abteilung (StrToIntDef0 of AbteilungNr), AbteilungName and
// PstammNr, names cut to the presence list's widths. Status and Buchstat of surviving rows are
// kept; a new row starts with them empty; rows of other persons are deleted. All or nothing:
// a rebuild that fails leaves the list as it was.
void RebuildStatusList(db::Connection& db);

} // namespace kavor
