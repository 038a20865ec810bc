#include "ui/wait_window.h"

#include <algorithm>

namespace kavor::ui {

WaitWindow::WaitWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    ui.setupUi(this); // forms/wait_window.ui
    setWindowModality(Qt::ApplicationModal);
    ui.BtAbbrechen->setDefault(false);
    connect(ui.BtAbbrechen, &QPushButton::clicked, this, &WaitWindow::reject);
}

void WaitWindow::ShowWaited(int waitedMs)
{
    const int seconds = std::max(1, (waitedMs + 500) / 1000);
    ui.LabelSeit->setText(seconds == 1 ? QStringLiteral("Seit 1 Sekunde.")
                                       : QStringLiteral("Seit %1 Sekunden.").arg(seconds));
}

void WaitWindow::reject()
{
    // Not closed here: the wait ends it, as soon as the engine has given the statement up.
    m_givenUp = true;
    ui.BtAbbrechen->setEnabled(false);
}

} // namespace kavor::ui
