// output_options.h (window): the dialog "Optionen" over a copy of the output options.
#pragma once

#include "output/output_options.h"

#include "ui_output_options.h"

#include <QDialog>

#include <functional>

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

    // The browse buttons of "Temp.Pfad" (a folder) and "Programmdatei" (a file) put the chosen
    // path into their edits.
    void BrowseTempPfad();
    void BrowseAcrobatExe();

    // Test seam: the folder or file dialog, given the edit's text; an empty text is cancelled.
    std::function<QString(bool folder, const QString& current)> ChoosePath;

    Ui::TFormOutputOption ui;

private:
    toutputoption m_options;
};

// Shows the dialog over a copy; true and the edited fields copied back on "OK", false and
// nothing changed on "Abbruch".
bool EditOutputOptions(toutputoption& options, QWidget* parent = nullptr);

} // namespace kavor::output
