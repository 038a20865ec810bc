// PStamm.h (windows): the personnel window TFormPStamm "Personal Stammdaten", a tab of the main
// window. A filterable, sortable list of the persons of prs_main.adt above four pages of the
// current person's details; new and deleted persons, department and group picks, the picture
// and the password. Every post is logged (area "PSTAMM") and rebuilds the presence list ten
// seconds after the last one.
#pragma once

#include "shell/windows/main.h"
#include "ui/pending_edits.h"

#include "ui_PStamm.h"

#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace kavor {
class PersonnelChangeLog;
class RightsGrid;
namespace db {
class Connection;
class Table;
} // namespace db
namespace ui {
class DataSource;
}
} // namespace kavor

namespace kavor::masterdata {

class TFormPStamm : public QWidget, public FunctionKeyReceiver, public ui::PendingEdits
{
    Q_OBJECT

public:
    // `clock` gives "now" for the change log.
    TFormPStamm(db::Connection& db, std::function<double()> clock, QWidget* parent = nullptr);
    ~TFormPStamm() override;

    void Timer1Timer(); // one 100 ms tick
    void ApplyPersonnelFilter();
    void BtNeuClick();
    void BtLoeschenClick();
    void BtAbteilungClick();
    void BtGruppeClick();
    void BtBildLadenClick();
    void BtPasswortClick();
    void BtPasswortOkClick();
    void BtPasswortAbbruchClick();
    // F12: saves a pending edit with its change-log entry; false when the edit is still
    // pending (the message was shown).
    bool PostPerson();
    // Before the program ends: the pending edit (PostPerson), and the presence list a post left
    // to rebuild.
    bool PostPendingEdits() override;
    // "Status aktualisieren": rebuilds the presence list, waiting for another workstation as a
    // save does; one that is not done says so (and is done later when the database was held).
    void RebuildStatus();
    void MnUebernahmeClick(); // "Übernahme aus Velsmar"
    // The rights grid: loaded from the current person 200 ms after opening and after every
    // move; a click ticks one box of a row and puts the person into edit; the grid is written
    // into Freigabe before the person's post.
    void LoadRightsGrid();
    void StoreRightsGrid();
    void RightsCellClick(const QString& field);
    void SortByTitle(const QString& field);
    // F9 "Neuer Eintrag" (not while the rights lock its button), F12 posts; other keys pass.
    void FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift) override;

    void SetCountdowns(int filter, int rights, int status);
    int FilterCountdown() const { return m_filterCountdown; }
    int StatusCountdown() const { return m_statusCountdown; }
    bool StatusDirty() const { return m_statusDirty; }
    bool RightsChanged() const { return m_rightsChanged; }
    RightsGrid* Rights() { return m_rights.get(); }
    db::Table& Table() { return *m_table; }
    // Chooses the picture file; empty for a cancel. The open dialog unless a test sets it.
    std::function<QString()> ChoosePictureFile;

    Ui::TFormPStamm ui;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void TableEvent(int event);
    // The presence list rebuilt on the program's own account (the countdown after a post):
    // held by another workstation, it is tried again ten seconds later, quietly.
    void RebuildStatusLater();
    // On closing: a presence list behind is rebuilt, quietly; one another workstation holds up
    // is left to be done after the window.
    void RebuildStatusBeforeClosing();
    void UpdatePasswordLabel();
    void HidePasswordGroup();
    void PickCode(bool department);
    // A pending edit is saved when the window closes; one that cannot be is dropped (the
    // message shown once).
    void SaveBeforeClosing();
    bool LeavingItsTab() const;

    db::Connection& m_db;
    std::function<double()> m_clock;
    std::unique_ptr<db::Table> m_table;
    std::unique_ptr<PersonnelChangeLog> m_changeLog;
    std::unique_ptr<RightsGrid> m_rights;
    ui::DataSource* m_source;
    ui::DataSource* m_rightsSource;
    QTimer* m_timer;
    int m_listener = 0;
    int m_filterCountdown = 0;
    int m_rightsCountdown = 0;
    int m_statusCountdown = 0;
    bool m_statusDirty = false;
    bool m_rightsChanged = false;
};

// Navigation item 101: brings the tab to the front or creates it; the filter is applied 300 ms
// later.
void ShowPersonnel();

} // namespace kavor::masterdata
