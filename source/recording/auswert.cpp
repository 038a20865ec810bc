// The month evaluation's driver: reads one person's month into memory (auswert_run.h), runs the
// rules, and writes day rows, month row, month texts, terminal lines, errors and the bookings'
// cut times back, all in one transaction.
#include "recording/auswert.h"

#include "day_fraction.h"
#include "db/connection.h"
#include "db/table.h"
#include "recording/Rechnen.h"
#include "recording/auswert_run.h"
#include "shell/Funcs.h"
#include "shell/adsutils.h"
#include "shell/sysvar.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

namespace kavor::recording {

namespace {

// Stored booking times are day fractions; these convert them to whole milliseconds and minutes.
constexpr std::int64_t MsPerDay = 86400000;
constexpr std::int64_t MsPerMinute = 60000;

// The account column name for n: 7 gives "K07", 42 gives "K42".
std::string KName(int n)
{
    std::string name = "K";
    if (n < 10)
        name += '0';
    return name + std::to_string(n);
}

// The first `n` code points of a UTF-8 text.
std::string CutCodePoints(const std::string& text, size_t n)
{
    // Counts only bytes that do not have the 10xxxxxx continuation pattern. On reaching the lead
    // byte of code point n+1, the text is cut just before it. A text with n or fewer code points
    // comes back whole.
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == n)
                return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

// Whole days of a Date field; 0 for empty or a value of 1 or less ("not set").
int DateOrZero(const db::Field& f)
{
    const double v = f.AsFloat();
    // The !(v > 1) test also turns NaN into 0. Values above 3e6 are treated as unset as well.
    if (f.IsNull() || !(v > 1) || v > 3e6)
        return 0;
    return static_cast<int>(std::floor(v));
}

int MinuteOfTimeField(const db::Field& f)
{
    // Values outside zero to ten days of minutes count as unset and give 0.
    const Minutes m = ToMinutes(f.AsFloat());
    if (m < 0 || m > 10 * MinutesPerDay)
        return 0;
    return static_cast<int>(m);
}

double TimeValue(int minuteOfDay)
{
    // Wraps into one day, also for negatives: -30 gives 1410, so 1410 / 1440; 1500 gives 60, so 60
    // / 1440.
    const int m = ((minuteOfDay % MinutesPerDay) + MinutesPerDay) % MinutesPerDay;
    return m / 1440.0;
}

double FirstOfPreviousMonth(double periodStart)
{
    const CivilDate d = DecodeDate(periodStart);
    // January steps back to December of the year before. If the date cannot be encoded, the result
    // is 0.
    const int year = d.month == 1 ? d.year - 1 : d.year;
    const int month = d.month == 1 ? 12 : d.month - 1;
    return EncodeDate(year, month, 1).value_or(0);
}

struct RawBooking
{
    std::int64_t ms = 0; // the stored time in milliseconds
    Booking booking;
    // Lets pass 2 return to this row and rewrite its time after the range walk has moved on.
    db::Bookmark bookmark = 0;
};

} // namespace

// Copies the rounding, pause and absence flags that the evaluation rules read.
EvaluationSettings EvaluationSettingsOf(const SystemSettings& s)
{
    EvaluationSettings e;
    e.RundenKommt = s.RundenKommt;
    e.RundenGeht = s.RundenGeht;
    e.Runden6 = s.Runden6;
    e.KurzPause = s.KurzPause;
    e.PauseNacht = s.PauseNacht;
    e.FehlNurSoll = s.FehlNurSoll;
    e.AustrittLetzterTag = s.AustrittLetzterTag;
    return e;
}

// Walks zk_main.adt in INDEX order. A Funktion that is one letter from the set fills the role slot
// at that letter's distance from 'A' (e.g. 'F' gives 5), and a later row with the same letter
// overwrites it. "A" rows collect up to 10 indexes, Ausgleich 1 to 5 fills rank slots, and rows
// with Info above 0 give up to 20 terminal lines with a text cut to 60 code points.
AccountRoleMap BuildAccountRoleMap(db::Connection& db)
{
    AccountRoleMap map;
    db::Table t(db, "zk_main.adt");
    t.SetIndexFieldNames("INDEX");
    t.Open();
    static const std::string letters = "FKSTGDNVMUEZOICHLRQPJ";
    for (t.First(); !t.Eof(); t.Next()) {
        const int index = static_cast<int>(t.FieldByName("Index").AsInteger());
        const std::string funktion = t.FieldByName("Funktion").AsString();
        if (funktion.size() == 1 && letters.find(funktion[0]) != std::string::npos) {
            map.role[static_cast<size_t>(funktion[0] - 'A')] = index;
            if (funktion[0] == 'S')
                map.sName = t.FieldByName("Name").AsString();
            if (funktion[0] == 'N')
                map.nName = t.FieldByName("Name").AsString();
        }
        if (funktion == "A" && map.aList.size() < 10)
            map.aList.push_back(index);
        const auto rank = t.FieldByName("Ausgleich").AsInteger();
        if (rank >= 1 && rank <= 5)
            map.rank[static_cast<size_t>(rank)] = index;
        if (t.FieldByName("Info").AsInteger() > 0 && map.info.size() < 20)
            map.info.push_back({CutCodePoints(t.FieldByName("Bezeichnung").AsString(), 60), index});
    }
    return map;
}

// Keeps a reference, so the runtime has to outlive the runner.
RuntimeFormulaRunner::RuntimeFormulaRunner(FormulaRuntime& runtime, double today)
    : m_runtime(runtime)
    , m_today(today)
{
}

namespace {

// No modal window while the month's writes are open.
struct HoldBack
{
    FormulaRuntime& runtime;
    // Members start in declaration order, so runtime is bound before show takes ShowModal and
    // leaves it empty. The destructor puts it back, even when the formula throws.
    std::function<void()> show = std::exchange(runtime.ShowModal, nullptr);
    ~HoldBack() { runtime.ShowModal = std::move(show); }
};

} // namespace

void RuntimeFormulaRunner::RunFormula(int persNr, int dayCode, double date, bool monthMode,
                                      int model, double beginHours, double endHours)
{
    HoldBack holdBack{m_runtime};
    m_runtime.RunFormula(persNr, dayCode, date, monthMode, model, beginHours, endHours, m_today);
}

bool RuntimeFormulaRunner::RunDayFormula(int persNr, int dayCode, double date, int model,
                                         double beginHours, double endHours,
                                         std::array<std::optional<double>, 100>& accounts)
{
    HoldBack holdBack{m_runtime};
    m_runtime.RunDayFormula(persNr, dayCode, date, model, beginHours, endHours, m_today, accounts);
    // This runner always reports true, so EvaluatePersonMonth keeps the day row in memory whenever
    // the day procedure runs.
    return true;
}

bool RuntimeFormulaRunner::Cancelled() const
{
    return m_runtime.Cancelled();
}

bool RuntimeFormulaRunner::FormulaErrorFlag() const
{
    return m_runtime.FormulaErrorFlag();
}

void RuntimeFormulaRunner::ClearFormulaErrorFlag()
{
    m_runtime.SetFormulaErrorFlag(false);
}

EvaluationContext MonthContext(int persNr, int year, int month, int uSperre, double today)
{
    EvaluationContext c;
    c.PersNr = persNr;
    c.Year = year;
    // Only the period dates use the clamped values. Year and CarryOverBlocked keep the values as
    // given, so uSperre blocks the month whose year * 12 + month it equals.
    const int y = std::clamp(year, 1990, 2100);
    const int m = std::clamp(month, 1, 12);
    c.PeriodStart = *EncodeDate(y, m, 1);
    // The day before the 1st of the next month, plus 1e-10, so ranges ending at PeriodEnd include
    // the last day's whole value. Month 12 rolls over to January of the next year.
    c.PeriodEnd = *EncodeDate(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) - 1 + 1e-10;
    c.CarryOverBlocked = year * 12 + month == uSperre;
    c.Today = today;
    return c;
}

// Holds the tables and master data one evaluator reuses across calls. dayK and monthK cache the
// fields K01 to K99 by number; slot 0 stays empty.
struct MonthEvaluator::Impl
{
    explicit Impl(db::Connection& connection)
        : db(connection)
    {
    }

    db::Connection& db;
    std::optional<MasterData> master;
    std::unique_ptr<db::Table> person, bookings, absences, days, months, texts, terminal, leave,
        errors;
    // The day rows with their key only: deleting a month's rows walks no account columns.
    std::unique_ptr<db::Table> dayKeys;
    std::array<db::Field*, 100> dayK{};
    std::array<db::Field*, 100> monthK{};

    void Open();
    void LoadMaster();
    bool ReadPerson(int persNr, PersonData& out);
    std::vector<RawBooking> ReadBookings(int persNr, double from, double to);
    std::vector<Absence> ReadAbsences(int persNr, double from, double to);
    void WriteDayRow(int persNr, const DayRow& row);
    void ReadAccounts(db::Table& t, const std::array<db::Field*, 100>& k, AccountRow& row);
    static void AsStored(const std::array<db::Field*, 100>& k, AccountRow& row);
    // A new row needs no clearing of its empty fields.
    void WriteAccounts(const std::array<db::Field*, 100>& k, const AccountRow& row,
                       bool newRow = false);
};

void MonthEvaluator::Impl::Open()
{
    // person is set last of the checked members, so once it is set every table is already open.
    if (person)
        return;
    const auto open = [this](const char* file, const char* index,
                             std::vector<std::string> fields = {}) {
        auto t = std::make_unique<db::Table>(db, file);
        t->SetIndexFieldNames(index);
        if (!fields.empty())
            t->SetDeclaredFields(std::move(fields));
        t->Open();
        return t;
    };
    person = open("prs_main.adt", "PERSNR");
    bookings = open("buch.adt", "PERSNR;BUCHZEIT;ID");
    absences = open("url_item.adt", "PERSNR;TAGVON");
    days = open("k_tag.adt", "PERSNR;DATUM");
    months = open("k_mon.adt", "PERSNR;DATUM");
    texts = open("k_mon_text.adt", "PERSNR;DATUM;LFDNR");
    terminal = open("term_saldo.adt", "ID;POS");
    leave = open("url_main.adt", "JAHR;PERSNR");
    errors = open("k_tag_err.adt", "PERSNR;DATUM");
    // A second handle on k_tag.adt that declares only the key fields, used to delete the month's
    // rows.
    dayKeys = open("k_tag.adt", "PERSNR;DATUM", {"Persnr", "Datum"});
    for (int n = 1; n <= 99; ++n) {
        // These pointers point into the days and months tables and stay valid as long as those
        // tables live in the Impl.
        dayK[static_cast<size_t>(n)] = &days->FieldByName(KName(n));
        monthK[static_cast<size_t>(n)] = &months->FieldByName(KName(n));
    }
}

void MonthEvaluator::Impl::LoadMaster()
{
    // Master data is loaded once and then shared by every later person and month of this
    // evaluator.
    if (master)
        return;
    MasterData m;
    {
        db::Table t(db, "zm_main.adt");
        t.SetIndexFieldNames("MODELL");
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            m.modelNames.emplace(static_cast<int>(t.FieldByName("Modell").AsInteger()),
                                 t.FieldByName("Bezeichnung").AsString());
    }
    {
        db::Table t(db, "zm_item.adt");
        t.SetIndexFieldNames("MODELL;TAGVON");
        t.Open();
        const auto minute = [&t](const char* name) {
            return MinuteOfTimeField(t.FieldByName(name));
        };
        const auto number = [&t](const char* name) { return t.FieldByName(name).AsFloat(); };
        const auto text = [&t](const char* name) { return t.FieldByName(name).AsString(); };
        for (t.First(); !t.Eof(); t.Next()) {
            Wochenbereich r;
            r.modell = static_cast<int>(t.FieldByName("Modell").AsInteger());
            r.tagvon = static_cast<int>(t.FieldByName("Tagvon").AsInteger());
            r.tagbis = static_cast<int>(t.FieldByName("Tagbis").AsInteger());
            r.v2Beginn = minute("V2Beginn");
            r.v1Beginn = minute("V1Beginn");
            r.regelBeginn = minute("RegelBeginn");
            r.kernBeginn = minute("KernBeginn");
            r.kernEnde = minute("KernEnde");
            r.regelEnde = minute("RegelEnde");
            r.n1Ende = minute("N1Ende");
            r.n2Ende = minute("N2Ende");
            r.fixedPause = {{{minute("P1Beginn"), minute("P1Ende")},
                             {minute("P2Beginn"), minute("P2Ende")},
                             {minute("P3Beginn"), minute("P3Ende")},
                             {minute("P4Beginn"), minute("P4Ende")}}};
            r.soll = number("Soll");
            r.kv2 = text("KV2");
            r.kv1 = text("KV1");
            r.kRegel = text("KRegel");
            r.kn1 = text("KN1");
            r.kn2 = text("KN2");
            r.kPause = text("KPause");
            r.v2Min = number("V2Min");
            r.v1Min = number("V1Min");
            r.regelMin = number("Regelmin");
            r.n1Min = number("N1Min");
            r.n2Min = number("N2Min");
            r.kommtVon = minute("KommtVon");
            r.kommtBis = minute("Kommtbis");
            r.nachtVon = minute("NachtVon");
            r.nachtBis = minute("NachtBis");
            // Week ranges are grouped per model, in the MODELL;TAGVON order of the walk.
            m.ranges[r.modell].push_back(std::move(r));
        }
    }
    {
        db::Table t(db, "ftag.adt");
        t.SetIndexFieldNames("DATUM");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            // Holidays without a usable date are skipped.
            const int day = DateOrZero(t.FieldByName("Datum"));
            if (day != 0)
                m.holidays.emplace(day,
                                   Holiday{static_cast<int>(t.FieldByName("Typ").AsInteger()),
                                           t.FieldByName("Bezeichnung").AsString()});
        }
    }
    {
        db::Table t(db, "zk_main.adt");
        t.SetIndexFieldNames("NAME");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            const std::string name = t.FieldByName("Name").AsString();
            if (!name.empty())
                m.accountByName.emplace(name, static_cast<int>(t.FieldByName("Index").AsInteger()));
        }
        // The same open table is walked again in another index order for the absence-number
        // lookup.
        t.SetIndexFieldNames("FEHLZEITNR;NUMMER");
        for (t.First(); !t.Eof(); t.Next()) {
            const auto& f = t.FieldByName("Fehlzeitnr");
            if (!f.IsNull())
                m.accountByFehlzeit.emplace(static_cast<int>(f.AsInteger()),
                                            static_cast<int>(t.FieldByName("Index").AsInteger()));
        }
        t.SetIndexFieldNames("ZEILE;NUMMER");
        // Only rows with Zeile 1 to 30 become month text lines, and of those only rows whose
        // account index is 1 to 99.
        t.SetRange({1}, {30});
        for (t.First(); !t.Eof(); t.Next()) {
            const int index = static_cast<int>(t.FieldByName("Index").AsInteger());
            if (index >= 1 && index <= 99)
                m.textLines.push_back({index, t.FieldByName("Bezeichnung").AsString(),
                                       t.FieldByName("Einheit").AsString()});
        }
    }
    master = std::move(m);
}

bool MonthEvaluator::Impl::ReadPerson(int persNr, PersonData& out)
{
    // A number below 1 is rejected without a lookup. FindKey leaves the person table on the found
    // row, which the reads below use.
    if (persNr < 1 || !person->FindKey({persNr}))
        return false;
    out.persNr = persNr;
    for (int i = 0; i < 8; ++i)
        out.modell[static_cast<size_t>(i)] =
            static_cast<int>(person->FieldByName("Modell" + std::to_string(i + 1)).AsInteger());
    out.varioPause = MinuteOfTimeField(person->FieldByName("VarioPause"));
    out.eintritt = DateOrZero(person->FieldByName("Eintritt"));
    out.austritt = DateOrZero(person->FieldByName("Austritt"));
    out.kartennr = person->FieldByName("Kartennr").AsString();
    return true;
}

std::vector<RawBooking> MonthEvaluator::Impl::ReadBookings(int persNr, double from, double to)
{
    std::vector<RawBooking> list;
    db::Table& t = *bookings;
    t.SetRange({persNr, from}, {persNr, to});
    db::Field& time = t.FieldByName("Buchzeit");
    db::Field& art = t.FieldByName("Buchart");
    db::Field& model = t.FieldByName("Zeitmodell");
    db::Field& konto = t.FieldByName("Konto");
    db::Field& wert = t.FieldByName("Wert");
    for (t.First(); !t.Eof(); t.Next()) {
        RawBooking b;
        // Rounded to whole milliseconds so pass 2 can cut to minutes with integer arithmetic.
        b.ms = std::llround(time.AsFloat() * static_cast<double>(MsPerDay));
        b.booking.buchart = static_cast<int>(art.AsInteger());
        b.booking.zeitmodell = static_cast<int>(model.AsInteger());
        // Only value bookings (type 30) carry an account and a value.
        if (b.booking.buchart == 30) {
            b.booking.konto = konto.AsString();
            b.booking.wert = wert.AsFloat();
        }
        b.bookmark = t.GetBookmark();
        list.push_back(std::move(b));
    }
    return list;
}

std::vector<Absence> MonthEvaluator::Impl::ReadAbsences(int persNr, double from, double to)
{
    std::vector<Absence> list;
    db::Table& t = *absences;
    t.SetRange({persNr, from}, {persNr, to});
    for (t.First(); !t.Eof(); t.Next()) {
        Absence a;
        a.tagVon = DateOrZero(t.FieldByName("TagVon"));
        a.tagBis = DateOrZero(t.FieldByName("TagBis"));
        a.art = static_cast<int>(t.FieldByName("Art").AsInteger());
        a.halbtagVon = t.FieldByName("HalbtagVon").AsBoolean();
        a.halbtagBis = t.FieldByName("HalbtagBis").AsBoolean();
        a.grund = t.FieldByName("Grund").AsString();
        a.jahresurlaub = t.FieldByName("Jahresurlaub").AsBoolean();
        // Items without a usable TagVon are dropped.
        if (a.tagVon != 0)
            list.push_back(std::move(a));
    }
    return list;
}

void MonthEvaluator::Impl::ReadAccounts(db::Table& t, const std::array<db::Field*, 100>& k,
                                        AccountRow& row)
{
    (void)t;
    // Reads through the cached field pointers, so k must belong to the table the caller has
    // positioned. An empty field leaves the account unset.
    for (int n = 1; n <= 99; ++n) {
        const db::Field& f = *k[static_cast<size_t>(n)];
        if (f.IsNull())
            row.k[static_cast<size_t>(n)].reset();
        else
            row.k[static_cast<size_t>(n)] = f.AsFloat();
    }
}

// The accounts as the stored row reads them back (K99 a whole number, each value in its
// column's stored form).
void MonthEvaluator::Impl::AsStored(const std::array<db::Field*, 100>& k, AccountRow& row)
{
    for (int n = 1; n <= 99; ++n) {
        auto& v = row.k[static_cast<size_t>(n)];
        if (!v)
            continue;
        const db::FieldDef& def = k[static_cast<size_t>(n)]->Def();
        // K99 is rounded to a whole number before conversion, so the formula sees the same values
        // a reread of the stored row would give.
        const db::Value given =
            n == 99 ? db::Value(static_cast<std::int64_t>(std::llround(*v))) : db::Value(*v);
        const db::Value stored = db::ToStorage(def, given);
        if (stored.IsNull())
            v.reset();
        else
            v = db::StoredAsFloat(def.type, stored);
    }
}

void MonthEvaluator::Impl::WriteAccounts(const std::array<db::Field*, 100>& k,
                                         const AccountRow& row, bool newRow)
{
    // An unset account clears the field of an existing row, so values from an earlier evaluation
    // do not survive. A new row skips this because its fields start empty.
    for (int n = 1; n <= 99; ++n) {
        db::Field& f = *k[static_cast<size_t>(n)];
        const auto& v = row.k[static_cast<size_t>(n)];
        if (!v) {
            if (!newRow)
                f.Clear();
        } else if (n == 99) {
            f.SetAsInteger(std::llround(*v)); // a whole number (Short)
        } else {
            f.SetAsFloat(*v);
        }
    }
}

void MonthEvaluator::Impl::WriteDayRow(int persNr, const DayRow& row)
{
    db::Table& t = *days;
    // Always appends; EvaluatePersonMonth deletes the month's old rows before any day is written.
    t.Append();
    t.FieldByName("Persnr").SetAsInteger(persNr);
    t.FieldByName("Datum").SetAsDateTime(row.day);
    t.FieldByName("WTagnr").SetAsInteger(row.wTagnr);
    t.FieldByName("Wochentag").SetAsString(row.wochentag);
    t.FieldByName("Status").SetAsInteger(0);
    t.FieldByName("Zeitmodell").SetAsString(row.zeitmodell);
    t.FieldByName("Modell").SetAsInteger(row.modell);
    // Time fields stay empty when the row has no such time.
    const auto time = [&t](const char* name, const std::optional<int>& minute) {
        if (minute)
            t.FieldByName(name).SetAsDateTime(TimeValue(*minute));
    };
    time("Beginn", row.beginn);
    time("BeginnR", row.beginnR);
    time("Ende", row.ende);
    time("EndeR", row.endeR);
    time("KernB", row.kernB);
    time("KernE", row.kernE);
    time("Regelb", row.regelB);
    time("RegelE", row.regelE);
    WriteAccounts(dayK, row, true);
    // Fehler is written only when there is an error code.
    if (row.fehler != 0)
        t.FieldByName("Fehler").SetAsInteger(row.fehler);
    PostNormalized(t);
}

MonthEvaluator::MonthEvaluator(db::Connection& db)
    : m_impl(std::make_unique<Impl>(db))
{
}

MonthEvaluator::~MonthEvaluator() = default;

EvaluationOutcome MonthEvaluator::EvaluatePersonMonth(const EvaluationContext& context)
{
    Impl& d = *m_impl;
    EvaluationOutcome outcome;
    FormulaRunner* formula = context.Formula;
    // Clears the flag so a formula failure from an earlier person does not keep this month's
    // procedures from running.
    if (formula)
        formula->ClearFormulaErrorFlag();
    d.Open();
    d.LoadMaster();
    const MasterData& master = *d.master;

    PersonData person;
    if (!d.ReadPerson(context.PersNr, person))
        return outcome;
    outcome.PersonFound = true;
    const int persNr = person.persNr;
    const double periodStart = std::floor(context.PeriodStart);
    const double periodEnd = context.PeriodEnd;
    const int firstDay = static_cast<int>(periodStart);
    const int lastDay = static_cast<int>(std::floor(periodEnd));
    const int today = static_cast<int>(std::floor(context.Today));

    // Every write below happens inside this transaction; only the Commit at the end keeps it.
    db::Transaction tx(d.db);

    // Day rows of the month from the time models and holidays, then the absences.
    MonthRun run(master, person, context);
    run.PrepareMonthDays();
    // Reads items starting up to 400 days before the month, so long absences that began earlier
    // still reach its days.
    run.ApplyAbsences(d.ReadAbsences(persNr, periodStart - 400, periodEnd));
    run.ResetShiftState();

    // Two days on each side let shifts that cross the month's borders be seen.
    std::vector<RawBooking> list = d.ReadBookings(persNr, periodStart - 2, periodEnd + 2);
    if (context.ClearErrorLines)
        context.ClearErrorLines();
    size_t i = 0;
    // Pass 1: the presence at the start of the month. A shift that began before the month and
    // ended within its first day belongs to the month before. A value booking dated in the
    // month counts in it even when a shift of the month before is still open.
    const std::int64_t startMs = static_cast<std::int64_t>(firstDay) * MsPerDay;
    // Bookings before the month only toggle presence. The loop stops at the first booking in the
    // month while no shift is open, or at the first booking on or after the month's second day
    // even if a shift is still open. Value bookings dated before the month are ignored.
    for (; i < list.size(); ++i) {
        const RawBooking& b = list[i];
        if (b.ms >= startMs && !run.Shift().present)
            break;
        if (b.ms >= startMs + MsPerDay)
            break;
        switch (b.booking.buchart) {
        case 1:
        case 31:
            run.NotePresence(true);
            break;
        case 2:
        case 32:
            run.NotePresence(false);
            break;
        case 30:
            if (b.ms >= startMs)
                run.ApplyValueBooking(b.booking.konto, b.booking.wert, b.ms / MsPerMinute);
            break;
        default:
            break;
        }
    }
    // Pass 2: each booking cut to the minute after adding one second, written back when that
    // changes it, and handed to the state machine while it lies before the day after the month
    // or a shift is open.
    const Minutes handOverEnd = (static_cast<Minutes>(lastDay) + 1) * MinutesPerDay;
    for (; i < list.size(); ++i) {
        RawBooking& b = list[i];
        // Integer division truncates toward zero, so negative times are moved down one minute to
        // floor them. For example 119500 ms gives 120500 and minute 2, while 59000 ms rounds up to
        // minute 1.
        std::int64_t shifted = b.ms + 1000;
        Minutes cut = shifted / MsPerMinute;
        if (shifted % MsPerMinute < 0)
            --cut;
        b.booking.time = cut;
        // Only a changed time is written back. The bookmark puts the bookings table back on the
        // row that the walk has already left.
        if (cut * MsPerMinute != b.ms) {
            d.bookings->GotoBookmark(b.bookmark);
            EnsureEdit(*d.bookings);
            d.bookings->FieldByName("Buchzeit").SetAsDateTime(static_cast<double>(cut) / 1440.0);
            PostNormalized(*d.bookings);
        }
        // handOverEnd is midnight after the month's last day and is still included. Once the loop
        // breaks, later bookings are neither handed over nor rewritten.
        if (!(cut <= handOverEnd || run.Shift().present))
            break;
        run.HandleBooking(b.booking);
    }

    // The old rows of the month go; errors of the person go for every date.
    {
        db::Table& t = *d.dayKeys;
        // The ranges stay set: the tables are only written to until the next person sets its
        // own, and dropping a range costs a read of the whole table's first rows.
        t.DeleteKeyRange({persNr, periodStart}, {persNr, periodEnd});
        db::Table& x = *d.texts;
        // Month texts are keyed on the first of the month, so one key value covers them.
        x.DeleteKeyRange({persNr, periodStart}, {persNr, periodStart});
    }
    WriteEvaluationErrors(*d.errors, persNr, run.Errors());
    // Counts the days that carry an error code.
    outcome.ErrorDays = static_cast<int>(run.Errors().ByDay().size());

    // "Abbruch" during a procedure: the transaction is not committed, so nothing of the month
    // is kept.
    auto cancelled = [&] {
        // Called only where formula is non-null. It keeps only PersonFound and Cancelled, and
        // returning skips the Commit.
        if (!formula->Cancelled())
            return false;
        outcome = EvaluationOutcome{};
        outcome.PersonFound = true;
        outcome.Cancelled = true;
        return true;
    };

    // Day loop: accounts, the day procedure, the month sums.
    std::array<double, 100> sums{};
    for (DayRow& row : run.Days()) {
        run.ComputeDayAccounts(row);
        const int code = run.Errors().CodeOf(row.day);
        const bool runTag = formula && !formula->FormulaErrorFlag();
        // "TAG" runs on the row in memory where the runner can: the row is written once.
        if (runTag) {
            // The formula then works on values in stored form, and the row is written once,
            // afterwards, with its error code.
            d.AsStored(d.dayK, row);
            if (formula->RunDayFormula(persNr, row.wTagnr, row.day, row.modell,
                                       row.beginnR.value_or(0) / 60.0, row.endeR.value_or(0) / 60.0,
                                       row.k)) {
                if (cancelled())
                    return outcome;
                row.fehler = code;
                d.WriteDayRow(persNr, row);
                for (int n = 1; n <= 99; ++n)
                    sums[static_cast<size_t>(n)] += row.Get(n);
                continue;
            }
        }
        // Fallback path when TAG runs: the row is posted with Fehler 0 so the procedure works on
        // the stored row, then the row is read back and the code set afterwards. Without a
        // formula, or after a formula error, the code is written at once.
        row.fehler = runTag ? 0 : code;
        d.WriteDayRow(persNr, row);
        if (runTag) {
            formula->RunFormula(persNr, row.wTagnr, row.day, false, row.modell,
                                row.beginnR.value_or(0) / 60.0, row.endeR.value_or(0) / 60.0);
            if (cancelled())
                return outcome;
            // Rereads the accounts so the month sums include what the procedure changed.
            if (d.days->FindKey({persNr, static_cast<double>(row.day)})) {
                d.ReadAccounts(*d.days, d.dayK, row);
                if (code != 0) {
                    EnsureEdit(*d.days);
                    d.days->FieldByName("Fehler").SetAsInteger(code);
                    PostNormalized(*d.days);
                }
            }
            row.fehler = code;
        }
        for (int n = 1; n <= 99; ++n)
            sums[static_cast<size_t>(n)] += row.Get(n);
    }

    // Month row: the sums, carry-over, leave accounts.
    AccountRow month;
    for (int n = 1; n <= 99; ++n) {
        const double sum = sums[static_cast<size_t>(n)];
        // Sums smaller than 0.01 in size stay unset in the month row. The tolerance keeps
        // 0.0099999999 from float error.
        if (std::fabs(sum) >= 0.01 - 1e-9)
            month.SetExact(n, sum);
    }
    std::optional<AccountRow> previous;
    // The previous month's row feeds the carry-over; without one, CarryOverBalance gets nullptr.
    if (d.months->FindKey({persNr, FirstOfPreviousMonth(periodStart)})) {
        previous.emplace();
        d.ReadAccounts(*d.months, d.monthK, *previous);
    }
    const AccountRoleMap& roles = context.AccountRoleMap;
    CarryOverBalance(month, previous ? &*previous : nullptr, context.CarryOverBlocked, roles);
    // The leave row is keyed by year and person. Leave taken is counted from absences between 1
    // January and today.
    if (d.leave->FindKey({context.Year, persNr})) {
        db::Table& l = *d.leave;
        LeaveBalance balance;
        balance.anspruch = l.FieldByName("Anspruch").AsFloat();
        balance.uebertrag = l.FieldByName("Uebertrag").AsFloat();
        balance.vortrag = l.FieldByName("Vortrag").AsFloat();
        balance.rest = l.FieldByName("Rest").AsFloat();
        balance.diesesJahr = l.FieldByName("DiesesJahr").AsFloat();
        double taken = 0;
        if (const auto jan1 = EncodeDate(context.Year, 1, 1))
            taken = LeaveDaysTaken(d.ReadAbsences(persNr, *jan1, static_cast<double>(today)),
                                   master.holidays, context.Year, today);
        ComputeVacationAccounts(month, balance, taken, roles);
    }
    // An existing month row is edited, so WriteAccounts without newRow clears accounts that are
    // now unset.
    if (d.months->FindKey({persNr, periodStart})) {
        EnsureEdit(*d.months);
    } else {
        d.months->Append();
        d.months->FieldByName("Persnr").SetAsInteger(persNr);
        d.months->FieldByName("Datum").SetAsDateTime(periodStart);
    }
    d.WriteAccounts(d.monthK, month);
    PostNormalized(*d.months);

    if (formula && !formula->FormulaErrorFlag()) {
        // The month procedure runs on the posted row with day code 0 and model 0.
        formula->RunFormula(persNr, 0, periodStart, true, 0, 0, 0);
        if (cancelled())
            return outcome;
    }
    // Reread, so the texts and terminal lines below show what the month procedure changed.
    if (d.months->FindKey({persNr, periodStart}))
        d.ReadAccounts(*d.months, d.monthK, month);

    // Month text lines in the order of `Zeile` and `Nummer`.
    int lineNo = 0;
    for (const auto& line : master.textLines) {
        db::Table& t = *d.texts;
        t.Append();
        // Lfdnr counts from 1 in master text line order, after the old lines of the month were
        // deleted above.
        t.FieldByName("Lfdnr").SetAsInteger(++lineNo);
        t.FieldByName("Persnr").SetAsInteger(persNr);
        t.FieldByName("Datum").SetAsDateTime(periodStart);
        t.FieldByName("Wert").SetAsFloat(month.Get(line.index));
        t.FieldByName("Text").SetAsString(line.bezeichnung);
        t.FieldByName("Einheit").SetAsString(line.einheit);
        PostNormalized(t);
    }
    outcome.MonthTextCount = lineNo;

    // Terminal balance lines of the person's card.
    const std::string& card = person.kartennr;
    // A blank or empty card number writes no terminal lines and leaves old ones untouched.
    if (card.find_first_not_of(' ') != std::string::npos) {
        db::Table& t = *d.terminal;
        // Removes the card's old lines before numbering the new ones from 1.
        t.DeleteKeyRange({card}, {card}); // the range stays, as above
        int pos = 0;
        for (const auto& info : roles.info) {
            t.Append();
            t.FieldByName("ID").SetAsString(card);
            t.FieldByName("Pos").SetAsInteger(++pos);
            t.FieldByName("Text").SetAsString(info.text + " "
                                              + FloatToStrW(month.Get(info.index), 0, 2));
            PostNormalized(t);
        }
    }

    tx.Commit();
    // Read after the Commit: a failed procedure is reported, but the month is still kept.
    outcome.FormulaFailed = formula && formula->FormulaErrorFlag();
    return outcome;
}

EvaluationOutcome EvaluatePersonMonth(db::Connection& db, const EvaluationContext& context)
{
    // A new evaluator per call opens the tables and loads master data again each time. A
    // MonthEvaluator kept across persons does this only once.
    MonthEvaluator evaluator(db);
    return evaluator.EvaluatePersonMonth(context);
}

} // namespace kavor::recording
