/*
 * Tests the main window's event-log read, event-log erase and toxic-sensor zero, driven through a
 * WindowBench that opens the window on a simulated bus over a pseudo-terminal. init builds a fresh
 * bench with the default bus for every test, and cleanup deletes it. Most tests first scan and
 * select detector 1, then clear the traffic, so that sentToBus sees only the operation's own
 * bytes. The assertions check the bytes the bus received, the prompts recorded in WatchedPrompts,
 * the window's mode flags and timers, and that the line is back at 19200 8E1 with the Modbus
 * master. whenSent hooks let a test act in the middle of an exchange.
 */
#include "Forms.h"
#include "LogDecoder.h"
#include "MainStateForcer.h"
#include "PortSettings.h"
#include "PortSettingsDialog.h"
#include "RtuMaster.h"
#include "SerialLine.h"
#include "SimBus.h"
#include "SimDetector.h"
#include "UnitLog.h"
#include "UnitMain.h"
#include "WindowBench.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>

// The event log read and erased through the detector's service mode: the
// window against the simulated bus over a pseudo-terminal, real bytes both
// ways, at 9600 baud in between and back at the Modbus settings after.
class TstServiceLog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readLogLandsInWindow_data();
    void readLogLandsInWindow();
    void eraseLog();
    void toxicZeroAfterErase();
    void toxicZeroUnanswered();
    void failuresRestartWarning_data();
    void failuresRestartWarning();
    void switchNotTakenEndsLogOperation_data();
    void switchNotTakenEndsLogOperation();
    void busCommandsIgnoredDuringExchange();
    void adapterPulledDuringExchange();
    void windowClosedDuringExchange();
    void toxicZeroWithDecimals();
    void lineSettingsBackAfterExchange();
    void lineRefusesServiceSettings();
    void lineRefusesModbusSettingsBack();

private:
    WindowBench* bench = nullptr;
    SimBus* bus = nullptr;
    WatchedPrompts* prompts = nullptr;
    TFormMain* w = nullptr;
    TFormLog* logWindow = nullptr;
    // The form's widgets and actions, reached through the window under test.
    Ui::TFormMain* f() const { return w->Form(); }
    void scanAndSelectFirst();
    QTreeWidgetItem* nodeOf(int address) const { return bench->nodeOf(address); }
    // Waits until the exchange has ended and the line is the master's again.
    void waitForExchangeEnd();
    // A log operation clears status panel 3; the zero leaves it alone.
    void verifyModbusLineBack(bool logOperation = true);
    int logLines(const QString& prefix) const;
    bool sentToBus(const QByteArray& bytes) const;
    // The exchange runs inside a timer handler, so a test acts in it from the
    // bus's side: once, when the tool has sent bytes.
    void whenSent(const QByteArray& bytes, const std::function<void()>& act) {
        bench->whenSent(bytes, act);
    }
    // Confirms the port dialog with these line settings, as the engineer would.
    void chooseLine(const LineSettings& s);
    LineSettings dialogShows();
    // The window on a link to the bus's terminal, which a test can take away:
    // a port reopened then fails as one whose adapter has gone.
    QString linkToBus(const QTemporaryDir& dir);
};

void TstServiceLog::chooseLine(const LineSettings& s) {
    // The script fills the dialog with the wanted settings and returns true, as chooseLine's own
    // comment describes a confirmation. It is cleared straight after the click, so a later dialog
    // is not scripted by accident.
    prompts->dialogScript = [s](QDialog& d) {
        static_cast<PortSettingsDialog&>(d).setSettings(s.baudRate, s.dataBits, s.parity,
                                                        s.stopBits);
        return true;
    };
    w->bCfgClick();
    prompts->dialogScript = nullptr;
    // The dialog itself is recorded as a "dialog: " prompt; dropping it keeps later exact
    // comparisons of prompts->shown about the operation alone.
    prompts->shown.removeIf([](const QString& t) { return t.startsWith("dialog: "); });
}

LineSettings TstServiceLog::dialogShows() {
    LineSettings shown;
    // The lambda captures the local by reference, so it must be cleared before the function
    // returns. It only reads the dialog's values and returns false, unlike chooseLine's true.
    prompts->dialogScript = [&shown](QDialog& d) {
        const auto& dlg = static_cast<PortSettingsDialog&>(d);
        shown = {dlg.baudRate(), dlg.dataBits(), dlg.parity(), dlg.stopBits()};
        return false;
    };
    w->bCfgClick();
    prompts->dialogScript = nullptr;
    prompts->shown.removeIf([](const QString& t) { return t.startsWith("dialog: "); });
    return shown;
}

// Creates a symlink in the temporary directory to the port the window already uses, and switches
// the window to the link. An empty result means either the link failed or the window did not take
// its name. Removing the link later leaves the open descriptor working but makes any reopen fail.
QString TstServiceLog::linkToBus(const QTemporaryDir& dir) {
    const QString link = dir.filePath("ttyBus");
    if (!QFile::link(w->Exchange().PortName(), link))
        return QString();
    w->PreselectPort(link);
    return w->Exchange().PortName() == link ? link : QString();
}

void TstServiceLog::init() {
    bench = new WindowBench(WindowBench::Line::Simulator, WindowBench::Start::Later);
    bus = bench->bus();
    bus->loadDefault();
    // An empty path would mean no pseudo-terminal was created, and every test would fail later
    // with a less clear reason.
    QVERIFY(!bench->portPath().isEmpty());
    bench->openWindow({}, true);
    w = bench->w;
    prompts = &bench->prompts;
    logWindow = bench->logWindow;
}

void TstServiceLog::cleanup() {
    delete bench;
}

// Scans addresses 1 and 2 and selects 1. Both log actions must then be enabled, because every test
// that calls this goes on to trigger one of them.
void TstServiceLog::scanAndSelectFirst() {
    QVERIFY(bench->scan({1, 2}));
    QVERIFY(bench->select(1));
    QVERIFY(f()->ActReadLog->isEnabled() && f()->ActDelLog->isEnabled());
    // Traffic from the scan and select is dropped, so sentToBus matches only bytes sent
    // afterwards.
    bus->clearTraffic();
}

void TstServiceLog::waitForExchangeEnd() {
    // All three must hold together: no command pending, no service run, and the write timer
    // stopped. The 20 s limit leaves room for four block reads plus the slowed detector some tests
    // use.
    QTRY_VERIFY_WITH_TIMEOUT(!w->CmdPending && !w->ServiceRunning && !w->TimerWrite.isActive(),
                             20000);
}

void TstServiceLog::verifyModbusLineBack(bool logOperation) {
    // The Modbus line is 19200 baud, even parity, one stop bit and 8 data bits, and the line's
    // processor must again be the master.
    const LineSettings s = w->Exchange().Line()->Settings();
    QCOMPARE(s.baudRate, 19200);
    QCOMPARE(s.parity, QSerialPort::EvenParity);
    QCOMPARE(s.stopBits, QSerialPort::OneStop);
    QCOMPARE(s.dataBits, QSerialPort::Data8);
    QCOMPARE(w->Exchange().Line()->Processor(),
             static_cast<DataProcessor*>(w->Exchange().Master()));
    QVERIFY(w->Exchange().IsActive());
    QVERIFY(!w->LogReading && !w->LogErasing);
    QVERIFY(!w->TimerProgress.isActive());
    // The toxic zero leaves status panel 3 as it was, so its callers pass false and compare the
    // panel themselves.
    if (logOperation)
        QCOMPARE(w->StatusPanelText(3), QString());
}

int TstServiceLog::logLines(const QString& prefix) const {
    int n = 0;
    // Splitting on '\n' and matching at the start means a prefix that appears mid-line is not
    // counted.
    for (const QString& line : f()->Log->toPlainText().split('\n'))
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

bool TstServiceLog::sentToBus(const QByteArray& bytes) const {
    for (const SimTraffic& t : bus->traffic()) {
        // Only bytes the bus received from the tool count, and the match is within one traffic
        // entry, so a pattern split across two entries would not be found.
        if (t.direction == SimTraffic::In && t.bytes.contains(bytes))
            return true;
    }
    return false;
}

void TstServiceLog::readLogLandsInWindow_data() {
    QTest::addColumn<bool>("cycleOn");
    QTest::newRow("reading cycle running") << true;
    QTest::newRow("reading cycle stopped") << false;
}

void TstServiceLog::readLogLandsInWindow() {
    QFETCH(bool, cycleOn);
    scanAndSelectFirst();
    if (cycleOn) {
        // With the cycle running, the row checks that the log read stops TimerRead for the
        // exchange and restores it at the end.
        w->Execute(f()->ActRenew);
        QVERIFY(w->TimerRead.isActive());
    }
    const QByteArray events = bus->detector(1)->eventLog();
    const int tx = w->TxCount;

    w->Execute(f()->ActReadLog);
    QVERIFY(w->CmdPending && w->LogReading && !w->LogErasing);
    // Starting the read sends exactly one frame at once; the service commands follow later from
    // the write timer.
    QCOMPARE(w->TxCount, tx + 1);
    QVERIFY(!w->TimerRead.isActive());
    QVERIFY(w->TimerProgress.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(w->StatusPanelText(3).startsWith("Чтение лога событий  #"), 5000);
    waitForExchangeEnd();

    QCOMPARE(prompts->shown, QStringList{});
    // RawLog holds LogBlockCount blocks of LogBlockSize bytes. Each block starts with a
    // LogBlockPreamble-byte header "#01LOG<n>:" and carries 256 bytes of the detector's log, so
    // for example block 2 carries event bytes 512 to 767.
    QCOMPARE(w->RawLog.size(), kpx::RawLogSize);
    for (int n = 0; n < kpx::LogBlockCount; ++n) {
        const QByteArray block = w->RawLog.mid(n * kpx::LogBlockSize, kpx::LogBlockSize);
        QCOMPARE(block.left(kpx::LogBlockPreamble), "#01LOG" + QByteArray::number(n) + ":");
        QCOMPARE(block.mid(kpx::LogBlockPreamble), events.mid(n * 256, 256));
    }
    QVERIFY(logWindow->isVisible());
    QCOMPARE(logWindow->windowTitle(), nodeOf(1)->text(0) + ".  Лог событий");
    // A separate TFormLog fills from the same raw bytes, so the cells shown must equal what
    // FillLog makes of them.
    TFormLog expected;
    expected.FillLog(w->RawLog);
    QCOMPARE(logWindow->Cells(), expected.Cells());
    QVERIFY(logWindow->LogRowCount() > 21); // the simulated log holds more than a screenful
    // One switch to ASCII, four block reads and one switch back; each request is RDLOG0 to RDLOG3
    // with a carriage return.
    QCOMPARE(logLines("> ASCII"), 1);
    QCOMPARE(logLines("> Чтение блока №"), 4);
    QCOMPARE(logLines("> MODBUS"), 1);
    for (int n = 0; n < 4; ++n)
        QVERIFY(sentToBus("#01RDLOG" + QByteArray::number(n) + "\r"));
    QVERIFY(!bus->detector(1)->inServiceMode());
    verifyModbusLineBack();

    // The cycle comes back as it was, and reads over Modbus again.
    QCOMPARE(w->TimerRead.isActive(), cycleOn);
    const int rx = w->RxCount;
    if (!cycleOn)
        w->Execute(f()->ActRenew);
    // A fresh Modbus reply proves the master talks again after the exchange; in the stopped row
    // the test starts the cycle itself.
    QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > rx, 10000);
    QCOMPARE(prompts->shown, QStringList{});
}

void TstServiceLog::eraseLog() {
    scanAndSelectFirst();
    QVERIFY(!bus->detector(1)->eventLog().isEmpty());
    const QByteArray before = bus->detector(1)->eventLog();
    w->Execute(f()->ActDelLog);
    QVERIFY(w->CmdPending && w->LogErasing && !w->LogReading);
    QVERIFY(w->TimerProgress.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(w->StatusPanelText(3).startsWith("Удаление лога событий  #"), 5000);
    waitForExchangeEnd();

    QCOMPARE(prompts->shown, QStringList{"message: Лог событий очищен."});
    // The erase must change the simulated detector's log. The log window stays hidden, since
    // nothing was read into it.
    QVERIFY(bus->detector(1)->eventLog() != before);
    QVERIFY(sentToBus("#01WRLOG\r"));
    QCOMPARE(logLines("> Удаление"), 1);
    QCOMPARE(logLines("> MODBUS"), 1);
    QVERIFY(!logWindow->isVisible());
    verifyModbusLineBack();
    QVERIFY(!w->TimerRead.isActive());
}

// The zero of a toxic sensor on old firmware rewrites its parameter block
// through the service mode; an erase before it must not turn it into another
// erase.
void TstServiceLog::toxicZeroAfterErase() {
    scanAndSelectFirst();
    w->Execute(f()->ActDelLog);
    waitForExchangeEnd();
    QCOMPARE(prompts->shown, QStringList{"message: Лог событий очищен."});

    QTreeWidgetItem* two = nodeOf(2);
    QVERIFY(two);
    // Detector 2 is selected by a click on its label and read once, so the zero acts on a current
    // reading.
    w->DevTreeMouseDown(Qt::LeftButton, bench->labelPos(two));
    QCOMPARE(w->SelectedAddress(), 2);
    const int rx = w->RxCount;
    w->Execute(f()->ActRenew);
    QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > rx && !w->Reading, 10000);
    w->Execute(f()->ActReadStop);
    prompts->shown.clear();
    bus->clearTraffic();

    // The reading must be clearly non-zero at the start, so a reading below 1e-3 afterwards shows
    // that the zero took effect.
    QVERIFY(qAbs(bus->detector(2)->reading()) > 1);
    w->Execute(f()->ActZero2);
    QTRY_VERIFY_WITH_TIMEOUT(f()->Log->toPlainText().contains("> ASCII"), 10000);
    waitForExchangeEnd();
    QCOMPARE(prompts->shown, (QStringList{"confirm: Установить показания в 0?",
                                          "message: Установка 0 произведена"}));
    // No log command may appear in the zero's traffic, so the erase's flags did not carry over
    // into this exchange.
    QVERIFY(!sentToBus("WRLOG") && !sentToBus("RDLOG"));
    QVERIFY(sentToBus("RDTOXIC\r") && sentToBus("CONC?\r") && sentToBus("#02WRTOXIC"));
    QVERIFY(sentToBus("MODBUS\r"));
    // The erase's and the zero's.
    QCOMPARE(logLines("> MODBUS"), 2);
    QVERIFY2(qAbs(bus->detector(2)->reading()) < 1e-3,
             qPrintable(QString::number(bus->detector(2)->reading())));
    QVERIFY(!bus->detector(2)->inServiceMode());
    verifyModbusLineBack();
}

// A sensor that does not answer RDTOXIC (a combustible one stays silent)
// gets nothing written; the exchange driven directly, as on the echo.
void TstServiceLog::toxicZeroUnanswered() {
    scanAndSelectFirst();
    const QString panel3 = w->StatusPanelText(3);
    // The write timer runs directly with both log flags cleared; the RDTOXIC check below shows
    // this takes the zero's path.
    w->CmdNode = w->SelNode;
    bench->force(ModeFlag::CmdPending, true);
    bench->force(ModeFlag::LogReading, false);
    bench->force(ModeFlag::LogErasing, false);
    w->TimerWriteTimer();
    QCOMPARE(prompts->shown, (QStringList{"message: Установка 0. Ошибка №2!",
                                          "message: Ошибка: Необходим перезапуск прибора и KPX "
                                          "Tool!"}));
    QVERIFY(sentToBus("RDTOXIC\r"));
    // After the unanswered RDTOXIC, nothing else goes out, not even MODBUS. Panel 3 must keep the
    // text it had before.
    QVERIFY(!sentToBus("CONC?") && !sentToBus("WRTOXIC") && !sentToBus("MODBUS"));
    QVERIFY(!w->CmdPending && !w->ServiceRunning);
    verifyModbusLineBack(false);
    QCOMPARE(w->StatusPanelText(3), panel3);
}

void TstServiceLog::failuresRestartWarning_data() {
    QTest::addColumn<bool>("erase");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("blockLines");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("modbusSent");
    // Only blocks 0 to 2 are logged in this row, and the short block ends the exchange before
    // MODBUS is sent.
    QTest::newRow("block 2 short")
        << false << "shortLogBlock" << 3 << "Чтение лога. Ошибка №4!" << false;
    QTest::newRow("read, MODBUS unacknowledged")
        << false << "noModbusAck" << 4 << "Чтение лога. Ошибка №5!" << true;
    QTest::newRow("erase, MODBUS unacknowledged")
        << true << "noModbusAck" << 0 << "Удаление лога. Ошибка №5!" << true;
}

void TstServiceLog::failuresRestartWarning() {
    QFETCH(bool, erase);
    QFETCH(QString, fault);
    QFETCH(int, blockLines);
    QFETCH(QString, error);
    QFETCH(bool, modbusSent);
    scanAndSelectFirst();
    QString why;
    // The count argument is 2 for shortLogBlock, matching the block named in its row, and 1 for
    // noModbusAck.
    QVERIFY2(simSetFault(bus->detector(1)->faults(), fault, fault == "shortLogBlock" ? 2 : 1, &why),
             qPrintable(why));

    w->Execute(erase ? f()->ActDelLog : f()->ActReadLog);
    waitForExchangeEnd();

    QCOMPARE(prompts->shown, (QStringList{"message: " + error,
                                          "message: Ошибка: Необходим перезапуск прибора и KPX "
                                          "Tool!"}));
    QCOMPARE(logLines("> Чтение блока №"), blockLines);
    // No row logs a MODBUS line, even where MODBUS was sent, yet the line settings and the master
    // must still come back.
    QCOMPARE(logLines("> MODBUS"), 0);
    QCOMPARE(sentToBus("MODBUS\r"), modbusSent);
    QVERIFY(!logWindow->isVisible());
    verifyModbusLineBack();
}

void TstServiceLog::switchNotTakenEndsLogOperation_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    // These rows break the Modbus switch into service mode, so the operation must end before any
    // ASCII exchange starts.
    QTest::newRow("time-out") << "silent"
                              << "Ошибка градуировки!";
    QTest::newRow("exception") << "exceptionRegister"
                               << "Ошибка записи!";
}

void TstServiceLog::switchNotTakenEndsLogOperation() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    scanAndSelectFirst();
    QString why;
    QVERIFY2(simSetFault(bus->detector(1)->faults(), fault, fault == "silent" ? 1 : 99, &why),
             qPrintable(why));
    w->Execute(f()->ActReadLog);
    QVERIFY(w->LogReading);
    // Exactly one message is shown, and everything the read set up is undone: flags, the progress
    // timer and panel 3.
    QTRY_COMPARE_WITH_TIMEOUT(prompts->shown, QStringList{"message: " + message}, 10000);
    QVERIFY(!w->CmdPending && !w->LogReading && !w->LogErasing);
    QVERIFY(!w->TimerProgress.isActive());
    QCOMPARE(w->StatusPanelText(3), QString());
    // No service exchange follows.
    QVERIFY(!w->TimerWrite.isActive() && !w->ServiceRunning);
    QCOMPARE(bench->queued(), 0);
    QCOMPARE(logLines("> ASCII"), 0);
    QVERIFY(!sentToBus("RDLOG"));
}

void TstServiceLog::busCommandsIgnoredDuringExchange() {
    scanAndSelectFirst();
    // Slowing each answer by 300 ms keeps the exchange running when the RDLOG1 hook fires.
    bus->detector(1)->faults().slowMs = 300;
    bool checked = false;
    whenSent("#01RDLOG1", [&] {
        QVERIFY(w->ServiceRunning);
        const int tx = w->TxCount;
        for (QAction* a :
             {f()->ActRenew, f()->ActReadLog, f()->ActDelLog, f()->ActZero, f()->ActFind})
            a->trigger();
        // Every action is triggered and the read timer is also fired directly, yet nothing is sent
        // or queued and no search starts.
        w->TimerReadTimer();
        QCOMPARE(bench->sendCount(), tx);
        QCOMPARE(bench->queued(), 0);
        QVERIFY(!w->Searching);
        checked = true;
    });
    w->Execute(f()->ActReadLog);
    waitForExchangeEnd();
    // Set only inside the hook, so the test fails if RDLOG1 was never sent and the checks never
    // ran.
    QVERIFY(checked);
    QCOMPARE(prompts->shown, QStringList{});
    QVERIFY(logWindow->isVisible());
}

void TstServiceLog::adapterPulledDuringExchange() {
    scanAndSelectFirst();
    const QString port = w->Exchange().PortName();
    bus->detector(1)->faults().slowMs = 300;
    // The bus closes its end after RDLOG1, so the rest of the read fails on a lost port.
    whenSent("#01RDLOG1", [this] { bus->closeLink(); });
    w->Execute(f()->ActReadLog);
    waitForExchangeEnd();
    // The extra wait lets any late prompt arrive, so the counts below show each of the three
    // prompts appears once.
    QTest::qWait(300);

    const QString lost = "Связь с портом " + port + " потеряна: адаптер отключён.";
    QCOMPARE(prompts->shown.count("error: " + lost), 1);
    QCOMPARE(prompts->shown.filter("Чтение лога. Ошибка №").size(), 1);
    QCOMPARE(prompts->shown.count("message: Ошибка: Необходим перезапуск прибора и KPX Tool!"), 1);
    QCOMPARE(prompts->shown.size(), 3);
    // The port stays closed, yet the line settings and master are restored, the cycle stays off,
    // and Find is enabled again.
    QVERIFY(!w->Exchange().IsOpen());
    QVERIFY(!logWindow->isVisible());
    verifyModbusLineBack();
    QVERIFY(!w->TimerRead.isActive());
    QVERIFY(f()->ActFind->isEnabled());
}

void TstServiceLog::windowClosedDuringExchange() {
    scanAndSelectFirst();
    bus->detector(1)->faults().slowMs = 300;
    w->Execute(f()->ActRenew);
    // The window closes with the reading cycle running and the exchange midway. No prompt may
    // follow, and the cycle must not come back.
    whenSent("#01RDLOG1", [this] { w->close(); });
    w->Execute(f()->ActReadLog);
    waitForExchangeEnd();
    QVERIFY(!w->Exchange().IsOpen());
    QCOMPARE(prompts->shown, QStringList{});
    QVERIFY(!logWindow->isVisible());
    QVERIFY(!w->TimerRead.isActive());
}

// Hydrogen sulphide counts its reading in tenths: 3 ppm of drift is 30 on
// the wire and an offset of -3.0, not -30.
void TstServiceLog::toxicZeroWithDecimals() {
    SimDetectorConfig h2s;
    h2s.address = 3;
    h2s.id = 9500457;
    h2s.firmware = 0x0325;
    h2s.gas = 25;
    h2s.zeroError = 3.0;
    bus->addDetector(h2s);
    QVERIFY(bench->scan(QList<int>{3}));
    QVERIFY(bench->select(3));
    const int rx = w->RxCount;
    w->Execute(f()->ActRenew);
    QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > rx && !w->Reading, 10000);
    w->Execute(f()->ActReadStop);
    bus->clearTraffic();

    w->Execute(f()->ActZero2);
    QTRY_VERIFY_WITH_TIMEOUT(f()->Log->toPlainText().contains("> ASCII"), 10000);
    waitForExchangeEnd();
    QCOMPARE(prompts->shown, (QStringList{"confirm: Установить показания в 0?",
                                          "message: Установка 0 произведена"}));
    QByteArray frame;
    for (const SimTraffic& t : bus->traffic()) {
        // The last WRTOXIC frame to address 3 is kept.
        if (t.direction == SimTraffic::In && t.bytes.startsWith("#03WRTOXIC"))
            frame = t.bytes;
    }
    QCOMPARE(frame.size(), 85);
    // The 85-byte frame starts with the 10 characters "#03WRTOXIC". The zero offset is the
    // big-endian float 12 bytes into the block after them, at byte 22, and must be -3.0 rather
    // than -30.
    QCOMPARE(kpx::ReadBeFloat(frame.constData() + 10 + 12), -3.0f);
    QCOMPARE(w->ToxicParams.floats[kpx::ToxicZeroOffset], -3.0f);
    QVERIFY2(qAbs(bus->detector(3)->reading()) < 1e-3,
             qPrintable(QString::number(bus->detector(3)->reading())));
    verifyModbusLineBack(false);
}

// A detector at two stop bits and odd parity: the exchange talks 9600 8N1 and
// puts both back. The detector hears only its stop bits (a pseudo-terminal
// carries no parity), so the parity is read back from the port itself.
void TstServiceLog::lineSettingsBackAfterExchange() {
    SimDetectorConfig two;
    two.address = 3;
    two.id = 9400555;
    // Before the scan, the tool is set to 19200 odd parity with two stop bits to match this
    // detector.
    two.line = {19200, SimParity::Odd, 2};
    bus->addDetector(two);
    const LineSettings modbus{19200, QSerialPort::Data8, QSerialPort::OddParity,
                              QSerialPort::TwoStop};
    chooseLine(modbus);
    QVERIFY(bench->scan(QList<int>{3}));
    QVERIFY(bench->select(3));
    const QString panel0 = w->StatusPanelText(0);
    QVERIFY(panel0.contains(PortStatusText(QString(), modbus).trimmed()));

    // The port dialog does not open while the exchange runs: settings
    // chosen under it would break it.
    bool dialogOpened = true;
    // The click comes once MODBUS is sent, while the exchange is still running.
    whenSent("MODBUS\r", [&] {
        bool opened = false;
        prompts->dialogScript = [&opened](QDialog&) { return opened = true; };
        f()->bCfg->click();
        prompts->dialogScript = nullptr;
        dialogOpened = opened;
    });
    w->Execute(f()->ActDelLog);
    waitForExchangeEnd();
    QVERIFY(!dialogOpened);
    QCOMPARE(prompts->shown, QStringList{"message: Лог событий очищен."});

    // Both the port's own settings and the line's record must equal the chosen ones, as must panel
    // 0 and the dialog; a Modbus read is then still answered.
    QVERIFY(w->Exchange().Line()->PortSettings() == modbus);
    QVERIFY(w->Exchange().Line()->Settings() == modbus);
    QCOMPARE(w->StatusPanelText(0), panel0);
    QVERIFY(dialogShows() == modbus);
    const int rx = w->RxCount;
    w->Execute(f()->ActRenew);
    QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > rx, 5000);
    w->Execute(f()->ActReadStop);
}

// A port that takes the service settings only when reopened, and cannot be
// reopened: a lost line, told once, and nothing goes out.
void TstServiceLog::lineRefusesServiceSettings() {
    QTemporaryDir dir;
    QVERIFY(!linkToBus(dir).isEmpty());
    scanAndSelectFirst();
    // Seven data bits do not stick on an open pseudo-terminal.
    const int rx = w->RxCount;
    w->Execute(f()->ActRenew);
    QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > rx && !w->Reading, 5000);
    // Seven data bits are taken only on a reopen, and removing the link afterwards makes that
    // reopen impossible.
    chooseLine({19200, QSerialPort::Data7, QSerialPort::EvenParity, QSerialPort::OneStop});
    QVERIFY(w->Exchange().IsOpen());
    QVERIFY(QFile::remove(dir.filePath("ttyBus")));
    bus->clearTraffic();

    // These steps set up the state a log read leaves before the write timer fires: command
    // pending, read flag, cycle stopped and remembered, progress running. The timer handler is
    // then run directly.
    w->CmdNode = w->SelNode;
    bench->force(ModeFlag::CmdPending, true);
    bench->force(ModeFlag::LogReading, true);
    w->ReadTimerWas = true;
    w->TimerRead.stop();
    w->TimerProgress.start();
    w->TimerWriteTimer();
    // A single port-not-found error is shown, and nothing reaches the bus. Although ReadTimerWas
    // was set, the cycle does not restart, and Find is enabled again.
    QCOMPARE(prompts->shown.size(), 1);
    QVERIFY2(prompts->shown[0].startsWith("error: Порт " + dir.filePath("ttyBus") + " не найден"),
             qPrintable(prompts->shown[0]));
    QVERIFY(!w->Exchange().IsOpen());
    QVERIFY(bus->traffic().isEmpty());
    QVERIFY(!w->CmdPending && !w->ServiceRunning && !w->LogReading);
    QVERIFY(!w->TimerRead.isActive() && !w->TimerProgress.isActive());
    QVERIFY(f()->ActFind->isEnabled());
    QCOMPARE(w->Exchange().Line()->Processor(),
             static_cast<DataProcessor*>(w->Exchange().Master()));
}

// The same when the Modbus settings do not go back: odd parity reopens the
// port, which has gone meanwhile.
void TstServiceLog::lineRefusesModbusSettingsBack() {
    QTemporaryDir dir;
    QVERIFY(!linkToBus(dir).isEmpty());
    scanAndSelectFirst();
    chooseLine({19200, QSerialPort::Data8, QSerialPort::OddParity, QSerialPort::OneStop});
    w->Execute(f()->ActRenew);
    // The link goes away as MODBUS is sent, so returning to odd parity needs a reopen that fails.
    whenSent("MODBUS\r", [&dir] { QFile::remove(dir.filePath("ttyBus")); });
    w->Execute(f()->ActReadLog);
    waitForExchangeEnd();
    QCOMPARE(prompts->shown.size(), 1);
    QVERIFY2(prompts->shown[0].startsWith("error: Порт " + dir.filePath("ttyBus") + " не найден"),
             qPrintable(prompts->shown[0]));
    // The blocks were read before the failure, so the log window shows them. The exchange still
    // reports active while its port is closed.
    QVERIFY(logWindow->isVisible());
    QVERIFY(!w->Exchange().IsOpen());
    QVERIFY(!w->TimerRead.isActive());
    QVERIFY(f()->ActFind->isEnabled());
    QVERIFY(w->Exchange().IsActive());
}

QTEST_MAIN(TstServiceLog)
#include "tst_servicelog.moc"
