#include "shell/windows/MInfo.h"

#include <QApplication>
#include <QScreen>

#include "db/connection.h"

namespace kavor {

TFormMInfo::TFormMInfo(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    ui.setupUi(this); // forms/MInfo.ui
    setModal(false);
    connect(ui.BtAbbruch, &QPushButton::clicked, this, &TFormMInfo::BtAbbruchClick);
}

TFormMInfo::~TFormMInfo()
{
    if (m_busyCursor)
        QApplication::restoreOverrideCursor();
}

void TFormMInfo::BtAbbruchClick()
{
    CancelProgress(); // hides the window through Show
}

void TFormMInfo::Show(const ProgressState& state)
{
    ui.LabelTitel->setText(QString::fromStdString(state.title));
    ui.LabelInfo->setText(QString::fromStdString(state.info));
    ui.Labelinfo2->setText(QString::fromStdString(state.info2));
    ui.BtAbbruch->setEnabled(state.cancellable);
    ui.Progress->setMaximum(std::max(1, state.scale));
    ui.Progress->setValue(state.Bar());
    if (!state.visible) {
        hide();
        if (m_busyCursor) {
            QApplication::restoreOverrideCursor();
            m_busyCursor = false;
        }
        return;
    }
    // While it offers "Abbruch" the window takes the program's input: a modal window behind it
    // (the script editor's test run, a viewer's print) would swallow the click, and keys typed
    // meanwhile would reach that window. A new modality takes effect at the next show.
    const Qt::WindowModality modality = state.cancellable ? Qt::ApplicationModal : Qt::NonModal;
    if (windowModality() != modality) {
        hide();
        setWindowModality(modality);
    }
    if (!isVisible()) {
        if (const QScreen* screen = QApplication::primaryScreen())
            move(screen->geometry().center() - rect().center());
        show();
    }
    if (!m_busyCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_busyCursor = true;
    }
    repaint();
    // Long loops call the setters: let the window paint and "Abbruch" be pressed. What else the
    // events run does not join the run's transaction.
    const db::EventsThrough events;
    QApplication::processEvents();
}

} // namespace kavor
