/*
 * Fills a newly created data folder. CreateNewDatabase creates the database, then inside one
 * transaction creates every catalogue table and writes the neutral settings, two inactive
 * calculation procedures, and one report row plus one script row per starter report.
 * StarterReports assembles each starter's script once, from its opening lines, the shared page
 * frame and its body, in the order of StarterSources, and keeps the result. The scripts are plain
 * text in the report language: they read the parameters P1 to P3, query tables through SQL and
 * print with PUT and NL.
 */
#include "shell/new_database.h"

#include "db/catalogue.h"
#include "db/connection.h"
#include "db/table.h"
#include "shell/sysvar.h"

#include <string>
#include <utility>
#include <vector>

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

// The report scripts a new database starts with: one per report group that a print button uses,
// each a plain list of what that window shows. They are ordinary scripts: users change them in
// the script editor or add their own beside them. Each is its opening lines, the page frame
// (StarterFrame) and its body.
struct StarterSource
{
    // The report group, written to the report row's Nummer; together with Unternummer 1 it names
    // the starter.
    const char* group;
    // Caption of the report row, and the title that the page frame prints in the header.
    const char* title;
    // The script's name: stored both as the report's Datei and as the script row's Name, which
    // ties the two rows together.
    const char* script;
    // Opening lines placed before the frame: a comment naming the parameters, ALIAS, parameter
    // conversions and the NEW2 call.
    const char* head;
    // Everything after the frame: the queries and the printed rows.
    const char* body;
};

// Seven starters. The list scripts ZMS, ZFS and ZKS select every row for an empty P1 and one
// number otherwise; PST, BLI and ZAW always filter by P1. PST orders a person's eight model
// columns by slot through a UNION ALL tagged 1 to 8. BLI appends 23:59:59.999 to P3 so rows of the
// whole last day count. ZKS and ZAW pad an account index below 10 with K0, so index 7 gives K07,
// from which ZAW builds the name T4.K07 for TS. BLG caps a booking kind at 33 so A[H04] stays
// inside the names set for 1 to 33.
static const StarterSource StarterSources[] = {
    {"PST", "Personalstamm", "PERSONALSTAMM",
     "% Personalstamm einer Person. P1: Personalnummer %\n"
     "ALIAS = 'KAVOR';\n"
     "H01 = 0 + P1;\n"
     "NEW2 'Personalstamm';\n",
     "SQL.T1 = 'SELECT * FROM prs_main WHERE PersNr = ' ++ H01;\n"
     "% Die Zeitmodelle der Person in der Reihenfolge, in der die Auswertung sie versucht %\n"
     "H09 = ' FROM prs_main WHERE PersNr = ' ++ H01;\n"
     "SQL.T2 = 'SELECT z.Modell, z.Bezeichnung FROM zm_main z JOIN (SELECT 1 AS Nr, Modell1 AS M'\n"
     "  ++ H09 ++ ' UNION ALL SELECT 2, Modell2' ++ H09 ++ ' UNION ALL SELECT 3, Modell3' ++ H09\n"
     "  ++ ' UNION ALL SELECT 4, Modell4' ++ H09 ++ ' UNION ALL SELECT 5, Modell5' ++ H09\n"
     "  ++ ' UNION ALL SELECT 6, Modell6' ++ H09 ++ ' UNION ALL SELECT 7, Modell7' ++ H09\n"
     "  ++ ' UNION ALL SELECT 8, Modell8' ++ H09 ++ ') c ON z.Modell = c.M ORDER BY c.Nr';\n"
     "IF NOT(T1) { PUT V, 'Keine Person mit der Nummer ' ++ H01; NL; };\n"
     "FOR T1 {\n"
     "  PUT L:45, 'Personalnummer'; PUT L:120, T1.PERSNR; NL;\n"
     "  PUT L:45, 'Anrede'; PUT L:120, T1.ANREDE; NL;\n"
     "  PUT L:45, 'Name'; PUT L:120, T1.NAME; NL;\n"
     "  PUT L:45, 'Vorname'; PUT L:120, T1.VORNAME; NL;\n"
     "  PUT L:45, 'Zeichen'; PUT L:120, T1.ZEICHEN; NL;\n"
     "  PUT L:45, 'Telefon'; PUT L:120, T1.TEL; NL;\n"
     "  PUT L:45, 'Fax'; PUT L:120, T1.FAX; NL;\n"
     "  PUT L:45, 'Mobil'; PUT L:120, T1.MOBIL; NL;\n"
     "  PUT L:45, 'E-Mail'; PUT L:120, T1.EMAIL; NL;\n"
     "  PUT L:45, 'Abteilung'; PUT L:120, T1.ABTEILUNGNAME; NL;\n"
     "  PUT L:45, 'Gruppe'; PUT L:120, T1.GRUPPENNAME; NL;\n"
     "  NL;\n"
     "  H10 = 'Zeitmodelle';\n"
     "  IF NOT(T2) { PUT L:45, H10; NL; };\n"
     "  FOR T2 { PUT L:45, H10; PUT L:120, T2.MODELL ++ ' ' ++ T2.BEZEICHNUNG; NL; H10 = ''; };\n"
     "  PUT L:45, 'BDE Zeitmodell'; PUT L:120, T1.MODELL; NL;\n"
     "  PUT L:45, 'Variopause'; PUT L:120, T1.VARIOPAUSE, TIME; NL;\n"
     "  PUT L:45, 'Eintritt'; PUT L:120, T1.EINTRITT, DATE; NL;\n"
     "  PUT L:45, 'Austritt'; PUT L:120, T1.AUSTRITT, DATE; NL;\n"
     "  PUT L:45, 'Jahresurlaub'; PUT L:120, T1.JAHRESURLAUB, F:1, 'Tage'; NL;\n"
     "  PUT L:45, 'ID-Karte'; PUT L:120, T1.KARTENNR; NL;\n"
     "  PUT L:45, 'Ressource'; PUT L:120, T1.RESSOURCE; NL;\n"
     "  NL;\n"
     "  PUT L:45, 'Straße'; PUT L:120, T1.STRASSE; NL;\n"
     "  PUT L:45, 'PLZ/Ort'; PUT L:120, T1.PLZ ++ ' ' ++ T1.ORT; NL;\n"
     "  PUT L:45, 'Telefon privat'; PUT L:120, T1.PRIVATTEL; NL;\n"
     "  PUT L:45, 'E-Mail privat'; PUT L:120, T1.PRIVATEMAIL; NL;\n"
     "  PUT L:45, 'Mobil privat'; PUT L:120, T1.PRIVATMOBIL; NL;\n"
     "  PUT L:45, 'Geburtsdatum'; PUT L:120, T1.GEBURTSDATUM, DATE; NL;\n"
     "};\n"},
    {"ZMS", "Zeitmodelle", "ZEITMODELLE",
     "% Zeitmodelle mit ihren Tagesbereichen. P1: Modellnummer, leer für alle %\n"
     "ALIAS = 'KAVOR';\n"
     "A[1] = 'Mo'; A[2] = 'Di'; A[3] = 'Mi'; A[4] = 'Do'; A[5] = 'Fr'; A[6] = 'Sa';\n"
     "A[7] = 'So'; A[8] = 'F1'; A[9] = 'F2'; A[10] = 'F3'; A[11] = 'F4'; A[12] = 'F5';\n"
     "NEW2 'Zeitmodelle';\n",
     "IF P1 = '' {\n"
     "  SQL.T1 = 'SELECT * FROM zm_main ORDER BY SortNr, Modell';\n"
     "} ELSE {\n"
     "  H01 = 0 + P1;\n"
     "  SQL.T1 = 'SELECT * FROM zm_main WHERE Modell = ' ++ H01;\n"
     "};\n"
     "REL.T2 = 'zm_item', T1, 'MODELL;TAGVON', 'Modell';\n"
     "FOR T1 {\n"
     "  NP 40;\n"
     "  FONT 'Arial', 11, 'b';\n"
     "  PUT L:20, T1.MODELL; PUT L:150, T1.BEZEICHNUNG; NL;\n"
     "  FONT 'Arial', 9;\n"
     "  PUT L:20, 'Tage'; PUT R:20, 'Soll'; PUT R:30, 'Regelzeit'; PUT R:30, 'Kernzeit';\n"
     "  PUT R:30, 'Kommt ab'; PUT R:30, 'Pause 1'; NL;\n"
     "  FOR T2 {\n"
     "    PUT L:20, A[T2.TAGVON] ++ '-' ++ A[T2.TAGBIS];\n"
     "    PUT R:20, T2.SOLL, F:2;\n"
     "    PUT R:30, T2.REGELBEGINN ++ '-' ++ T2.REGELENDE;\n"
     "    PUT R:30, T2.KERNBEGINN ++ '-' ++ T2.KERNENDE;\n"
     "    PUT R:30, T2.KOMMTVON, TIME;\n"
     "    PUT R:30, T2.P1BEGINN ++ '-' ++ T2.P1ENDE; NL;\n"
     "  };\n"
     "  NL;\n"
     "};\n"},
    {"ZFS", "Berechnungen", "BERECHNUNGEN",
     "% Berechnungsvorschriften. P1: Nummer, leer für alle %\n"
     "ALIAS = 'KAVOR';\n"
     "NEW2 'Berechnungen';\n",
     "IF P1 = '' {\n"
     "  SQL.T1 = 'SELECT * FROM zm_form ORDER BY Nummer';\n"
     "} ELSE {\n"
     "  H01 = 0 + P1;\n"
     "  SQL.T1 = 'SELECT * FROM zm_form WHERE Nummer = ' ++ H01;\n"
     "};\n"
     "FOR T1 {\n"
     "  NP 30;\n"
     "  FONT 'Arial', 11, 'b';\n"
     "  PUT L:20, T1.NUMMER; PUT L:120, T1.BEZEICHNUNG;\n"
     "  NL;\n"
     "  FONT 'Courier New', 9;\n"
     "  FOR TEXT T1.TEXT { PUT L:170, TEXTFIELD; NL; };\n"
     "  FONT 'Arial', 10; NL;\n"
     "};\n"},
    {"ZKS", "Zeitkonten", "ZEITKONTEN",
     "% Zeitkonten. P1: Kontonummer, leer für alle %\n"
     "ALIAS = 'KAVOR';\n"
     "NEW2 'Zeitkonten';\n",
     "IF P1 = '' {\n"
     "  SQL.T1 = 'SELECT * FROM zk_main ORDER BY Nummer';\n"
     "} ELSE {\n"
     "  H01 = 0 + P1;\n"
     "  SQL.T1 = 'SELECT * FROM zk_main WHERE Nummer = ' ++ H01;\n"
     "};\n"
     "% Die Bezeichnung steht unter dem Namen, so bleibt jeder Text ganz %\n"
     "FONT 'Arial', 9, 'b';\n"
     "PUT L:12, 'Nr.'; PUT L:12, 'Index'; PUT L:60, 'Name'; PUT L:14, 'Art'; PUT L:16, 'Ausgl.';\n"
     "PUT L:26, 'Lohnart'; NL;\n"
     "SETPOS X:24; PUT V, 'Bezeichnung'; NL;\n"
     "FONT 'Arial', 9;\n"
     "FOR T1 {\n"
     "  IF T1.INDEX < 10 { H06 = 'K0' ++ T1.INDEX; } ELSE { H06 = 'K' ++ T1.INDEX; };\n"
     "  PUT L:12, T1.NUMMER; PUT L:12, H06; PUT L:60, T1.NAME; PUT L:14, T1.FUNKTION;\n"
     "  PUT L:16, T1.AUSGLEICH; PUT L:26, T1.LOHNART; NL;\n"
     "  SETPOS X:24; PUT V, T1.BEZEICHNUNG; NL;\n"
     "};\n"},
    {"BLI", "Buchungsliste", "BUCHUNGSLISTE",
     "% Buchungen einer Person. P1: Personalnummer, P2 und P3: erster und letzter Tag %\n"
     "ALIAS = 'KAVOR';\n"
     "H01 = 0 + P1;\n"
     "H02 = COPYSTR(P2, 9, 2) ++ '.' ++ COPYSTR(P2, 6, 2) ++ '.' ++ COPYSTR(P2, 1, 4);\n"
     "H03 = COPYSTR(P3, 9, 2) ++ '.' ++ COPYSTR(P3, 6, 2) ++ '.' ++ COPYSTR(P3, 1, 4);\n"
     "NEW2 'Buchungsliste';\n",
     "SQL.T2 = 'SELECT Name, Vorname FROM prs_main WHERE PersNr = ' ++ H01;\n"
     "PUT V, 'Personalnummer ' ++ H01 ++ '  ' ++ T2.VORNAME ++ ' ' ++ T2.NAME; NL;\n"
     "PUT V, 'Zeitraum ' ++ H02 ++ ' bis ' ++ H03; NL; NL;\n"
     "SQL.T1 = 'SELECT * FROM buch WHERE PersNr = ' ++ H01 ++ ' AND Buchzeit >= \"' ++ P2\n"
     "  ++ '\" AND Buchzeit <= \"' ++ P3 ++ ' 23:59:59.999\" ORDER BY Buchzeit, ID';\n"
     "FONT 'Arial', 9, 'b';\n"
     "PUT L:28, 'Tag'; PUT L:16, 'Zeit'; PUT L:34, 'Buchungsart'; PUT L:64, 'Konto';\n"
     "PUT R:20, 'Wert'; NL;\n"
     "FONT 'Arial', 9;\n"
     "IF NOT(T1) { PUT V, 'Keine Buchungen im Zeitraum'; NL; };\n"
     "FOR T1 {\n"
     "  PUT L:28, T1.BUCHZEIT, DAY; PUT L:16, COPYSTR(T1.BUCHZEIT, 12, 5);\n"
     "  H04 = T1.BUCHART;\n"
     "  H05 = 'Art ' ++ H04;\n"
     "  IF H04 = 1 { H05 = 'Kommt'; }; IF H04 = 2 { H05 = 'Geht'; };\n"
     "  IF H04 = 3 { H05 = 'Pause'; }; IF H04 = 16 { H05 = 'Dienstgang'; };\n"
     "  IF H04 = 30 { H05 = 'Wert'; }; IF H04 = 31 { H05 = 'Zurück'; };\n"
     "  IF H04 = 32 { H05 = 'Dienstgang geht'; }; IF H04 = 33 { H05 = 'Kurzpause'; };\n"
     "  PUT L:34, H05; PUT L:64, T1.KONTO;\n"
     "  IF H04 = 30 { PUT R:20, T1.WERT, F:2; }; NL;\n"
     "};\n"},
    {"BLG", "Buchungsänderungen", "BUCHUNGSLOG",
     "% Änderungen an Buchungen, die neuesten zuerst: je Änderung die Buchung vorher und %\n"
     "% nachher mit Buchungsart, Buchzeit, Zeitmodell, Konto und Wert in Stunden %\n"
     "ALIAS = 'KAVOR';\n"
     "% Die Namen der Buchungsarten 1 bis 33, wie die Anzeige der Änderungen sie zeigt %\n"
     "A[1] = 'Kommt'; A[2] = 'Geht'; A[3] = 'Pause'; A[4] = 'Prs/Kstl'; A[5] = 'Prs/Auftr';\n"
     "A[6] = 'Prs/A/K'; A[7] = 'Kst/Auftr'; A[8] = 'Auftrag'; A[9] = 'Fehlzeit';\n"
     "A[10] = 'Mat/Kstl'; A[11] = 'Sonderzt.'; A[12] = 'Pers/Kst'; A[13] = 'Auftr/Kst';\n"
     "A[14] = 'Stck/Kst'; A[15] = 'Modell'; A[16] = 'Dienstg.'; A[17] = 'Info';\n"
     "A[18] = 'PauseAus'; A[19] = ''; A[20] = 'MDE'; A[21] = 'AuftrEnde'; A[22] = 'Ende/P/K';\n"
     "A[23] = ''; A[24] = 'Störgrund'; A[25] = 'MDE Trenn'; A[26] = 'AuftrEnd2'; A[27] = '';\n"
     "A[28] = 'MDE-Info'; A[29] = ''; A[30] = 'Vortrag'; A[31] = 'DG.Kommt';\n"
     "A[32] = 'DG.Geht'; A[33] = 'Kurzpause';\n"
     "NEW2 'Buchungsänderungen';\n",
     "SQL.T1 = 'SELECT * FROM buchedit ORDER BY Lfdnr DESC';\n"
     "FONT 'Arial', 9, 'b';\n"
     "PUT L:13, 'Persnr'; PUT L:14, ''; PUT L:22, 'Buchungsart'; PUT L:26, 'Buchzeit';\n"
     "PUT R:12, 'Modell'; PUT L:3, ''; PUT L:62, 'Konto'; PUT R:18, 'Wert'; NL;\n"
     "SETPOS X:27; PUT L:22, 'Geändert'; PUT L:14, 'von'; PUT V, 'Grund'; NL;\n"
     "FONT 'Arial', 9;\n"
     "IF NOT(T1) { PUT V, 'Keine Änderungen'; NL; };\n"
     "% Je Änderung drei Zeilen: vorher, nachher (leer bei einer neuen oder gelöschten Buchung) %\n"
     "% und wann, von wem und warum. Ein Wert steht in Stunden (2,50), nicht als Uhrzeit. %\n"
     "FOR T1 {\n"
     "  NP 15;\n"
     "  H04 = 0 + T1.BUCHART1; IF H04 > 33 { H04 = 33; };\n"
     "  H05 = ''; IF H04 > 0 { H05 = A[H04]; };\n"
     "  H06 = COPYSTR(T1.BUCHZEIT1, 1, 6) ++ COPYSTR(T1.BUCHZEIT1, 9, 8);\n"
     "  PUT L:13, T1.PERSNR; PUT L:14, 'vorher'; PUT L:22, H05; PUT L:26, H06;\n"
     "  H07 = ''; IF T1.ZEITMODELL1 > 0 { H07 = '' ++ T1.ZEITMODELL1; };\n"
     "  PUT R:12, H07; PUT L:3, ''; PUT L:62, T1.KONTO1;\n"
     "  IF (H04 = 30) OR (T1.WERT1 <> 0) { PUT R:18, T1.WERT1, F:2; }; NL;\n"
     "  H04 = 0 + T1.BUCHART2; IF H04 > 33 { H04 = 33; };\n"
     "  H05 = ''; IF H04 > 0 { H05 = A[H04]; };\n"
     "  H06 = COPYSTR(T1.BUCHZEIT2, 1, 6) ++ COPYSTR(T1.BUCHZEIT2, 9, 8);\n"
     "  SETPOS X:13; PUT L:14, 'nachher'; PUT L:22, H05; PUT L:26, H06;\n"
     "  H07 = ''; IF T1.ZEITMODELL2 > 0 { H07 = '' ++ T1.ZEITMODELL2; };\n"
     "  PUT R:12, H07; PUT L:3, ''; PUT L:62, T1.KONTO2;\n"
     "  IF (H04 = 30) OR (T1.WERT2 <> 0) { PUT R:18, T1.WERT2, F:2; }; NL;\n"
     "  H08 = ''; IF T1.AENDERPERSON > 0 { H08 = '' ++ T1.AENDERPERSON; };\n"
     "  SETPOS X:27; PUT L:22, T1.AENDERDATUM, DATE; PUT L:14, H08; PUT V, T1.AENDERGRUND; NL;\n"
     "};\n"},
    {"ZAW", "Monatsauswertung", "ZEITAUSWERTUNG",
     "% Auswertung eines Monats. P1: Personalnummer, P2 und P3: erster und letzter Tag %\n"
     "ALIAS = 'KAVOR';\n"
     "H01 = 0 + P1;\n"
     "H02 = COPYSTR(P2, 9, 2) ++ '.' ++ COPYSTR(P2, 6, 2) ++ '.' ++ COPYSTR(P2, 1, 4);\n"
     "H03 = COPYSTR(P3, 9, 2) ++ '.' ++ COPYSTR(P3, 6, 2) ++ '.' ++ COPYSTR(P3, 1, 4);\n"
     "NEW2 'Zeitauswertung';\n",
     "SQL.T1 = 'SELECT Name, Vorname FROM prs_main WHERE PersNr = ' ++ H01;\n"
     "PUT V, 'Personalnummer ' ++ H01 ++ '  ' ++ T1.VORNAME ++ ' ' ++ T1.NAME; NL;\n"
     "PUT V, 'Monat ' ++ H02 ++ ' bis ' ++ H03; NL; NL;\n"
     "% Die Tage des Monats %\n"
     "SQL.T2 = 'SELECT * FROM k_tag WHERE Persnr = ' ++ H01 ++ ' AND Datum BETWEEN \"' ++ P2\n"
     "  ++ '\" AND \"' ++ P3 ++ '\" ORDER BY Datum';\n"
     "FONT 'Arial', 9, 'b';\n"
     "PUT L:26, 'Tag'; PUT L:56, 'Zeitmodell'; PUT L:14, 'Kommt'; PUT L:14, 'Geht';\n"
     "PUT R:16, 'Std.'; PUT L:4, ''; PUT L:50, 'Text'; NL;\n"
     "FONT 'Arial', 9;\n"
     "FOR T2 {\n"
     "  PUT L:26, T2.DATUM, DAY; PUT L:56, T2.ZEITMODELL;\n"
     "  PUT L:14, T2.BEGINN, TIME; PUT L:14, T2.ENDE, TIME;\n"
     "  PUT R:16, T2.K98, F:2; PUT L:4, ''; PUT L:50, T2.TEXT; NL;\n"
     "};\n"
     "% Die Konten mit den Summen des Monats %\n"
     "NL; NP 40;\n"
     "SQL.T3 = 'SELECT * FROM zk_main WHERE {Index} BETWEEN 1 AND 97 ORDER BY {Index}';\n"
     "SQL.T4 = 'SELECT * FROM k_mon WHERE Persnr = ' ++ H01 ++ ' AND Datum = \"' ++ P2 ++ '\"';\n"
     "FONT 'Arial', 9, 'b';\n"
     "PUT L:12, 'Konto'; PUT L:50, 'Name'; PUT R:24, 'Monat'; PUT L:2, '';\n"
     "PUT L:92, 'Bezeichnung'; NL;\n"
     "FONT 'Arial', 9;\n"
     "IF NOT(T4) { PUT V, 'Der Monat ist noch nicht ausgewertet'; NL; };\n"
     "FOR T3 {\n"
     "  IF T3.INDEX < 10 { H06 = 'K0' ++ T3.INDEX; } ELSE { H06 = 'K' ++ T3.INDEX; };\n"
     "  PUT L:12, H06; PUT L:50, T3.NAME; PUT R:24, TS('T4.' ++ H06), F:2; PUT L:2, '';\n"
     "  PUT L:92, T3.BEZEICHNUNG; NL;\n"
     "};\n"},
};

// The page frame every starter shares: the title, the date, a line; the page number below.
static std::string StarterFrame(const std::string& title)
{
    // Placed between the head and the body: the HEADER and FOOT blocks, then FONT 'Arial', 10 as
    // the font the body starts in. The title is placed verbatim between the single quotes of a
    // PUT.
    return "HEADER {\n"
           "  FONT 'Arial', 14, 'b';\n"
           "  PUT V, '" + title + "';\n"
           "  FONT 'Arial', 9;\n"
           "  SETPOS X:120; PUT R:60, 'Stand ' ++ $DATE; NL;\n"
           "  LINE H:180; NL;\n"
           "};\n"
           "FOOT {\n"
           "  FONT 'Arial', 8;\n"
           "  PUT R:180, 'Seite ' ++ PAGENR ++ ' von ' ++ PAGECOUNT;\n"
           "};\n"
           "FONT 'Arial', 10;\n";
}

const std::vector<StarterReport>& StarterReports()
{
    // Built once on the first call by this lambda and kept in a function-local static, so the
    // returned reference stays valid and every call sees the same list.
    static const std::vector<StarterReport> list = [] {
        std::vector<StarterReport> out;
        // The text is head, frame for the entry's title, then body: for PST its four opening
        // lines, the frame headed "Personalstamm", then its FOR T1 body.
        for (const StarterSource& s : StarterSources)
            out.push_back({s.group, s.title, s.script,
                           std::string(s.head) + StarterFrame(s.title) + s.body});
        return out;
    }();
    return list;
}

// Tables are created and filled through the same connection. Commit at the end is reached only
// when every step before it has returned.
void CreateNewDatabase(db::Connection& connection, const std::filesystem::path& folder)
{
    // Runs before tx exists, so creating the database is not part of the transaction that Commit
    // ends.
    connection.CreateDatabase(folder);
    db::Transaction tx(connection);
    // Every definition of db::Catalogue() is created first; the blocks below open tables by file
    // name and rely on them being created here.
    for (const auto& def : db::Catalogue())
        connection.CreateTable(def);
    {
        // Each table object lives in its own block, so it is destroyed before the next block opens
        // its table and before the commit.
        db::Table settings(connection, "sys_var.adt");
        settings.Open();
        // Append, set, Post per row: each of the 16 pairs becomes one row, with its key in ID and
        // its text in Value, in array order.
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
        // Two calculation procedures, 1 "TAG" and 2 "MONAT", so both numbers exist from the start;
        // each is written with Aktiv false.
        const std::pair<int, const char*> names[] = {{1, "TAG"}, {2, "MONAT"}};
        for (const auto& [number, name] : names) {
            procedures.Append();
            procedures.FieldByName("Nummer").SetAsInteger(number);
            procedures.FieldByName("Bezeichnung").SetAsString(name);
            procedures.FieldByName("Aktiv").SetAsBoolean(false);
            procedures.Post();
        }
    }
    {
        // Both tables stay open together because each starter adds one row to each, the report row
        // first.
        db::Table reports(connection, "reports.adt");
        db::Table scripts(connection, "qrdscript.adt");
        reports.Open();
        scripts.Open();
        // Seven iterations, one per StarterReports entry, in its order.
        for (const StarterReport& starter : StarterReports()) {
            reports.Append();
            // The group code, for example PST, goes into the text field Nummer.
            reports.FieldByName("Nummer").SetAsString(starter.group);
            // Every starter is subnumber 1 of its group; the group and subnumber 1 together name
            // it.
            reports.FieldByName("Unternummer").SetAsInteger(1);
            reports.FieldByName("Bezeichnung").SetAsString(starter.title);
            // The same text is written to the script row's Name below, which ties the report row
            // to its script.
            reports.FieldByName("Datei").SetAsString(starter.script);
            // Vorschau and Parameter are true, Kopien 1 and Programm "Intern" for every starter
            // alike.
            reports.FieldByName("Vorschau").SetAsBoolean(true);
            reports.FieldByName("Parameter").SetAsBoolean(true);
            reports.FieldByName("Kopien").SetAsInteger(1);
            reports.FieldByName("Programm").SetAsString("Intern");
            reports.Post();
            scripts.Append();
            scripts.FieldByName("Name").SetAsString(starter.script);
            // The full assembled text, head, frame and body, as StarterReports built it.
            scripts.FieldByName("Script").SetAsString(starter.text);
            // Each starter script begins at version 1.
            scripts.FieldByName("Version").SetAsInteger(1);
            scripts.Post();
        }
    }
    // Commits every created table and row together; nothing before this line ends the transaction.
    tx.Commit();
}

} // namespace kavor
