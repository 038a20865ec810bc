// personnel_import.h: "Übernahme aus Velsmar", which replaces every person of prs_main.adt by the
// persons of the sibling product's own personnel table, reached through the alias "LBRM" in
// the alias file exactly as the main database is reached through its alias.
//
// All or nothing: every sibling row is read and checked before anything is written; a person
// number that reads as 0 or less or appears twice, a text longer than our field or holding binary
// data, a card number longer than ours, a date that does not exist, or a value of the wrong kind
// refuses the whole import with a message naming each bad row (the first 20) and field. The
// deletion, the copy
// and the presence list rebuild then run in one transaction, so a failed write leaves the
// personnel as it was.
#pragma once

#include "result.h"

#include "db/types.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavor::db {
class Connection;
}

namespace kavor {

inline constexpr const char* SiblingAlias = "LBRM";
inline constexpr const char* ImportQuestion =
    "Personalstamm wirklich löschen und aus Velsmar neu übernehmen?";

// The sibling's "prs_main.adt" with the fields the import declares (the table must hold them
// all to open). No index: the import reads the rows in their stored order.
const db::TableDef& SiblingPersonnelTable();

// The fields copied unchanged from the sibling row into ours (PersNr and Kartennr are mapped).
const std::vector<std::string>& SiblingCopiedFields();

// One sibling row as it will be written: our PersNr, Kartennr as text, and the copied fields
// in the storage form of our columns, in the order of SiblingCopiedFields().
struct ImportedPerson
{
    int persNr = 0;
    std::string kartennr;
    std::vector<db::Value> copied;
};

// Reads and checks every row of the sibling table on `sibling` (connected). Refused, with a
// German text, when the table cannot be opened (a declared field missing), holds no row, or
// rows hold values we cannot take as they are (see above); the text lists the first 20 bad rows
// with every bad field and counts the others ("und 3 weitere").
Result<std::vector<ImportedPerson>> ReadSiblingPersonnel(db::Connection& sibling);

// Replaces every row of prs_main.adt by `persons` (active, login fields and everything not
// imported empty) and rebuilds the presence list, in one transaction: a failure leaves both
// tables as they were and comes back as a German text.
Result<void> ReplacePersonnel(db::Connection& db, const std::vector<ImportedPerson>& persons);

// The menu item: asks ImportQuestion; connects a second connection through the alias "LBRM";
// reads and checks the sibling's persons; disconnects; replaces the personnel. Every refusal
// shows its message (a failed connect shows "Datenbankfehler (1) LBRM / <letters>") and changes
// nothing. Returns the number of persons imported; nothing for "Nein" or a refusal.
std::optional<int> ImportPersonnel(db::Connection& db);

// A new, empty sibling database in `folder` holding only its personnel table, so that the
// import can be set up without the sibling product: point "LBRM" at the folder in the alias
// file. Throws db::Error when a database is already there.
void CreateSiblingDatabase(db::Connection& connection, const std::filesystem::path& folder);

} // namespace kavor
