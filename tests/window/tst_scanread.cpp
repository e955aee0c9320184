/*
 * Drives the main window's scan and read logic against a scripted responder on a pseudo-terminal.
 * busAnswer plays a bus of detectors: it echoes writes and answers block reads, and a fresh
 * WindowBench is built in init and deleted in cleanup for every test and data row. Most tests call
 * scan() first, which starts a scan, stops its timer and ticks it by hand so each address is
 * probed in turn, then ends it. The detectors found fill the tree that the click, menu and read
 * tests then work on. Busy states are reached by setting flags through bench->force rather than
 * through real traffic. QTRY waits let replies arrive through the event loop before results are
 * checked.
 */
#include "Device.h"
#include "Forms.h"
#include "PtyResponder.h"
#include "RegisterMap.h"
#include "UnitMain.h"
#include "WindowBench.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {
// A bus of detectors by address and identification number; each answers the
// probe with its number and a block read with register n = n.
QByteArray busAnswer(const QMap<int, quint32>& bus, const QByteArray& req) {
    // Read through quint8 so that addresses above 127 do not turn negative; an address missing
    // from the bus gets an empty reply, and the request then ends in the master's time-out.
    const int address = quint8(req[0]);
    if (!bus.contains(address))
        return {};
    // A write-single-register request is answered by echoing it unchanged, which is the normal
    // Modbus reply to that function.
    if (req[1] == 6)
        return req;
    // Only the low bytes of the start register and the count are taken, so the script serves
    // register numbers below 256.
    const int start = quint8(req[3]);
    const int count = quint8(req[5]);
    QByteArray body;
    body += char(address);
    body += char(3);
    // The byte count is two per register, since each register value is sent as a 16-bit word.
    body += char(count * 2);
    for (int r = start; r < start + count; ++r) {
        quint16 v = quint16(r);
        // Registers 1 and 2 carry the high and low words of the id. For example, 9700000 is
        // 0x9402A0, so register 1 reads 0094 and register 2 reads 02A0, as the log check in
        // scanBuildsTreeInOrderFound expects.
        if (r == 1)
            v = quint16(bus[address] >> 16);
        if (r == 2)
            v = quint16(bus[address] & 0xFFFF);
        // The high byte is sent first, then the low byte.
        body += char(v >> 8);
        body += char(v & 0xFF);
    }
    return PtyResponder::withCrc(body);
}
} // namespace

// QtTest runs init before each slot and each data row, and cleanup after it, so every member below
// is rebuilt for each case.
class TstScanRead : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void kinds_data();
    void kinds();
    void scanBuildsTreeInOrderFound();
    void scanEndsAfterLastAddress();
    void scanOpenFailureLeavesTree();
    void scanIgnoredWhileBusy();
    void treeClicks();
    void logMenuFollowsFirmware_data();
    void logMenuFollowsFirmware();
    void readWithoutSelection_data();
    void readWithoutSelection();
    void readingCycle();
    void scanStopsTheCycle();
    void stopWaitsForOutstandingRead();
    void oneShotReads();
    void delayReadsOnlyAfterLongWaits_data();
    void delayReadsOnlyAfterLongWaits();
    void progressMark();
    void closeDuringScanEndsItFirst();
    void waitsEndWhenWindowCloses_data();
    void waitsEndWhenWindowCloses();

private:
    WindowBench* bench = nullptr;
    WatchedPrompts* prompts = nullptr;
    TFormMain* w = nullptr;
    PtyResponder* pty = nullptr;
    // The responder's script looks this map up on every request, so a test can reassign it before
    // any traffic starts.
    QMap<int, quint32> bus;
    Ui::TFormMain* f() const { return w->Form(); }
    void scan(int lastAddress);
    // The offset from the item rectangle's corner puts the point inside the row, so a press there
    // lands on that node.
    QPoint nodePos(QTreeWidgetItem* node) const {
        return f()->DevTree->visualItemRect(node).topLeft() + QPoint(10, 5);
    }
    QTreeWidgetItem* detectorNode(int group, int child) const {
        return f()->DevTree->topLevelItem(group)->child(child);
    }
};

void TstScanRead::init() {
    bench = new WindowBench(WindowBench::Line::Responder);
    w = bench->w;
    prompts = &bench->prompts;
    pty = bench->pty();
    bus = {{2, 9500001}, {4, 9400000}, {5, 9700000}, {6, 9499999}};
    // The lambda captures this rather than a copy of bus, so a later reassignment, as in
    // scanEndsAfterLastAddress, changes the answers.
    pty->setScript([this](const QByteArray& req) { return busAnswer(bus, req); });
}

void TstScanRead::cleanup() {
    delete bench;
}

// Runs a scan over addresses 1..lastAddress one step at a time, then lets it end.
void TstScanRead::scan(int lastAddress) {
    // Answers are counted from their value before the scan, so the wait for the final replies
    // compares against a difference.
    const int answeredBefore = w->RxCount;
    w->Execute(f()->ActFind);
    QVERIFY(w->Searching);
    QCOMPARE(w->TimerFind.interval(), 600);
    QCOMPARE(f()->BtFind->defaultAction(), f()->ActStop);
    // With the timer stopped, only the manual ticks below probe; each tick probes the next address
    // and shows it in status panel 3.
    w->TimerFind.stop();
    for (int a = 1; a <= lastAddress; ++a) {
        w->TimerFindTimer();
        QCOMPARE(w->StatusPanelText(3), QString("Поиск: %1").arg(a));
        // This expects the responder's request log to hold only this scan's probes, so scan must
        // be the first traffic of a test.
        QTRY_COMPARE(pty->requests().size(), a);
    }
    // The last answers come in before the scan ends.
    int answering = 0;
    for (int a = 1; a <= lastAddress; ++a)
        answering += bus.contains(a) ? 1 : 0;
    QTRY_COMPARE(w->RxCount, answeredBefore + answering);
    // Setting the last address makes the following tick the one that ends the scan.
    w->ScanAddr = 247;
    w->TimerFindTimer();
    QVERIFY(!w->Searching);
}

void TstScanRead::kinds_data() {
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("kind");
    // As a signed 32-bit number 0x80000000 is negative; the table expects kind 3 for it, as for
    // ids below 9400000.
    QTest::newRow("negative") << qint64(0x80000000) << 3;
    QTest::newRow("9399999") << qint64(9399999) << 3;
    QTest::newRow("9400000") << qint64(9400000) << 0;
    QTest::newRow("9499999") << qint64(9499999) << 0;
    QTest::newRow("9500000") << qint64(9500000) << 1;
    QTest::newRow("9600000") << qint64(9600000) << 2;
    QTest::newRow("9699999") << qint64(9699999) << 2;
    // A kind of -1 means the test expects no device entry and no tree node for the id.
    QTest::newRow("9700000") << qint64(9700000) << -1;
}

void TstScanRead::kinds() {
    QFETCH(qint64, id);
    QFETCH(int, kind);
    // Puts the window in its searching mode, as a scan would, before reporting address 9 directly.
    bench->force(ModeFlag::Searching, true);
    w->DeviceFound(9, uint32_t(id));
    if (kind < 0) {
        QVERIFY(!w->Devices[9]);
        QCOMPARE(f()->DevTree->topLevelItemCount(), 0);
        return;
    }
    QVERIFY(w->Devices[9]);
    QCOMPARE(w->Devices[9]->Kind, kind);
    // The tree was empty, so the group for this kind must be the first top-level item, and
    // KindNode indexes groups by kind.
    QCOMPARE(w->KindNode[size_t(kind)], f()->DevTree->topLevelItem(0));
    // The detector node keeps its bus address in Qt::UserRole.
    QCOMPARE(detectorNode(0, 0)->data(0, Qt::UserRole).toInt(), 9);
}

void TstScanRead::scanBuildsTreeInOrderFound() {
    // Worked through: addresses 1 to 7 are probed and 2, 4, 5 and 6 answer, giving Tx 7 and Rx 4.
    // Address 2 (kind 1) opens the first group, 4 and 6 (kind 0) the second, and 5 (9700000) is
    // dropped.
    scan(7);
    // Kind 1 was found first, so its group comes first; 9700000 is not listed.
    QCOMPARE(f()->DevTree->topLevelItemCount(), 2);
    QCOMPARE(f()->DevTree->topLevelItem(0)->text(0), QString("КРХ-22"));
    QCOMPARE(f()->DevTree->topLevelItem(1)->text(0), QString("КРХ-21"));
    QCOMPARE(detectorNode(0, 0)->text(0), QString("#2 : 09500001"));
    QCOMPARE(detectorNode(1, 0)->text(0), QString("#4 : 09400000"));
    QCOMPARE(detectorNode(1, 1)->text(0), QString("#6 : 09499999"));
    QVERIFY(detectorNode(1, 1)->isExpanded() || detectorNode(1, 1)->childCount() == 0);
    QVERIFY(f()->DevTree->topLevelItem(1)->isExpanded());
    QVERIFY(!w->Devices[5]);

    // Every answer is dumped, the ignored one too, each followed by an empty line.
    const QString log = f()->Log->toPlainText();
    QVERIFY(log.contains("Прибор:5  Функция:03  Регистр:0001 = 0094\n"
                         "Прибор:5  Функция:03  Регистр:0002 = 02A0\n\n"));
    QVERIFY(log.endsWith("Поиск окончен"));
    QVERIFY(!log.contains("Timeout!"));
    QCOMPARE(w->StatusPanelText(3), QString("Поиск окончен"));
    QCOMPARE(w->StatusPanelText(1), QString("Tx: 7"));
    QCOMPARE(w->StatusPanelText(2), QString("Rx: 4"));
    QCOMPARE(f()->BtFind->defaultAction(), f()->ActFind);
    // With ActFind as the button's only action, the tool button shows no drop-down.
    QCOMPARE(f()->BtFind->actions(), QList<QAction*>{f()->ActFind}); // no menu arrow
    for (QAction* a : {f()->ActRenew, f()->ActSaveToFile, f()->ActReadLog, f()->ActDelLog})
        QVERIFY(a->isEnabled());
    QVERIFY(w->Exchange().IsOpen());

    // A second scan forgets the first.
    w->SelNode = detectorNode(0, 0);
    // Starting a scan clears the tree, the selection and the device table and disables the panel
    // before any tick.
    w->Execute(f()->ActFind);
    QCOMPARE(f()->DevTree->topLevelItemCount(), 0);
    QVERIFY(!w->SelNode && !w->Devices[2]);
    QVERIFY(!f()->DevPanel->isEnabled());
    QCOMPARE(w->TimerFind.interval(), 600);
    // Stopped so that no scan is still running when cleanup deletes the bench.
    w->Execute(f()->ActStop);
}

void TstScanRead::scanEndsAfterLastAddress() {
    bus = {{246, 9400001}, {247, 9500001}};
    w->Execute(f()->ActFind);
    w->TimerFind.stop();
    // From 245 the first tick advances to 246 and probes it, and the second advances to 247.
    w->ScanAddr = 245;
    w->TimerFindTimer();
    w->TimerFindTimer();
    QVERIFY(w->Searching);
    QCOMPARE(w->StatusPanelText(3), QString("Поиск: 247"));
    QTRY_COMPARE(pty->requests().size(), 2);
    QCOMPARE(quint8(pty->requests()[0][0]), quint8(246));
    QCOMPARE(quint8(pty->requests()[1][0]), quint8(247));
    QTRY_VERIFY(w->Devices[247]);

    // The tick after the last address ends the scan without a probe of its own.
    w->TimerFindTimer();
    QVERIFY(!w->Searching);
    QCOMPARE(w->StatusPanelText(3), QString("Поиск окончен"));
    QCOMPARE(w->StatusPanelText(1), QString("Tx: 2"));
    // 246 holds a kind-0 id and is found first, so the kind-1 group holding 247 comes second.
    QCOMPARE(detectorNode(1, 0)->text(0), QString("#247 : 09500001"));
}

void TstScanRead::scanOpenFailureLeavesTree() {
    bench->force(ModeFlag::Searching, true);
    w->DeviceFound(2, 9500001);
    bench->force(ModeFlag::Searching, false);
    // Selects a port path that cannot be opened, so starting the scan fails.
    w->ComBoxChange("/dev/kpx-no-such-port");
    w->Execute(f()->ActFind);
    QCOMPARE(prompts->shown.size(), 1);
    QVERIFY(prompts->shown[0].startsWith("message: "));
    QVERIFY(!w->Searching && !w->TimerFind.isActive());
    // The group added before the failed scan is still there: a failed open leaves the tree as it
    // was.
    QCOMPARE(f()->DevTree->topLevelItemCount(), 1);
}

void TstScanRead::scanIgnoredWhileBusy() {
    // With a write in progress, the scan request is dropped silently: no port is opened and no
    // prompt is shown.
    bench->force(ModeFlag::Writing, true);
    w->Execute(f()->ActFind);
    QVERIFY(!w->Searching);
    QVERIFY(!w->Exchange().IsOpen());
    QVERIFY(prompts->shown.isEmpty());
}

void TstScanRead::treeClicks() {
    scan(4);
    QTreeWidgetItem* group = f()->DevTree->topLevelItem(0);
    QTreeWidgetItem* det = detectorNode(0, 0);

    // A press on a group sets DownNode but not the selection; the double click after it sends and
    // queues nothing.
    w->DevTreeMouseDown(Qt::LeftButton, nodePos(group));
    QCOMPARE(w->DownNode, group);
    QVERIFY(!w->SelNode);
    const int sent = bench->sendCount();
    w->DevTreeDblClick();
    QCOMPARE(bench->sendCount(), sent);
    QCOMPARE(bench->queued(), 0);

    // A right click on a detector not read yet selects it; its firmware is
    // unknown, so no menu.
    w->DevTreeMouseDown(Qt::RightButton, nodePos(det));
    QCOMPARE(w->SelNode, det);
    QVERIFY(prompts->shown.isEmpty());

    // Empty space changes nothing; the double click reads the selected detector.
    w->DevTreeMouseDown(Qt::LeftButton, QPoint(5, f()->DevTree->viewport()->height() - 3));
    QCOMPARE(w->DownNode, det);
    w->DevTreeDblClick();
    QCOMPARE(f()->DevPanelCaption->text(), QString("#2 : 09500001"));
    QTRY_COMPARE(pty->requests().size(), sent + 1);
    QCOMPARE(pty->requests().last(), QByteArray::fromHex("0203000000130434"));
    // The double click reads once and does not start the reading cycle.
    QVERIFY(!w->Reading && !w->TimerRead.isActive());
}

void TstScanRead::logMenuFollowsFirmware_data() {
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("menu");
    // Builds with bits 0 and 1 of the version set have the log from 9.90 on,
    // those with bits 0 and 2 from 8.40 on.
    QTest::newRow("9.93") << qint64(9400000) << 0x0993 << true;
    QTest::newRow("9.8F") << qint64(9400000) << 0x098F << false;
    QTest::newRow("8.45") << qint64(9500000) << 0x0845 << true;
    QTest::newRow("8.3D") << qint64(9500000) << 0x083D << false;
    QTest::newRow("not read yet") << qint64(9400000) << 0 << false;
    // Id 9300000 lies below 9400000 and so has kind 3, which gets no menu whatever its version.
    QTest::newRow("kind 3") << qint64(9300000) << 0x0993 << false;
}

void TstScanRead::logMenuFollowsFirmware() {
    QFETCH(qint64, id);
    QFETCH(int, version);
    QFETCH(bool, menu);
    w->DeviceFound(9, uint32_t(id));
    // The version register is written directly, without a read over the line.
    w->Devices[9]->Registers[kpx::Reg::Version] = quint16(version); // as a read leaves it
    auto* menuLog = w->findChild<QMenu*>("MenuLog");
    QVERIFY(menuLog);
    QSignalSpy aboutToShow(menuLog, &QMenu::aboutToShow);

    w->DevTreeMouseDown(Qt::RightButton, nodePos(detectorNode(0, 0)));
    QCOMPARE(w->SelNode, detectorNode(0, 0));
    // aboutToShow fires once exactly when the menu pops up, so its count must equal 0 or 1.
    QCOMPARE(aboutToShow.count(), int(menu));
    QCOMPARE(menuLog->isVisible(), menu);
    // Closed so that the next data row starts with the menu hidden.
    menuLog->close();
}

void TstScanRead::readWithoutSelection_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void TstScanRead::readWithoutSelection() {
    QFETCH(bool, answer);
    scan(2);
    // Whichever answer the warning gets, no read starts and the button keeps its read action.
    prompts->answers = {answer};
    w->Execute(f()->ActRenew);
    QCOMPARE(prompts->shown, QStringList{"warning: Укажите прибор!"});
    QVERIFY(!w->TimerRead.isActive() && !w->Reading);
    QCOMPARE(f()->BtRead->defaultAction(), f()->ActRenew);
}

void TstScanRead::readingCycle() {
    scan(4);
    // Both are set, as a click on the node would set them.
    w->SelNode = w->DownNode = detectorNode(0, 0);
    const int sent = pty->requests().size();
    w->Execute(f()->ActRenew);
    QVERIFY(w->Reading);
    QVERIFY(w->TimerRead.isActive());
    QCOMPARE(f()->BtRead->defaultAction(), f()->ActReadStop);
    QCOMPARE(f()->BtRead->text(), QString("Стоп"));
    QCOMPARE(w->StatusPanelText(3), QString("Автоматическое чтение"));
    QVERIFY(!f()->ActWriteOpt->isEnabled() && !f()->SpBtSetOptions->isEnabled());
    QVERIFY(!f()->ActWriteAddr->isEnabled() && !f()->SpBtSetAddr->isEnabled());
    // Waits for the first read's reply, so that the manual tick below starts from an idle line.
    QTRY_VERIFY(!w->Reading);

    // Each tick reads the detector selected at that moment.
    w->SelNode = detectorNode(1, 0);
    w->TimerReadTimer();
    QCOMPARE(f()->DevPanelCaption->text(), QString("#4 : 09400000"));
    QTRY_COMPARE(pty->requests().size(), sent + 2);
    QCOMPARE(quint8(pty->requests().last()[0]), quint8(4));

    // While a command holds the line the tick sends nothing.
    QTRY_VERIFY(!w->Reading);
    // While a command is pending, the tick neither sends nor queues anything.
    bench->force(ModeFlag::CmdPending, true);
    const int tx = bench->sendCount();
    w->TimerReadTimer();
    QCOMPARE(bench->sendCount(), tx);
    QCOMPARE(bench->queued(), 0);
    QCOMPARE(pty->requests().size(), sent + 2);
    bench->force(ModeFlag::CmdPending, false);

    w->Execute(f()->ActReadStop);
    QVERIFY(!w->TimerRead.isActive() && !w->Reading);
    QCOMPARE(f()->BtRead->defaultAction(), f()->ActRenew);
    // isEnabledTo checks the button's state relative to DevPanel, ignoring whether the panel's own
    // ancestors are enabled.
    QVERIFY(f()->ActWriteOpt->isEnabled() && f()->SpBtSetAddr->isEnabledTo(f()->DevPanel));
    QCOMPARE(w->StatusPanelText(3), QString());
}

void TstScanRead::scanStopsTheCycle() {
    scan(2);
    w->SelNode = detectorNode(0, 0);
    w->Execute(f()->ActRenew);
    QTRY_VERIFY(!w->Reading);
    // The read enabled the commands on the detector; the scan takes them back.
    const QList<QAction*> detectorCommands{f()->ActZero, f()->ActZero2,   f()->ActCalb,
                                           f()->ActInit, f()->ActReadLog, f()->ActDelLog};
    for (QAction* a : detectorCommands)
        QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    w->Execute(f()->ActFind);
    // Stopped so that no timer tick probes while the checks below run.
    w->TimerFind.stop();
    for (QAction* a : detectorCommands)
        QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
    // "Читать" during a scan does nothing.
    const int sent = pty->requests().size();
    w->Execute(f()->ActRenew);
    QCOMPARE(pty->requests().size(), sent);
    // A read tick during a scan does not start the reading timer.
    w->TimerReadTimer();
    QVERIFY(!w->TimerRead.isActive());
    QCOMPARE(f()->BtRead->defaultAction(), f()->ActRenew);
    QCOMPARE(w->StatusPanelText(3), QString());
    QVERIFY(w->Searching);
    w->Execute(f()->ActStop);
}

void TstScanRead::stopWaitsForOutstandingRead() {
    scan(2);
    w->SelNode = detectorNode(0, 0);
    // The detector answers late: the stop must wait for it.
    pty->setScript([](const QByteArray&) { return QByteArray(); });
    w->Execute(f()->ActRenew);
    QVERIFY(w->Reading);
    QElapsedTimer clock;
    clock.start();
    w->Execute(f()->ActReadStop);
    // Taking at least 900 ms shows that ActReadStop blocked until that time-out.
    QVERIFY2(clock.elapsed() >= 900, "returned before the read's time-out");
    QVERIFY(f()->Log->toPlainText().endsWith("Timeout!"));
    QVERIFY(!w->Reading && f()->ActWriteOpt->isEnabled());
}

void TstScanRead::oneShotReads() {
    scan(2);
    w->SelNode = detectorNode(0, 0);
    const int sent = pty->requests().size();
    // Arms a one-shot read with a 1000 ms interval; the manual tick reads once and the timer stops
    // itself.
    w->StartReadOnes(1000);
    QCOMPARE(w->TimerReadOnes.interval(), 1000);
    w->TimerReadOnesTimer();
    QVERIFY(!w->TimerReadOnes.isActive());
    QTRY_COMPARE(pty->requests().size(), sent + 1);
    QVERIFY(!w->Reading && !w->TimerRead.isActive());

    // The delay service reads only after long waits.
    int tx = bench->sendCount();
    // A 30 ms delay is too short to trigger a read, so nothing is sent or queued.
    w->Delay(30);
    QCOMPARE(bench->sendCount(), tx);
    QCOMPARE(bench->queued(), 0);
    QCOMPARE(pty->requests().size(), sent + 1);
    // An interval of 15000 ms is over the 10 s limit, so this tick reads the selected detector.
    w->Timer5sec.setInterval(15000);
    w->Timer5secTimer();
    QTRY_COMPARE(pty->requests().size(), sent + 2);

    // A scan started meanwhile: nothing is selected, nothing read. The last read is
    // answered first, so that the queue holds only what the scan might send.
    QTRY_COMPARE(bench->queued(), 0);
    tx = bench->sendCount();
    // Starting the scan clears the selection and stopping it ends the scan, so the one-shot tick
    // finds nothing to read.
    w->Execute(f()->ActFind);
    w->Execute(f()->ActStop);
    w->TimerReadOnesTimer();
    QCOMPARE(bench->sendCount(), tx);
    QCOMPARE(bench->queued(), 0);
    QCOMPARE(pty->requests().size(), sent + 2);
}

void TstScanRead::delayReadsOnlyAfterLongWaits_data() {
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("reads");
    QTest::newRow("2 s") << 2000 << false;
    QTest::newRow("10 s") << 10000 << false;
    // These rows set the boundary: 10000 ms does not read and 10001 ms does, so only intervals
    // above 10 s read.
    QTest::newRow("just over 10 s") << 10001 << true;
    QTest::newRow("15 s") << 15000 << true;
}

void TstScanRead::delayReadsOnlyAfterLongWaits() {
    QFETCH(int, interval);
    QFETCH(bool, reads);
    scan(2);
    w->SelNode = detectorNode(0, 0);
    const int sent = pty->requests().size();
    w->Timer5sec.setInterval(interval);
    w->Timer5secTimer();
    // The master sends in order: once this probe is on the wire, a read the
    // delay had asked for would be there before it.
    w->Exchange().Probe(4);
    const QByteArray probe = PtyResponder::withCrc(QByteArray::fromHex("040300010002"));
    QTRY_VERIFY(!pty->requests().isEmpty() && pty->requests().last() == probe);
    QList<QByteArray> expected{probe};
    // The read of the selected detector 2 must come just before the probe.
    if (reads)
        expected.prepend(QByteArray::fromHex("0203000000130434"));
    // mid(sent) skips the scan's earlier probes, so only traffic from the delay tick on is
    // compared.
    QCOMPARE(pty->requests().mid(sent), expected);
}

void TstScanRead::progressMark() {
    w->ProgressText = "Чтение лога событий  ";
    // Each tick appends one '#' to ProgressText in status panel 3, so two ticks give two marks.
    w->TimerProgressTimer();
    w->TimerProgressTimer();
    QCOMPARE(w->StatusPanelText(3), QString("Чтение лога событий  ##"));
}

void TstScanRead::closeDuringScanEndsItFirst() {
    w->Execute(f()->ActFind);
    QVERIFY(w->Searching && w->Exchange().IsOpen());
    // Forces searching mode and reports detector 2, so that closing has a device to clear.
    bench->force(ModeFlag::Searching, true);
    w->DeviceFound(2, 9500001);
    // The scan's end is logged while the port is still open, then it closes.
    bool openWhenLogged = false;
    // The handler checks every appended entry and records the port state once the log ends with
    // the scan's end message.
    connect(f()->Log, &ExchangeLogView::entryAppended, this, [&] {
        if (f()->Log->toPlainText().endsWith("Поиск окончен"))
            openWhenLogged = w->Exchange().IsOpen();
    });
    // close() returns true: the window accepts closing during a scan and ends the scan first.
    QVERIFY(w->close());
    QVERIFY(openWhenLogged);
    QCOMPARE(w->StatusPanelText(3), QString("Поиск окончен"));
    QVERIFY(!w->Searching && !w->TimerFind.isActive());
    QVERIFY(!w->Exchange().IsOpen());
    QVERIFY(!w->Devices[2]);
}

void TstScanRead::waitsEndWhenWindowCloses_data() {
    QTest::addColumn<bool>("delay");
    QTest::newRow("delay service") << true;
    QTest::newRow("outstanding read") << false;
}

// Both nested waits would otherwise outlive the window: a minute's delay, and
// a read that no reply or time-out will ever end.
void TstScanRead::waitsEndWhenWindowCloses() {
    QFETCH(bool, delay);
    w->show();
    // A single-shot timer with w as context closes the window 100 ms into the nested wait below.
    QTimer::singleShot(100, w, [this] { w->close(); });
    QElapsedTimer clock;
    clock.start();
    if (delay) {
        w->Delay(60000);
    } else {
        // Reading is forced with no request sent, so no reply or time-out can end
        // WaitWhileReading; only the close can.
        bench->force(ModeFlag::Reading, true);
        w->WaitWhileReading();
    }
    // The 5000 ms bound is far below the minute-long delay, so passing proves the close cut the
    // wait short.
    QVERIFY2(clock.elapsed() < 5000, "the wait outlived the window");
    QVERIFY(!w->isVisible());
}

QTEST_MAIN(TstScanRead)
#include "tst_scanread.moc"
