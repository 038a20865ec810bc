// personnel_window_input.h: what a clerk does in the personnel window, for its window tests.
#pragma once

#include "masterdata/windows/PStamm.h"

#include <QtTest>

namespace kavor::test {

// A mouse click into the rights grid's cell of area `row` (0-based) and a column.
inline void ClickRights(masterdata::TFormPStamm& form, int row, int column)
{
    auto* grid = form.ui.dbGridRechte;
    const QRect cell = grid->visualRect(grid->Model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// A function key pressed in the window; gives the key back.
inline int F(masterdata::TFormPStamm& form, int key)
{
    form.FormKeyDown(nullptr, key, Qt::NoModifier);
    return key;
}

} // namespace kavor::test
