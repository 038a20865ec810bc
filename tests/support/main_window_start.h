// main_window_start.h: the main window started up and logged in as the supervisor, for window
// tests that look at the whole screen.
#pragma once

#include "shell/windows/main.h"
#include "shell/zugang.h"

#include <QSize>
#include <QtTest>

namespace kavor::test {

inline void StartMain(TFormmain& main, QSize size)
{
    main.Timer1->stop();
    main.showLoginDialog = [] {
        Login().LoginPersNr = 99999;
        Login().LoginRights = "3333333333";
    };
    for (int i = 1; i <= 6; ++i)
        main.Timer1Tick(45355.5);
    main.resize(size);
    main.move(0, 0);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
}

} // namespace kavor::test
