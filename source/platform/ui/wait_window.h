// wait_window.h: the small window that says the program waits for another workstation, with
// "Abbrechen" (see ui/wait_feedback.h). "Abbrechen", Escape and the window's close button give
// the wait up; the window stays until the wait has ended. Its button takes no keyboard focus and
// is no default button: keys typed into the program meanwhile never press it unseen.
#pragma once

#include "ui_wait_window.h"

#include <QDialog>

namespace kavor::ui {

class WaitWindow : public QDialog
{
    Q_OBJECT

public:
    explicit WaitWindow(QWidget* parent = nullptr);

    void ShowWaited(int waitedMs); // "Seit n Sekunden"
    bool GivenUp() const { return m_givenUp; }

    Ui::WaitWindow ui;

protected:
    void reject() override;

private:
    bool m_givenUp = false;
};

} // namespace kavor::ui
