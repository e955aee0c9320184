#include "FaultBench.h"

#include <QDateTime>

// The main window closed in the middle of each mode, inside each of its
// waits: the wait for an outstanding read, the service exchange's waits for
// bytes, a box raised by a reply and still open. Nothing may crash, nothing
// may be sent after the close, no box may follow it, and the port ends
// closed. Runs under the address and undefined-behaviour sanitizers with the
// rest of the test command.
//
// Proved elsewhere and not repeated here:
//  - the scan's end logged before the port closes: tst_scanread
//    closeDuringScanEndsItFirst; the bare Delay and read waits:
//    tst_scanread waitsEndWhenWindowCloses;
//  - the zero waiting for the cycle's read: tst_calibcommands
//    closingDuringTheReadWait;
//  - the 20 mA trim's 2000 ms and 500 ms Delay: tst_currentoutput
//    windowClosedDuring20mA;
//  - the log read waiting for block 1: tst_servicelog windowClosedDuringExchange.
namespace {

enum Edge {
    ScanProbe,        // a probe of the scan waits for its reply
    ReadReply,        // a double-click read waits for its reply
    StopWaitsForRead, // Стоп waits for the cycle's outstanding read
    LogReadWaitsForRead,
    PointWaitsForRead,  // a current-output point choice waits for the read
    Trim20WaitsForRead, // the old-firmware 20 mA trim waits for the read
    ChainEcho,          // the settings chain waits for an echo
    SwitchEcho,         // the switch to the service mode waits for its echo
    LogModbusAck,       // the log read waits for the acknowledgement of "MODBUS\r"
    EraseAck,           // the log erase waits for its acknowledgement
    ToxicBlock,         // the toxic zero waits for the parameter block
    ToxicConc,          // for the CONC? reading
    ToxicWritten,       // for the acknowledgement of the new block
    CycleErrorBox,      // "Ошибка записи!" of a refused read of the cycle is open
    ChainDoneBox,       // "Параметры изменены!" is open
    ZeroDoneBox,        // "Установка 0 произведена" is open
    ZeroFailedBox,      // "Ошибка градуировки!" is open
    LogErrorBox, // "Чтение лога. Ошибка №3!" is open, the port at 9600 baud
    TrimDoneBox, // "Коррекция - Ок" of the 20 mA trim is open
};

} // namespace

class TstCloseWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void closeInside_data();
    void closeInside();

private:
    FaultBench b;
    TFormMain* w() const { return b.w; }
    Ui::TFormMain* f() const { return b.f(); }
    qint64 closedAt = 0;
    int shownAtClose = -1;
    bool readingAtClose = false;
    void closeNow();
};

void TstCloseWindow::initTestCase() {
    QVERIFY(b.start());
}

void TstCloseWindow::init() {
    b.openWindow();
    closedAt = 0;
    shownAtClose = -1;
    readingAtClose = false;
}

void TstCloseWindow::cleanup() {
    // Deleting the window after its close is part of the case: a wait or a
    // timer left behind would touch freed memory here.
    b.closeWindow();
}

void TstCloseWindow::closeNow() {
    if (closedAt)
        return;
    readingAtClose = w()->Reading;
    shownAtClose = int(b.prompts->shown.size());
    closedAt = QDateTime::currentMSecsSinceEpoch();
    w()->close();
}

void TstCloseWindow::closeInside_data() {
    QTest::addColumn<int>("edge");
    QTest::newRow("scan: probe outstanding") << int(ScanProbe);
    QTest::newRow("single read: reply outstanding") << int(ReadReply);
    QTest::newRow("Стоп: waiting for the cycle's read") << int(StopWaitsForRead);
    QTest::newRow("log read: waiting for the cycle's read") << int(LogReadWaitsForRead);
    QTest::newRow("current point: waiting for the cycle's read") << int(PointWaitsForRead);
    QTest::newRow("20 mA trim: waiting for the cycle's read") << int(Trim20WaitsForRead);
    QTest::newRow("settings chain: echo outstanding") << int(ChainEcho);
    QTest::newRow("service switch: echo outstanding") << int(SwitchEcho);
    QTest::newRow("log read: MODBUS acknowledgement") << int(LogModbusAck);
    QTest::newRow("log erase: erase acknowledgement") << int(EraseAck);
    QTest::newRow("toxic zero: parameter block") << int(ToxicBlock);
    QTest::newRow("toxic zero: CONC? reading") << int(ToxicConc);
    QTest::newRow("toxic zero: new block acknowledged") << int(ToxicWritten);
    QTest::newRow("box open: refused read of the cycle") << int(CycleErrorBox);
    QTest::newRow("box open: parameters changed") << int(ChainDoneBox);
    QTest::newRow("box open: zero done") << int(ZeroDoneBox);
    QTest::newRow("box open: zero unanswered") << int(ZeroFailedBox);
    QTest::newRow("box open: log block missing, port at 9600") << int(LogErrorBox);
    QTest::newRow("box open: 20 mA trim done") << int(TrimDoneBox);
}

void TstCloseWindow::closeInside() {
    QFETCH(int, edge);
    const int target = edge == PointWaitsForRead || edge == Trim20WaitsForRead ||
                               edge == ToxicBlock || edge == ToxicConc || edge == ToxicWritten ||
                               edge == TrimDoneBox
                           ? 2
                           : 1;
    SimDetector* d = b.bus.detector(target);
    if (edge != ScanProbe) {
        QVERIFY(b.scan());
        QVERIFY(b.select(target));
        QVERIFY(b.readOnce());
    }
    const auto closeOnSent = [this](const QByteArray& bytes) {
        b.whenSent(bytes, [this] { closeNow(); });
    };
    const auto closeOnBox = [this](const QString& text) {
        b.prompts->onMessage = [this, text](const QString& shown) {
            if (shown == text)
                closeNow();
        };
    };
    // The cycle running, its read slow: the command has to wait for it.
    const auto slowCycle = [this, d] {
        d->faults().slowMs = 400;
        w()->Execute(f()->ActRenew);
        QVERIFY(w()->Reading);
        QTimer::singleShot(100, w(), [this] { closeNow(); });
    };
    const QByteArray request(1, char(target));

    switch (Edge(edge)) {
    case ScanProbe:
        d->faults().slowMs = 300;
        closeOnSent(request);
        w()->Execute(f()->ActFind);
        w()->TimerFind.stop();
        w()->Guard([this] { w()->TimerFindTimer(); });
        break;
    case ReadReply:
        d->faults().slowMs = 300;
        closeOnSent(request);
        w()->DownNode = w()->SelNode;
        w()->Guard([this] { w()->DevTreeDblClick(); });
        break;
    case StopWaitsForRead:
        slowCycle();
        w()->Execute(f()->ActReadStop);
        break;
    case LogReadWaitsForRead:
        slowCycle();
        w()->Execute(f()->ActReadLog);
        break;
    case PointWaitsForRead:
        slowCycle();
        f()->RBt04mA->click();
        break;
    case Trim20WaitsForRead:
        slowCycle();
        f()->RBt20mA->setChecked(true);
        f()->EditCurr->setValue(20.1);
        w()->Guard([this] { w()->ActWriteCurrExecute(); });
        break;
    case ChainEcho:
        d->faults().slowMs = 300;
        closeOnSent(QByteArray::fromHex("0106000b"));
        f()->SpBtSetOptions->click();
        break;
    case SwitchEcho:
        d->faults().slowMs = 300;
        closeOnSent(QByteArray::fromHex("01060063"));
        w()->Execute(f()->ActReadLog);
        break;
    case LogModbusAck:
        d->faults().noModbusAck = true;
        closeOnSent("MODBUS\r");
        w()->Execute(f()->ActReadLog);
        break;
    case EraseAck:
        d->faults().slowMs = 300;
        closeOnSent("WRLOG");
        w()->Execute(f()->ActDelLog);
        break;
    case ToxicBlock:
    case ToxicConc:
    case ToxicWritten:
        d->faults().slowMs = 300;
        closeOnSent(edge == ToxicBlock  ? QByteArray("RDTOXIC")
                    : edge == ToxicConc ? QByteArray("CONC?")
                                        : QByteArray("WRTOXIC"));
        w()->Guard([this] { w()->ActZero2Execute(); });
        break;
    case CycleErrorBox:
        d->faults().exceptionRegister = 0;
        closeOnBox(QStringLiteral("Ошибка записи!"));
        w()->Execute(f()->ActRenew);
        break;
    case ChainDoneBox:
        closeOnBox(QStringLiteral("Параметры изменены!"));
        f()->SpBtSetOptions->click();
        break;
    case ZeroDoneBox:
        closeOnBox(QStringLiteral("Установка 0 произведена"));
        w()->Guard([this] { w()->ActZeroExecute(); });
        break;
    case ZeroFailedBox:
        d->faults().silent = true;
        closeOnBox(QStringLiteral("Ошибка градуировки!"));
        w()->Guard([this] { w()->ActZeroExecute(); });
        break;
    case LogErrorBox:
        d->faults().missingLogBlock = 1;
        closeOnBox(QStringLiteral("Чтение лога. Ошибка №3!"));
        w()->Execute(f()->ActReadLog);
        break;
    case TrimDoneBox:
        closeOnBox(QStringLiteral("Коррекция - Ок"));
        f()->RBt20mA->setChecked(true);
        f()->EditCurr->setValue(20.1);
        w()->Guard([this] { w()->ActWriteCurrExecute(); });
        break;
    }

    QTRY_VERIFY_WITH_TIMEOUT(closedAt != 0, 10000);
    if (edge >= StopWaitsForRead && edge <= Trim20WaitsForRead)
        QVERIFY2(readingAtClose, "the close did not fall into the wait for the read");
    // Outlasts the slow replies (400 ms at most) and the service exchange's
    // 500 ms start: nothing may go out meanwhile.
    QTest::qWait(700);
    QVERIFY(!w()->isVisible());
    QVERIFY(!w()->Exchange().IsOpen());
    QVERIFY2(!b.sentSince(closedAt), "sent after the close");
    QVERIFY2(int(b.prompts->shown.size()) == shownAtClose,
             qPrintable(b.prompts->shown.mid(shownAtClose).join(" | ")));
    QVERIFY(!w()->ServiceRunning);
    for (QTimer* t : {&w()->TimerFind, &w()->TimerRead, &w()->TimerReadOnes, &w()->Timer5sec,
                      &w()->TimerProgress, &w()->TimerWrite})
        QVERIFY(!t->isActive());
}

QTEST_MAIN(TstCloseWindow)
#include "tst_closewindow.moc"
