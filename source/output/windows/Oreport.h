// Oreport.h (windows): the report-script editor TFormODAReport "Report Script" + name, shown
// modally on one stored script: highlighting, command templates, the table and field browser,
// search and replace, script files, archiving into and restoring from the history, and the test
// run. Its logic is in output/script_editor.h; the script store and the run in output/Oreport.h.
#pragma once

#include "output/windows/script_text_edit.h"
#include "ui/deferred_call.h"
#include "ui/formstorage.h"
#include "ui_Oreport.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavor::db {
class Connection;
}

namespace kavor::output {

class TFormODAReport : public QDialog
{
    Q_OBJECT

public:
    TFormODAReport(db::Connection& db, const std::string& name, QWidget* parent = nullptr);
    ~TFormODAReport() override;

    // Reads the script named in EditExec; a missing one is created when the user agrees, else
    // the name becomes empty. False when no script is open afterwards.
    bool LoadScript();
    void SaveScript();
    void UpdateEditorStatus();
    bool Modified() const;

    void FillTemplateGroups();
    void EditBereichChange();
    void ListBoxVorlageDblClick();
    void FillTableList();
    void cboxTabelleChange();

    void BtStartClick();
    void MnOeffnenClick();
    void MnSpeichernalsClick();
    void MnsuchenClick();
    void MnWeiterClick();
    void MnErsetzenClick();
    void MnAlleErsetzenClick();
    void MnArchivClick();
    void MnRestoreClick();

    // The open and save dialogs; tests put their own answer in place (empty: cancelled).
    std::function<QString(bool save)> chooseFile;
    // Today and now of the save; tests pin it.
    std::function<double()> now;

    Ui::TFormODAReport ui;

private:
    // The script's text as stored when the editor last loaded or saved it, and its name: a save
    // does not overwrite what another workstation stored meanwhile.
    std::string m_storedName;
    std::optional<std::string> m_storedText;
    void RememberStored(const std::string& name, std::optional<std::string> text);

public:
protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui::FormStorage Storage();
    std::string Name() const;
    bool SearchForward(bool askReplace);
    void SelectRange(qsizetype start, qsizetype end);

    db::Connection& m_db;
    std::vector<std::string> m_templateLines;
    bool m_running = false; // a test run is under way
    // The lists each showing reads (a restore from the task bar may come during a wait).
    ui::ReadAfterWait m_showRead{this, [this] {
                                     FillTemplateGroups();
                                     FillTableList();
                                 }};
};

// Opens the editor modally on the script `name` of the database; an empty name, or a missing
// script the user does not want created, shows nothing.
void OpenScriptEditor(db::Connection& db, const std::string& name, QWidget* parent = nullptr);

} // namespace kavor::output
