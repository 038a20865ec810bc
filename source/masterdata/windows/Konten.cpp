/*
 * Shows the day rows of k_tag.adt for one person and one month in a grid whose account cells can
 * be corrected in place. Changing the person, the year or the month only sets m_rangeCountdown.
 * The window's 100 ms timer counts it down, and at zero ApplyPersonMonthRange limits the table to
 * that person's days of the chosen month. Input therefore settles before the range is read. The
 * grid is bound to the data source only while a range applies. Closing the window saves the grid
 * layout and closes the table.
 */
#include "masterdata/windows/Konten.h"

#include "day_fraction.h"
#include "db/table.h"
#include "masterdata/Konten.h"
#include "shell/Funcs.h"
#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/adsutils.h"
#include "shell/clock.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/person_month.h"
#include "shell/windows/Sellist.h"
#include "shell/windows/common.h"
#include "shell/windows/main.h"
#include "ui/datasource.h"
#include "ui/deferred_timer.h"
#include "ui/formstorage.h"

#include <QStyle>
#include <QTimer>

namespace kavor::masterdata {

static QString Qs(const std::string& s)
{
    return QString::fromStdString(s);
}

static std::string Std(const QString& s)
{
    return s.toStdString();
}

TFormKonten::TFormKonten(db::Connection& db, std::function<double()> clock, QWidget* parent)
    : QWidget(parent)
    , m_db(db)
    , m_table(std::make_unique<db::Table>(db, "k_tag.adt"))
    , m_source(new ui::DataSource(m_table.get(), this))
    , m_timer(new ui::DeferredTimer(this))
{
    ui.setupUi(this); // forms/Konten.ui
    setObjectName(QStringLiteral("FormKonten"));
    // This two-field index lets SetRange in ApplyPersonMonthRange take a (person, date) pair as
    // each bound.
    m_table->SetIndexFieldNames("PERSNR;DATUM");
    ui::BindDataButtons(m_source,
                        {{ui.BtFirst, ui::nbFirst},
                         {ui.BtPrior, ui::nbPrior},
                         {ui.BtNext, ui::nbNext},
                         {ui.BtLast, ui::nbLast},
                         {ui.BtRefresh, ui::nbRefresh}});
    // The clock is read only once, here, so the lists start on the month of "now" when the window
    // opens.
    FillYearMonthLists(ui.cbJahr, ui.cbMonat, clock());
    SetAccountColumnTitles();
    ui.dbGridMain->SetStorage(ui::QuillmarekKey, QStringLiteral("Konten.dbGridMain"));
    ui.dbGridMain->RestoreLayout();
    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    // Each typed key resets the wait to five ticks, so the range is read about half a second after
    // the last key. A pick, a step or a list choice waits only two ticks.
    connect(ui.EditPerson, &QLineEdit::textEdited, this, [this] { m_rangeCountdown = 5; });
    connect(ui.BtPersonLookup, &QToolButton::clicked, this, [this] {
        std::string text = Std(ui.EditPerson->text());
        // PickPerson rewrites `text` with the chosen person. The entry changes only when a person
        // was picked.
        if (PickPerson(m_db, text)) {
            ui.EditPerson->setText(Qs(text));
            m_rangeCountdown = 2;
        }
    });
    connect(ui.BtPersonDown, &QToolButton::clicked, this, [this] { StepPerson(-1); });
    connect(ui.BtPersonUp, &QToolButton::clicked, this, [this] { StepPerson(1); });
    connect(ui.BtMonatDown, &QToolButton::clicked, this, [this] { StepChosenMonth(-1); });
    connect(ui.BtMonatUp, &QToolButton::clicked, this, [this] { StepChosenMonth(1); });
    for (QComboBox* list : {ui.cbJahr, ui.cbMonat})
        connect(list, &QComboBox::activated, this, [this] { m_rangeCountdown = 2; });
    connect(ui.BtHelp, &QToolButton::clicked, this, [] { ShowHelpContext(HelpDailyAccounts); });
    connect(ui.BtClose, &QToolButton::clicked, this, [this] { CloseHostedWindow(this); });
    connect(m_timer, &QTimer::timeout, this, &TFormKonten::Timer1Timer);
    // Corrections need edit rights in the evaluation area; the key cells are never edited.
    SetTag(ui.dbGridMain, EditableTag);
    StyleForm(this);
    ApplyFormPermission(this, EditableTag, false, AreaAuswertung);
    // m_rangeCountdown starts at 2, so the first range is applied on the second tick after the
    // start.
    m_timer->start(100);
}

TFormKonten::~TFormKonten()
{
    // The layout is saved while the grid still has its columns, and the grid is detached before
    // the table is closed.
    ui.dbGridMain->SaveLayout();
    ui.dbGridMain->SetDataSource(nullptr);
    // A destructor must not throw, so a failure to close is only shown.
    try {
        CloseNormalized(*m_table); // a correction being typed is kept
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

bool TFormKonten::PostPendingEdits()
{
    // A correction still being typed in its cell goes with the post (the list is one of the
    // row's editors).
    return SaveOrShow(*m_table);
}

// Every K column is headed by its account's name above the field name; values show "0.00",
// times "hh:mm".
void TFormKonten::SetAccountColumnTitles()
{
    // When the titles cannot be read, the names stay empty and every K column is headed by its
    // field name alone.
    std::array<std::string, 99> names{};
    try {
        names = AccountColumnTitles(m_db);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    std::vector<ui::GridColumn> columns = {{"Persnr", "Persnr", 60},
                                           {"Datum", "Datum", 80},
                                           {"Beginn", "Beginn", 50},
                                           {"Ende", "Ende", 50},
                                           {"Zeitmodell", "Zeitmodell", 120}};
    columns[2].displayFormat = columns[3].displayFormat = QStringLiteral("hh:mm");
    // Persnr and Datum are the index fields the range is set on.
    columns[0].readOnly = columns[1].readOnly = true;
    // The fixed columns get an empty first title line, so their field names line up with the
    // second line of the K titles.
    for (int i = 0; i < 5; ++i)
        columns[static_cast<size_t>(i)].title =
            QStringLiteral("\n") + columns[static_cast<size_t>(i)].field;
    for (int k = 1; k <= 99; ++k) {
        // The number is padded to two digits: k = 7 gives "K07" and is headed by names[6].
        const QString field = QStringLiteral("K%1").arg(k, 2, 10, QLatin1Char('0'));
        ui::GridColumn column{field, Qs(names[static_cast<size_t>(k - 1)]) + "\n" + field, 50};
        column.alignment = Qt::AlignRight | Qt::AlignVCenter;
        column.displayFormat = QStringLiteral("0.00");
        columns.push_back(column);
    }
    ui.dbGridMain->SetColumns(std::move(columns));
}

bool TFormKonten::Listed() const
{
    return ui.dbGridMain->Model()->rowCount() > 0;
}

void TFormKonten::Timer1Timer()
{
    // Only a positive countdown is decremented. The tick that takes it from 1 to 0 applies the
    // range once, and at 0 nothing more happens until some input sets it again.
    if (m_rangeCountdown > 0 && --m_rangeCountdown == 0)
        ApplyPersonMonthRange();
}

void TFormKonten::ApplyPersonMonthRange()
{
    try {
        EnsureOpen(*m_table);
        const auto range = RangeOf(Std(ui.EditPerson->text()), Std(ui.cbJahr->currentText()),
                                   ui.cbMonat->currentIndex() + 1);
        // When no range is to be applied, the grid and the table keep what they show.
        if (!range.apply)
            return;
        if (range.detach) {
            ui.dbGridMain->SetDataSource(nullptr);
            return;
        }
        // With the index PERSNR;DATUM this keeps only the person's rows from `from` to `to`.
        m_table->SetRange({range.persNr, range.from}, {range.persNr, range.to});
        // Binding again here restores a grid that an earlier range had detached.
        ui.dbGridMain->SetDataSource(m_source);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormKonten::StepPerson(int delta)
{
    try {
        // The first token of the entry is read as a number, and text that is not a number gives 0.
        // When there is no neighbouring person, the entry stays as it is.
        const auto person =
            NeighbourPerson(m_db, StrToIntDef0(FirstToken(Std(ui.EditPerson->text()))), delta);
        if (!person)
            return;
        ui.EditPerson->setText(Qs(*person));
        m_rangeCountdown = 2;
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormKonten::StepChosenMonth(int delta)
{
    const YearMonth next = StepMonth(StrToIntDef0(Std(ui.cbJahr->currentText())),
                                     ui.cbMonat->currentIndex() + 1, delta);
    // A year beyond either end of the list joins it in its place.
    const QString year = QString::number(next.year);
    // When the year is missing from the list, it is inserted before the first item whose year is
    // not smaller. With items 2023 and 2024, the year 2025 goes to index 2 and the year 2020 goes
    // to index 0.
    int index = ui.cbJahr->findText(year);
    if (index < 0) {
        index = 0;
        while (index < ui.cbJahr->count()
               && StrToIntDef0(Std(ui.cbJahr->itemText(index))) < next.year)
            ++index;
        ui.cbJahr->insertItem(index, year);
    }
    ui.cbJahr->setCurrentIndex(index);
    // Month indexes in the list start at 0 for month 1.
    ui.cbMonat->setCurrentIndex(next.month - 1);
    m_rangeCountdown = 2;
}

void ShowAccountValues()
{
    // The static module creates the form only once. Without the global form there is nothing to
    // connect to, so no tab is made.
    static TabModule module([]() -> QWidget* {
        TFormGlobal* global = FormGlobal();
        if (!global)
            return nullptr;
        return new TFormKonten(global->AdsMain, [] { return Now(); });
    });
    // On every open the rights are applied again and the range is applied at once, without waiting
    // for the countdown.
    if (auto* form = static_cast<TFormKonten*>(module.Open())) {
        ApplyFormPermission(form, EditableTag, false, AreaAuswertung); // rights of this login
        form->ApplyPersonMonthRange();
    }
}

} // namespace kavor::masterdata
