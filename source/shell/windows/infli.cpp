/*
 * A dialog whose placement is restored under its own key when it is built and saved when it is
 * destroyed; its OK button empties the memo and the title.
 */
#include "shell/windows/infli.h"

#include "ui/formstorage.h"

namespace kavor {

TFormInfolist::TFormInfolist(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this); // forms/infli.ui
    connect(ui.BtOk, &QPushButton::clicked, this, &TFormInfolist::ButtonOkClick);
    ui::FormStorage(this, QStringLiteral("software\\Tarnu"), QStringLiteral("Infli"))
        .RestorePlacement();
}

TFormInfolist::~TFormInfolist()
{
    ui::FormStorage(this, QStringLiteral("software\\Tarnu"), QStringLiteral("Infli"))
        .SavePlacement();
}

void TFormInfolist::ButtonOkClick()
{
    ui.Memo->clear();
    ui.paneltitle->clear();
}

} // namespace kavor
