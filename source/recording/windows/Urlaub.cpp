/*
 * Runs the absence planner tab. It draws one person's year calendar into a PlanImage picture,
 * lists that person's absence items from url_item.adt in a grid with a footer of sums, and shows
 * the person's balance row of the year from url_main.adt in a panel where "Vortrag" can be typed.
 * The work is deferred through three countdowns (redraw, recount, balance) that a 100 ms timer
 * counts down in Timer1Timer; each one runs its job when it reaches zero, and handlers set them to
 * one to five ticks. A click on the calendar goes through PlanClickDay and may mark a day, open
 * the floating input panel or ask whether to delete. Booking, deleting and collective runs then
 * schedule a balance recalculation and a redraw, and prints are recorded into a document shown in
 * the output preview.
 */
#include "recording/windows/Urlaub.h"

#include "output/output.h"
#include "output/qt_canvas.h"
#include "output/windows/output.h"
#include "recording/Urlaubdruck.h"

#include "day_fraction.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/Sellist.h"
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

#include <QApplication>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kavor::recording {

namespace {

// This is the permission area passed to CanEdit for clicks and to ApplyFormPermission when the tab
// opens.
constexpr int AreaPlanner = 7;

QString Qs(const std::string& s)
{
    return QString::fromStdString(s);
}

QDate ToQDate(double date)
{
    const CivilDate d = DecodeDate(date);
    return QDate(d.year, d.month, d.day);
}

// A date that EncodeDate rejects gives 0.
double FromQDate(const QDate& date)
{
    return EncodeDate(date.year(), date.month(), date.day()).value_or(0);
}

QString DayText(double date)
{
    return ToQDate(date).toString(QStringLiteral("dd.MM.yyyy"));
}

// One decimal with a decimal comma, as the day fields show it.
QString DaysText(double days)
{
    // One decimal place with blanks trimmed, for example 12.5 days shown as "12,5".
    return Qs(TrimBlanks(FloatToStrW(days, 0, 1)));
}

QColor ToQColor(const PlanRgb& rgb)
{
    return QColor(rgb.r, rgb.g, rgb.b);
}

// A title row used as a grid's footer; its margins put its sections under the grid's cells.
class FooterRow : public QHeaderView
{
public:
    using QHeaderView::QHeaderView;
    using QHeaderView::setViewportMargins;
    // One line high: not the scroll area's minimum, which has room for scroll bars.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

// ---- The picture -----------------------------------------------------------------------------

PlanImage::PlanImage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Image"));
    // Below this the rows would no longer hold their text: the calendar's pane scrolls.
    setMinimumSize(PlanPictureWidth(PlanCellWidthMin), PlanPictureHeight(PlanCellHeightMin));
}

void PlanImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Until the first draw the picture is null, and only the button-face background is shown.
    p.fillRect(rect(), ClBtnFace());
    if (!m_picture.isNull())
        p.drawImage(0, 0, m_picture);
}

void PlanImage::mousePressEvent(QMouseEvent* event)
{
    // Only the press position is passed on; ImageMouseDown works out the day cell from it.
    emit MouseDown(event->position().toPoint());
}

// ---- The window ------------------------------------------------------------------------------

TFormUrlaub::TFormUrlaub(db::Connection& db, std::function<AbsenceSettings()> settings,
                         std::function<double()> clock, QWidget* parent)
    : QWidget(parent)
    , m_db(db)
    , m_settings(std::move(settings))
    , m_clock(std::move(clock))
    , m_items(std::make_unique<db::Table>(db, "url_item.adt"))
    , m_balance(std::make_unique<db::Table>(db, "url_main.adt"))
    , m_ftag(std::make_unique<db::Table>(db, "ftag.adt"))
    , m_itemSource(new ui::DataSource(m_items.get(), this))
    , m_balanceSource(new ui::DataSource(m_balance.get(), this))
    , m_image(new PlanImage(this))
    , m_menu(new QMenu(this))
    , m_printMenu(new QMenu(this))
    , m_pageBreaks(nullptr)
    , m_timer(new ui::DeferredTimer(this))
{
    ui.setupUi(this); // forms/Urlaub.ui
    setObjectName(QStringLiteral("FormUrlaub"));
    // These index orders match the range and key lookups below: items by {persNr, day}, balances
    // by {year, persNr}, holidays by date.
    m_items->SetIndexFieldNames("PERSNR;TAGVON");
    m_balance->SetIndexFieldNames("JAHR;PERSNR");
    m_ftag->SetDeclaredFields({"Datum", "Typ"});
    m_ftag->SetIndexFieldNames("DATUM");
    // The selection starts empty, anchored on today.
    m_selection = PlanSelection::None(Today());
    // The year field starts at the year of the injected clock, so tests that pin the clock also
    // pin the year.
    ui.EditJahr->setValue(DecodeDate(m_clock()).year);
    // The calendar's rows shrink with its pane down to a legible height; below that it scrolls,
    // so that the balance panel below stays in reach.
    auto* imageScroll = new QScrollArea(ui.ImageHost);
    imageScroll->setObjectName(QStringLiteral("ImageScroll"));
    imageScroll->setFrameShape(QFrame::NoFrame);
    imageScroll->setWidgetResizable(true);
    imageScroll->setWidget(m_image);
    ui.ImageLayout->addWidget(imageScroll);

    // The two panels float over the calendar.
    for (QWidget* panel :
         {static_cast<QWidget*>(ui.PanelInput), static_cast<QWidget*>(ui.PanelBuInput)}) {
        panel->setParent(ui.ImageHost);
        panel->setAutoFillBackground(true);
        panel->adjustSize();
        panel->hide();
    }
    for (QCheckBox* box : {ui.cbJahresurlaub, ui.cbBuJahresurlaub}) {
        box->setAttribute(Qt::WA_TransparentForMouseEvents); // shows the type, not an input
        box->setFocusPolicy(Qt::NoFocus);
    }
    // Both collective date fields show weeks starting on Monday in their pop-up calendars.
    ui.EditBuVon->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
    ui.EditBuBis->calendarWidget()->setFirstDayOfWeek(Qt::Monday);

    // The item grid.
    auto* grid = ui.dbGridItem;
    std::vector<ui::GridColumn> columns = {
        {"Art", "Art", 40},        {"TagVon", "Von", 80},
        {"HalbtagVon", "1/2", 30}, {"TagBis", "Bis", 80},
        {"HalbtagBis", "1/2", 30}, {"Jahresurlaub", "J.Url.", 40},
        {"Grund", "Grund", 160},   {"Tage", "Jahresurlaub", 80},
        {"Krank", "Krank", 60},    {"KrankLFZ", "Krank ohne LFZ", 90}};
    // Columns 1 and 3 are TagVon and TagBis. The loop below covers columns 7 to 9, Tage, Krank and
    // KrankLFZ, with one decimal, right-aligned.
    columns[1].displayFormat = columns[3].displayFormat = QStringLiteral("dd.mm.yy");
    for (size_t i = 7; i < columns.size(); ++i) {
        columns[i].displayFormat = QStringLiteral("0.0");
        columns[i].alignment = Qt::AlignRight | Qt::AlignVCenter;
    }
    grid->SetColumns(std::move(columns));
    grid->SetReadOnly(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->SetDataSource(m_itemSource);
    grid->SetStorage(ui::QuillmarekKey, QStringLiteral("Urlaub.dbGridItem"));
    grid->RestoreLayout();
    ui::BindDataButtons(
        m_itemSource,
        {{ui.BtFirst, ui::nbFirst}, {ui.BtLast, ui::nbLast}, {ui.BtRefresh, ui::nbRefresh}});

    // The footer with the sums of the last three columns.
    m_footerModel = new QStandardItemModel(0, grid->Model()->columnCount(), this);
    m_footer = new FooterRow(Qt::Horizontal, ui.ItemHost);
    m_footer->setObjectName(QStringLiteral("ItemFooter"));
    m_footer->setModel(m_footerModel);
    m_footer->setSectionsClickable(false);
    m_footer->setSectionResizeMode(QHeaderView::Fixed);
    m_footer->setStretchLastSection(false);
    m_footer->setMinimumSectionSize(0);
    m_footer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (int column = 0; column < m_footerModel->columnCount(); ++column)
        m_footerModel->setHeaderData(column, Qt::Horizontal, QString());
    // The footer goes directly below the grid in the same column layout.
    ui.ItemColumn->insertWidget(ui.ItemColumn->indexOf(grid) + 1, m_footer);
    QHeaderView* titles = grid->horizontalHeader();
    // Resizing, moving, re-laying-out or scrolling the grid's columns all re-align the footer.
    connect(titles, &QHeaderView::sectionResized, this, &TFormUrlaub::FollowItemColumns);
    connect(titles, &QHeaderView::sectionMoved, this, &TFormUrlaub::FollowItemColumns);
    connect(titles, &QHeaderView::geometriesChanged, this, &TFormUrlaub::FollowItemColumns);
    connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &TFormUrlaub::FollowItemColumns);
    FollowItemColumns();

    // The balance panel: the computed values as the panel shows them, "Vortrag" to be typed.
    const std::pair<const char*, int> shownBalances[] = {
        {"Anspruch", 1}, {"AnspruchExakt", 2},   {"Uebertrag", 1},          {"DiesesJahr", 1},
        {"Rest", 1},     {"DiesesJahrKrank", 1}, {"DiesesJahrKrankLFZ", 1},
    };
    // Each computed "…Text" field shows its source value with the given decimals (AnspruchExakt
    // with two) and is empty when the source is null.
    for (const auto& [field, decimals] : shownBalances) {
        // Copied into named locals because the lambda is kept after the loop and captures them by
        // value.
        const std::string name = field;
        const int places = decimals;
        m_balance->AddCalculatedField(
            {name + "Text", db::FieldType::Char, 30}, [name, places](db::Dataset& d) {
                const db::Field& f = d.FieldByName(name);
                if (f.IsNull())
                    return db::Value(std::string());
                return db::Value(TrimBlanks(FloatToStrW(f.AsFloat(), 0, places)));
            });
    }
    const std::pair<ui::DBEdit*, const char*> balanceFields[] = {
        {ui.EditAnspruch, "AnspruchText"},     {ui.EditAnspruchExakt, "AnspruchExaktText"},
        {ui.EditUebertrag, "UebertragText"},   {ui.EditVortrag, "Vortrag"},
        {ui.EditDiesesJahr, "DiesesJahrText"}, {ui.EditRest, "RestText"},
        {ui.EditKrank, "DiesesJahrKrankText"}, {ui.EditKrankLFZ, "DiesesJahrKrankLFZText"}};
    for (const auto& [edit, field] : balanceFields) {
        edit->SetDataSource(m_balanceSource);
        edit->SetDataField(QString::fromLatin1(field));
    }
    // "Vortrag" is typed over: while its row is not being edited it shows one decimal like the
    // rest. Connected after the editor, so this runs once the editor has loaded the value.
    auto showVortrag = [this] {
        // Nothing is rewritten while the row is being edited, so typed text is not overwritten.
        if (!m_balance->Active() || m_balance->Editing() || m_balance->IsEmpty())
            return;
        const db::Field& f = m_balance->FieldByName("Vortrag");
        if (!f.IsNull())
            ui.EditVortrag->setText(DaysText(f.AsFloat()));
    };
    connect(m_balanceSource, &ui::DataSource::DataSetChanged, this, showVortrag);
    connect(m_balanceSource, &ui::DataSource::ActiveChanged, this, showVortrag);
    connect(m_balanceSource, &ui::DataSource::EditingChanged, this, showVortrag);
    connect(m_balanceSource, &ui::DataSource::FieldChanged, this, showVortrag);
    ui::BindDataButtons(m_balanceSource,
                        {{ui.dbSBtnSave2, ui::nbPost}, {ui.dbSBtnCancel2, ui::nbCancel}});
    // Every successful post of the balance row schedules a recalculation two ticks later.
    m_balance->Subscribe([this](db::Dataset&, db::DatasetEvent event, db::Field*) {
        if (event == db::DatasetEvent::AfterPost)
            m_balanceCountdown = 2;
    });

    // The main menu.
    connect(m_menu->addAction(QStringLiteral("Sammelbuchung / Betriebsurlaub ")),
            &QAction::triggered, this, [this] { OpenCollective(false); });
    connect(m_menu->addAction(QStringLiteral("Sammel Löschung")), &QAction::triggered, this,
            [this] { OpenCollective(true); });
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Alle neu berechnen")), &QAction::triggered, this,
            &TFormUrlaub::mnAlleberechnenClick);
    connect(m_menu->addAction(QStringLiteral("Auf Buchungskollisionen prüfen")),
            &QAction::triggered, this, &TFormUrlaub::MnMehrfachClick);
    ui.BtMenue->setMenu(m_menu);

    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(ui.BtClose, &QToolButton::clicked, this, [this] { CloseHostedWindow(this); });
    connect(ui.BtHelp, &QToolButton::clicked, this, [] { ShowHelpContext(HelpAbsencePlanner); });
    // A change of year redraws at once rather than through the countdown.
    connect(ui.EditJahr, &QSpinBox::valueChanged, this, [this] { DrawYearCalendar(); });
    // Typing waits five ticks, about 500 ms, so each keystroke restarts the wait and only the last
    // one redraws.
    connect(ui.EditPersnr, &QLineEdit::textChanged, this, [this] { m_redrawCountdown = 5; });
    connect(ui.EditPersnrButton, &QToolButton::clicked, this, [this] {
        std::string text = ui.EditPersnr->text().toStdString();
        // PickPerson edits text in place; the field changes only when it returns true.
        if (PickPerson(m_db, text)) {
            ui.EditPersnr->setText(Qs(text));
            m_redrawCountdown = 3;
        }
    });
    connect(ui.btspinPersnrDown, &QToolButton::clicked, this, [this] { StepPerson(-1); });
    connect(ui.btspinPersnrUp, &QToolButton::clicked, this, [this] { StepPerson(1); });
    // Refresh redraws on the next tick.
    connect(ui.dbSBtnRefresh3, &QToolButton::clicked, this, [this] { m_redrawCountdown = 1; });
    connect(ui.Splitter, &QSplitter::splitterMoved, this, [this] { m_redrawCountdown = 5; });
    connect(m_image, &PlanImage::MouseDown, this, &TFormUrlaub::ImageMouseDown);
    // The input panels' day count is refreshed three ticks after any change to their half-day
    // boxes, type or dates.
    auto recount = [this] { m_recountCountdown = 3; };
    connect(ui.cbvonhalb, &QCheckBox::clicked, this, recount);
    connect(ui.cbbishalb, &QCheckBox::clicked, this, recount);
    connect(ui.EditArt, &QComboBox::currentIndexChanged, this, recount);
    connect(ui.EditBuArt, &QComboBox::currentIndexChanged, this, recount);
    connect(ui.EditBuVon, &QDateEdit::dateChanged, this, recount);
    connect(ui.EditBuBis, &QDateEdit::dateChanged, this, recount);
    connect(ui.BtOk, &QPushButton::clicked, this, &TFormUrlaub::BtOkClick);
    connect(ui.BtCancel, &QPushButton::clicked, this, &TFormUrlaub::BtCancelClick);
    connect(ui.EditbuOk, &QPushButton::clicked, this, &TFormUrlaub::EditbuOkClick);
    connect(ui.EditBuCancel, &QPushButton::clicked, this, &TFormUrlaub::EditBuCancelClick);
    // Like the save button beside it, "Neu berechnen" takes no focus from a click: leaving
    // "Vortrag" would check the text and the recalculation's post would report a refused text a
    // second time.
    ui.btCalc->setFocusPolicy(Qt::TabFocus);
    // A click asks for a recalculation on the next tick rather than at once.
    connect(ui.btCalc, &QPushButton::clicked, this, [this] { m_balanceCountdown = 1; });
    connect(m_timer, &QTimer::timeout, this, &TFormUrlaub::Timer1Timer);

    // The print menu; the page breaks are ticked whenever the window opens.
    connect(m_printMenu->addAction(QStringLiteral("Diagramm alle Personen")), &QAction::triggered,
            this, &TFormUrlaub::MnPrintAlleClick);
    connect(m_printMenu->addAction(QStringLiteral("Diagramm Abteilung")), &QAction::triggered, this,
            &TFormUrlaub::MnPrintAbteilungClick);
    connect(m_printMenu->addAction(QStringLiteral("Diagramm Gruppe")), &QAction::triggered, this,
            &TFormUrlaub::MnGruppeClick);
    // The page-break item is checked at construction, and PrintChart reads its state for each
    // chart.
    m_pageBreaks = m_printMenu->addAction(QStringLiteral("Seitenumbruch  für Diagramme"));
    m_pageBreaks->setCheckable(true);
    m_pageBreaks->setChecked(true);
    m_printMenu->addSeparator();
    connect(m_printMenu->addAction(QStringLiteral("Fehlzeitplan eine Person")), &QAction::triggered,
            this, &TFormUrlaub::MnJahresplanClick);
    connect(m_printMenu->addAction(QStringLiteral("Fehlzeitplan alle Personen")),
            &QAction::triggered, this, &TFormUrlaub::MnJahresplanalleClick);
    ui.Btprint->setMenu(m_printMenu);
    ui.Btprint->setPopupMode(QToolButton::InstantPopup);

    StyleForm(this);
    m_storage = std::make_unique<ui::FormStorage>(this, ui::QuillmarekKey,
                                                  QStringLiteral("Fehlzeitplaner"));
    m_storage->RestorePlacement();
    // A window's change of height goes to the calendar; the bottom panel keeps its height.
    ui.Splitter->setStretchFactor(0, 1);
    ui.Splitter->setStretchFactor(1, 0);
    ui.Splitter->setChildrenCollapsible(false);
    // Each balance field is limited to the width of "-8888,88" plus 12 pixels.
    const int valueWidth = fontMetrics().horizontalAdvance(QStringLiteral("-8888,88")) + 12;
    for (ui::DBEdit* edit : ui.PanelSalden->findChildren<ui::DBEdit*>())
        edit->setMaximumWidth(valueWidth);
    ui.SaldenButtons->addStretch();
    // The balances sit close together: every pixel of height is the calendar's.
    for (QLayout* layout : ui.PanelSalden->findChildren<QLayout*>()) {
        layout->setSpacing(3);
        // Only a widget's own top layout gets the narrow margins; nested layouts keep theirs and
        // get only the spacing.
        if (layout->parentWidget() && layout->parentWidget()->layout() == layout)
            layout->setContentsMargins(4, 2, 4, 2);
    }
    // The stored width of the item grid is where the divider to the balance panel sits, not a
    // minimum: on a smaller screen the balance panel stays in sight.
    if (const int gridWidth = m_storage->Value(QStringLiteral("GridWidth"), 0).toInt();
        gridWidth > 0)
        ui.SplitterItems->setSizes({gridWidth, ui.PanelSalden->sizeHint().width()});
    ui.SplitterItems->setStretchFactor(0, 1);
    ui.SplitterItems->setStretchFactor(1, 0);

    // The type lists and the reversed-item swap run here once; m_showRead runs again on later
    // non-spontaneous shows.
    FormShow();
    // The 100 ms tick drives all three countdowns.
    m_timer->start(100);
}

void TFormUrlaub::PlaceSplitter()
{
    // The bottom panel gets its stored height, or what it needs, but never so much that the
    // calendar's twelve rows could not be shown; the calendar takes the rest.
    const int total = ui.Splitter->height() - ui.Splitter->handleWidth();
    // The splitter is placed only once, and only when the widget is visible and the splitter has
    // height.
    if (m_splitterPlaced || !isVisible() || total <= 0)
        return;
    m_splitterPlaced = true;
    const int needed = ui.Panelb->minimumSizeHint().height();
    const int stored = m_storage->Value(QStringLiteral("PanelbHeight"), 0).toInt();
    // Example: total 450 and a minimum picture height of 400 give most = max(120, 50) = 120 when
    // needed is 120. On a small window the bottom panel keeps what it needs and the calendar
    // scrolls.
    const int most = std::max(needed, total - m_image->minimumHeight());
    // Example: total 600, picture minimum 400, needed 120, nothing stored and a size hint of 150
    // give clamp(150, 120, 200) = 150, so the sizes are {450, 150}; a stored 300 would be cut to
    // 200.
    const int bottom =
        std::clamp(stored > 0 ? stored : ui.Panelb->sizeHint().height(), needed, most);
    ui.Splitter->setSizes({total - bottom, bottom});
}

void TFormUrlaub::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    PlaceSplitter();
    // Restoring the program's window gives a spontaneous show, so it reads nothing.
    if (!event->spontaneous()) // not when the program's window is restored
        m_showRead.Run();
}

void TFormUrlaub::FormShow()
{
    // Each showing: types added in the master data meanwhile, items stored reversed meanwhile.
    FillTypeLists();
    try {
        // A failed swap is shown, but the redraw below is still scheduled.
        SwapReversedAbsences(m_db);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    m_redrawCountdown = 5;
}

TFormUrlaub::~TFormUrlaub()
{
    m_storage->SavePlacement();
    const QList<int> sizes = ui.Splitter->sizes();
    // The height is saved only after PlaceSplitter ran, so an unplaced default never overwrites
    // the stored value.
    if (m_splitterPlaced && sizes.size() == 2)
        m_storage->SetValue(QStringLiteral("PanelbHeight"), sizes[1]);
    m_storage->SetValue(QStringLiteral("GridWidth"), ui.dbGridItem->width());
    ui.dbGridItem->SaveLayout();
    // The data sources are child objects that outlive the table members during destruction, so the
    // grid and edits are detached first.
    ui.dbGridItem->SetDataSource(nullptr);
    for (ui::DBEdit* edit : ui.PanelSalden->findChildren<ui::DBEdit*>())
        edit->SetDataSource(nullptr);
    try {
        CloseNormalized(*m_balance); // a correction being typed is kept
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

double TFormUrlaub::Today() const
{
    // The clock gives a day fraction, so floor gives today as the whole day number used to compare
    // calendar days.
    return std::floor(m_clock());
}

void TFormUrlaub::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceSplitter();
    // Every resize redraws five ticks later, so a drag of the window edge redraws once at its end.
    m_redrawCountdown = 5;
}

// Example: gridLeft 100 and cellWidth 20 put day 3 at x = 100 + 40 + 10 = 150, the middle of its
// cell.
QPoint TFormUrlaub::CellCentre(int month, int day) const
{
    return {m_geometry.gridLeft + (day - 1) * m_geometry.cellWidth + m_geometry.cellWidth / 2,
            m_geometry.gridTop + (month - 1) * m_geometry.cellHeight + m_geometry.cellHeight / 2};
}

void TFormUrlaub::FillTypeLists()
{
    ui.EditArt->clear();
    ui.EditBuArt->clear();
    try {
        // The standard type comes from the settings callback at each fill. If no entry matches it,
        // the index stays -1 and neither list has a choice.
        const int standard = m_settings().StandardFehlzeit;
        int standardIndex = -1;
        const std::vector<std::string> entries = AbsenceTypeEntries(m_db);
        for (size_t i = 0; i < entries.size(); ++i) {
            ui.EditArt->addItem(Qs(entries[i]));
            ui.EditBuArt->addItem(Qs(entries[i]));
            // An exception part way through leaves the lists with the entries added so far.
            if (ReadAbsenceTypeEntry(entries[i]).art == standard)
                standardIndex = static_cast<int>(i);
        }
        ui.EditArt->setCurrentIndex(standardIndex);
        ui.EditBuArt->setCurrentIndex(standardIndex);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormUrlaub::Timer1Timer()
{
    // Zero means idle: a countdown set to 5 fires on the fifth tick, and setting it again before
    // then restarts the wait.
    if (m_redrawCountdown > 0 && --m_redrawCountdown == 0)
        DrawYearCalendar();
    if (m_recountCountdown > 0 && --m_recountCountdown == 0) {
        // The recount goes to whichever input panel is open; the collective panel wins when shown.
        if (!ui.PanelBuInput->isHidden())
            UpdateCollectiveInput();
        else
            UpdateAbsenceInput();
    }
    if (m_balanceCountdown > 0 && --m_balanceCountdown == 0)
        RecalcBalance();
}

// ---- Drawing ---------------------------------------------------------------------------------

void TFormUrlaub::DrawCalendarMonthNames(QPainter& p)
{
    p.setPen(Qt::black);
    const QFontMetrics metrics(p.font());
    for (int i = 1; i <= 12; ++i) {
        // Each month name sits 5 pixels below the top of its row.
        const int y = m_geometry.gridTop + (i - 1) * m_geometry.cellHeight + 5;
        p.drawText(10, y + metrics.ascent(),
                   QString::fromUtf8(MonthNames[static_cast<size_t>(i - 1)]));
    }
}

void TFormUrlaub::DrawCalendarDay(QPainter& p, double day, const QColor* colour,
                                  const QString& letter)
{
    const CivilDate d = DecodeDate(day);
    const int w = m_geometry.cellWidth, h = m_geometry.cellHeight;
    const int x = m_geometry.gridLeft + (d.day - 1) * w;
    const int y = m_geometry.gridTop + (d.month - 1) * h;
    const QColor face = ClBtnFace();
    const std::optional<PlanRgb> rgb =
        PlanDayBackground(AbsenceDayCode(*m_ftag, day), m_shownPersNr != 0);
    const QColor background = rgb ? ToQColor(*rgb) : face;

    // A non-leap year shows no 29 February.
    if (d.month == 2 && d.day == 28)
        p.fillRect(QRect(QPoint(x + w + 1, y + 1), QPoint(x + 2 * w + 1, y + h)), face);

    p.setPen(QPen(Qt::black, 1));
    p.setBrush(background);
    p.drawRect(x, y, w, h);
    const QFontMetrics metrics(p.font());
    p.drawText(x + 1, y + 1 + metrics.ascent(), QString::number(d.day));

    // The absence colour fills the lower 60 % of the cell. For example, h = 30 starts it 12 pixels
    // below the top.
    const int lower = y + static_cast<int>(std::lround(0.4 * h));
    if (colour) {
        p.fillRect(QRect(QPoint(x, lower), QPoint(x + w, y + h)), *colour);
        QFont bold = p.font();
        bold.setBold(true);
        p.save();
        p.setFont(bold);
        p.drawText(x + 2, lower + 2 + QFontMetrics(bold).ascent(), letter);
        p.restore();
    }
    // Days are whole numbers, so the exact comparison with Today() frames only today's cell.
    if (day == Today()) {
        p.save();
        p.setPen(QPen(QColor(128, 128, 0), 3));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygon({QPoint(x + 1, y + 1), QPoint(x + w - 1, y + 1),
                                QPoint(x + w - 1, y + h - 1), QPoint(x + 1, y + h - 1)}));
        p.restore();
    }
    if (m_selection.Covers(day)) {
        // The selection is shown as a black bar over the lowest 30 % of the cell, drawn over any
        // colour.
        const int bar = y + static_cast<int>(std::lround(0.7 * h));
        p.fillRect(QRect(QPoint(x, bar), QPoint(x + w, y + h)), Qt::black);
    }
}

void TFormUrlaub::DrawYearCalendar()
{
    // Clearing the countdown stops a pending deferred redraw from drawing again after this direct
    // call.
    m_redrawCountdown = 0;
    // Only the first token of the field counts; text that is not a number gives person 0.
    m_shownPersNr = StrToIntDef0(FirstToken(ui.EditPersnr->text().toStdString()));
    QImage& picture = m_image->Picture();
    // The picture is never smaller than the image's minimum size, so the cell geometry always fits
    // twelve legible rows.
    picture = QImage(m_image->size().expandedTo(m_image->minimumSize()), QImage::Format_RGB32);
    picture.fill(ClBtnFace());
    // The marks are rebuilt from this draw, and ImageMouseDown reads them to tell marked days.
    m_dayMarks = {};
    m_geometry = PlanGeometryFor(picture.width(), picture.height());
    QPainter p(&picture);
    p.setFont(font());
    DrawCalendarMonthNames(p);
    try {
        EnsureOpen(*m_items);
        EnsureOpen(*m_balance);
        EnsureOpen(*m_ftag);
        m_shownYear = ui.EditJahr->value();
        // A typed balance is posted before the range moves, so it is stored for the person it was
        // typed for.
        PostBalance();
        bool personFound = false;
        if (m_shownPersNr > 0) {
            db::Table persons(m_db, "prs_main.adt");
            persons.SetIndexFieldNames("PERSNR");
            EnsureOpen(persons);
            personFound = persons.FindKey({m_shownPersNr});
        }
        // Only a person of the personnel gets a balance row: a number typed or on its way
        // (person 0, an unknown number) leaves the table as it is.
        if (personFound)
            EnsureBalanceRow(m_db, m_shownYear, m_shownPersNr);
        // The balance panel shows the shown person's row of the year or, without one, nothing
        // (not the row the table happened to stand on).
        m_balance->SetRange({m_shownYear, m_shownPersNr}, {m_shownYear, m_shownPersNr});
        m_balance->Refresh();
        // balanceFound is false when no row exists, for example person 0 or an unknown number, and
        // the items then stay hidden.
        const bool balanceFound = m_balance->FindKey({m_shownYear, m_shownPersNr});

        // If the year cannot be encoded, both ends are 0 and the loop draws a single day.
        const double yearStart = EncodeDate(m_shownYear, 1, 1).value_or(0);
        const double yearEnd = EncodeDate(m_shownYear, 12, 31).value_or(0);
        for (double day = yearStart; day <= yearEnd; day += 1)
            DrawCalendarDay(p, day, nullptr, QString());

        if (m_shownPersNr > 0 && personFound && balanceFound) {
            m_items->SetRange({m_shownPersNr, yearStart}, {m_shownPersNr, yearEnd});
            for (const PlanMark& mark : PlanAbsenceMarks(m_db, m_shownPersNr, m_shownYear)) {
                const QColor colour = ToQColor(PlanColourOf(mark.colour));
                DrawCalendarDay(p, mark.day, &colour, Qs(mark.letter));
                const CivilDate d = DecodeDate(mark.day);
                // The marks are indexed by month 1 to 12 and day 1 to 31.
                m_dayMarks[static_cast<size_t>(d.month)][static_cast<size_t>(d.day)] = true;
            }
            ShowItemSums(PlanItemTotals(m_db, m_shownPersNr, m_shownYear));
        } else {
            // An empty range: the grid shows nothing.
            ShowItemSums(std::nullopt);
            // The lower bound 1.0 is above the upper bound 0.0, so the range holds no row.
            m_items->SetRange({m_shownPersNr, 1.0}, {m_shownPersNr, 0.0});
        }
        m_items->Refresh();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    // The painter is ended before update() so the image repaints the finished picture.
    p.end();
    m_image->update();
}

void TFormUrlaub::ShowItemSums(const std::optional<PlanTotals>& totals)
{
    // Without totals, the three sum columns get empty text instead of zeros.
    const std::pair<const char*, double> sums[] = {{"Tage", totals ? totals->tage : 0},
                                                   {"Krank", totals ? totals->krank : 0},
                                                   {"KrankLFZ", totals ? totals->krankLfz : 0}};
    const auto& columns = ui.dbGridItem->Model()->Columns();
    for (const auto& [field, sum] : sums)
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].field == QLatin1String(field)) {
                const int column = static_cast<int>(i);
                m_footerModel->setHeaderData(column, Qt::Horizontal,
                                             totals ? DaysText(sum) : QString());
                m_footerModel->setHeaderData(column, Qt::Horizontal,
                                             int(Qt::AlignRight | Qt::AlignVCenter),
                                             Qt::TextAlignmentRole);
            }
}

// Reads a footer text back by field name; an unknown field gives an empty string.
QString TFormUrlaub::ItemSum(const QString& field) const
{
    const auto& columns = ui.dbGridItem->Model()->Columns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].field == field)
            return m_footerModel->headerData(static_cast<int>(i), Qt::Horizontal).toString();
    return {};
}

void TFormUrlaub::FollowItemColumns()
{
    // The footer is a second title row: its sections stand under the grid's columns, in their
    // order and widths, and scroll with them.
    ui::TXDBGrid* grid = ui.dbGridItem;
    const QHeaderView* titles = grid->horizontalHeader();
    for (int visual = 0; visual < titles->count(); ++visual) {
        const int logical = titles->logicalIndex(visual);
        if (logical < 0 || logical >= m_footer->count())
            continue;
        // The footer section is moved to the grid column's visual position, which keeps user
        // reordering in step.
        if (m_footer->visualIndex(logical) != visual)
            m_footer->moveSection(m_footer->visualIndex(logical), visual);
        m_footer->setSectionHidden(logical, titles->isSectionHidden(logical));
        m_footer->resizeSection(logical, titles->sectionSize(logical));
    }
    // The margins cover the grid's frame and row header on the left and its frame and vertical
    // scroll bar on the right.
    const int left = grid->frameWidth()
        + (grid->verticalHeader()->isVisible() ? grid->verticalHeader()->width() : 0);
    const int right = grid->frameWidth()
        + (grid->verticalScrollBar()->isVisible() ? grid->verticalScrollBar()->width() : 0);
    static_cast<FooterRow*>(m_footer)->setViewportMargins(left, 0, right, 0);
    // The footer takes the title row's scroll offset, so it scrolls horizontally with the cells.
    m_footer->setOffset(titles->offset());
}

// ---- Clicks ----------------------------------------------------------------------------------

void TFormUrlaub::ResetSelection()
{
    m_selection.Reset(Today());
}

void TFormUrlaub::ImageMouseDown(QPoint pos)
{
    // Clicks are ignored without edit rights, without a shown person, or while a panel keeps the
    // image disabled.
    if (!CanEdit(AreaPlanner) || m_shownPersNr == 0 || !m_image->isEnabled())
        return;
    const PlanCell cell = PlanCellAt(m_geometry, pos.x(), pos.y());
    // A click outside the day grid clears the selection and redraws.
    if (!cell.Inside()) {
        ResetSelection();
        m_redrawCountdown = 1;
        return;
    }
    // There is no date for a cell that is not a day of that month, such as 31 February.
    const std::optional<double> date = PlanCellDate(m_shownYear, cell);
    if (!date)
        return;
    const AbsenceSettings settings = m_settings();
    // Days in a closed month cannot be edited; the click only shows a message.
    if (MonthClosed(settings.Abschluss, *date)) {
        ShowInfo("Bearbeitung gesperrt !");
        return;
    }
    const bool marked = m_dayMarks[static_cast<size_t>(cell.month)][static_cast<size_t>(cell.day)];
    // PlanClickDay updates the selection and decides what the click does.
    switch (PlanClickDay(m_selection, *date, marked)) {
    case PlanClick::Marked:
        m_redrawCountdown = 1;
        break;
    case PlanClick::OpenInput:
        OpenAbsenceInput(pos);
        break;
    case PlanClick::Delete: {
        // The question opens at the lower right corner of its control: a control of no size
        // at the clicked point puts it at the clicked day.
        QWidget anchor(m_image);
        anchor.setObjectName(QStringLiteral("DeleteAnchor"));
        anchor.setGeometry(QRect(pos, QSize(0, 0)));
        try {
            const DeleteResult result =
                DeleteAbsenceAt(m_db, settings, m_shownPersNr, m_shownYear, *date, &anchor);
            // A locked delete keeps the selection and schedules no redraw.
            if (result == DeleteResult::Locked)
                return;
            if (result == DeleteResult::Deleted) {
                m_balanceCountdown = 2;
                m_items->Refresh();
            }
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
        // Every other result, including an exception, clears the selection and redraws.
        ResetSelection();
        m_redrawCountdown = 1;
        break;
    }
    }
}

void TFormUrlaub::PlacePanel(QWidget* panel, QPoint pos)
{
    // Off the calendar's area the panel is pulled back inside it.
    panel->adjustSize();
    // The panel's top left corner goes 50 pixels up and left of the click, then is clamped into
    // the host. With a host 800 wide and a panel 300 wide, a click at 700 gives 650, which is
    // clamped to 500.
    const QPoint inHost = m_image->mapTo(ui.ImageHost, pos) - QPoint(50, 50);
    const int x = std::clamp(inHost.x(), 0, std::max(0, ui.ImageHost->width() - panel->width()));
    const int y = std::clamp(inHost.y(), 0, std::max(0, ui.ImageHost->height() - panel->height()));
    panel->move(x, y);
    panel->raise();
    panel->show();
    // The image stays disabled while the panel is open; ClosePanel enables it again.
    m_image->setEnabled(false);
}

void TFormUrlaub::ClosePanel(QWidget* panel)
{
    panel->hide();
    m_image->setEnabled(true);
}

void TFormUrlaub::OpenAbsenceInput(QPoint pos)
{
    PlacePanel(ui.PanelInput, pos);
    // The booked range is the selection at the moment of opening; later clicks cannot reach it
    // while the image is disabled.
    m_inputFrom = m_selection.start;
    m_inputTo = m_selection.end;
    ui.Editvon->setText(DayText(m_inputFrom));
    ui.EditBis->setText(DayText(m_inputTo));
    ui.cbvonhalb->setChecked(false);
    ui.cbbishalb->setChecked(false);
    // The day count is filled two ticks after opening.
    m_recountCountdown = 2;
}

void TFormUrlaub::UpdateAbsenceInput()
{
    try {
        EnsureOpen(*m_ftag);
        const double days = CountAbsenceDays(*m_ftag, m_inputFrom, m_inputTo,
                                             ui.cbvonhalb->isChecked(), ui.cbbishalb->isChecked());
        // Days are shown only for the standard absence type, which counts as annual leave; other
        // types show an empty count.
        const bool annual = ui.EditArt->currentIndex() >= 0
            && ReadAbsenceTypeEntry(ui.EditArt->currentText().toStdString()).art
                == m_settings().StandardFehlzeit;
        ui.cbJahresurlaub->setChecked(annual);
        ui.EditTage->setText(annual ? DaysText(days) : QString());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormUrlaub::UpdateCollectiveInput()
{
    try {
        EnsureOpen(*m_ftag);
        const double from = FromQDate(ui.EditBuVon->date()), to = FromQDate(ui.EditBuBis->date());
        // A range whose end is before its start counts 0 days.
        const double days = to < from ? 0 : CountAbsenceDays(*m_ftag, from, to, false, false);
        const bool annual = ui.EditBuArt->currentIndex() >= 0
            && ReadAbsenceTypeEntry(ui.EditBuArt->currentText().toStdString()).art
                == m_settings().StandardFehlzeit;
        ui.cbBuJahresurlaub->setChecked(annual);
        ui.EditBuTage->setText(annual ? DaysText(days) : QString());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormUrlaub::BtOkClick()
{
    if (ui.EditArt->currentIndex() < 0) {
        ShowInfo("Bitte eine Fehlzeitart wählen!");
        return;
    }
    try {
        SingleAbsence absence;
        absence.entry = ui.EditArt->currentText().toStdString();
        absence.first = m_inputFrom;
        absence.second = m_inputTo;
        absence.halfFrom = ui.cbvonhalb->isChecked();
        absence.halfTo = ui.cbbishalb->isChecked();
        const BookResult result =
            BookAbsence(m_db, m_settings(), m_shownPersNr, m_shownYear, absence);
        // On overlap the panel stays open so the input can be corrected.
        if (result == BookResult::Overlap)
            return;
        // Any result other than Overlap closes the panel and schedules a balance recalculation;
        // only Stored clears the selection and redraws.
        if (result == BookResult::Stored) {
            ResetSelection();
            m_redrawCountdown = 2;
        }
    } catch (const std::exception& e) {
        ShowError(e.what());
        return;
    }
    ClosePanel(ui.PanelInput);
    m_balanceCountdown = 2;
}

void TFormUrlaub::BtCancelClick()
{
    ClosePanel(ui.PanelInput);
    ResetSelection();
    m_redrawCountdown = 1;
}

void TFormUrlaub::OpenCollective(bool deleteMode)
{
    m_collectiveDeleteMode = deleteMode;
    // In delete mode the title changes and the annual-leave box and its label are hidden.
    ui.LabelSammel->setText(deleteMode ? QStringLiteral("Sammel Löschen")
                                       : QStringLiteral("Sammelbuchung / Betriebsurlaub"));
    ui.LabelBuJahresurlaub->setVisible(!deleteMode);
    ui.cbBuJahresurlaub->setVisible(!deleteMode);
    // The panel opens at the mouse cursor, mapped into the image's coordinates.
    PlacePanel(ui.PanelBuInput, m_image->mapFromGlobal(QCursor::pos()));
    ui.EditBuVon->setDate(ToQDate(m_selection.start));
    ui.EditBuBis->setDate(ToQDate(m_selection.end));
    m_recountCountdown = 2;
}

void TFormUrlaub::EditbuOkClick()
{
    // A collective delete needs no absence type.
    if (ui.EditBuArt->currentIndex() < 0 && !m_collectiveDeleteMode) {
        ShowInfo("Bitte eine Fehlzeitart wählen!");
        return;
    }
    // Counted now: the deferred recount may not have run since the last change.
    m_recountCountdown = 0;
    UpdateCollectiveInput();
    CollectiveAbsence input;
    input.first = FromQDate(ui.EditBuVon->date());
    input.second = FromQDate(ui.EditBuBis->date());
    input.entry = ui.EditBuArt->currentText().toStdString();
    input.dayCountText = ui.EditBuTage->text().toStdString();
    input.annualLeave = ui.cbBuJahresurlaub->isChecked();
    input.deleteMode = m_collectiveDeleteMode;
    try {
        // A typed balance is posted before the run, so the run does not work beside an unsaved
        // edit.
        PostBalance();
        // If the run does not end as Done, the panel stays open and the selection is kept.
        if (CollectiveAbsenceRun(m_db, m_settings(), m_shownYear, input) != CollectiveResult::Done)
            return;
    } catch (const std::exception& e) {
        ShowError(e.what());
        return;
    }
    ResetSelection();
    ClosePanel(ui.PanelBuInput);
    m_balanceCountdown = 2;
    // The redraw runs at once; the balance follows two ticks later.
    DrawYearCalendar();
}

void TFormUrlaub::EditBuCancelClick()
{
    ClosePanel(ui.PanelBuInput);
    m_redrawCountdown = 1;
}

// ---- Balances and checks ---------------------------------------------------------------------

void TFormUrlaub::PostBalance()
{
    // Posts only when the balance row is being edited; otherwise it does nothing.
    if (m_balance->Active() && m_balance->Editing())
        PostNormalized(*m_balance);
}

void TFormUrlaub::RecalcBalance()
{
    try {
        PostBalance();
        RecalcVacationBalance(m_db, m_shownPersNr, m_shownYear);
        if (m_balance->Active()) {
            m_balance->Refresh();
            // After the refresh the table is put back on the shown person's row.
            m_balance->FindKey({m_shownYear, m_shownPersNr});
        }
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

bool TFormUrlaub::PostPendingEdits()
{
    // If the typed balance cannot be saved, the caller is told and nothing is recalculated.
    if (!SaveOrShow(*m_balance))
        return false;
    // A pending recalculation runs now and its countdown is cleared, so the timer does not run it
    // again.
    if (std::exchange(m_balanceCountdown, 0) > 0)
        RecalcBalance();
    return true;
}

void TFormUrlaub::mnAlleberechnenClick()
{
    try {
        PostBalance();
        // The year comes from the field, which can differ from the year drawn, m_shownYear.
        RecalcAllBalances(m_db, ui.EditJahr->value());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    m_redrawCountdown = 1;
}

void TFormUrlaub::MnMehrfachClick()
{
    try {
        PostBalance();
        CheckAbsenceCollisions(m_db, ui.EditJahr->value());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormUrlaub::StepPerson(int delta)
{
    try {
        const int persNr = StrToIntDef0(FirstToken(ui.EditPersnr->text().toStdString()));
        // When there is no neighbour, the field is left as it is.
        if (const std::optional<std::string> text = NeighbourPerson(m_db, persNr, delta)) {
            ui.EditPersnr->setText(Qs(*text));
            m_redrawCountdown = 2;
        }
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// ---- Prints ------------------------------------------------------------------------------------

namespace {

// Records a print into a new document and shows it in the output window's preview; nothing is
// shown when `record` declines or fails.
void PrintToPreview(const std::function<double()>& clock,
                    const std::function<bool(PlannerPrintTarget&)>& record)
{
    output::QtTextMeasurer measurer;
    output::OutputDocument doc(measurer, clock);
    doc.SetExportType(output::StoredExportType());
    DocumentPrintTarget target(doc);
    // The wait cursor is restored on both the success path and the exception path.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool recorded = false;
    try {
        recorded = record(target);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        ShowError(e.what());
        return;
    }
    QApplication::restoreOverrideCursor();
    // A record that returns false shows no preview.
    if (recorded)
        output::ShowDocument(doc, output::OutputPreview);
}

} // namespace

void TFormUrlaub::PrintChart(int department, int group, const std::string& caption)
{
    const AbsenceChartRequest request{ui.EditJahr->value(), department, group, caption,
                                      m_pageBreaks->isChecked()};
    // The lambda captures by reference and runs before PrintToPreview returns.
    PrintToPreview(m_clock, [&](PlannerPrintTarget& target) {
        PrintAbsenceChart(m_db, target, request);
        return true;
    });
}

void TFormUrlaub::MnPrintAlleClick()
{
    // Department 0 and group 0 select everyone.
    PrintChart(0, 0, AllDepartmentsCaption);
}

void TFormUrlaub::MnPrintAbteilungClick()
{
    // A cancelled choice prints nothing; otherwise the chosen row's Nummer and Name are read back.
    if (!SelectFromTable(m_db, "abt_main", "Nummer", "Abteilungen", {"Nummer", "Name"}, {100, 300},
                         {"Nummer", "Name"}))
        return;
    PrintChart(StrToIntDef0(GetLookupValue("Nummer")), 0, GetLookupValue("Name"));
}

void TFormUrlaub::MnGruppeClick()
{
    if (!SelectFromTable(m_db, "grp_main", "Nummer", "Gruppen", {"Nummer", "Name"}, {100, 300},
                         {"Nummer", "Name"}))
        return;
    PrintChart(0, StrToIntDef0(GetLookupValue("Nummer")), GetLookupValue("Name"));
}

void TFormUrlaub::MnJahresplanClick()
{
    // The person drawn is printed, not what the field now holds.
    const int persNr = m_shownPersNr;
    const int year = ui.EditJahr->value();
    PrintToPreview(m_clock, [&](PlannerPrintTarget& target) {
        return PrintAbsencePlanOf(m_db, target, persNr, year);
    });
}

void TFormUrlaub::MnJahresplanalleClick()
{
    const int year = ui.EditJahr->value();
    PrintToPreview(m_clock, [&](PlannerPrintTarget& target) {
        PrintAbsencePlans(m_db, target, year);
        return true;
    });
}

void ShowAbsencePlanner(int persNr, int year)
{
    // The static module keeps only the factory; without the global form the factory returns null
    // and Open gives nothing.
    static TabModule module([]() -> QWidget* {
        TFormGlobal* global = FormGlobal();
        if (!global)
            return nullptr;
        return new TFormUrlaub(
            global->AdsMain,
            [global] {
                return AbsenceSettings{global->settings.StandardFehlzeit,
                                       global->settings.Abschluss};
            },
            [] { return Now(); });
    });
    QWidget* form = module.Open();
    if (!form)
        return;
    auto* planner = static_cast<TFormUrlaub*>(form);
    // Setting the person number starts the five-tick redraw through textChanged, and a new year
    // draws at once through valueChanged.
    if (persNr > 0)
        planner->ui.EditPersnr->setText(QString::number(persNr));
    if (year > 0)
        planner->ui.EditJahr->setValue(year);
    ApplyFormPermission(form, EditableTag, false, AreaPlanner);
}

} // namespace kavor::recording
