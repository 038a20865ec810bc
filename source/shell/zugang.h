// zugang.h: the login and the workstation's row in "login.adt", without the dialog.
//
// Users are the persons of "prs_main.adt" with a login name. Besides them there are two built-in
// logins: the supervisor (every right) and the automatic login. The supervisor is reached by a
// blank user name on a database without users (how a new installation starts) and by the user
// name "SUPERVISOR" with the day code; the day code exists only in a build that was given its
// 32-bit mask (KAVOR_SUPERVISOR_DAY_MASK), so an ordinary build has no password that opens
// every database.
#pragma once

#include "shell/common.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavor::db {
class Connection;
}

namespace kavor {

// The first character of a stored password that says the rest is scrambled (code 176, "°").
// Passwords stored in this form may have lost blanks at their end (see PasswordMatches).
inline constexpr const char* PasswordMarker = "\xC2\xB0";
// The form passwords are stored in now (code 177, "±"): the marker, the scrambled entry and the
// marker once more, so that no scrambled blank at the end can be dropped by the Char field.
inline constexpr const char* PasswordMarkerExact = "\xC2\xB1";
inline constexpr const char* WrongPasswordText = "Falsches Passwort, Zugriff abgelehnt !";
inline constexpr const char* NotLoggedInText = "Nicht angemeldet";
inline constexpr const char* SupervisorName = "SUPERVISOR";
inline constexpr int SupervisorPersNr = 99999;
inline constexpr int AutoLoginPersNr = 9999;
inline constexpr int RightsLength = 10;

// What identifies this workstation in "login.adt".
struct Workstation
{
    std::string macAddress; // the row's key
    std::string hostName;
    std::string ipAddress;
    std::string localName;
};

// The day code's mask this build was given; empty without one (then there is no day code).
std::optional<std::uint32_t> BuildDayMask();
// The day code for the day of `now` under `mask`: a decimal number, the same all day long.
std::string DayCode(double now, std::uint32_t mask);

// The `Passwort` text for an entry (not empty): PasswordMarkerExact, Scramble(entry),
// PasswordMarkerExact. Two characters longer than the entry.
std::string StoredPasswordText(std::string_view entry);

// Whether a typed password matches the stored `Passwort` text: both compared after UpperAscii
// and TrimBlanks, a scrambled one after unscrambling. The exact form (PasswordMarkerExact at
// both ends) matches only the entry it was made of. The older form (PasswordMarker and the
// scrambled entry) may have lost scrambled blanks at its end to the Char field (a "=" scrambles
// to one), so up to `fieldWidth` minus its length blanks are restored and every such length
// tried; that form thus also lets in a few longer entries, until the password is set again.
bool PasswordMatches(std::string_view stored, std::string_view typed, int fieldWidth = 20);

// The login values while the dialog is open: "Nicht angemeldet", nobody, blank rights.
void BeginLogin(LoginState& login);

enum class LoginOutcome {
    User, // a user of the personnel table
    Supervisor,
    WrongPassword, // "Falsches Passwort, Zugriff abgelehnt !" is to be shown
    Nobody,        // an unknown name, or a blank name on a database with users: no message
};

struct LoginRequest
{
    std::string userName; // as typed (the dialog's editor turns it into upper case)
    std::string password;
    double now = 0;
    std::optional<std::uint32_t> dayMask = BuildDayMask();
};

// The login check: clears the login values, then logs in a user or the supervisor (and
// registers the workstation) or nobody. Table-layer errors reach the caller with the values
// cleared.
LoginOutcome CheckLogin(db::Connection& db, const LoginRequest& request,
                        const Workstation& workstation, LoginState& login);

// Whether "prs_main.adt" has a person with a login name holding a character other than blank.
bool UsersExist(db::Connection& db);

// One second of the dialog's countdown. Nothing while `autoZugang` is off; otherwise the
// counter rises, and on its eleventh second the automatic login sets the values and the result
// is true (the dialog then closes). The automatic login registers no workstation.
bool AutoLoginTick(int& counter, bool autoZugang, LoginState& login);

// Writes the workstation's row (user, time, host, address) and deletes every row whose time
// lies more than one day before `now`.
void RegisterSession(db::Connection& db, const std::string& loginName,
                     const Workstation& workstation, double now);
// Deletes the workstation's row when it exists (at the end of the program).
void UnregisterSession(db::Connection& db, const std::string& macAddress);

} // namespace kavor
