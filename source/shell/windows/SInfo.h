// SInfo.h (windows): the markup message box TFormsInfo. It lays out its markup when shown
// (labels "L_nnnn", rules "S_nnnn", buttons Bt01 to Bt04) and removes it all when it closes.
#pragma once

#include "shell/SInfo.h"

#include "ui_SInfo.h"

#include <QDialog>

#include <string>
#include <vector>

namespace kavor {

class TFormsInfo : public QDialog
{
    Q_OBJECT

public:
    explicit TFormsInfo(QWidget* parent = nullptr);

    // Builds the box from the lines, shows it modally and returns the button pressed (0 when
    // closed otherwise).
    int ShowMarkup(const std::vector<std::string>& lines);
    // Builds the box without showing it (the layout a show would make).
    void LayoutMarkup(const std::vector<std::string>& lines);
    void ClearLayout(); // what closing does

    int Result() const { return m_result; }

    Ui::TFormsInfo ui;

private:
    int m_result = 0;
};

// Text widths in Arial as the box draws them.
int ArialTextWidth(const std::string& text, int size, bool bold);

} // namespace kavor
