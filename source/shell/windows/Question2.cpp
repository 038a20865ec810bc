#include "shell/windows/Question2.h"

#include "ui/formstorage.h"

#include <QCursor>

namespace kavor {

QString ShownLineBreaks(QString message)
{
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return message;
}

TFormQuestion2::TFormQuestion2(QWidget* control, const QString& message, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    ui.setupUi(this); // forms/Question2.ui
    ui.LabelText->setText(ShownLineBreaks(message));
    ui.LabelText->adjustSize();
    const int width = std::max(222, ui.LabelText->width() + 50);
    const int textHeight = std::max(32, ui.LabelText->height());
    ui.PanelOuter->setGeometry(0, 0, width, textHeight + 21);
    ui.PanelButtons->setGeometry(0, textHeight + 21, width, 32);
    ui.BtNein->move(width - ui.BtNein->width(), 0);
    ui.BtJa->move(ui.BtNein->x() - ui.BtJa->width(), 0);
    setFixedSize(width, std::max(85, textHeight + 53));
    const QPoint at = control
        ? control->mapToGlobal(QPoint(0, 0)) + QPoint(control->width(), control->height())
        : QCursor::pos();
    // At the control, unless that would leave the screen (a button at the right edge of a
    // maximised window): then just inside it.
    ui::PlaceAt(this, at);
    connect(ui.BtJa, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui.BtNein, &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace kavor
