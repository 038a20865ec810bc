/*
 * Builds the fixed description of the program's tables: for each table file, its fields with their
 * types and character sizes, and its indexes. Builder collects one table in declared order and
 * converts to a TableDef when pushed. Catalogue, TemporaryTables and OlderShapes each build their
 * list once, on first call, into a function-local static and hand out references to it.
 * OlderShapes is derived from Catalogue: it takes the current tables and removes the columns and
 * indexes the schema upgrade added. FindTableDef and HiddenFromReports look tables and fields up
 * by case-insensitive name.
 */
#include "db/catalogue.h"

#include "db/names.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>

namespace kavor::db {

namespace {

using T = FieldType;

// Case-insensitive equality of two names, one character at a time. "Passwort" and "PASSWORT" are
// equal, while "Name" and "Names" differ already by length.
bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast to unsigned char keeps std::tolower defined for bytes above 127, which a
               // plain char can hold as negative values.
               return std::tolower(static_cast<unsigned char>(x))
                   == std::tolower(static_cast<unsigned char>(y));
           });
}

// Collects the fields and indexes of one table in declared order; several names of one type
// (a row such as "SB, VT, PL ... Logical") are added in the order given.
class Builder
{
public:
    // The file name is the table's identity, used by FindTableDef and by the OlderShapes lookups.
    explicit Builder(std::string file) { m_table.file = std::move(file); }

    // Fields added here get size 0: only Char fields carry a size.
    Builder& Add(std::initializer_list<const char*> names, FieldType type)
    {
        for (const char* name : names)
            m_table.fields.push_back({name, type, 0});
        return *this;
    }

    // Every name in the list gets the same character width, so "Name" and "Vorname" at 40 become
    // two 40-character fields.
    Builder& Char(std::initializer_list<const char*> names, int size)
    {
        for (const char* name : names)
            m_table.fields.push_back({name, T::Char, size});
        return *this;
    }

    // K01 to K98 Double and K99 Short: the account columns of the day and month rows.
    Builder& Accounts()
    {
        // The zero padding keeps the names two digits wide: i = 7 gives "K07" and i = 42 gives
        // "K42". With K99 appended, the call adds 99 fields in all.
        for (int i = 1; i <= 98; ++i) {
            std::string name = "K";
            if (i < 10)
                name += '0';
            name += std::to_string(i);
            m_table.fields.push_back({std::move(name), T::Double, 0});
        }
        m_table.fields.push_back({"K99", T::Short, 0});
        return *this;
    }

    // An index without a given name is named after its fields ("PERSNR;DATUM" -> "PERSNR_DATUM").
    Builder& Index(std::string fields)
    {
        // The name is a copy of the field list with each separator replaced. For example,
        // "ABTEILUNGNR;NAME;PERSNR" becomes the index name "ABTEILUNGNR_NAME_PERSNR".
        std::string name = fields;
        std::replace(name.begin(), name.end(), ';', '_');
        return Index(std::move(name), std::move(fields));
    }

    // Indexes are not unique unless the caller says so. In this file only the "PRIMARY" index of
    // reports.adt passes true.
    Builder& Index(std::string name, std::string fields, bool unique = false)
    {
        m_table.indexes.push_back({std::move(name), std::move(fields), unique});
        return *this;
    }

    // Returns a copy of the collected table, so a temporary Builder chain can be pushed straight
    // into a vector.
    operator TableDef() const { return m_table; }

private:
    TableDef m_table;
};

std::vector<TableDef> BuildCatalogue()
{
    // The tables are listed in a fixed order, and each table's fields keep the order in which they
    // are added below.
    std::vector<TableDef> tables;

    // The field order here is the stored column order of a new table. The later columns ("Modell5"
    // to "Modell8", "Aktiv") are the ones OlderShapes removes again to describe the older shape.
    tables.push_back(Builder("prs_main.adt")
                         .Add({"PersNr"}, T::Integer)
                         .Char({"Name", "Vorname"}, 40)
                         .Char({"Modell"}, 30)
                         .Add({"Modell1", "Modell2", "Modell3", "Modell4"}, T::Short)
                         .Add({"JahresUrlaub"}, T::Double)
                         .Add({"Kostensatz"}, T::Money)
                         .Add({"VarioPause"}, T::Time)
                         .Char({"AbteilungNr", "AbteilungName"}, 30)
                         .Add({"Eintritt", "Austritt"}, T::Date)
                         .Char({"Gruppennummer"}, 30)
                         .Char({"Gruppenname"}, 40)
                         .Add({"Geburtsdatum"}, T::Date)
                         .Char({"Strasse", "Ort"}, 40)
                         .Char({"PLZ"}, 10)
                         .Char({"Telefon"}, 20)
                         .Add({"Bild"}, T::Blob)
                         .Add({"Weg"}, T::Double)
                         .Char({"Tel", "Fax", "Mobil"}, 30)
                         .Char({"Email"}, 60)
                         .Char({"Zeichen"}, 30)
                         .Char({"Passwort"}, 20)
                         .Char({"Freigabe"}, 100)
                         .Char({"Anmeldename", "Ressource"}, 30)
                         .Add({"SB", "VT", "PL", "PM", "BD", "GL", "VK", "EK", "LG"}, T::Logical)
                         .Char({"Anrede"}, 20)
                         .Char({"Privattel"}, 30)
                         .Char({"Privatemail"}, 60)
                         .Char({"Privatmobil"}, 30)
                         .Add({"Geburtstag"}, T::Date)
                         .Char({"Kartennr"}, 15)
                         .Add({"Modell5", "Modell6", "Modell7", "Modell8"}, T::Short)
                         .Add({"Aktiv"}, T::Logical)
                         .Index("PERSNR")
                         .Index("ANMELDENAME")
                         .Index("NAME")
                         .Index("ABTEILUNGNR;NAME;PERSNR"));

    tables.push_back(Builder("stat.adt")
                         .Add({"PersNr"}, T::Integer)
                         .Char({"Name"}, 30)
                         .Char({"Vorname"}, 20)
                         .Char({"Status"}, 30)
                         .Add({"Buchstat"}, T::Short)
                         .Add({"Abteilung"}, T::Integer)
                         .Char({"AbteilungName"}, 40)
                         .Add({"PstammNr"}, T::Integer)
                         .Index("PERSNR"));

    // Two tables with the same shape, a number and a 30-character name, indexed together under
    // "NUMMER_NAME".
    for (const char* file : {"abt_main.adt", "grp_main.adt"}) {
        tables.push_back(
            Builder(file).Add({"Nummer"}, T::Integer).Char({"Name"}, 30).Index("NUMMER;NAME"));
    }

    tables.push_back(Builder("ftag.adt")
                         .Add({"Datum"}, T::Date)
                         .Add({"Typ"}, T::Short)
                         .Char({"Bezeichnung"}, 40)
                         .Index("DATUM"));

    tables.push_back(Builder("zm_main.adt")
                         .Add({"Modell"}, T::Integer)
                         .Char({"Bezeichnung"}, 60)
                         .Add({"Formel"}, T::Memo)
                         .Add({"FormelActive"}, T::Logical)
                         .Add({"SortNr"}, T::Short)
                         .Index("MODELL")
                         .Index("Sort", "SORTNR"));

    tables.push_back(Builder("zm_item.adt")
                         .Add({"Modell", "Tagvon", "Tagbis"}, T::Integer)
                         .Add({"V2Beginn", "V1Beginn", "RegelBeginn", "KernBeginn", "KernEnde",
                                  "RegelEnde", "N1Ende", "N2Ende"},
                             T::Time)
                         .Add({"P1Beginn", "P1Ende", "P2Beginn", "P2Ende", "P3Beginn", "P3Ende",
                                  "P4Beginn", "P4Ende"},
                             T::Time)
                         .Add({"Soll"}, T::Double)
                         .Char({"KV2", "KV1", "KRegel", "KN1", "KN2", "KSoll", "KPause"}, 30)
                         .Add({"V2Min", "V1Min", "Regelmin", "N1Min", "N2Min"}, T::Double)
                         .Add({"KommtVon", "Kommtbis", "NachtVon", "NachtBis"}, T::Time)
                         .Index("MODELL;TAGVON"));

    tables.push_back(Builder("zm_form.adt")
                         .Add({"Nummer"}, T::Integer)
                         .Char({"Bezeichnung"}, 60)
                         .Add({"text"}, T::Memo)
                         .Add({"Aktiv"}, T::Logical)
                         .Index("NUMMER")
                         .Index("BEZEICHNUNG"));

    tables.push_back(Builder("zk_main.adt")
                         .Char({"Name"}, 30)
                         .Add({"Nummer"}, T::Integer)
                         .Char({"Bezeichnung"}, 60)
                         .Char({"Kurzname"}, 30)
                         .Add({"Index", "Fehlzeitnr", "Spalte"}, T::Integer)
                         .Char({"UTag", "UMonat", "UJahr"}, 30)
                         .Char({"Export"}, 100)
                         .Char({"Statistik"}, 50)
                         .Add({"Info"}, T::Short)
                         .Char({"Funktion"}, 10)
                         .Add({"Farbe"}, T::Integer)
                         .Add({"Ausgleich"}, T::Short)
                         .Add({"Zeile"}, T::Integer)
                         .Char({"Einheit"}, 20)
                         .Char({"Lohnart"}, 30)
                         .Add({"Faktor"}, T::Double)
                         .Add({"Dez"}, T::Short)
                         .Index("NUMMER")
                         .Index("INDEX")
                         .Index("NAME")
                         .Index("FEHLZEITNR;NUMMER")
                         .Index("SPALTE")
                         .Index("SPALTE;NUMMER")
                         .Index("ZEILE;NUMMER")
                         .Index("INFO;NUMMER"));

    // AID is an AutoInc column added by the upgrade. OlderShapes removes it to describe the
    // earlier buch.adt.
    tables.push_back(Builder("buch.adt")
                         .Add({"Buchzeit"}, T::TimeStamp)
                         .Add({"ID"}, T::Integer)
                         .Add({"Buchart"}, T::Short)
                         .Add({"PersNr"}, T::Integer)
                         .Add({"Fehlgrund", "Zeitmodell", "Status", "Gebucht"}, T::Short)
                         .Add({"Aenderung"}, T::Logical)
                         .Char({"Konto"}, 30)
                         .Add({"Wert"}, T::Double)
                         .Add({"AID"}, T::AutoInc)
                         .Index("PERSNR;BUCHZEIT;ID")
                         .Index("ID")
                         .Index("BUCHZEIT"));

    // Both indexes have names that differ from their fields. "PERSNR" covers PERSNR;LFDNR, and
    // "ID" covers AENDERID;LFDNR.
    tables.push_back(Builder("buchedit.adt")
                         .Add({"Persnr"}, T::Integer)
                         .Add({"Buchzeit1"}, T::TimeStamp)
                         .Add({"Buchart1", "Zeitmodell1"}, T::Short)
                         .Char({"Konto1"}, 30)
                         .Add({"Wert1"}, T::Double)
                         .Add({"Buchzeit2"}, T::TimeStamp)
                         .Add({"Buchart2", "Zeitmodell2"}, T::Short)
                         .Char({"Konto2"}, 30)
                         .Add({"Wert2"}, T::Double)
                         .Add({"Aenderdatum"}, T::Date)
                         .Add({"AenderPerson"}, T::Integer)
                         .Char({"Aendergrund"}, 50)
                         .Add({"AenderID"}, T::Integer)
                         .Add({"Lfdnr"}, T::AutoInc)
                         .Index("PERSNR", "PERSNR;LFDNR")
                         .Index("ID", "AENDERID;LFDNR"));

    // The day rows hold the 99 account columns between WTagnr and KernB. The month rows below use
    // the same leading fields and accounts but stop after the accounts.
    tables.push_back(Builder("k_tag.adt")
                         .Add({"Persnr"}, T::Integer)
                         .Add({"Datum"}, T::Date)
                         .Add({"Beginn", "Ende", "BeginnR", "EndeR"}, T::Time)
                         .Char({"Zeitmodell"}, 30)
                         .Add({"Status"}, T::Short)
                         .Char({"Wochentag", "Text"}, 20)
                         .Add({"WTagnr"}, T::Short)
                         .Accounts()
                         .Add({"KernB", "KernE", "Regelb", "RegelE"}, T::Time)
                         .Add({"Fehler"}, T::Short)
                         .Add({"Modell"}, T::Integer)
                         .Index("PERSNR;DATUM"));

    tables.push_back(Builder("k_mon.adt")
                         .Add({"Persnr"}, T::Integer)
                         .Add({"Datum"}, T::Date)
                         .Add({"Beginn", "Ende", "BeginnR", "EndeR"}, T::Time)
                         .Char({"Zeitmodell"}, 30)
                         .Add({"Status"}, T::Short)
                         .Char({"Wochentag", "Text"}, 20)
                         .Add({"WTagnr"}, T::Short)
                         .Accounts()
                         .Index("PERSNR;DATUM"));

    tables.push_back(Builder("k_tag_err.adt")
                         .Add({"Persnr"}, T::Integer)
                         .Add({"Datum"}, T::Date)
                         .Add({"Fehlernr"}, T::Integer)
                         .Char({"Text"}, 100)
                         .Index("PERSNR;DATUM"));

    tables.push_back(Builder("k_mon_text.adt")
                         .Add({"Persnr"}, T::Integer)
                         .Add({"Datum"}, T::Date)
                         .Char({"Text"}, 60)
                         .Add({"Wert"}, T::Double)
                         .Char({"Einheit"}, 10)
                         .Add({"Lfdnr"}, T::Integer)
                         .Index("PERSNR;DATUM;LFDNR"));

    tables.push_back(Builder("term_saldo.adt")
                         .Char({"ID"}, 20)
                         .Add({"Pos"}, T::Integer)
                         .Char({"Text"}, 30)
                         .Index("ID;POS"));

    tables.push_back(Builder("url_main.adt")
                         .Add({"Jahr"}, T::Short)
                         .Add({"PersNr"}, T::Integer)
                         .Add({"ID"}, T::AutoInc)
                         .Char({"Name", "Vorname"}, 30)
                         .Add({"Anspruch", "DiesesJahr", "Rest"}, T::Double)
                         .Add({"Abteilung", "Gruppe"}, T::Integer)
                         .Add({"Vortrag", "Uebertrag"}, T::Double)
                         .Add({"AnspruchExakt"}, T::Double)
                         .Add({"DiesesJahrKrank", "DiesesJahrKrankLFZ"}, T::Double)
                         .Index("JAHR;PERSNR"));

    tables.push_back(Builder("url_item.adt")
                         .Add({"Master_ID"}, T::Integer)
                         .Add({"TagVon"}, T::Date)
                         .Add({"Persnr"}, T::Integer)
                         .Add({"Art"}, T::Short)
                         .Add({"HalbtagVon"}, T::Logical)
                         .Add({"TagBis"}, T::Date)
                         .Add({"HalbtagBis"}, T::Logical)
                         .Add({"Tage"}, T::Double)
                         .Add({"Automatik"}, T::Logical)
                         .Add({"Datum"}, T::Date)
                         .Char({"Genehmigt"}, 30)
                         .Add({"Vertreter"}, T::Integer)
                         .Char({"Vertretername"}, 30)
                         .Char({"Grund"}, 40)
                         .Add({"Jahresurlaub", "Gebucht"}, T::Logical)
                         .Add({"BeginnID", "EndeID", "Farbe"}, T::Integer)
                         .Add({"Krank", "KrankLFZ"}, T::Double)
                         .Index("PERSNR;TAGVON"));

    tables.push_back(Builder("sys_var.adt")
                         .Char({"ID"}, 30)
                         .Char({"Value"}, 128)
                         .Add({"text"}, T::Memo)
                         .Index("ID"));

    tables.push_back(Builder("login.adt")
                         .Char({"ID", "User"}, 30)
                         .Add({"Zeit"}, T::TimeStamp)
                         .Char({"Cname", "IP"}, 30)
                         .Char({"LocalName"}, 50)
                         .Index("ID"));

    // Both indexes are named explicitly. The one called "BEREICH" covers BEREICH;ZEIT, not BEREICH
    // alone.
    tables.push_back(Builder("log.adt")
                         .Add({"PersNr"}, T::Integer)
                         .Add({"Zeit"}, T::TimeStamp)
                         .Char({"Bereich"}, 60)
                         .Add({"Text"}, T::Memo)
                         .Add({"ID"}, T::AutoInc)
                         .Char({"Tabelle"}, 30)
                         .Index("ZEIT", "ZEIT")
                         .Index("BEREICH", "BEREICH;ZEIT"));

    // Only its presence matters; the program never opens it.
    tables.push_back(Builder("_dbh.adt").Add({"ID"}, T::Integer));

    // "PRIMARY" is the one index in this file marked unique, over NUMMER;UNTERNUMMER.
    tables.push_back(Builder("reports.adt")
                         .Char({"Nummer"}, 30)
                         .Add({"Unternummer"}, T::Short)
                         .Char({"Bezeichnung"}, 60)
                         .Char({"Datei", "Pfad"}, 120)
                         .Add({"Vorschau", "Parameter"}, T::Logical)
                         .Add({"Kopien"}, T::Short)
                         .Char({"Datei2"}, 120)
                         .Add({"Kopien2"}, T::Short)
                         .Char({"Datei3"}, 120)
                         .Add({"Kopien3"}, T::Short)
                         .Char({"Programm"}, 50)
                         .Index("PRIMARY", "NUMMER;UNTERNUMMER", true));

    tables.push_back(Builder("qrdscript.adt")
                         .Char({"Name"}, 50)
                         .Add({"Script"}, T::Memo)
                         .Add({"Aenderdatum"}, T::Date)
                         .Char({"Ref_id", "Sachbearbeiter"}, 30)
                         .Add({"Version"}, T::Integer)
                         .Index("NAME"));

    tables.push_back(Builder("qrdscript_hist.adt")
                         .Char({"Name"}, 50)
                         .Add({"Script"}, T::Memo)
                         .Add({"Version"}, T::Integer)
                         .Add({"Datum"}, T::Date)
                         .Char({"Gruppe"}, 30)
                         .Char({"Kommentar"}, 100)
                         .Char({"Ref_id", "Sachbearbeiter"}, 30)
                         .Add({"Aenderdatum"}, T::Date)
                         .Index("NAME;VERSION;DATUM"));

    // The picture field uses the Image type, the only use of that type in the catalogue.
    tables.push_back(
        Builder("pictures.adt").Char({"ID"}, 30).Add({"picture"}, T::Image).Index("ID"));

    return tables;
}

// A current table with the columns (and indexes) that the schema upgrade adds taken out again.
TableDef WithoutUpgrade(std::string_view file, std::initializer_list<std::string_view> fields,
    std::initializer_list<std::string_view> indexes = {})
{
    // Expects a file the catalogue holds, because the result of FindTableDef is used without a
    // check. The copy leaves the catalogue itself unchanged.
    TableDef table = *FindTableDef(file);
    // Removes every field whose name matches any listed name, ignoring case. A listed name that
    // matches nothing removes nothing.
    std::erase_if(table.fields, [&](const FieldDef& f) {
        return std::any_of(fields.begin(), fields.end(),
            [&](std::string_view name) { return SameName(f.name, name); });
    });
    // Removes indexes by their index name, not by their fields. For zm_main, "Sort" removes the
    // SORTNR index.
    std::erase_if(table.indexes, [&](const IndexDef& ix) {
        return std::any_of(indexes.begin(), indexes.end(),
            [&](std::string_view name) { return SameName(ix.name, name); });
    });
    return table;
}

} // namespace

const std::vector<TableDef>& Catalogue()
{
    // Built on first call. Local static initialisation in C++ is done once even with concurrent
    // callers, and the returned reference stays valid for the life of the program.
    static const std::vector<TableDef> tables = BuildCatalogue();
    return tables;
}

const std::vector<TableDef>& TemporaryTables()
{
    // Kept apart from Catalogue, so FindTableDef never finds these. "#rechte.adt" is declared with
    // no index.
    static const std::vector<TableDef> tables = [] {
        std::vector<TableDef> list;
        list.push_back(Builder("#rechte.adt")
                           .Char({"Bereich"}, 30)
                           .Add({"Kein", "Ans", "Edit", "Adm"}, T::Logical)
                           .Add({"Nr"}, T::Short));
        return list;
    }();
    return tables;
}

const std::vector<TableDef>& OlderShapes()
{
    // Each entry is a current table minus its upgrade columns. Building this list calls
    // FindTableDef, and so Catalogue, so the catalogue is always built before these shapes.
    static const std::vector<TableDef> tables = [] {
        std::vector<TableDef> list;
        // Takes out the two sick-leave columns added to url_item.adt.
        list.push_back(WithoutUpgrade("url_item.adt", {"Krank", "KrankLFZ"}));
        list.push_back(WithoutUpgrade(
            "url_main.adt", {"DiesesJahrKrank", "DiesesJahrKrankLFZ", "AnspruchExakt"}));
        // Takes out the four later model columns and the "Aktiv" flag of prs_main.adt.
        list.push_back(WithoutUpgrade(
            "prs_main.adt", {"Modell5", "Modell6", "Modell7", "Modell8", "Aktiv"}));
        // Removes both the SortNr column and the "Sort" index built on it, so no index is left
        // pointing at a missing field.
        list.push_back(WithoutUpgrade("zm_main.adt", {"SortNr"}, {"Sort"}));
        list.push_back(WithoutUpgrade("buch.adt", {"AID"}));
        return list;
    }();
    return tables;
}

// A linear search by file name, ignoring case, so "BUCH.ADT" finds "buch.adt". The pointer refers
// into the static catalogue and stays valid. It is null for an unknown file and for temporary
// tables.
const TableDef* FindTableDef(std::string_view file)
{
    for (const auto& t : Catalogue()) {
        // The first match wins. The catalogue lists each file once.
        if (EqualNoCase(t.file, file))
            return &t;
    }
    return nullptr;
}

bool HiddenFromReports(std::string_view table, std::string_view field)
{
    // An ".adt" ending in any case is stripped only when something is left before it.
    // "PRS_MAIN.ADT" and "prs_main" are treated the same, but a bare ".adt" stays as it is.
    if (table.size() > 4 && SameName(table.substr(table.size() - 4), ".adt"))
        table.remove_suffix(4);
    // Only the Passwort field of prs_main is hidden. For example, ("prs_main.adt", "PASSWORT")
    // gives true, and ("stat.adt", "Passwort") gives false.
    return SameName(table, "prs_main") && SameName(field, "Passwort");
}

} // namespace kavor::db
