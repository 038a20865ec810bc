#include "shell/new_database.h"

#include "db/catalogue.h"
#include "db/connection.h"
#include "db/table.h"
#include "shell/sysvar.h"

#include <utility>

namespace kavor {

// The settings every data folder starts with: nothing rounded, no automatic evaluation, no
// month closed.
static const std::pair<const char*, const char*> NeutralSettings[] = {
    {SysVarKey::RundenKommt, "0"},   {SysVarKey::RundenGeht, "0"},
    {SysVarKey::KurzPause, "0"},     {SysVarKey::PauseNacht, "0"},
    {SysVarKey::StandardFehlzeit, "0"}, {SysVarKey::Runden6, "0"},
    {SysVarKey::AutoZeit, "00:00"},  {SysVarKey::Abschluss, "0"},
    {SysVarKey::USperre, "0"},       {SysVarKey::AutoZugang, "0"},
    {SysVarKey::FehlNurSoll, "0"},   {SysVarKey::ExportArt, "LODAS"},
    {SysVarKey::ExportDatei, ""},    {SysVarKey::ExportBerater, ""},
    {SysVarKey::ExportMandant, ""},  {SysVarKey::AustrittLetzterTag, "0"},
};

void CreateNewDatabase(db::Connection& connection, const std::filesystem::path& folder)
{
    connection.CreateDatabase(folder);
    db::Transaction tx(connection);
    for (const auto& def : db::Catalogue())
        connection.CreateTable(def);
    {
        db::Table settings(connection, "sys_var.adt");
        settings.Open();
        for (const auto& [key, value] : NeutralSettings) {
            settings.Append();
            settings.FieldByName("ID").SetAsString(key);
            settings.FieldByName("Value").SetAsString(value);
            settings.Post();
        }
    }
    {
        db::Table procedures(connection, "zm_form.adt");
        procedures.Open();
        const std::pair<int, const char*> names[] = {{1, "TAG"}, {2, "MONAT"}};
        for (const auto& [number, name] : names) {
            procedures.Append();
            procedures.FieldByName("Nummer").SetAsInteger(number);
            procedures.FieldByName("Bezeichnung").SetAsString(name);
            procedures.FieldByName("Aktiv").SetAsBoolean(false);
            procedures.Post();
        }
    }
    tx.Commit();
}

} // namespace kavor
