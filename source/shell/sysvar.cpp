/*
 * Reads and writes named settings as rows of sys_var.adt, looked up through the ID index with the
 * key upper-cased by UpperUmlaut. GetSysVar returns an empty string for an unknown key. SetSysVar
 * edits the existing row or appends a new one, and refuses a value longer than the Value field
 * allows. ReadSystemSettings reads each known key once into a SystemSettings, converting numbers
 * with StrToIntDef0, the time with StrToTimeLoose and flags through Flag.
 */
#include "shell/sysvar.h"

#include "codepage.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/Scan.h"
#include "shell/adsutils.h"

namespace kavor {

static constexpr const char* SysVarTable = "sys_var.adt";

static void Prepare(db::Table& table)
{
    table.SetIndexFieldNames("ID");
    EnsureOpen(table);
}

std::string GetSysVar(db::Connection& db, std::string_view key)
{
    std::string value;
    db::Table table(db, SysVarTable);
    Prepare(table);
    // An unknown key leaves the value empty instead of failing.
    if (table.FindKey({UpperUmlaut(key)}))
        value = table.FieldByName("Value").AsString();
    CloseNormalized(table);
    return value;
}

Result<void> SetSysVar(db::Connection& db, std::string_view key, std::string_view value)
{
    const std::string id = UpperUmlaut(key);
    db::Table table(db, SysVarTable);
    Prepare(table);
    db::Field& valueField = table.FieldByName("Value");
    // A field size of 0 skips the check; otherwise the length is measured with Utf8Length rather
    // than in bytes.
    if (valueField.Size() > 0 && Utf8Length(value) > static_cast<std::size_t>(valueField.Size())) {
        // The table is closed without writing, so the stored value is left unchanged.
        table.Close();
        return Failure{"Die Einstellung " + id + " kann höchstens "
                       + std::to_string(valueField.Size())
                       + " Zeichen aufnehmen; der Wert wurde nicht gespeichert."};
    }
    // Edits an existing key in place; a new key gets a row whose ID is the upper-cased form, so
    // later lookups through UpperUmlaut find it.
    if (table.FindKey({id})) {
        table.Edit();
    } else {
        table.Append();
        table.FieldByName("ID").SetAsString(id);
    }
    valueField.SetAsString(value);
    PostNormalized(table);
    CloseNormalized(table);
    return {};
}

static bool Flag(db::Connection& db, const char* key)
{
    // A flag is on only when its value reads as a number above zero, so an empty, zero or negative
    // value means off.
    return StrToIntDef0(GetSysVar(db, key)) > 0;
}

SystemSettings ReadSystemSettings(db::Connection& db)
{
    SystemSettings s;
    s.RundenKommt = StrToIntDef0(GetSysVar(db, SysVarKey::RundenKommt));
    s.RundenGeht = StrToIntDef0(GetSysVar(db, SysVarKey::RundenGeht));
    s.KurzPause = StrToIntDef0(GetSysVar(db, SysVarKey::KurzPause));
    s.PauseNacht = Flag(db, SysVarKey::PauseNacht);
    s.StandardFehlzeit = StrToIntDef0(GetSysVar(db, SysVarKey::StandardFehlzeit));
    s.Runden6 = Flag(db, SysVarKey::Runden6);
    s.AutoZeit = StrToTimeLoose(GetSysVar(db, SysVarKey::AutoZeit));
    s.Abschluss = StrToIntDef0(GetSysVar(db, SysVarKey::Abschluss));
    s.USperre = StrToIntDef0(GetSysVar(db, SysVarKey::USperre));
    s.AutoZugang = Flag(db, SysVarKey::AutoZugang);
    s.FehlNurSoll = Flag(db, SysVarKey::FehlNurSoll);
    s.ExportArt = GetSysVar(db, SysVarKey::ExportArt);
    s.ExportDatei = GetSysVar(db, SysVarKey::ExportDatei);
    s.ExportBerater = GetSysVar(db, SysVarKey::ExportBerater);
    s.ExportMandant = GetSysVar(db, SysVarKey::ExportMandant);
    s.AustrittLetzterTag = Flag(db, SysVarKey::AustrittLetzterTag);
    return s;
}

} // namespace kavor
