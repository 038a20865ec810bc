/*
 * Builds the report chooser dialog from a list of titles and registers it as the chooser the print
 * path calls. The constructor adds one list row per title, selects the first row, shows or hides
 * the check box and centres the window on the primary screen. The installed callback runs the
 * dialog modally and returns a 1-based position, or 0 on cancel, together with the tick state.
 */
#include "output/windows/RepSel.h"

#include "output/Reports.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

namespace kavor::output {

TFormReportSelect::TFormReportSelect(const std::vector<std::string>& titles, bool showCheck,
                                     QWidget* parent)
    : QDialog(parent, Qt::Tool)
{
    ui.setupUi(this); // forms/RepSel.ui
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const auto& title : titles) {
        auto* item = new QListWidgetItem(icon, QString::fromStdString(title), ui.ListReports);
        item->setSizeHint(QSize(0, 19));
    }
    ui.ListReports->setCurrentRow(0);
    ui.CheckBeleg->setVisible(showCheck);
    connect(ui.BtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui.BtAbbruch, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.ListReports, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

int TFormReportSelect::ChosenPosition() const
{
    const int row = ui.ListReports->currentRow();
    return row < 0 ? 1 : row + 1;
}

void InstallReportChooser()
{
    SetReportChooser([](const std::vector<std::string>& titles, bool showCheck, bool& ticked) {
        TFormReportSelect chooser(titles, showCheck);
        // The tick is cleared before exec so that a cancelled choice reports false, not a value
        // left over from an earlier call.
        ticked = false;
        if (chooser.exec() != QDialog::Accepted)
            return 0;
        // The tick counts only when the box was shown, so a hidden box yields false even if it is
        // checked in the form.
        ticked = showCheck && chooser.ui.CheckBeleg->isChecked();
        return chooser.ChosenPosition();
    });
}

} // namespace kavor::output
