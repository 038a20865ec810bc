// about.h (windows): TFormAbout "Programminformation": version, workstation, login, connection
// and rights as text lines; printing them or the list of workstations; the version history.
#pragma once

#include "ui_about.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

namespace kavor {

class TFormGlobal;

class TFormAbout : public QDialog
{
    Q_OBJECT

public:
    // `clock` gives "now" for the printouts.
    TFormAbout(TFormGlobal& global, std::function<double()> clock, QWidget* parent = nullptr);

    const std::vector<std::string>& Lines() const { return m_lines; }
    void BtPrintClick();
    void BtNutzerClick();
    void BtHistorieClick();

    Ui::TFormAbout ui;

private:
    void AlignValues();

    TFormGlobal& m_global;
    std::function<double()> m_clock;
    std::vector<std::string> m_lines;
};

// Navigation item 909: the modal window, made for the call.
void ShowAbout(QWidget* parent = nullptr);

// Where the version history "raz_history.htm" is fetched from (a build option; empty: none).
std::string HistoryUrl();

} // namespace kavor
