// ObjLog.h (windows): the change-log viewer TFormLog, "Logbuch". It shows the entries of log.adt
// of one area or of all areas, the newest selected, with the current entry below the grid. F9
// writes a free entry at once (time only) whose text the user then types and F12 posts; Escape
// closes. The viewer keeps log.adt open while it is shown and for 60 seconds after.
#pragma once

#include "ui/datasource.h"
#include "ui/deferred_timer.h"

#include "ui_ObjLog.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor {

class TFormLog : public QDialog
{
    Q_OBJECT

public:
    explicit TFormLog(db::Connection& db, QWidget* parent = nullptr);
    ~TFormLog() override;

    // Caption "Logbuch " + title; the entries of `area` (all entries when it is blank), the
    // newest selected; modal. A pending edit is posted afterwards.
    void ShowLog(const std::string& title, const std::string& area);
    // Opens log.adt when closed and shows the entries of the remembered area, newest selected.
    void RefreshLog();

    void NewEntry();  // F9
    void PostEntry(); // F12: posts a pending edit; a refused text stays for correction
    // One tick of the one-second close timer: while the viewer is hidden the countdown falls,
    // and at 0 log.adt is closed. While it is shown the countdown stays at 60.
    void Timer1Timer();

    int CloseCountdown() const { return m_closeCountdown; }
    db::Table& LogTable() { return *m_log; }
    const std::string& Title() const { return m_title; }
    const std::string& Area() const { return m_area; }
    // The time a free entry gets, as a day fraction; the system clock unless a test pins it.
    std::function<double()> Clock;
    QTimer& Timer1() { return m_timer; }

    Ui::TFormLog ui;

public slots:
    // Closing posts a pending text first; when that is refused the viewer stays open with the
    // message, so the text can be corrected. A second refusal in a row drops the edit and closes.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool HandleKey(int key);
    void SetEntryEditable(bool editable);
    void RowMoved();

    db::Connection& m_db;
    std::unique_ptr<db::Table> m_log;
    ui::DataSource m_source;
    std::string m_title;
    std::string m_area;
    int m_closeCountdown = 0;
    db::Bookmark m_freeEntry = 0; // bookmark of the entry F9 wrote, while it is the current one
    bool m_postRefused = false;
    ui::DeferredTimer m_timer;
};

// The program's viewer, created on first use on `db` (the program entry creates it at start).
TFormLog& FormLog(db::Connection& db);
void ReleaseFormLog();
// The opener of the navigation: the viewer on the main connection.
void ShowLog(const std::string& title, const std::string& area);

} // namespace kavor
