/*
 * Maintains time models with their week ranges, time accounts, calculation procedures, and the
 * settings and export pages, all in one window with a navigation tree on the left and a page per
 * node kind. The tree is built from BuildMasterNodes; each item carries its kind and two keys in
 * item data, and ShowNodePage turns the current item into a table position and a page. Four tables
 * plus a second cursor on the model table feed data-aware controls; posts to models and ranges
 * update the tree text through AfterPost listeners, and each post is written to a change log.
 * Loading is deferred: StartLoad arms a three-tick countdown that Timer1Timer runs down before
 * Load opens the tables and builds the tree. Pending edits in the tables, the settings and the
 * export page are saved on F12, before the program ends and when the window is destroyed.
 */
#include "masterdata/windows/Zeitmodell.h"

#include "db/table.h"
#include "masterdata/Zeitkonto.h"
#include "masterdata/Zeitmodell.h"
#include "masterdata/stammlog.h"
#include "output/Reports.h"
#include "recording/windows/Rechnen.h"
#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/Sellist.h"
#include "shell/adsutils.h"
#include "shell/clock.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/ObjLog.h"
#include "shell/windows/Sellist.h"
#include "shell/windows/common.h"

#include "ui/datasource.h"
#include "ui/deferred_timer.h"
#include "ui/formstorage.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QFileDialog>
#include <QMenu>
#include <QRegularExpression>
#include <QStyle>
#include <QSyntaxHighlighter>
#include <QTimer>
#include <QTreeWidgetItem>

namespace kavor::masterdata {

namespace {

// Item data roles that every tree item carries: the node kind and up to two keys, which FindItem,
// SelectedNode and ShowNodePage read back.
constexpr int KindRole = Qt::UserRole;
constexpr int Key0Role = Qt::UserRole + 1;
constexpr int Key1Role = Qt::UserRole + 2;

// The tab's one window; its flag is what `ZeitmodellOpen` reports.
TabModule& Module()
{
    // Created on first use; the factory yields no window while FormGlobal is missing, and the
    // window's clock is Now().
    static TabModule module([]() -> QWidget* {
        TFormGlobal* global = FormGlobal();
        if (!global)
            return nullptr;
        return new TFormZeitmodell(global->AdsMain, global->settings, [] { return Now(); });
    });
    return module;
}

// Keywords, braces, %comments% and "texts" of the formula language.
class FormulaHighlighter : public QSyntaxHighlighter
{
public:
    // Keywords and braces are bold, keywords also dark blue; %…% is italic dark green and quoted
    // text dark red.
    explicit FormulaHighlighter(QTextDocument* document)
        : QSyntaxHighlighter(document)
    {
        m_keyword.setFontWeight(QFont::Bold);
        m_keyword.setForeground(Qt::darkBlue);
        m_brace.setFontWeight(QFont::Bold);
        m_comment.setForeground(Qt::darkGreen);
        m_comment.setFontItalic(true);
        m_text.setForeground(Qt::darkRed);
    }

protected:
    // Runs per text block, so a comment or quoted text only highlights when it opens and closes on
    // the same line; an unclosed % or " stays plain.
    void highlightBlock(const QString& line) override
    {
        // Whole words only and case-insensitive, so "wenn" is bold as well, while "RUNDENZEIT" is
        // not.
        static const QRegularExpression keywords(
            QStringLiteral("\\b(WENN|SONST|RUNDEHALB|RUNDE)\\b"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression braces(QStringLiteral("[{}]"));
        static const QRegularExpression texts(QStringLiteral("\"[^\"]*\"|%[^%]*%"));
        for (const auto* rule : {&keywords, &braces}) {
            for (auto it = rule->globalMatch(line); it.hasNext();) {
                const auto match = it.next();
                setFormat(static_cast<int>(match.capturedStart()),
                          static_cast<int>(match.capturedLength()),
                          rule == &keywords ? m_keyword : m_brace);
            }
        }
        // Texts are formatted after keywords and braces, so they win: in "%WENN%" the keyword
        // shows as comment, not bold.
        for (auto it = texts.globalMatch(line); it.hasNext();) {
            const auto match = it.next();
            setFormat(static_cast<int>(match.capturedStart()),
                      static_cast<int>(match.capturedLength()),
                      match.captured().startsWith(u'%') ? m_comment : m_text);
        }
    }

private:
    QTextCharFormat m_keyword;
    QTextCharFormat m_brace;
    QTextCharFormat m_comment;
    QTextCharFormat m_text;
};

// Passed to the change logs as a function rather than a number, so a log reads the login number
// itself.
int LoginNr()
{
    return Login().LoginPersNr;
}

} // namespace

// The model table is opened twice: m_models (by MODELL) backs the model and range pages,
// m_modelList (by SORTNR) backs the model list grid, so moving in the list never moves the edited
// model.
TFormZeitmodell::TFormZeitmodell(db::Connection& db, SystemSettings& settings,
                                 std::function<double()> clock, QWidget* parent)
    : QWidget(parent)
    , m_db(db)
    , m_settings(settings)
    , m_clock(std::move(clock))
    , m_models(std::make_unique<db::Table>(db, "zm_main.adt"))
    , m_ranges(std::make_unique<db::Table>(db, "zm_item.adt"))
    , m_formulas(std::make_unique<db::Table>(db, "zm_form.adt"))
    , m_accounts(std::make_unique<db::Table>(db, "zk_main.adt"))
    , m_modelList(std::make_unique<db::Table>(db, "zm_main.adt"))
    , m_modelSource(new ui::DataSource(m_models.get(), this))
    , m_modelListSource(new ui::DataSource(m_modelList.get(), this))
    , m_rangeSource(new ui::DataSource(m_ranges.get(), this))
    , m_accountSource(new ui::DataSource(m_accounts.get(), this))
    , m_timer(new ui::DeferredTimer(this))
{
    ui.setupUi(this); // forms/Zeitmodell.ui
    setObjectName(QStringLiteral("FormZeitmodell"));
    // The procedure's name shows whole however crowded its row is, measured in the field's font.
    ui.EditFormBezeichnung->setMinimumWidth(
        ui.EditFormBezeichnung->fontMetrics().horizontalAdvance(QStringLiteral("Monatsberechnung"))
        + 2 * ui.EditFormBezeichnung->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8);
    m_models->SetIndexFieldNames("MODELL");
    m_ranges->SetIndexFieldNames("MODELL;TAGVON");
    m_formulas->SetIndexFieldNames("NUMMER");
    m_accounts->SetIndexFieldNames("NUMMER");
    m_modelList->SetIndexFieldNames("SORTNR");
    // Only AfterPost is handled: a posted model or range rewrites the selected tree item's text
    // through ModelPosted or RangePosted.
    m_modelListener = m_models->Subscribe([this](db::Dataset&, db::DatasetEvent event, db::Field*) {
        if (event == db::DatasetEvent::AfterPost)
            ModelPosted();
    });
    m_rangeListener = m_ranges->Subscribe([this](db::Dataset&, db::DatasetEvent event, db::Field*) {
        if (event == db::DatasetEvent::AfterPost)
            RangePosted();
    });
    // Three logs: models and ranges both write under area "ZEITMODELL" with different prefixes,
    // accounts under "ZEITKONTO"; each takes its time from m_clock at the moment of writing.
    m_modelLog = std::make_unique<MasterDataChangeLog>(db, *m_models, "ZEITMODELL", ModelLogPrefix,
                                                       LoginNr, [this] { return m_clock(); });
    m_rangeLog = std::make_unique<MasterDataChangeLog>(db, *m_ranges, "ZEITMODELL", RangeLogPrefix,
                                                       LoginNr, [this] { return m_clock(); });
    m_accountLog = std::make_unique<MasterDataChangeLog>(
        db, *m_accounts, "ZEITKONTO", AccountLogPrefix, LoginNr, [this] { return m_clock(); });

    ui::BindDataButtons(m_modelListSource,
                        {{ui.BtListFirst, ui::nbFirst},
                         {ui.BtListPrior, ui::nbPrior},
                         {ui.BtListNext, ui::nbNext},
                         {ui.BtListLast, ui::nbLast},
                         {ui.BtListRefresh, ui::nbRefresh}});
    ui::BindDataButtons(m_modelSource,
                        {{ui.BtModellPost, ui::nbPost}, {ui.BtModellCancel, ui::nbCancel}});
    // Post goes through SaveOrShow so the model is saved with its log entry and a failure is
    // shown.
    ui::SaveThrough({ui.BtModellPost}, [this] { SaveOrShow(*m_models); });
    std::vector<ui::GridColumn> listColumns = {
        {"SortNr", "SortNr", 60}, {"Modell", "Modell", 60}, {"Bezeichnung", "Bezeichnung", 240}};
    // The list grid is for choosing and ordering only; editing happens on the model page.
    for (auto& column : listColumns)
        column.readOnly = true;
    ui.GridModelle->SetColumns(std::move(listColumns));
    ui.GridModelle->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui.GridModelle->SetDataSource(m_modelListSource);
    ui.GridModelle->SetStorage(ui::QuillmarekKey, QStringLiteral("Zeitmodell.GridModelle"));
    ui.GridModelle->RestoreLayout();
    // A double click opens the chosen model in the tree via ModelListDblClick.
    connect(ui.GridModelle, &ui::TXDBGrid::CellDblClick, this,
            [this](int, const QString&) { ModelListDblClick(); });
    connect(ui.BtAufwaerts, &QToolButton::clicked, this, &TFormZeitmodell::BtAufwaertsClick);
    connect(ui.BtAbwaerts, &QToolButton::clicked, this, &TFormZeitmodell::BtAbwaertsClick);
    const std::pair<ui::DBEdit*, const char*> modelEdits[] = {
        {ui.EditModellNummer, "Modell"},
        {ui.EditModellBezeichnung, "Bezeichnung"},
        {ui.EditModellSortNr, "SortNr"}};
    for (const auto& [edit, field] : modelEdits) {
        edit->SetDataSource(m_modelSource);
        edit->SetDataField(QString::fromUtf8(field));
    }
    ui::BindDataButtons(m_rangeSource,
                        {{ui.BtRangePost, ui::nbPost}, {ui.BtRangeCancel, ui::nbCancel}});
    ui::SaveThrough({ui.BtRangePost}, [this] { SaveOrShow(*m_ranges); });
    // The range page shows the model's number and name from the model cursor, so FindKey on
    // m_models in ShowNodePage must come before the page is shown.
    ui.EditRangeModell->SetDataSource(m_modelSource);
    ui.EditRangeModell->SetDataField(QStringLiteral("Modell"));
    ui.EditRangeModellName->SetDataSource(m_modelSource);
    ui.EditRangeModellName->SetDataField(QStringLiteral("Bezeichnung"));
    for (const auto& [spin, field] :
         {std::pair{ui.EditTagvon, "Tagvon"}, {ui.EditTagbis, "Tagbis"}}) {
        spin->SetDataSource(m_rangeSource);
        spin->SetDataField(QString::fromUtf8(field));
        SetTag(spin, EditableTag);
    }
    const std::pair<ui::DBEdit*, const char*> hourEdits[] = {
        {ui.EditV2Min, "V2Min"}, {ui.EditV1Min, "V1Min"}, {ui.EditRegelmin, "Regelmin"},
        {ui.EditN1Min, "N1Min"}, {ui.EditN2Min, "N2Min"}, {ui.EditSoll, "Soll"}};
    for (const auto& [edit, field] : hourEdits) {
        edit->SetDataSource(m_rangeSource);
        edit->SetDataField(QString::fromUtf8(field));
        // The six hour fields show as e.g. "7.50 h" with two decimals.
        edit->SetDisplayFormat(QStringLiteral("0.00 h"));
        SetTag(edit, EditableTag);
    }
    const std::pair<ui::DBButtonEdit*, const char*> accountEdits[] = {
        {ui.EditKV2, "KV2"}, {ui.EditKV1, "KV1"}, {ui.EditKRegel, "KRegel"},
        {ui.EditKN1, "KN1"}, {ui.EditKN2, "KN2"}, {ui.EditKPause, "KPause"}};
    for (const auto& [edit, field] : accountEdits) {
        edit->SetDataSource(m_rangeSource);
        edit->SetDataField(QString::fromUtf8(field));
        SetTag(edit, EditableTag);
        // The field name is captured as a const char* from the array's string literals, so
        // PickRangeAccount gets the range field to fill.
        connect(edit, &ui::DBButtonEdit::ButtonClick, this,
                [this, name = field] { PickRangeAccount(name); });
    }
    const std::pair<ui::DBTimeEdit*, const char*> timeEdits[] = {
        {ui.EditV2Beginn, "V2Beginn"},       {ui.EditV1Beginn, "V1Beginn"},
        {ui.EditRegelBeginn, "RegelBeginn"}, {ui.EditKernBeginn, "KernBeginn"},
        {ui.EditKernEnde, "KernEnde"},       {ui.EditRegelEnde, "RegelEnde"},
        {ui.EditN1Ende, "N1Ende"},           {ui.EditN2Ende, "N2Ende"},
        {ui.EditKommtVon, "KommtVon"},       {ui.EditKommtbis, "Kommtbis"},
        {ui.EditP1Beginn, "P1Beginn"},       {ui.EditP1Ende, "P1Ende"},
        {ui.EditP2Beginn, "P2Beginn"},       {ui.EditP2Ende, "P2Ende"},
        {ui.EditP3Beginn, "P3Beginn"},       {ui.EditP3Ende, "P3Ende"},
        {ui.EditP4Beginn, "P4Beginn"},       {ui.EditP4Ende, "P4Ende"},
        {ui.EditNachtVon, "NachtVon"},       {ui.EditNachtBis, "NachtBis"}};
    for (const auto& [edit, field] : timeEdits) {
        edit->SetDataSource(m_rangeSource);
        edit->SetDataField(QString::fromUtf8(field));
        SetTag(edit, EditableTag);
    }
    // The grid page has the full set of navigation buttons; the single-account page below only
    // post and cancel, both bound to the same data source.
    ui::BindDataButtons(m_accountSource,
                        {{ui.BtKontenFirst, ui::nbFirst},
                         {ui.BtKontenPrior, ui::nbPrior},
                         {ui.BtKontenNext, ui::nbNext},
                         {ui.BtKontenLast, ui::nbLast},
                         {ui.BtKontenRefresh, ui::nbRefresh},
                         {ui.BtKontenPost, ui::nbPost},
                         {ui.BtKontenCancel, ui::nbCancel}});
    ui::BindDataButtons(m_accountSource,
                        {{ui.BtKontoPost, ui::nbPost}, {ui.BtKontoCancel, ui::nbCancel}});
    // Navigating, refreshing or posting on the account pages saves a pending row with its log
    // entry first.
    ui::SaveThrough({ui.BtKontenFirst, ui.BtKontenPrior, ui.BtKontenNext, ui.BtKontenLast,
                     ui.BtKontenRefresh, ui.BtKontenPost, ui.BtKontoPost},
                    [this] { SaveOrShow(*m_accounts); });
    // The data source also saves through SaveOrShow, so other moves of the grid post the row the
    // same way.
    m_accountSource->SetSave([this] { return SaveOrShow(*m_accounts); });
    std::vector<ui::GridColumn> accountColumns;
    for (const char* field :
         {"Nummer", "Index", "Name", "Bezeichnung", "Kurzname", "Fehlzeitnr", "Spalte", "Zeile",
          "Info", "UTag", "UMonat", "UJahr", "Export", "Statistik", "Funktion", "Ausgleich"})
        accountColumns.push_back({field, field, 80});
    ui.GridKonten->SetColumns(std::move(accountColumns));
    ui.GridKonten->SetDataSource(m_accountSource);
    ui.GridKonten->SetStorage(ui::QuillmarekKey, QStringLiteral("Zeitmodell.GridKonten"));
    ui.GridKonten->RestoreLayout();
    SetTag(ui.GridKonten, EditableTag);
    connect(ui.GridKonten, &ui::TXDBGrid::TitleClick, this,
            [this](int, const QString& field) { SortAccounts(field); });
    connect(ui.GridKonten, &ui::TXDBGrid::CellDblClick, this,
            [this](int, const QString&) { AccountGridDblClick(); });
    const std::pair<ui::DBEdit*, const char*> accountFields[] = {
        {ui.EditKontoNummer, "Nummer"},
        {ui.EditKontoName, "Name"},
        {ui.EditKontoBezeichnung, "Bezeichnung"},
        {ui.EditKontoKurzname, "Kurzname"},
        {ui.EditKontoIndex, "Index"},
        {ui.EditKontoFehlzeitnr, "Fehlzeitnr"},
        {ui.EditKontoSpalte, "Spalte"},
        {ui.EditKontoZeile, "Zeile"},
        {ui.EditKontoInfo, "Info"},
        {ui.EditKontoLohnart, "Lohnart"},
        {ui.EditKontoEinheit, "Einheit"},
        {ui.EditKontoFaktor, "Faktor"},
        {ui.EditKontoDez, "Dez"},
        {ui.EditKontoStatistik, "Statistik"}};
    for (const auto& [edit, field] : accountFields) {
        edit->SetDataSource(m_accountSource);
        edit->SetDataField(QString::fromUtf8(field));
        // Every account edit except EditKontoIndex gets EditableTag.
        if (edit != ui.EditKontoIndex)
            SetTag(edit, EditableTag);
    }
    ui.EditKontoName->SetUpperCase(true);
    const std::pair<ui::DBComboBox*, const std::vector<AccountChoice>*> combos[] = {
        {ui.ComboKontoFunktion, &FunktionChoices()}, {ui.ComboKontoAusgleich, &AusgleichChoices()}};
    // Display texts and stored values are built as two parallel lists in the same order, so entry
    // i of each belongs to choice i.
    for (const auto& [combo, choices] : combos) {
        QStringList items;
        QStringList values;
        for (const AccountChoice& choice : *choices) {
            items << QString::fromUtf8(choice.text);
            values << QString::fromUtf8(choice.value);
        }
        combo->SetItems(items);
        combo->SetValues(values);
        combo->SetDataSource(m_accountSource);
        SetTag(combo, EditableTag);
    }
    ui.ComboKontoFunktion->SetDataField(QStringLiteral("Funktion"));
    ui.ComboKontoAusgleich->SetDataField(QStringLiteral("Ausgleich"));
    SetTag(ui.BtKontoFarbe, EditableTag);
    connect(ui.BtKontoFarbe, &QToolButton::clicked, this, &TFormZeitmodell::BtKontoFarbeClick);
    // The swatch follows the current account, also while scrolling.
    connect(m_accountSource, &ui::DataSource::DataSetChanged, this,
            &TFormZeitmodell::ShowAccountColour);
    // The account colour is one int with red in the low byte, green in the next and blue in the
    // third; e.g. red 0x12, green 0x34, blue 0x56 returns 0x563412. A cancelled dialog gives
    // nullopt.
    ChooseColour = [this](int current) -> std::optional<int> {
        const QColor chosen = QColorDialog::getColor(
            QColor(current & 0xFF, (current >> 8) & 0xFF, (current >> 16) & 0xFF), this);
        if (!chosen.isValid())
            return std::nullopt;
        return chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
    };
    SetTag(ui.BtMerken, EditableTag);
    // "Übernehmen" waits for the first "Merken".
    ui.BtUebernehmen->setEnabled(false);
    connect(ui.BtMerken, &QPushButton::clicked, this, &TFormZeitmodell::BtMerkenClick);
    connect(ui.BtUebernehmen, &QPushButton::clicked, this, &TFormZeitmodell::BtUebernehmenClick);
    SetTag(ui.EditModellBezeichnung, EditableTag);
    SetTag(ui.EditModellSortNr, EditableTag);
    // Moving a model writes sort numbers too.
    SetTag(ui.BtAufwaerts, EditableTag);
    SetTag(ui.BtAbwaerts, EditableTag);

    ui.BtMenu->hide();
    ui.BtDokumente->hide();
    // Models and accounts print their whole group with an empty parameter; a model or range prints
    // its model number (key0), a calculation ZFS with its number.
    connect(ui.BtPrint, &QToolButton::clicked, this, [this] {
        // The group and its parameter follow the selected node; other nodes print nothing.
        const MasterNode node = SelectedNode();
        const std::string key = std::to_string(node.key0);
        if (node.kind == NodeModels)
            output::PrintReportGroup("ZMS", false, {""});
        else if (node.kind == NodeModel || node.kind == NodeRange)
            output::PrintReportGroup("ZMS", false, {key});
        else if (node.kind == NodeCalculation)
            output::PrintReportGroup("ZFS", false, {key});
        else if (node.kind == NodeAccounts)
            output::PrintReportGroup("ZKS", false, {""});
        else if (node.kind == NodeAccount)
            output::PrintReportGroup("ZKS", false, {key});
    });
    ui.BtClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // Controls with EditableTag are the ones ApplyFormPermission in BuildMasterTree handles for
    // the user's rights.
    for (QObject* control : {static_cast<QObject*>(ui.BtNeu),
                             static_cast<QObject*>(ui.BtLoeschen),
                             static_cast<QObject*>(ui.SpinRundenKommt),
                             static_cast<QObject*>(ui.SpinRundenGeht),
                             static_cast<QObject*>(ui.RbRunden15),
                             static_cast<QObject*>(ui.RbRunden6),
                             static_cast<QObject*>(ui.SpinKurzPause),
                             static_cast<QObject*>(ui.CbPauseNacht),
                             static_cast<QObject*>(ui.SpinStandardFehlzeit),
                             static_cast<QObject*>(ui.CbFehlNurSoll),
                             static_cast<QObject*>(ui.EditAutoZeit),
                             static_cast<QObject*>(ui.CbAutoZugang),
                             static_cast<QObject*>(ui.BtSpeichern),
                             static_cast<QObject*>(ui.ComboExportArt),
                             static_cast<QObject*>(ui.EditExportDatei),
                             static_cast<QObject*>(ui.BtExportDatei),
                             static_cast<QObject*>(ui.EditExportBerater),
                             static_cast<QObject*>(ui.EditExportMandant),
                             static_cast<QObject*>(ui.BtExportSpeichern),
                             static_cast<QObject*>(ui.MemoFormel),
                             static_cast<QObject*>(ui.CbFormAktiv),
                             static_cast<QObject*>(ui.BtKontoEinsetzen),
                             static_cast<QObject*>(ui.RbNachLetztem),
                             static_cast<QObject*>(ui.RbLetzterTag)})
        SetTag(control, EditableTag);

    connect(ui.BtNeu, &QToolButton::clicked, this, &TFormZeitmodell::BtNeuClick);
    connect(ui.BtLoeschen, &QToolButton::clicked, this, &TFormZeitmodell::BtLoeschenClick);
    connect(ui.BtLog, &QToolButton::clicked, this, &TFormZeitmodell::BtLogClick);
    connect(ui.BtRefresh, &QToolButton::clicked, this, &TFormZeitmodell::BuildMasterTree);
    connect(ui.BtHilfe, &QToolButton::clicked, this, [] { ShowHelpContext(HelpMasterData); });
    connect(ui.BtClose, &QToolButton::clicked, this, [this] { CloseHostedWindow(this); });
    // A click runs the page selection even when the selection did not change.
    connect(ui.TreeView, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { ShowNodePage(item); });
    connect(ui.TreeView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { ShowNodePage(item); });
    connect(m_timer, &QTimer::timeout, this, &TFormZeitmodell::Timer1Timer);

    // Any change by the user marks the settings page dirty; programmatic fills are kept out by
    // m_filling.
    for (QSpinBox* spin :
         {ui.SpinRundenKommt, ui.SpinRundenGeht, ui.SpinKurzPause, ui.SpinStandardFehlzeit})
        connect(spin, &QSpinBox::valueChanged, this, &TFormZeitmodell::SettingsChanged);
    for (QAbstractButton* choice :
         {static_cast<QAbstractButton*>(ui.RbRunden15), static_cast<QAbstractButton*>(ui.RbRunden6),
          static_cast<QAbstractButton*>(ui.CbPauseNacht),
          static_cast<QAbstractButton*>(ui.CbFehlNurSoll),
          static_cast<QAbstractButton*>(ui.CbAutoZugang),
          static_cast<QAbstractButton*>(ui.RbNachLetztem),
          static_cast<QAbstractButton*>(ui.RbLetzterTag)})
        connect(choice, &QAbstractButton::toggled, this, &TFormZeitmodell::SettingsChanged);
    connect(ui.EditAutoZeit, &QLineEdit::textChanged, this, &TFormZeitmodell::SettingsChanged);
    connect(ui.ComboExportArt, &QComboBox::currentTextChanged, this,
            &TFormZeitmodell::ExportChanged);
    for (QLineEdit* edit : {ui.EditExportDatei, ui.EditExportBerater, ui.EditExportMandant})
        connect(edit, &QLineEdit::textChanged, this, &TFormZeitmodell::ExportChanged);
    connect(ui.BtSpeichern, &QPushButton::clicked, this, &TFormZeitmodell::BtSpeichernClick);
    connect(ui.BtExportSpeichern, &QPushButton::clicked, this,
            &TFormZeitmodell::BtExportSpeichernClick);
    connect(ui.BtExportDatei, &QToolButton::clicked, this, &TFormZeitmodell::BtExportDateiClick);
    // Save dialog with .txt appended when no suffix is typed; an empty string means cancelled or
    // nothing chosen, and BtExportDateiClick then leaves the field alone.
    ChooseExportFile = [this](const QString& current) {
        QFileDialog dialog(this, QStringLiteral("Export Datei festlegen"), current,
                           QStringLiteral("Text-Exportdatei (*.txt);;Alle Dateien (*.*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        if (!current.isEmpty())
            dialog.selectFile(current);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
            ? dialog.selectedFiles().front()
            : QString();
    };
    FillSettings();

    // Parented to the memo's document, which owns it; no pointer is kept.
    new FormulaHighlighter(ui.MemoFormel->document());
    // Post and cancel for a procedure stay off until CalculationChanged sees an edit.
    ui.BtFormPost->setEnabled(false);
    ui.BtFormCancel->setEnabled(false);
    auto* formMenu = new QMenu(this);
    m_openFormula = formMenu->addAction(QStringLiteral("Formelprozessor öffnen"));
    ui.BtFormMenu->setMenu(formMenu);
    connect(m_openFormula, &QAction::triggered, this, [] { recording::ShowFormulaWindow(); });
    // Only an edit the document marks as modified counts; FillCalculation and LoadCalculation
    // clear the flag after loading text.
    connect(ui.MemoFormel, &QPlainTextEdit::textChanged, this, [this] {
        if (ui.MemoFormel->document()->isModified())
            CalculationChanged();
    });
    connect(ui.CbFormAktiv, &QCheckBox::clicked, this, &TFormZeitmodell::CalculationChanged);
    connect(ui.BtFormPost, &QToolButton::clicked, this, &TFormZeitmodell::BtFormPostClick);
    connect(ui.BtFormCancel, &QToolButton::clicked, this, &TFormZeitmodell::BtFormCancelClick);
    connect(ui.BtKontoEinsetzen, &QToolButton::clicked, this,
            &TFormZeitmodell::BtKontoEinsetzenClick);

    StyleForm(this);
    // Times are normalised on opening; an error is shown and the window is still built.
    try {
        NormaliseModelTimes(m_db);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    // The pages stay empty until Load runs from the timer.
    ShowPage(PageEmpty);
    m_timer->start(100);
}

// Order matters: saving before unsubscribing and before resetting the logs keeps the log entries;
// grids are detached before their tables close.
TFormZeitmodell::~TFormZeitmodell()
{
    // Pending edits are saved with their change-log entries while the logs still listen; one
    // that cannot be saved is dropped whole (its message shown once).
    for (db::Table* table : {m_models.get(), m_ranges.get(), m_accounts.get()})
        if (!SaveOrShow(*table))
            table->Cancel();
    // Each grid's layout is stored, then its data source removed, so the grid no longer reads the
    // tables closed below.
    ui.GridKonten->SaveLayout();
    ui.GridKonten->SetDataSource(nullptr);
    ui.GridModelle->SaveLayout();
    ui.GridModelle->SetDataSource(nullptr);
    if (m_modelListener)
        m_models->Unsubscribe(m_modelListener);
    if (m_rangeListener)
        m_ranges->Unsubscribe(m_rangeListener);
    m_modelLog.reset();
    m_rangeLog.reset();
    m_accountLog.reset();
    // Each table closes on its own; an error on one is shown and the rest still close.
    for (db::Table* table :
         {m_models.get(), m_ranges.get(), m_formulas.get(), m_accounts.get(), m_modelList.get()}) {
        try {
            CloseNormalized(*table);
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
    }
}

// startKind is a node kind to select once loaded; three timer ticks pass before Load runs
// (ShowMasterData passes root*10+1, e.g. 21 for root 2).
void TFormZeitmodell::StartLoad(int startKind)
{
    m_startNode = startKind;
    m_loadCountdown = 3;
}

// Counts 3, 2, 1 down to 0 and calls Load once on reaching 0; later ticks return at once until
// StartLoad arms it again.
void TFormZeitmodell::Timer1Timer()
{
    if (m_loadCountdown <= 0)
        return;
    if (--m_loadCountdown == 0)
        Load();
}

// Sort numbers are filled before the tables open, so the tree and the list see them.
void TFormZeitmodell::Load()
{
    try {
        FillModelSortNr(m_db);
        for (db::Table* table :
             {m_models.get(), m_ranges.get(), m_formulas.get(), m_accounts.get()})
            EnsureOpen(*table);
        BuildMasterTree();
        // The start node is used once; -1 stops a later Load from reselecting it.
        if (m_startNode >= 0)
            SelectTreeNode(m_startNode, -1, -1);
        m_startNode = -1;
        // Default calculations are ensured after the tree is built; the formula table is refreshed
        // to show them.
        EnsureDefaultCalculations(m_db);
        m_formulas->Refresh();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// Tables are posted first, the tree is rebuilt from BuildMasterNodes, then every open table is
// refreshed; the current item is reset because the old items are deleted.
void TFormZeitmodell::BuildMasterTree()
{
    // A procedure text being edited outlives the rebuild: its page comes back with the text,
    // post and cancel, as before.
    const int pendingFormula = ui.BtFormPost->isEnabled() ? m_currentFormulaNummer : -1;
    // While set, ShowNodePage ignores the selection changes clearing and refilling the tree raise.
    m_rebuilding = true;
    m_currentTreeItem = nullptr;
    try {
        PostNormalized(*m_models);
        PostNormalized(*m_ranges);
        PostNormalized(*m_accounts); // the refresh below would post it on its own
        ShowPage(PageEmpty);
        ui.TreeView->clear();
        // Each node's parent is an index into the nodes before it (negative for a top-level item),
        // and items grows one per node, so items[parent] is that node's item.
        const auto nodes = BuildMasterNodes(m_db, m_showAllAccounts, m_accounts->IndexFieldNames());
        std::vector<QTreeWidgetItem*> items;
        for (const MasterNode& node : nodes) {
            auto* item = node.parent < 0
                ? new QTreeWidgetItem(ui.TreeView)
                : new QTreeWidgetItem(items[static_cast<std::size_t>(node.parent)]);
            item->setText(0, QString::fromStdString(node.text));
            item->setData(0, KindRole, node.kind);
            item->setData(0, Key0Role, node.key0);
            item->setData(0, Key1Role, node.key1);
            if (node.bold) {
                QFont font = item->font(0);
                font.setBold(true);
                item->setFont(0, font);
            }
            items.push_back(item);
        }
        for (db::Table* table :
             {m_models.get(), m_ranges.get(), m_formulas.get(), m_accounts.get()})
            if (table->Active())
                table->Refresh();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    ShowPage(PageEmpty);
    // setCurrentItem runs while m_rebuilding is still set, so ShowNodePage does not reload the
    // procedure: the memo keeps the unsaved text, and the tree stays disabled from
    // CalculationChanged.
    QTreeWidgetItem* pendingItem =
        pendingFormula >= 0 ? FindItem(NodeCalculation, pendingFormula, -1) : nullptr;
    if (pendingItem) {
        ui.TreeView->setCurrentItem(pendingItem); // no page switch while rebuilding
        ShowPage(PageCalculation);
    } else {
        // The procedure is gone (or nothing was pending): nothing holds the tree any more.
        ui.BtFormPost->setEnabled(false);
        ui.BtFormCancel->setEnabled(false);
        ui.TreeView->setEnabled(true);
    }
    // Rights are applied after the rebuild, so a tagged control the rebuild enabled follows the
    // user's rights again.
    m_rebuilding = false;
    ApplyFormPermission(this, EditableTag, false, AreaStammdaten);
    // The rights would enable both buttons; only a page with unsaved changes keeps it, so a
    // rebuild never drops a change that closing the window is meant to save.
    ui.BtSpeichern->setEnabled(m_settingsDirty);
    ui.BtExportSpeichern->setEnabled(m_exportDirty);
}

// A negative key matches any value: FindItem(kind, -1, -1) returns the first item of that kind in
// tree order; null when none matches.
QTreeWidgetItem* TFormZeitmodell::FindItem(int kind, int key0, int key1) const
{
    for (QTreeWidgetItemIterator it(ui.TreeView); *it; ++it) {
        QTreeWidgetItem* item = *it;
        if (item->data(0, KindRole).toInt() == kind
            && (key0 < 0 || item->data(0, Key0Role).toInt() == key0)
            && (key1 < 0 || item->data(0, Key1Role).toInt() == key1))
            return item;
    }
    return nullptr;
}

// m_pageSwitching is off while the item becomes current, so the currentItemChanged handler does
// nothing, and ShowNodePage runs once explicitly afterwards; an unknown node leaves the tree as it
// is.
void TFormZeitmodell::SelectTreeNode(int kind, int key0, int key1)
{
    QTreeWidgetItem* item = FindItem(kind, key0, key1);
    if (!item)
        return;
    m_pageSwitching = false;
    if (item->parent())
        item->parent()->setExpanded(true);
    item->setExpanded(true);
    ui.TreeView->setCurrentItem(item);
    m_pageSwitching = true;
    ShowNodePage(item);
}

void TFormZeitmodell::ShowPage(MasterPage page)
{
    ui.PageControl->setCurrentIndex(page);
}

MasterPage TFormZeitmodell::CurrentPage() const
{
    return static_cast<MasterPage>(ui.PageControl->currentIndex());
}

// With no current item the default MasterNode is returned.
MasterNode TFormZeitmodell::SelectedNode() const
{
    MasterNode node;
    if (QTreeWidgetItem* item = ui.TreeView->currentItem()) {
        node.kind = item->data(0, KindRole).toInt();
        node.key0 = item->data(0, Key0Role).toInt();
        node.key1 = item->data(0, Key1Role).toInt();
        node.text = item->text(0).toStdString();
    }
    return node;
}

// Ignored during a rebuild or a programmatic selection; m_currentTreeItem is cleared first and set
// again only for a model or range whose page opens, so ModelPosted and RangePosted touch the right
// item.
void TFormZeitmodell::ShowNodePage(QTreeWidgetItem* item)
{
    if (m_rebuilding || !m_pageSwitching || !item)
        return;
    m_currentTreeItem = nullptr;
    const int kind = item->data(0, KindRole).toInt();
    const int key0 = item->data(0, Key0Role).toInt();
    const int key1 = item->data(0, Key1Role).toInt();
    try {
        switch (kind) {
        case NodeModels:
            EnsureOpen(*m_modelList);
            m_modelList->Refresh();
            ShowPage(PageModelList);
            break;
        case NodeModel:
            EnsureOpen(*m_models);
            // A pending edit is saved with its log entry before the table moves (which would
            // post it on its own); one that cannot be saved keeps its page.
            if (!SaveOrShow(*m_models))
                break;
            // Positions the model cursor by key0; a range also positions the range cursor by
            // (model, Tagvon).
            m_models->FindKey({key0});
            m_currentTreeItem = item;
            ShowPage(PageModel);
            break;
        case NodeRange:
            EnsureOpen(*m_models);
            EnsureOpen(*m_ranges);
            if (!SaveOrShow(*m_models) || !SaveOrShow(*m_ranges))
                break;
            m_models->FindKey({key0});
            m_ranges->FindKey({key0, key1});
            m_currentTreeItem = item;
            ShowPage(PageRange);
            break;
        case NodeAccounts:
            // The grid page always starts in Nummer order.
            EnsureOpen(*m_accounts);
            SortAccounts(QStringLiteral("Nummer"));
            ShowPage(PageAccountGrid);
            break;
        case NodeAccount:
            EnsureOpen(*m_accounts);
            if (!SaveOrShow(*m_accounts))
                break;
            // A single account is found by number, so the NUMMER order is restored and its grid
            // title marked, whatever order the grid page left.
            m_accounts->SetIndexFieldNames("NUMMER");
            ui.GridKonten->MarkTitle(QStringLiteral("Nummer"));
            m_accounts->FindKey({key0});
            ShowPage(PageAccount);
            break;
        case NodeMoreAccounts:
            // Expanding to all accounts needs a new tree; the number to select is kept in a member
            // because the timer lambda runs after this call returns.
            m_showAllAccounts = true;
            m_pendingAccountNummer = key0;
            // The tree must not be rebuilt under the selection change that is running.
            QTimer::singleShot(100, this, [this] {
                BuildMasterTree();
                SelectTreeNode(NodeAccount, m_pendingAccountNummer, -1);
            });
            break;
        case NodeCalculation:
            LoadCalculation(key0);
            break;
        case NodeSettings:
            ShowPage(PageSettings);
            break;
        case NodeExport:
            ShowPage(PageExportSettings);
            break;
        default:
            ShowPage(PageEmpty);
            break;
        }
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    // These kinds re-enable the tree.
    if (kind == NodeModels || kind == NodeAccounts || kind == NodeAccount
        || kind == NodeCalculation)
        ui.TreeView->setEnabled(true);
}

// The new record is created by the helper with its log entry; the tree is rebuilt and the new node
// selected only when the helper returns a key (none on a cancel).
void TFormZeitmodell::BtNeuClick()
{
    const MasterNode node = SelectedNode();
    try {
        switch (node.kind) {
        case NodeModels:
            if (const auto modell = CreateTimeModel(m_db, LoginNr(), m_clock(), ui.BtNeu)) {
                BuildMasterTree();
                SelectTreeNode(NodeModel, *modell, -1);
            }
            break;
        case NodeModel:
        case NodeRange:
            if (const auto key = CreateWeekRange(m_db, node.key0, LoginNr(), m_clock(), ui.BtNeu)) {
                BuildMasterTree();
                SelectTreeNode(NodeRange, key->modell, key->tagvon);
            }
            break;
        case NodeAccounts:
        case NodeAccount:
            if (const auto account = CreateAccount(m_db, LoginNr(), m_clock(), ui.BtNeu)) {
                // A new account may fall outside the shortened account list, so all accounts are
                // shown before selecting it.
                m_showAllAccounts = true;
                BuildMasterTree();
                SelectTreeNode(NodeAccount, account->nummer, -1);
            }
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormZeitmodell::BtLoeschenClick()
{
    const MasterNode node = SelectedNode();
    try {
        const MasterPage page = CurrentPage();
        // The page decides, not the tree: on the account pages the current account of the grid is
        // deleted.
        if (page == PageAccountGrid || page == PageAccount) {
            EnsureOpen(*m_accounts);
            if (m_accounts->IsEmpty())
                return;
            const AccountDeletion done =
                DeleteAccount(*m_accounts, LoginNr(), m_clock(), ui.BtLoeschen);
            if (!done.confirmed)
                return;
            BuildMasterTree();
            // Selects the account DeleteAccount reports, else the account group node.
            if (done.accountLeft)
                SelectTreeNode(NodeAccount, done.selectNummer, -1);
            else
                SelectTreeNode(NodeAccounts, -1, -1);
        } else if (page == PageCalculation) {
            DeleteCalculation();
        } else if (node.kind == NodeModel) {
            if (DeleteTimeModel(m_db, node.key0, LoginNr(), m_clock(), ui.BtLoeschen)) {
                BuildMasterTree();
                // Selects the model numbered one below the deleted one; when none exists
                // SelectTreeNode finds no item and the selection is left to the rebuild (e.g.
                // deleting model 5 selects model 4).
                SelectTreeNode(NodeModel, node.key0 - 1, -1);
            }
        } else if (node.kind == NodeRange) {
            if (DeleteWeekRange(m_db, node.key0, node.key1, LoginNr(), m_clock(), ui.BtLoeschen)) {
                BuildMasterTree();
                SelectTreeNode(NodeModel, node.key0, -1);
            }
        }
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormZeitmodell::BtLogClick()
{
    // The change log shown follows the page: model, account or settings area.
    switch (CurrentPage()) {
    case PageModelList:
    case PageModel:
    case PageRange:
        ShowLog("Zeitmodelle", "ZEITMODELL");
        break;
    case PageAccountGrid:
    case PageAccount:
        ShowLog("Zeitkonten", "ZEITKONTO");
        break;
    case PageSettings:
    case PageExportSettings:
        ShowLog("Einstellungen", "EINSTELL");
        break;
    default:
        break;
    }
}

// Ranges are saved only after the model saved; a failed model save leaves the range pending.
void TFormZeitmodell::PostModels()
{
    if (SaveOrShow(*m_models))
        SaveOrShow(*m_ranges);
}

// Setting key to 0 consumes F9 and F12 so they go no further; other keys are left untouched.
void TFormZeitmodell::FormKeyDown(QObject*, int& key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_F9) {
        key = 0;
        if (!ControlReadOnly(ui.BtNeu)) // locked below edit rights, like the button
            BtNeuClick();
    } else if (key == Qt::Key_F12) {
        key = 0;
        PostModels();
    }
}

// The stored value exactly, also one outside the range the editor offers (a new database holds
// 0 for the short pause and the absence type): a clamped value would be saved back unasked.
static void ShowStored(QSpinBox* spin, int value)
{
    if (value < spin->minimum())
        spin->setMinimum(value);
    if (value > spin->maximum())
        spin->setMaximum(value);
    spin->setValue(value);
}

// Both pages come from m_settings and start clean with their save buttons off.
void TFormZeitmodell::FillSettings()
{
    ShowSettingsPage(SettingsPageFrom(m_settings));
    ShowExportPage(ExportPageFrom(m_settings));
    m_settingsDirty = false;
    m_exportDirty = false;
    ui.BtSpeichern->setEnabled(false);
    ui.BtExportSpeichern->setEnabled(false);
}

// m_filling keeps the change handlers from marking the page dirty while the stored values are
// written into the controls.
void TFormZeitmodell::ShowSettingsPage(const SettingsPage& page)
{
    m_filling = true;
    ShowStored(ui.SpinRundenKommt, page.rundenKommt);
    ShowStored(ui.SpinRundenGeht, page.rundenGeht);
    (page.runden6 ? ui.RbRunden6 : ui.RbRunden15)->setChecked(true);
    ShowStored(ui.SpinKurzPause, page.kurzPause);
    ui.CbPauseNacht->setChecked(page.pauseNacht);
    ShowStored(ui.SpinStandardFehlzeit, page.standardFehlzeit);
    ui.CbFehlNurSoll->setChecked(page.fehlNurSoll);
    ui.EditAutoZeit->setText(QString::fromStdString(page.autoZeit));
    ui.CbAutoZugang->setChecked(page.autoZugang);
    (page.austrittLetzterTag ? ui.RbLetzterTag : ui.RbNachLetztem)->setChecked(true);
    m_filling = false;
}

void TFormZeitmodell::ShowExportPage(const ExportPage& page)
{
    m_filling = true;
    ui.ComboExportArt->setCurrentText(QString::fromStdString(page.art));
    ui.EditExportDatei->setText(QString::fromStdString(page.datei));
    ui.EditExportBerater->setText(QString::fromStdString(page.berater));
    ui.EditExportMandant->setText(QString::fromStdString(page.mandant));
    m_filling = false;
}

void TFormZeitmodell::SettingsChanged()
{
    if (m_filling)
        return;
    m_settingsDirty = true;
    ui.BtSpeichern->setEnabled(true);
}

void TFormZeitmodell::ExportChanged()
{
    if (m_filling)
        return;
    m_exportDirty = true;
    ui.BtExportSpeichern->setEnabled(true);
}

SettingsPage TFormZeitmodell::SettingsFromControls() const
{
    SettingsPage page;
    page.rundenKommt = ui.SpinRundenKommt->value();
    page.rundenGeht = ui.SpinRundenGeht->value();
    page.runden6 = ui.RbRunden6->isChecked();
    page.kurzPause = ui.SpinKurzPause->value();
    page.pauseNacht = ui.CbPauseNacht->isChecked();
    page.standardFehlzeit = ui.SpinStandardFehlzeit->value();
    page.fehlNurSoll = ui.CbFehlNurSoll->isChecked();
    page.autoZeit = ui.EditAutoZeit->text().toStdString();
    page.autoZugang = ui.CbAutoZugang->isChecked();
    page.austrittLetzterTag = ui.RbLetzterTag->isChecked();
    return page;
}

ExportPage TFormZeitmodell::ExportFromControls() const
{
    return {ui.ComboExportArt->currentText().toStdString(),
            ui.EditExportDatei->text().toStdString(), ui.EditExportBerater->text().toStdString(),
            ui.EditExportMandant->text().toStdString()};
}

void TFormZeitmodell::BtSpeichernClick()
{
    // The page is refilled even when the save fails; m_filling keeps that refill from marking it
    // dirty, and the flag and button stay as they were on failure.
    try {
        // The page shows what the save left: the time as stored ("730" as "07:30"), and the
        // values another workstation stored where this user changed nothing.
        SettingsPage page = SettingsFromControls();
        const auto saved = SaveSettingsPage(m_db, m_settings, page, LoginNr(), m_clock());
        ShowSettingsPage(page);
        if (!saved) {
            ShowError(saved.Error());
            return;
        }
        m_settingsDirty = false;
        ui.BtSpeichern->setEnabled(false);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormZeitmodell::BtExportSpeichernClick()
{
    try {
        // Same pattern as the settings page: refill from what the save left, clear the dirty flag
        // only on success.
        ExportPage page = ExportFromControls();
        const auto saved = SaveExportPage(m_db, m_settings, page, LoginNr(), m_clock());
        ShowExportPage(page);
        if (!saved) {
            ShowError(saved.Error());
            return;
        }
        m_exportDirty = false;
        ui.BtExportSpeichern->setEnabled(false);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormZeitmodell::BtExportDateiClick()
{
    const QString chosen = ChooseExportFile(ui.EditExportDatei->text());
    if (!chosen.isEmpty())
        ui.EditExportDatei->setText(chosen);
}

// Runs after every model post; only the selected model item is rewritten, with a null sort number
// shown as 0.
void TFormZeitmodell::ModelPosted()
{
    // The selected model item shows the posted name and sort number.
    if (!m_currentTreeItem || m_currentTreeItem->data(0, KindRole).toInt() != NodeModel)
        return;
    const auto& sortNr = m_models->FieldByName("SortNr");
    m_currentTreeItem->setText(0,
                               QString::fromStdString(ModelItemText(
                                   sortNr.IsNull() ? 0 : static_cast<int>(sortNr.AsInteger()),
                                   static_cast<int>(m_models->FieldByName("Modell").AsInteger()),
                                   m_models->FieldByName("Bezeichnung").AsString())));
}

// Moves the list's current model one place up or down, then refreshes and walks from the first row
// to that model again; if it is gone the list ends at Eof.
void TFormZeitmodell::MoveModel(bool up)
{
    try {
        EnsureOpen(*m_modelList);
        if (m_modelList->IsEmpty())
            return;
        const int modell = static_cast<int>(m_modelList->FieldByName("Modell").AsInteger());
        if (up)
            MoveModelUp(m_db, modell);
        else
            MoveModelDown(m_db, modell);
        // The list stays on the moved model.
        m_modelList->Refresh();
        m_modelList->First();
        while (!m_modelList->Eof() && m_modelList->FieldByName("Modell").AsInteger() != modell)
            m_modelList->Next();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormZeitmodell::BtAufwaertsClick()
{
    MoveModel(true);
}

void TFormZeitmodell::BtAbwaertsClick()
{
    MoveModel(false);
}

// Opens the list's current model in the tree and on the model page.
void TFormZeitmodell::ModelListDblClick()
{
    if (!m_modelList->Active() || m_modelList->IsEmpty())
        return;
    SelectTreeNode(NodeModel, static_cast<int>(m_modelList->FieldByName("Modell").AsInteger()), -1);
}

// Key1Role is updated too, so a changed Tagvon keeps later finds, new ranges and deletes on the
// right record.
void TFormZeitmodell::RangePosted()
{
    // The selected range item shows the posted day codes and keys the new Tagvon.
    if (!m_currentTreeItem || m_currentTreeItem->data(0, KindRole).toInt() != NodeRange)
        return;
    const int tagvon = static_cast<int>(m_ranges->FieldByName("Tagvon").AsInteger());
    m_currentTreeItem->setText(
        0,
        QString::fromStdString(
            RangeItemText(tagvon, static_cast<int>(m_ranges->FieldByName("Tagbis").AsInteger()))));
    m_currentTreeItem->setData(0, Key1Role, tagvon);
}

// A column without a sort index is ignored; the pending row is saved first because the refresh
// would post it on its own.
void TFormZeitmodell::SortAccounts(const QString& field)
{
    const std::string index = AccountSortIndex(field.toStdString());
    if (index.empty())
        return;
    if (!SaveOrShow(*m_accounts))
        return;
    try {
        m_accounts->SetIndexFieldNames(index);
        ui.GridKonten->MarkTitle(field);
        if (m_accounts->Active())
            m_accounts->Refresh();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// Without a current account the swatch keeps its button colour; a null Farbe shows as black (0).
void TFormZeitmodell::ShowAccountColour()
{
    QPalette palette = ui.SwatchKontoFarbe->palette();
    QColor colour = palette.color(QPalette::Button);
    if (m_accounts->Active() && !m_accounts->IsEmpty()) {
        const auto& farbe = m_accounts->FieldByName("Farbe");
        const int value = farbe.IsNull() ? 0 : static_cast<int>(farbe.AsInteger());
        colour = QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    }
    palette.setColor(QPalette::Window, colour);
    ui.SwatchKontoFarbe->setPalette(palette);
}

// The colour is written and posted at once; on an error the edit is cancelled so no half-done
// record stays pending.
void TFormZeitmodell::BtKontoFarbeClick()
{
    if (!m_accounts->Active() || m_accounts->IsEmpty())
        return;
    const auto& farbe = m_accounts->FieldByName("Farbe");
    const auto chosen = ChooseColour(farbe.IsNull() ? 0 : static_cast<int>(farbe.AsInteger()));
    if (!chosen)
        return;
    try {
        EnsureEdit(*m_accounts);
        m_accounts->FieldByName("Farbe").SetAsInteger(StoredAccountColour(*chosen));
        PostNormalized(*m_accounts);
        ShowAccountColour();
    } catch (const std::exception& e) {
        if (m_accounts->Editing())
            m_accounts->Cancel();
        ShowError(e.what());
    }
}

void TFormZeitmodell::AccountGridDblClick()
{
    if (!m_accounts->Active() || m_accounts->IsEmpty())
        return;
    ShowPage(PageAccount);
}

// Remembers the current range's values and enables "Übernehmen".
void TFormZeitmodell::BtMerkenClick()
{
    if (!m_ranges->Active() || m_ranges->IsEmpty())
        return;
    m_rememberedRange = RememberRange(*m_ranges);
    ui.BtUebernehmen->setEnabled(true);
}

// Writes the remembered values into the current range; on an error the edit is cancelled.
void TFormZeitmodell::BtUebernehmenClick()
{
    try {
        ApplyRememberedRange(*m_ranges, m_rememberedRange);
    } catch (const std::exception& e) {
        if (m_ranges->Editing())
            m_ranges->Cancel();
        ShowError(e.what());
    }
}

// The chosen account's Name, not its number, goes into the range field, and the range is posted
// right away.
void TFormZeitmodell::PickRangeAccount(const char* field)
{
    if (!m_ranges->Active() || m_ranges->IsEmpty())
        return;
    if (!SelectFromTable(m_db, "zk_main.adt", "Nummer", "Auswahl Zeitkonto",
                         {"Nummer", "Name", "Bezeichnung"}, {100, 200, 300},
                         {"Nummer", "Name", "Bezeichnung"}))
        return;
    try {
        EnsureEdit(*m_ranges);
        m_ranges->FieldByName(field).SetAsString(GetLookupValue("Name"));
        PostNormalized(*m_ranges);
    } catch (const std::exception& e) {
        if (m_ranges->Editing())
            m_ranges->Cancel();
        ShowError(e.what());
    }
}

// The fields the page edits, as stored now.
static std::vector<std::string> CalculationTexts(db::Table& formulas)
{
    // Text, name and active flag as strings, in this order; FillCalculation keeps them and
    // BtFormPostClick compares against them.
    return {formulas.FieldByName("text").AsString(), formulas.FieldByName("Bezeichnung").AsString(),
            formulas.FieldByName("Aktiv").AsString()};
}

// The shown values are captured before filling the controls; the modified flag and buttons are
// reset last so the load does not count as an edit.
void TFormZeitmodell::FillCalculation()
{
    m_formulaShown = CalculationTexts(*m_formulas);
    ui.MemoFormel->setPlainText(QString::fromStdString(m_formulas->FieldByName("text").AsString()));
    ui.EditFormNummer->setText(QString::number(m_formulas->FieldByName("Nummer").AsInteger()));
    ui.EditFormBezeichnung->setText(
        QString::fromStdString(m_formulas->FieldByName("Bezeichnung").AsString()));
    ui.EditFormBezeichnung->setCursorPosition(0); // a long name shows its beginning
    ui.CbFormAktiv->setChecked(m_formulas->FieldByName("Aktiv").AsBoolean());
    ui.MemoFormel->document()->setModified(false);
    ui.BtFormPost->setEnabled(false);
    ui.BtFormCancel->setEnabled(false);
}

// m_currentFormulaNummer stays -1 when the number is not found, which turns post, cancel and
// delete into no-ops for that page.
void TFormZeitmodell::LoadCalculation(int nummer)
{
    ShowPage(PageCalculation);
    ui.MemoFormel->clear();
    ui.MemoFormel->document()->setModified(false);
    m_currentFormulaNummer = -1;
    EnsureOpen(*m_formulas);
    if (m_formulas->FindKey({nummer})) {
        FillCalculation();
        m_currentFormulaNummer = nummer;
    }
    ui.TreeView->setEnabled(true);
}

void TFormZeitmodell::CalculationChanged()
{
    // No other item may be chosen until the change is posted or cancelled.
    ui.BtFormPost->setEnabled(true);
    ui.BtFormCancel->setEnabled(true);
    ui.TreeView->setEnabled(false);
}

// When the stored record differs from what was shown, a conflict is raised before Edit and nothing
// is written.
void TFormZeitmodell::BtFormPostClick()
{
    try {
        EnsureOpen(*m_formulas);
        if (m_currentFormulaNummer < 0 || !m_formulas->FindKey({m_currentFormulaNummer}))
            return;
        if (CalculationTexts(*m_formulas) != m_formulaShown)
            throw db::ConflictError(m_formulas->TableName(), db::ConflictError::Kind::Post);
        m_formulas->Edit();
        m_formulas->FieldByName("text").SetAsString(ui.MemoFormel->toPlainText().toStdString());
        m_formulas->FieldByName("Bezeichnung")
            .SetAsString(ui.EditFormBezeichnung->text().toStdString());
        m_formulas->FieldByName("Aktiv").SetAsBoolean(ui.CbFormAktiv->isChecked());
        PostNormalized(*m_formulas);
        ui.MemoFormel->document()->setModified(false);
        // Post is disabled before the rebuild, so BuildMasterTree treats nothing as pending and
        // re-enables the tree; the number is kept to reselect the procedure afterwards.
        ui.BtFormPost->setEnabled(false);
        ui.BtFormCancel->setEnabled(false);
        ui.TreeView->setEnabled(true);
        const int nummer = m_currentFormulaNummer;
        BuildMasterTree();
        SelectTreeNode(NodeCalculation, nummer, -1);
    } catch (const std::exception& e) {
        if (m_formulas->Editing())
            m_formulas->Cancel();
        ShowError(e.what());
    }
}

// Reloads the stored record into the page, dropping the edit.
void TFormZeitmodell::BtFormCancelClick()
{
    try {
        EnsureOpen(*m_formulas);
        if (m_currentFormulaNummer < 0 || !m_formulas->FindKey({m_currentFormulaNummer}))
            return;
        FillCalculation();
        ui.TreeView->setEnabled(true);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormZeitmodell::BtKontoEinsetzenClick()
{
    if (!SelectFromTable(m_db, "zk_main.adt", "Nummer", "Auswahl Zeitkonto",
                         {"Nummer", "Name", "Bezeichnung"}, {100, 200, 300},
                         {"Nummer", "Name", "Bezeichnung"}))
        return;
    // The account's Name goes in at the cursor position and counts as an edit via textChanged.
    ui.MemoFormel->insertPlainText(QString::fromStdString(GetLookupValue("Name")));
}

void TFormZeitmodell::DeleteCalculation()
{
    if (!AskAt(ui.BtLoeschen, "Berechnung löschen ?"))
        return;
    try {
        EnsureOpen(*m_formulas);
        if (m_currentFormulaNummer >= 0 && m_formulas->FindKey({m_currentFormulaNummer}))
            m_formulas->Delete();
        // After the delete the next selection is the record the formula table now stands on, or
        // the calculation group when the table is empty.
        const int next = m_formulas->IsEmpty()
            ? -1
            : static_cast<int>(m_formulas->FieldByName("Nummer").AsInteger());
        m_currentFormulaNummer = -1;
        BuildMasterTree();
        if (next >= 0)
            SelectTreeNode(NodeCalculation, next, -1);
        else
            SelectTreeNode(NodeCalculations, -1, -1);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// Returns false at the first part that could not be saved; a settings or export save signals
// failure by leaving its dirty flag set, so the flags are checked again after each attempt.
bool TFormZeitmodell::PostPendingEdits()
{
    // An account cell still being typed in goes with its row's post.
    for (db::Table* table : {m_models.get(), m_ranges.get(), m_accounts.get()})
        if (!SaveOrShow(*table))
            return false;
    if (m_settingsDirty)
        BtSpeichernClick();
    if (m_settingsDirty)
        return false;
    if (m_exportDirty)
        BtExportSpeichernClick();
    return !m_exportDirty;
}

// Unsaved settings and export pages are saved on close; a failed save does not stop the window
// closing.
void TFormZeitmodell::closeEvent(QCloseEvent* event)
{
    if (m_settingsDirty)
        BtSpeichernClick();
    if (m_exportDirty)
        BtExportSpeichernClick();
    QWidget::closeEvent(event);
}

// Opens or brings forward the tab and arms its load with root*10+1 as the node kind to select,
// e.g. root 3 selects kind 31.
void ShowMasterData(int root)
{
    if (auto* form = static_cast<TFormZeitmodell*>(Module().Open())) {
        form->StartLoad(root * 10 + 1);
        form->show();
    }
}

// Reports the module's open flag, not whether the window is visible.
bool ZeitmodellOpen()
{
    return Module().IsOpen();
}

} // namespace kavor::masterdata
