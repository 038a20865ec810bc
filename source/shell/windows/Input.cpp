/*
 * Sets up the one-line input dialog from its form: caption, prompt and starting text, upper-case
 * validation on the editor, the second editor, combo box and their labels hidden, and OK and
 * Cancel ending exec.
 */
#include "shell/windows/Input.h"

#include "shell/windows/common.h"

namespace kavor {

TFormInput1::TFormInput1(const QString& caption, const QString& prompt, const QString& value,
                         QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this); // forms/Input.ui
    StyleForm(this);
    setWindowTitle(caption);
    ui.Label1->setText(prompt);
    ui.Edit1->setValidator(new UpperCaseValidator(ui.Edit1));
    ui.Edit1->setText(value);
    ui.Edit1->setCursorPosition(static_cast<int>(value.size())); // the caret at the end
    ui.Edit2->hide();
    ui.Label2->hide();
    ui.cb3->hide();
    ui.Label3->hide();
    connect(ui.BtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui.BtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace kavor
