// infli.h: the info window TFormInfolist. Kept for the long-lived windows; no caller shows it.
#pragma once

#include "ui_infli.h"

#include <QDialog>

namespace kavor {

class TFormInfolist : public QDialog
{
    Q_OBJECT

public:
    explicit TFormInfolist(QWidget* parent = nullptr);
    ~TFormInfolist() override;
    void ButtonOkClick(); // empties the memo and the title

    Ui::TFormInfolist ui;
};

} // namespace kavor
