// error.h (windows): the message list window TFormError, "Informationen". Its memo follows the
// shared lines (shell/error.h); the user may type in it, and printing and saving take the memo's
// lines as they stand.
#pragma once

#include "ui_error.h"

#include <QDialog>

#include <filesystem>
#include <string>
#include <vector>

class QPrinter;

namespace kavor {

class TFormError : public QDialog
{
    Q_OBJECT

public:
    explicit TFormError(QWidget* parent = nullptr);
    ~TFormError() override;

    std::vector<std::string> MemoLines() const;
    void ButtonDruckerClick(); // print dialog, then PrintTo
    void ButtonDateiClick();   // save dialog, then SaveTo
    void BtCloseClick();
    void PrintTo(QPrinter& printer) const;
    bool SaveTo(const std::filesystem::path& file) const; // shows the failure

    Ui::TFormError ui;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void LoadLines();
};

} // namespace kavor
