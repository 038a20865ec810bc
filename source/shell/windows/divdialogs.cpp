/*
 * Shows the program's standard dialogs as Qt windows. TFormDialogs is a fixed-size message box
 * that lays itself out from its text and records which button ended it, and ShowBox builds one per
 * call and reads that answer. WindowDialogs answers each provider call with such a box or with one
 * of four program-wide windows, which it creates on first use and owns until ReleaseWindows. Every
 * call that waits on the user holds a ProgressAside for that time, so a showing progress window
 * steps aside and returns afterwards.
 */
#include "shell/windows/divdialogs.h"

#include "db/connection.h"
#include "shell/windows/Input.h"
#include "shell/windows/MInfo.h"
#include "shell/windows/Question2.h"
#include "shell/windows/SInfo.h"
#include "shell/windows/error.h"
#include "shell/windows/input4.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace kavor {

static QString Qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// The widest a message box's text may be: the box, its margins and frame within the screen's
// available width, and not wider than a comfortable line.
static int WidestBoxText(int textLeft)
{
    constexpr int ComfortableLine = 800;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().width() : 1024;
    // The result stays between 200 and ComfortableLine. With an available width of 1920 and
    // textLeft 60, 1920 - 60 - 60 = 1800 is cut to 800. On a screen 400 wide, 400 - 120 = 280 is
    // kept, and anything below 200 rises to 200.
    return std::max(200, std::min(ComfortableLine, available - textLeft - 20 - 40));
}

TFormDialogs::TFormDialogs(Box box, const QString& message, QWidget* parent)
    : QDialog(parent, Qt::Tool)
{
    ui.setupUi(this); // forms/divdialogs.ui
    // The box survives its own close, so Result can still be read after exec returns; ShowBox
    // frees it itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(box == Box::Error      ? QStringLiteral("Fehler")
                       : box == Box::Info ? QStringLiteral("Info")
                                          : QStringLiteral("Frage"));
    ui.Label1->setText(ShownLineBreaks(message));
    ui.Label1->adjustSize();
    // A long text (a server's reason for refusing the connection) wraps, so that the box and
    // every word of it stay on the screen.
    const int widest = WidestBoxText(ui.Label1->x());
    if (ui.Label1->width() > widest) {
        ui.Label1->setWordWrap(true);
        ui.Label1->resize(widest, ui.Label1->heightForWidth(widest));
    }
    const QRect label = ui.Label1->geometry();
    // The box is at least 300 wide with 20 to the right of the label, and the buttons sit 20 below
    // the label's bottom.
    const int width = std::max(300, label.x() + label.width() + 20);
    const int top = label.y() + label.height() + 20;
    int bottom = 0;
    if (box == Box::Question) {
        ui.BTOK->hide();
        // Yes and No are centred as a pair with a gap of 20. With width 300 and both buttons 75
        // wide, left = 150 - 170 / 2 = 65, and No starts at 65 + 75 + 20 = 160.
        const int left = width / 2 - (ui.BtJa->width() + ui.BtNein->width() + 20) / 2;
        ui.BtJa->move(left, top);
        ui.BtNein->move(ui.BtJa->x() + ui.BtJa->width() + 20, top);
        ui.BtJa->setDefault(true);
        bottom = ui.BtNein->y() + ui.BtNein->height();
    } else {
        ui.BtJa->hide();
        ui.BtNein->hide();
        ui.BTOK->move((width - ui.BTOK->width()) / 2, top);
        ui.BTOK->setDefault(true);
        bottom = ui.BTOK->y() + ui.BTOK->height();
    }
    setFixedSize(width, bottom + 60);
    const QStyle::StandardPixmap icon = box == Box::Error ? QStyle::SP_MessageBoxCritical
        : box == Box::Info                                ? QStyle::SP_MessageBoxInformation
                                                          : QStyle::SP_MessageBoxQuestion;
    QLabel* picture = box == Box::Error ? ui.ImageError
        : box == Box::Info              ? ui.ImageInfo
                                        : ui.ImageFrage;
    picture->setPixmap(style()->standardIcon(icon).pixmap(32, 32));
    picture->show();
    // Each button stores its own answer before accepting; a box closed any other way keeps None.
    connect(ui.BtJa, &QPushButton::clicked, this, [this] { Answered(Yes); });
    connect(ui.BtNein, &QPushButton::clicked, this, [this] { Answered(No); });
    connect(ui.BTOK, &QPushButton::clicked, this, [this] { Answered(OK); });
}

void TFormDialogs::Answered(Answer answer)
{
    m_answer = answer;
    accept();
}

// ---- the provider ----

WindowDialogs::WindowDialogs() = default;
WindowDialogs::~WindowDialogs() = default;

// A box or input shown while a long run goes on (a report script's QUERY, the evaluation's
// question, its error box). The progress window stays on top of the program's windows, so it
// steps aside while the box is open and comes back as the run left it. And the box lets the
// program's events through: what they write (another window's timer) must not join the run's
// transaction.
class ProgressAside
{
public:
    // This acts only on a progress window that exists and is showing; otherwise m_form stays null
    // and the destructor does nothing. The window gets a copy of the current progress state with
    // visible cleared, so it hides while the run's own state is untouched.
    explicit ProgressAside(TFormMInfo* form)
        : m_form(form && form->isVisible() ? form : nullptr)
    {
        if (!m_form)
            return;
        ProgressState hidden = Progress();
        hidden.visible = false;
        m_form->Show(hidden);
    }
    ~ProgressAside()
    {
        // The window comes back only if the progress state still says visible, so a run that hid
        // its progress while the box was open stays hidden.
        if (m_form && Progress().visible)
            m_form->Show(Progress());
    }
    ProgressAside(const ProgressAside&) = delete;
    ProgressAside& operator=(const ProgressAside&) = delete;

private:
    // It is declared before m_form, so it is constructed before the constructor body runs and
    // destroyed only after the destructor body. This spans the whole aside.
    db::EventsThrough m_events;
    TFormMInfo* m_form;
};

static TFormDialogs::Answer ShowBox(TFormDialogs::Box box, const std::string& text)
{
    auto* dialog = new TFormDialogs(box, Qs(text));
    dialog->exec();
    const auto answer = dialog->Result();
    dialog->deleteLater(); // the call returns before the window object is gone
    return answer;
}

void WindowDialogs::ShowError(const std::string& text)
{
    ProgressAside aside(m_minfo.get());
    ShowBox(TFormDialogs::Box::Error, text);
}

void WindowDialogs::ShowInfo(const std::string& text)
{
    ProgressAside aside(m_minfo.get());
    ShowBox(TFormDialogs::Box::Info, text);
}

bool WindowDialogs::AskYesNo(const std::string& text)
{
    ProgressAside aside(m_minfo.get());
    // Only the Yes button counts; No, or closing the box without a button, gives false.
    return ShowBox(TFormDialogs::Box::Question, text) == TFormDialogs::Yes;
}

bool WindowDialogs::AskAt(QObject* control, const std::string& text)
{
    ProgressAside aside(m_minfo.get());
    TFormQuestion2 popup(qobject_cast<QWidget*>(control), Qs(text));
    return popup.exec() == QDialog::Accepted;
}

bool WindowDialogs::InputString(const std::string& caption, const std::string& prompt,
                                std::string& value)
{
    ProgressAside aside(m_minfo.get());
    TFormInput1 input(Qs(caption), Qs(prompt), Qs(value));
    // On cancel, value keeps what the caller passed in; on OK it takes the first editor's text.
    if (input.exec() != QDialog::Accepted)
        return false;
    value = input.ui.Edit1->text().toStdString();
    return true;
}

bool WindowDialogs::ConfirmDelete(const std::string& text)
{
    ProgressAside aside(m_minfo.get());
    QMessageBox box(QMessageBox::Question, QStringLiteral("Bestätigung"), Qs(text),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

TFormInputx& WindowDialogs::FormInputx()
{
    // The window is created on first use and owned by the provider until ReleaseWindows; the other
    // three getters work the same way.
    if (!m_inputx)
        m_inputx = std::make_unique<TFormInputx>();
    return *m_inputx;
}

TFormMInfo& WindowDialogs::FormMInfo()
{
    if (!m_minfo)
        m_minfo = std::make_unique<TFormMInfo>();
    return *m_minfo;
}

TFormError& WindowDialogs::FormError()
{
    if (!m_error)
        m_error = std::make_unique<TFormError>();
    return *m_error;
}

TFormsInfo& WindowDialogs::FormsInfo()
{
    if (!m_sinfo)
        m_sinfo = std::make_unique<TFormsInfo>();
    return *m_sinfo;
}

void WindowDialogs::ResetInput(InputxFields&)
{
    // The fields are not used: the window resets its own editors and pickers, and is created first
    // if needed.
    FormInputx().Reset();
}

bool WindowDialogs::ExecuteInput(InputxFields& fields)
{
    ProgressAside aside(m_minfo.get());
    return FormInputx().Execute(fields);
}

void WindowDialogs::ProgressChanged(const ProgressState& state)
{
    // The first progress report creates the progress window; before that m_minfo is null and every
    // ProgressAside does nothing.
    FormMInfo().Show(state);
}

void WindowDialogs::ShowMessageList(bool modal)
{
    TFormError& form = FormError();
    if (modal) {
        ProgressAside aside(m_minfo.get());
        form.exec();
        return;
    }
    form.show();
    form.raise();
}

int WindowDialogs::ShowInfoMarkup(const std::vector<std::string>& lines)
{
    ProgressAside aside(m_minfo.get());
    return FormsInfo().ShowMarkup(lines);
}

void WindowDialogs::ReleaseWindows()
{
    m_inputx.reset();
    m_minfo.reset();
    m_error.reset();
    m_sinfo.reset();
}

WindowDialogs& InstallWindowDialogs()
{
    // Lives as long as the program; its windows go before the application object does.
    static WindowDialogs* provider = [] {
        auto* p = new WindowDialogs;
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             [p] { p->ReleaseWindows(); });
        return p;
    }();
    dialogs::SetProvider(provider);
    return *provider;
}

} // namespace kavor
