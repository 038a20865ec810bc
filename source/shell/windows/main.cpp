#include "shell/windows/main.h"

#include "shell/Global.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/clock.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/navigation.h"
#include "shell/windows/common.h"
#include "shell/windows/zugang.h"
#include "ui/deferred_call.h"
#include "ui/formstorage.h"
#include "ui/pending_edits.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidgetItem>

#include <algorithm>

namespace kavor {

static TFormmain* mainWindow = nullptr;

TFormmain* Formmain()
{
    return mainWindow;
}

static constexpr int NarrowWidth = 30;
static constexpr int WideWidth = 165;
static constexpr int NumberRole = Qt::UserRole;

TFormmain::TFormmain(QWidget* parent)
    : QWidget(parent)
    , showLoginDialog(ShowLoginDialog)
{
    ui.setupUi(this); // forms/main.ui
    mainWindow = this;
    setObjectName(QStringLiteral("Formmain"));
    ui.ClientArea->setStyleSheet(BackgroundGradient(QStringLiteral("ClientArea")));
    // Tabs that do not fit stay in sight, narrower, instead of scrolling out of reach.
    ui.FormPageControl->setUsesScrollButtons(false);
    ui.FormPageControl->setElideMode(Qt::ElideRight);
    // Arial 8 pt is the tab bar's own font, not a style sheet's: the bar measures its tabs in
    // its own font, and a font of the style sheet's tab rule would shorten every caption. The
    // style sheet only makes the active one bold, which the bar measures too.
    ui.FormPageControl->tabBar()->setFont(QFont(QStringLiteral("Arial"), 8));

    auto* emboss = new QGraphicsDropShadowEffect(ui.LabelTitle);
    emboss->setBlurRadius(0);
    emboss->setOffset(1, 1);
    emboss->setColor(QColor(80, 80, 80));
    ui.LabelTitle->setGraphicsEffect(emboss);
    ui.Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));

    BuildTree();
    // Key preview (the forwarded keys before the focused control) and the clicks on the tree
    // and the logo panel, all through one filter.
    qApp->installEventFilter(this);

    ui.FormPageControl->hide();
    connect(ui.FormPageControl, &QTabWidget::tabCloseRequested, this, [this](int) {
        // The tab's own close is refused; the window of the active page closes through us, as
        // its "Fenster schliessen" does: an edit the database cannot take keeps it open.
        CloseHostedWindow(ActiveForm());
    });
    connect(ui.FormPageControl, &QTabWidget::currentChanged, this, &TFormmain::UpdateCloseButtons);
    connect(ui.Splitter1, &QSplitter::splitterMoved, this,
            [this] { m_columnWidth = ui.Panel1->width(); });

    m_storage = std::make_unique<ui::FormStorage>(this, ui::QuillmarekKey, QStringLiteral("Main"));
    m_placementRestored = m_storage->RestorePlacement();
    // The column keeps its width when the window grows; the module area takes the rest.
    ui.Splitter1->setStretchFactor(0, 0);
    ui.Splitter1->setStretchFactor(1, 1);
    SetColumnWidth(m_storage->Value(QStringLiteral("Panel1.Width"), WideWidth).toInt());
    ui.PanelUhr->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Tick(Now()); });
    Timer1->start();
}

TFormmain::~TFormmain()
{
    qApp->removeEventFilter(this);
    if (mainWindow == this)
        mainWindow = nullptr;
}

void TFormmain::BuildTree()
{
    // The window's image list: the group images 0, 1, 2, 5 and 6 are used.
    const QStyle::StandardPixmap images[] = {
        QStyle::SP_DirIcon,                // 0 Stammdaten
        QStyle::SP_FileDialogDetailedView, // 1 Zeiterfassung
        QStyle::SP_FileDialogListView,     // 2 Einstellungen
        QStyle::SP_FileIcon,               // 3
        QStyle::SP_FileIcon,               // 4
        QStyle::SP_FileDialogContentsView, // 5 Auswertungen
        QStyle::SP_ComputerIcon,           // 6 System
    };
    ui.Tree->clear();
    m_items.clear();
    QTreeWidgetItem* parents[3] = {nullptr, nullptr, nullptr};
    for (const NavItem& nav : NavigationItems()) {
        QTreeWidgetItem* item = nav.level == 0 ? new QTreeWidgetItem(ui.Tree)
                                               : new QTreeWidgetItem(parents[nav.level - 1]);
        item->setText(0, QString::fromStdString(nav.caption));
        item->setData(0, NumberRole, nav.number);
        item->setSizeHint(0, QSize(0, 24));
        if (nav.image >= 0 && nav.image < static_cast<int>(std::size(images)))
            item->setIcon(0, style()->standardIcon(images[nav.image]));
        parents[nav.level] = item;
        m_items.push_back(item);
    }
    ui.Tree->collapseAll();
}

QTreeWidgetItem* TFormmain::TreeItem(int number) const
{
    const auto& nav = NavigationItems();
    for (size_t i = 0; i < nav.size(); ++i)
        if (nav[i].number == number)
            return m_items[i];
    return nullptr;
}

QTreeWidgetItem* TFormmain::GroupItem(const std::string& caption) const
{
    const auto& nav = NavigationItems();
    for (size_t i = 0; i < nav.size(); ++i)
        if (nav[i].level == 0 && nav[i].caption == caption)
            return m_items[i];
    return nullptr;
}

void TFormmain::ApplyTreePermissions()
{
    const std::vector<bool> visible =
        TreeVisibility([](int area) { return PermissionLevel(area); });
    for (size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->setHidden(!visible[i]);
}

std::optional<QRect> FirstPlacement(const QRect& area)
{
    const QSize laptop(1366, 768);
    if (area.width() <= laptop.width() || area.height() <= laptop.height())
        return std::nullopt;
    QRect placed(QPoint(0, 0), laptop);
    placed.moveCenter(area.center());
    return placed;
}

void TFormmain::ShowAtStart()
{
    if (m_placementRestored) {
        show();
        return;
    }
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const auto placed = FirstPlacement(screen ? screen->availableGeometry() : QRect());
    if (!placed) {
        showMaximized();
        return;
    }
    resize(placed->size());
    move(placed->topLeft());
    show();
}

void TFormmain::showEvent(QShowEvent* event)
{
    ui.LabelTitle->setText(
        QString::fromStdString(ProgramTitle).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QWidget::showEvent(event);
}

void TFormmain::closeEvent(QCloseEvent* event)
{
    // Ends the program without a question; hosted windows are destroyed with this one. First
    // each of them stores what it holds unsaved, while every window is still seen: an edit
    // that cannot be stored (another workstation keeps the database busy) keeps the program
    // and the edit, on its tab, as the window's own close does.
    if (!PostPendingEdits()) {
        event->ignore();
        return;
    }
    m_storage->SavePlacement();
    m_storage->SetValue(QStringLiteral("Panel1.Width"), m_columnWidth);
    event->accept();
}

bool TFormmain::PostPendingEdits()
{
    // A copy: a window's message may let events through that change the list.
    const auto forms = m_formList;
    for (const QPointer<QWidget>& form : forms) {
        auto* edits = dynamic_cast<ui::PendingEdits*>(form.data());
        if (!edits || edits->PostPendingEdits())
            continue;
        ActivateFormTab(form);
        return false;
    }
    return true;
}

// ---- Timer ------------------------------------------------------------------------------------

void TFormmain::Timer1Tick(double now)
{
    const TFormGlobal* global = FormGlobal();
    const MainTimerLogic::Actions a =
        m_timer.Tick(now, global ? global->settings.AutoZeit : 0, Login().LoginPersNr);
    if (a.startUpAndLogin) {
        Timer1->stop();
        StartUpAndLogin();
        if (m_terminate)
            return; // the start-up failed: no login, no further tick
        Timer1->start();
    }
    // One login attempt per start: nobody logged in by now ends the program.
    if (a.terminate)
        RequestTerminate();

    // The clock shows the values read after the start-up.
    const double autoZeit = FormGlobal() ? FormGlobal()->settings.AutoZeit : 0;
    ui.PanelUhr->setVisible(autoZeit > 0);
    if (autoZeit > 0) {
        ui.LabelUhr->setText(QString::fromStdString(ClockText(now)));
        ui.LabelAuto->setText(QString::fromStdString(ClockText(autoZeit)));
    }
    if (a.startAutoEvaluation)
        StartAutoEvaluation();
}

void TFormmain::StartUpAndLogin()
{
    TFormGlobal* global = FormGlobal();
    if (global)
        RunStartUp(*global);
    // After a failed schema upgrade or an unusable settings table the program ends without
    // the login.
    if (!global || global->values.terminate) {
        RequestTerminate();
        return;
    }
    if (showLoginDialog)
        showLoginDialog();
    setWindowTitle(QString::fromStdString(ProductName) + QStringLiteral(" | "));
    ApplyTreePermissions();
}

void TFormmain::RequestTerminate()
{
    // Closing the main window ends the message loop once control returns to it.
    m_terminate = true;
    close();
}

// ---- Navigation column and tree ---------------------------------------------------------------

void TFormmain::SetColumnWidth(int width)
{
    m_columnWidth = width;
    const int total = std::max(ui.Splitter1->width(), width + 100);
    ui.Splitter1->setSizes({width, total - width});
    ui.Panel1->setMaximumWidth(width <= NarrowWidth ? NarrowWidth : QWIDGETSIZE_MAX);
}

bool TFormmain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.Tree->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            m_pressExpanded = m_columnExpanded;
        else if (event->type() == QEvent::MouseButtonRelease) {
            const bool expanded = m_pressExpanded;
            // After the view has selected the item under the pointer.
            ui::CallDeferred(this, [this, expanded] { TreeClick(expanded); });
        }
        return false;
    }
    if (watched == ui.Panel2 && event->type() == QEvent::MouseButtonPress) {
        Panel2Click();
        return false;
    }
    if (event->type() == QEvent::KeyRelease)
        m_keyPassedTo = nullptr;
    if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != this)
            return false;
        // A key the focused control ignores is delivered again to each of its parents, with
        // the same event: it was forwarded at the first of them.
        if (event == m_keyEvent && m_keyPassedTo && widget == m_keyPassedTo->parentWidget()) {
            m_keyPassedTo = widget;
            return false;
        }
        const bool consumed = ForwardKey(static_cast<QKeyEvent*>(event));
        m_keyEvent = event;
        m_keyPassedTo = consumed ? nullptr : widget;
        return consumed;
    }
    return false;
}

void TFormmain::TreeClick(bool expandedAtStart)
{
    if (m_columnWidth <= NarrowWidth) {
        SetColumnWidth(WideWidth);
        m_columnExpanded = true;
        ui.Image1->show();
        return;
    }
    const auto selected = ui.Tree->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.front();
    // The tree's own behaviour: a clicked group opens and the other groups close.
    if (item->childCount() > 0) {
        if (!item->parent())
            for (int i = 0; i < ui.Tree->topLevelItemCount(); ++i)
                if (ui.Tree->topLevelItem(i) != item)
                    ui.Tree->topLevelItem(i)->setExpanded(false);
        item->setExpanded(true);
    }
    const int number = item->data(0, NumberRole).toInt();
    if (number >= 100 && expandedAtStart) {
        SetColumnWidth(NarrowWidth);
        m_columnExpanded = false;
        ui.Tree->collapseAll();
        ui.Image1->hide();
        QCoreApplication::processEvents();
    }
    RunItem(number);
    // So that the same item can be clicked again.
    ui.Tree->clearSelection();
    ui.Tree->setCurrentItem(nullptr);
}

void TFormmain::Panel2Click()
{
    if (m_columnWidth > 20) {
        m_columnExpanded = false;
        return;
    }
    SetColumnWidth(WideWidth);
    m_columnExpanded = true;
}

void TFormmain::RunItem(int number)
{
    switch (number) {
    case 0:
        return; // a group
    case 901:
        NeuAnmelden();
        return;
    case 902:
        close();
        return;
    case 908:
        ShowHelpContext(HelpNavigation);
        return;
    default:
        OpenNavigationItem(number); // a module not built has no opener: nothing happens
    }
}

void TFormmain::NeuAnmelden()
{
    if (!m_formList.empty()) {
        ShowInfo("Bitte erst alle Fenster schliessen !");
        return;
    }
    if (showLoginDialog)
        showLoginDialog();
    ApplyTreePermissions();
}

// ---- Tab hosting ------------------------------------------------------------------------------

// A module window lays out in the room the main window has: where its layout needs more, its
// sheet scrolls instead of the main window growing past the screen.
static void PutOnSheet(QWidget* form, QWidget* sheet)
{
    auto* scroll = new QScrollArea(sheet);
    scroll->setObjectName(QStringLiteral("Scroll") + form->objectName());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // A click on a button of the window must not take the focus from the editor being typed in
    // (its leave check would refuse a text a second time, before the button's save does).
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(form);
    sheet->layout()->addWidget(scroll);
    sheet->setObjectName(QStringLiteral("Tab") + form->objectName());
}

static QString TabCaption(const QWidget* form)
{
    return QStringLiteral(" ") + form->windowTitle() + QStringLiteral(" ");
}

void TFormmain::AddFormTab(QWidget* form)
{
    if (!form)
        return;
    QTabWidget* pages = ui.FormPageControl;
    if (!pages->isHidden()) {
        m_formList.emplace_back(form);
        auto* sheet = new QWidget;
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        PutOnSheet(form, sheet);
        const int index = pages->addTab(sheet, TabCaption(form));
        pages->setCurrentIndex(index);
    } else {
        // The first window reuses the sheet that stays when the last tab closes.
        m_formList.emplace_back(form);
        QWidget* sheet = pages->widget(0);
        PutOnSheet(form, sheet);
        pages->setTabText(0, TabCaption(form));
        pages->setCurrentIndex(0);
        pages->show();
    }
    form->show();
    UpdateCloseButtons();
    // After the new page's layout has settled.
    ui::CallDeferred(this, [this] { ui::FitToScreen(this); });
}

bool TFormmain::Hosts(const QWidget* form) const
{
    return form && std::find(m_formList.begin(), m_formList.end(), form) != m_formList.end();
}

void TFormmain::ActivateFormTab(QWidget* form)
{
    const auto it = std::find(m_formList.begin(), m_formList.end(), form);
    if (!form || it == m_formList.end())
        return;
    ui.FormPageControl->setCurrentIndex(static_cast<int>(it - m_formList.begin()));
}

// A hosted window leaves its sheet as a hidden child of the main window, so that it dies with
// the program even when it refuses to close.
static void TakeOffSheet(QWidget* form, QWidget* mainWindow)
{
    form->hide();
    QScrollArea* scroll = nullptr;
    for (QWidget* w = form->parentWidget(); w && !scroll; w = w->parentWidget())
        scroll = qobject_cast<QScrollArea*>(w);
    if (scroll && scroll->widget() == form)
        scroll->takeWidget();
    form->setParent(mainWindow, Qt::Widget);
    if (scroll) { // the sheet that stays for the next window gets a new one
        scroll->hide();
        scroll->deleteLater();
    }
}

void TFormmain::CloseFormTab(QWidget* form)
{
    QTabWidget* pages = ui.FormPageControl;
    if (pages->isHidden())
        return;
    // Only a hosted window is closed here: a window that is not in the list (a modal one
    // calling this by mistake) must not close another module's tab.
    const auto it = std::find(m_formList.begin(), m_formList.end(), form);
    if (!form || it == m_formList.end())
        return;
    const int index = static_cast<int>(it - m_formList.begin());
    if (pages->count() == 1) {
        m_formList.erase(it);
        TakeOffSheet(form, this);
        form->close();
        pages->setTabText(0, QString());
        pages->hide();
        return;
    }
    pages->setCurrentIndex(index);
    QWidget* sheet = pages->widget(index);
    pages->removeTab(index);
    m_formList.erase(it);
    TakeOffSheet(form, this);
    delete sheet;
    pages->update();
    form->close();
    UpdateCloseButtons();
}

void TFormmain::UpdateCloseButtons()
{
    // A close button on the active tab only.
    QTabBar* bar = ui.FormPageControl->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        for (auto side : {QTabBar::LeftSide, QTabBar::RightSide})
            if (QWidget* button = bar->tabButton(i, side)) {
                button->setVisible(i == bar->currentIndex());
                button->setEnabled(true);
            }
    }
}

QWidget* TFormmain::ActiveForm() const
{
    const int index = ui.FormPageControl->currentIndex();
    if (ui.FormPageControl->isHidden() || index < 0 || index >= static_cast<int>(m_formList.size()))
        return nullptr;
    return m_formList[static_cast<size_t>(index)];
}

// ---- Key forwarding ---------------------------------------------------------------------------

bool TFormmain::ForwardKey(QKeyEvent* event)
{
    const int key = event->key();
    const bool function = key >= Qt::Key_F1 && key <= Qt::Key_F12;
    const bool keypad = (key == Qt::Key_Plus || key == Qt::Key_Minus)
        && event->modifiers().testFlag(Qt::KeypadModifier);
    if (!function && !keypad)
        return false;
    auto* receiver = dynamic_cast<FunctionKeyReceiver*>(ActiveForm());
    if (!receiver)
        return false;
    int forwarded = key;
    receiver->FormKeyDown(this, forwarded, event->modifiers());
    return forwarded == 0;
}

void CloseHostedWindow(QWidget* form)
{
    if (auto* edits = dynamic_cast<ui::PendingEdits*>(form); edits && !edits->PostPendingEdits())
        return;
    if (TFormmain* main = Formmain(); main && main->Hosts(form))
        main->CloseFormTab(form);
    else
        form->close();
}

// ---- Tab modules ------------------------------------------------------------------------------

TabModule::TabModule(Factory create)
    : m_create(std::move(create))
{
}

QWidget* TabModule::Open()
{
    TFormmain* main = Formmain();
    State& state = *m_state;
    if (state.open && state.form) {
        if (main && main->Hosts(state.form))
            main->ActivateFormTab(state.form);
        else if (main)
            main->AddFormTab(state.form); // its tab went without the window closing
    } else {
        QWidget* form = m_create ? m_create() : nullptr;
        if (!form)
            return nullptr;
        state.form = form;
        form->setAttribute(Qt::WA_DeleteOnClose);
        // The close handler: the flag goes with the window.
        QObject::connect(form, &QObject::destroyed, [weak = std::weak_ptr<State>(m_state)] {
            if (const auto s = weak.lock()) {
                s->open = false;
                s->form = nullptr;
            }
        });
        state.open = true;
        if (main)
            main->AddFormTab(form);
    }
    state.form->show();
    return state.form;
}

} // namespace kavor
