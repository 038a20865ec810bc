// output_options.h (window): the dialog "Optionen" over a copy of the output options.
#pragma once

#include "output/output_options.h"

#include "ui_output_options.h"

#include <QDialog>

namespace kavor::output {

class TFormOutputOption : public QDialog
{
    Q_OBJECT

public:
    explicit TFormOutputOption(const toutputoption& options, QWidget* parent = nullptr);

    // "OK": creates a missing "Temp.Pfad" folder; when that fails the error box shows and the
    // dialog stays open.
    void BtOkClick();
    const toutputoption& Edited() const { return m_options; }

    Ui::TFormOutputOption ui;

private:
    toutputoption m_options;
};

// Shows the dialog over a copy; true and the edited fields copied back on "OK", false and
// nothing changed on "Abbruch".
bool EditOutputOptions(toutputoption& options, QWidget* parent = nullptr);

} // namespace kavor::output
