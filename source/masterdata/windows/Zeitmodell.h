// Zeitmodell.h (windows): the master-data window TFormZeitmodell "Zeitabrechnung Stammdaten", a
// tab of the main window. A tree of time models with their day ranges, time accounts,
// calculation procedures and the two settings pages; selecting an item shows its page. The side
// panel creates and deletes by the selected item's kind and opens the change log of the page.
#pragma once

#include "masterdata/Einstellungen.h"
#include "masterdata/MasterTree.h"
#include "masterdata/Zeitmodell.h"
#include "shell/windows/main.h"
#include "ui/pending_edits.h"

#include "ui_Zeitmodell.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QTimer;
class QTreeWidgetItem;

namespace kavor {
class MasterDataChangeLog;
struct SystemSettings;
namespace db {
class Connection;
class Table;
} // namespace db
namespace ui {
class DataSource;
}
} // namespace kavor

namespace kavor::masterdata {

// The pages of the window, in the order of the page control.
enum MasterPage : int {
    PageEmpty,
    PageModelList,
    PageModel,
    PageRange,
    PageAccountGrid,
    PageAccount,
    PageCalculation,
    PageSettings,
    PageExportSettings,
};

class TFormZeitmodell : public QWidget, public FunctionKeyReceiver, public ui::PendingEdits
{
    Q_OBJECT

public:
    // `settings` are the program-wide values the settings pages show and save; `clock` gives
    // "now" for the change log.
    TFormZeitmodell(db::Connection& db, SystemSettings& settings, std::function<double()> clock,
                    QWidget* parent = nullptr);
    ~TFormZeitmodell() override;

    // Loads three ticks later and then selects root `startKind` (−1: nothing).
    void StartLoad(int startKind);
    void Timer1Timer(); // one 100 ms tick
    void Load();
    void BuildMasterTree();
    void SelectTreeNode(int kind, int key0, int key1);
    void BtNeuClick();
    void BtLoeschenClick();
    void BtLogClick();
    void PostModels(); // F12
    void BtSpeichernClick(); // the settings page
    void BtExportSpeichernClick();
    void BtExportDateiClick();
    void LoadCalculation(int nummer); // the calculation page for procedure `nummer`
    void BtFormPostClick();
    void BtFormCancelClick();
    void BtKontoEinsetzenClick();
    void DeleteCalculation();
    int CurrentFormulaNummer() const { return m_currentFormulaNummer; }
    // The "Formelprozessor öffnen" action of the page's menu.
    QAction* OpenFormulaAction() const { return m_openFormula; }
    // The settings pages as their controls show them.
    SettingsPage SettingsFromControls() const;
    ExportPage ExportFromControls() const;
    // F9 "Neuer Eintrag" (whatever the rights say of its button), F12 posts; other keys pass.
    void FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift) override;
    // Before the program ends: the model, range and account being edited (an account cell
    // still being typed in too) and the settings pages changed since their last "Speichern",
    // as closing the tab stores them; false at the first that could not be stored (its
    // message shown), which stays for another try. A procedure's text being edited is dropped,
    // as on closing the tab.
    bool PostPendingEdits() override;

    MasterPage CurrentPage() const;
    // The kind and keys of the selected item; kind 0 without a selection.
    MasterNode SelectedNode() const;
    bool ShowAllAccounts() const { return m_showAllAccounts; }
    db::Table& Models() { return *m_models; }
    db::Table& Ranges() { return *m_ranges; }
    db::Table& Accounts() { return *m_accounts; }
    db::Table& ModelList() { return *m_modelList; }
    void BtAufwaertsClick();
    void BtAbwaertsClick();
    void ModelListDblClick(); // selects the row's model in the tree
    void BtMerkenClick();
    void BtUebernehmenClick();
    // The lookup of an account field of the day range; the chosen Name is posted into it.
    void PickRangeAccount(const char* field);
    void SortAccounts(const QString& field); // a title click of the account grid
    void AccountGridDblClick();
    void BtKontoFarbeClick();
    // Chooses a colour from `current` ($00BBGGRR); empty for a cancel. The colour dialog unless
    // a test sets it.
    std::function<std::optional<int>(int current)> ChooseColour;

    // Chooses the export file from the current text; empty for a cancel. The save dialog unless
    // a test sets it.
    std::function<QString(const QString&)> ChooseExportFile;

    Ui::TFormZeitmodell ui;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FillSettings();
    void ShowSettingsPage(const SettingsPage& page);
    void ShowExportPage(const ExportPage& page);
    void SettingsChanged();
    void ExportChanged();
    void CalculationChanged();
    void FillCalculation();
    void ModelPosted();
    void RangePosted();
    void ShowAccountColour();
    void MoveModel(bool up);
    void ShowNodePage(QTreeWidgetItem* item);
    void ShowPage(MasterPage page);
    QTreeWidgetItem* FindItem(int kind, int key0, int key1) const;

    db::Connection& m_db;
    SystemSettings& m_settings;
    std::function<double()> m_clock;
    std::unique_ptr<db::Table> m_models;
    std::unique_ptr<db::Table> m_ranges;
    std::unique_ptr<db::Table> m_formulas;
    std::unique_ptr<db::Table> m_accounts;
    std::unique_ptr<db::Table> m_modelList; // the model list page, in SortNr order
    ui::DataSource* m_modelSource;
    ui::DataSource* m_modelListSource;
    ui::DataSource* m_rangeSource;
    ui::DataSource* m_accountSource;
    int m_rangeListener = 0;
    RememberedRange m_rememberedRange;
    int m_modelListener = 0;
    std::unique_ptr<MasterDataChangeLog> m_modelLog;
    std::unique_ptr<MasterDataChangeLog> m_rangeLog;
    std::unique_ptr<MasterDataChangeLog> m_accountLog;
    QTimer* m_timer;
    int m_startNode = -1;
    int m_loadCountdown = 0;
    bool m_showAllAccounts = false;
    int m_pendingAccountNummer = 0;
    QTreeWidgetItem* m_currentTreeItem = nullptr;
    bool m_rebuilding = false;
    bool m_pageSwitching = true;
    bool m_settingsDirty = false;
    bool m_exportDirty = false;
    bool m_filling = false;
    int m_currentFormulaNummer = -1;
    // The procedure's text, name and Aktiv as the page showed them: a post does not overwrite
    // what another workstation saved meanwhile.
    std::vector<std::string> m_formulaShown;
    QAction* m_openFormula = nullptr;
};

// Navigation items 111 to 114: root 1 "Zeitmodelle", 2 "Zeitkonten", 3 "Berechnungen",
// 4 "Einstellungen". Brings the tab to the front or creates it, loads again and selects the root.
void ShowMasterData(int root);
// Whether the window exists.
bool ZeitmodellOpen();

} // namespace kavor::masterdata
