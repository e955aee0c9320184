#pragma once

#include "Forms.h"
#include "UnitMain.h"

#include <QList>
#include <QTest>

// Drives a scan by hand, one probe a tick: each of the given addresses is probed and
// must answer within five seconds, the others are skipped, and the tick past the last
// address ends the scan. Returns whether every address answered and the scan ended.
inline bool ScanAnswering(TFormMain* w, const QList<int>& addresses) {
    w->Execute(w->Form()->ActFind);
    if (!w->Searching)
        return false;
    w->TimerFind.stop();
    for (const int a : addresses) {
        const int replies = w->RxCount;
        w->ScanAddr = uint8_t(a - 1);
        w->TimerFindTimer();
        if (!QTest::qWaitFor([&] { return w->RxCount > replies; }, 5000))
            return false;
    }
    w->ScanAddr = 247;
    w->TimerFindTimer();
    return !w->Searching;
}
