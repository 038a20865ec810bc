// main.h (windows): the main window TFormmain: the navigation column with its tree and clock,
// the 100 ms timer that starts up, logs in and keeps the clock, and the tab pages that host the
// larger module windows.
//
// Modules meet the main window in three ways:
// - their opener is registered under the tree item's number (shell/navigation.h);
// - a module shown in a tab keeps one TabModule (its "open" flag and its one window), whose
//   Open() is the opener: it brings the tab to the front or creates the window and adds it;
// - a hosted window that wants F1 to F12 and the number pad's + and - derives from
//   FunctionKeyReceiver; the main window passes those keys to it while its tab is active;
// - a hosted window that holds edits not stored yet derives from ui::PendingEdits: closing the
//   main window, and its own "Fenster schliessen" (CloseHostedWindow), store them first.
#pragma once

#include "shell/main.h"

#include "ui_main.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class QTreeWidgetItem;

namespace kavor {

namespace ui {
class FormStorage;
}

// A hosted window that handles the forwarded keys. Setting `key` to 0 keeps the key from the
// focused control.
class FunctionKeyReceiver
{
public:
    virtual ~FunctionKeyReceiver() = default;
    virtual void FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift) = 0;
};

class TFormmain : public QWidget
{
    Q_OBJECT

public:
    explicit TFormmain(QWidget* parent = nullptr);
    ~TFormmain() override;

    // Shows the window at its stored placement; the first time, maximised on a screen up to
    // 1366 x 768 (every module needs all of it), else at that size in the screen's middle.
    void ShowAtStart();
    bool PlacementRestored() const { return m_placementRestored; }

    // Tab hosting.
    void AddFormTab(QWidget* form);
    void ActivateFormTab(QWidget* form);
    void CloseFormTab(QWidget* form);
    bool Hosts(const QWidget* form) const;
    // Asks each hosted window that holds unsaved edits (ui::PendingEdits) to store them, in tab
    // order; at the first that cannot, its tab comes to the front and the answer is false.
    bool PostPendingEdits();
    const std::vector<QPointer<QWidget>>& FormList() const { return m_formList; }

    // The timer's handler with the time passed in (Timer1 calls it with the clock).
    void Timer1Tick(double now);
    const MainTimerLogic& TimerLogic() const { return m_timer; }
    bool TerminateRequested() const { return m_terminate; }

    // Shows the items the logged-in user has rights for.
    void ApplyTreePermissions();
    QTreeWidgetItem* TreeItem(int number) const; // the first item with that number
    QTreeWidgetItem* GroupItem(const std::string& caption) const;

    // A click in the tree; `expandedAtStart` is the column-expanded flag when it began.
    void TreeClick(bool expandedAtStart);
    void Panel2Click();
    // The action of an item number (901, 902, 908 here; the rest through their openers).
    void RunItem(int number);

    int ColumnWidth() const { return m_columnWidth; }
    void SetColumnWidth(int width);
    bool ColumnExpanded() const { return m_columnExpanded; }

    // What shows the login dialog (tests put their own login here).
    std::function<void()> showLoginDialog;

    Ui::TFormmain ui;
    QTimer* Timer1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildTree();
    void StartUpAndLogin();
    void NeuAnmelden();
    void RequestTerminate();
    bool ForwardKey(QKeyEvent* event);
    void UpdateCloseButtons();
    QWidget* ActiveForm() const;

    MainTimerLogic m_timer;
    std::vector<QTreeWidgetItem*> m_items; // parallel to NavigationItems()
    std::vector<QPointer<QWidget>> m_formList;
    std::unique_ptr<ui::FormStorage> m_storage;
    int m_columnWidth = 165;
    bool m_columnExpanded = false;
    bool m_pressExpanded = false;
    // The key event last forwarded and the widget it has climbed to since (see eventFilter).
    const QEvent* m_keyEvent = nullptr;
    QPointer<QWidget> m_keyPassedTo;
    bool m_terminate = false;
    bool m_placementRestored = false;
};

// Where the main window first opens on a screen with that available area: nothing (maximised)
// up to 1366 x 768, where every module needs all of it; else 1366 x 768 in the area's middle.
std::optional<QRect> FirstPlacement(const QRect& area);

// The program's main window; null before it exists.
TFormmain* Formmain();

// "Fenster schliessen" of a module window: what it holds unsaved (ui::PendingEdits) is stored
// first, while it is seen, and one that cannot be stored keeps the window and its tab with the
// edit; then its tab is closed, or a window that is not hosted closes itself.
void CloseHostedWindow(QWidget* form);

// One module shown in a tab: its "open" flag and its one window. Open() is the module's opener:
// while open it brings the tab to the front, otherwise it creates the window (released when it
// closes) and adds its tab; then it shows the window.
class TabModule
{
public:
    using Factory = std::function<QWidget*()>;
    explicit TabModule(Factory create);

    QWidget* Open();
    bool IsOpen() const { return m_state->open; }
    QWidget* Form() const { return m_state->form; }

private:
    // Shared with the window's close handler, which may run after the module is gone.
    struct State
    {
        bool open = false;
        QPointer<QWidget> form;
    };
    Factory m_create;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace kavor
