/*
 * Tests ModbusExchange in two ways. In the first, reply structures and time-outs are fed straight
 * into it, while FakeExchangeHost records calls, log lines, messages and status texts, and
 * MainStateForcer sets the mode flags. In the second, real frames travel over a pseudo-terminal,
 * where a PtyResponder script answers each request. init gives every test a reset state, a fresh
 * host and a new exchange; cleanup deletes the exchange and any responder. Each wire test calls
 * openOnPty before it sends anything.
 */
#include "Exchange.h"
#include "FakeExchangeHost.h"
#include "MainStateForcer.h"
#include "PtyResponder.h"
#include "RtuMaster.h"
#include "SerialLine.h"

#include <QTest>
#include <array>

namespace {
// Register numbers count up from first. For example, readReply(9, 1, {0x0094, 0x1FE0}) yields
// registers 1 and 2.
ModbusReplyData readReply(int slave, int first, QList<quint16> values) {
    ModbusReplyData r;
    r.slave = slave;
    r.function = 3;
    for (int i = 0; i < values.size(); ++i)
        r.regs.append({first + i, values[i]});
    return r;
}

ModbusReplyData writeEcho(int slave, int reg, quint16 value) {
    ModbusReplyData r;
    r.slave = slave;
    r.function = 6;
    r.regs.append({reg, value});
    return r;
}

ModbusReplyData exceptionFrame(int slave, int function, int code) {
    ModbusReplyData r;
    r.slave = slave;
    r.function = function;
    r.exception = true;
    r.exceptionCode = code;
    return r;
}

// Answers like a detector at `address` whose register n holds 0x0100 + n.
QByteArray detectorAnswer(int address, const QByteArray& req) {
    // A request for another address gets no bytes at all, which the exchange sees as a silent
    // detector.
    if (quint8(req[0]) != address)
        return {};
    // A single-register write is echoed byte for byte. Every other function is answered as a read.
    if (req[1] == 6)
        return req;
    // Start and count are big-endian in request bytes 2..5.
    const int start = quint8(req[2]) << 8 | quint8(req[3]);
    const int count = quint8(req[4]) << 8 | quint8(req[5]);
    QByteArray body;
    body += char(address);
    body += char(3);
    body += char(count * 2);
    // Register r answers high byte 0x01 and low byte r. Reading from register 1 with a count of 2
    // gives data bytes 01 01 01 02.
    for (int r = start; r < start + count; ++r)
        body += char(0x01), body += char(r);
    return PtyResponder::withCrc(body);
}
} // namespace

class TstExchange : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Routing and logging, driven without a line.
    void exceptionText_data();
    void exceptionText();
    void dumpLines();
    void routing_data();
    void routing();
    void exceptionReply_data();
    void exceptionReply();
    void timeoutHandling_data();
    void timeoutHandling();

    // Real bytes over a pseudo-terminal.
    void wireReadBlock();
    void wireProbeWhileScanning();
    void wireWriteEchoContinuesChain();
    void wireExceptionReply();
    void wireNoValidReply_data();
    void wireNoValidReply();
    void wireLateTimeoutIgnored();
    void wireAsideNotRouted();
    void wireInactiveMasterSendsNothing();
    void wireOpenFailure();
    void wirePortSwitchAndSettingsWhileOpen();
    void wireAdapterPulled();

private:
    MainState st;
    FakeExchangeHost host;
    ModbusExchange* ex = nullptr;
    PtyResponder* pty = nullptr;
    void openOnPty(int address);
    void force(ModeFlag flag, bool on) { MainStateForcer::Force(st, flag, on); }
};

// The host is replaced so that calls and results set by the previous test are gone before the
// exchange binds to it.
void TstExchange::init() {
    MainStateForcer::Reset(st);
    host = FakeExchangeHost();
    ex = new ModbusExchange(st, host);
}

void TstExchange::cleanup() {
    delete ex;
    ex = nullptr;
    delete pty;
    pty = nullptr;
}

// The script answers as a detector at address, and the exchange is opened on the responder's slave
// side.
void TstExchange::openOnPty(int address) {
    pty = new PtyResponder;
    pty->setScript([address](const QByteArray& req) { return detectorAnswer(address, req); });
    ex->SetPortName(pty->slavePath());
    ex->Open();
    QVERIFY(ex->IsOpen());
}

// Codes 07 and FF have no name and fall back to "Unknown modbus exception: " followed by two
// uppercase hex digits.
void TstExchange::exceptionText_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("01") << 0x01 << "Illegal function (01h)";
    QTest::newRow("02") << 0x02 << "Illegal data address (02h)";
    QTest::newRow("03") << 0x03 << "Illegal data value (03h)";
    QTest::newRow("04") << 0x04 << "Server device failure (04h)";
    QTest::newRow("05") << 0x05 << "Acknowledge (05h)";
    QTest::newRow("06") << 0x06 << "Server device busy (06h)";
    QTest::newRow("07 unnamed") << 0x07 << "Unknown modbus exception: 07";
    QTest::newRow("08") << 0x08 << "Memory parity error (08h)";
    QTest::newRow("0A") << 0x0A << "Gateway path unavailable (0Ah)";
    QTest::newRow("0B") << 0x0B << "Gateway target device failed to respond (0Bh)";
    QTest::newRow("FF") << 0xFF << "Unknown modbus exception: FF";
}

void TstExchange::exceptionText() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(ExceptionText(code), text);
}

// Each register of a reply becomes one dump line: the address in decimal, the function as two
// digits, and the register and value as four hex digits. Register 18 thus shows as 0012. A
// register-99 echo is counted in Rx but not dumped.
void TstExchange::dumpLines() {
    ex->ModbusModbusReply(readReply(5, 1, {0x0094, 0x1FE0}));
    QCOMPARE(host.log, QStringList{"Прибор:5  Функция:03  Регистр:0001 = 0094\r\n"
                                   "Прибор:5  Функция:03  Регистр:0002 = 1FE0\r\n"});
    QCOMPARE(ex->Block()[1], quint16(0x0094));
    QCOMPARE(host.status[2], QString("Rx: 1"));
    QVERIFY(st.ReplyGot);

    host.log.clear();
    ex->ModbusModbusReply(writeEcho(5, 99, 0x7E19));
    QVERIFY2(host.log.isEmpty(), "a register-99 echo leaves no dump lines");
    QCOMPARE(host.status[2], QString("Rx: 2"));

    host.log.clear();
    ex->ModbusModbusReply(writeEcho(17, 18, 0xABCD));
    QCOMPARE(host.log, QStringList{"Прибор:17  Функция:06  Регистр:0012 = ABCD\r\n"});
}

void TstExchange::routing_data() {
    QTest::addColumn<QString>("flags"); // S searching, W writing, C command pending
    QTest::addColumn<int>("selected");
    QTest::addColumn<ModbusReplyData>("reply");
    QTest::addColumn<int>("stepResult");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("cmdPendingAfter");

    // A full block of 19 registers from detector 7, starting at register 0.
    const auto block = readReply(7, 0, QList<quint16>(19, 1));
    // While searching, registers 1 and 2 form the detector's id: 0x0094 << 16 | 0x1FE0 = 9707488.
    QTest::newRow("scan: two registers are a detector")
        << "S" << -1 << readReply(9, 1, {0x0094, 0x1FE0}) << 1
        << QStringList{"DeviceFound 9 9707488"} << false;
    QTest::newRow("scan: any other reply is nothing")
        << "S" << 7 << block << 1 << QStringList{} << false;
    QTest::newRow("write chain continues")
        << "W" << 7 << writeEcho(7, 9, 50) << 1 << QStringList{"SettingsStep 9"} << false;
    QTest::newRow("write chain ends with a read")
        << "W" << 7 << writeEcho(7, 3, 1) << 2
        << QStringList{"SettingsStep 3", "StartReadOnes 1000"} << false;
    QTest::newRow("command ends") << "C" << 7 << writeEcho(7, 6, 0xAAAA) << 1
                                  << QStringList{"CommandEcho 6 aaaa"} << false;
    QTest::newRow("command hands over to service mode")
        << "C" << 7 << writeEcho(7, 99, 0x7E19) << 2 << QStringList{"CommandEcho 99 7e19"} << true;
    QTest::newRow("selected detector's block is decoded")
        << "" << 7 << block << 1 << QStringList{"DecodeBlock 3 7 0..18", "EnableDevPanel"} << false;
    QTest::newRow("rejected block leaves the panel")
        << "" << 7 << block << 0 << QStringList{"DecodeBlock 3 7 0..18"} << false;
    QTest::newRow("other detector is only dumped")
        << "" << 8 << block << 1 << QStringList{} << false;
    QTest::newRow("nothing selected") << "" << -1 << block << 1 << QStringList{} << false;
    QTest::newRow("address echo outside the chain is decoded")
        << "" << 7 << writeEcho(7, 0, 0x1234) << 1
        << QStringList{"DecodeBlock 6 7 0..0", "EnableDevPanel"} << false;
    QTest::newRow("read while a command waits is decoded")
        << "C" << 7 << block << 1 << QStringList{"DecodeBlock 3 7 0..18", "EnableDevPanel"} << true;
    QTest::newRow("read while settings are written is decoded")
        << "W" << 7 << block << 1 << QStringList{"DecodeBlock 3 7 0..18", "EnableDevPanel"}
        << false;
}

void TstExchange::routing() {
    QFETCH(QString, flags);
    QFETCH(int, selected);
    QFETCH(ModbusReplyData, reply);
    QFETCH(int, stepResult);
    QFETCH(QStringList, calls);
    QFETCH(bool, cmdPendingAfter);

    force(ModeFlag::Searching, flags.contains('S'));
    force(ModeFlag::Writing, flags.contains('W'));
    force(ModeFlag::CmdPending, flags.contains('C'));
    force(ModeFlag::Reading, true);
    host.selected = selected;
    // The column gives every continuation the same answer: 0 nothing done or
    // rejected, 1 the plain outcome, 2 the outcome that asks the engine for more.
    host.settingsStepResult =
        std::array{StepResult::Nothing, StepResult::Done, StepResult::ReadAgain}[stepResult];
    host.commandEchoResult = stepResult == 2 ? EchoResult::KeepPending : EchoResult::EndCommand;
    host.decodeResult = std::array{DecodeResult::Rejected, DecodeResult::Shown,
                                   DecodeResult::EndedAtEcho}[stepResult];

    ex->ModbusModbusReply(reply);

    QCOMPARE(host.calls, calls);
    QCOMPARE(st.CmdPending, cmdPendingAfter);
    QVERIFY(!st.Updating);
    // Only the decoding branch ends an outstanding read.
    const bool decodingBranch = !flags.contains('S') && (flags.isEmpty() || reply.function == 3);
    QCOMPARE(st.Reading, !decodingBranch);
    QVERIFY(host.messages.isEmpty());
}

// writeReg is the register the exchange last wrote. Only register 3, during a live write chain,
// gives the gas-change message and a fresh read. Register 18 with a current adjustment stops the
// progress and re-enables the current button.
void TstExchange::exceptionReply_data() {
    QTest::addColumn<int>("writeReg");
    QTest::addColumn<bool>("writing");
    QTest::addColumn<bool>("currWriting");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("plain") << 0 << true << false << QStringList{"Ошибка записи!"} << QStringList{};
    QTest::newRow("gas write refused")
        << 3 << true << false << QStringList{"Параметры изменены!\rСмена газа невозможна."}
        << QStringList{"StartReadOnes 1000"};
    QTest::newRow("current adjustment ends") << 18 << true << true << QStringList{"Ошибка записи!"}
                                             << QStringList{"StopProgress", "EnableCurrButton"};
    // The chain that wrote the gas is long over: a read refused now is no
    // refused gas change.
    QTest::newRow("gas written by an earlier chain")
        << 3 << false << false << QStringList{"Ошибка записи!"} << QStringList{};
}

void TstExchange::exceptionReply() {
    QFETCH(int, writeReg);
    QFETCH(bool, writing);
    QFETCH(bool, currWriting);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, calls);
    force(ModeFlag::Reading, true);
    force(ModeFlag::CmdPending, true);
    force(ModeFlag::Writing, writing);
    MainStateForcer::ForceWriteReg(st, int16_t(writeReg));
    force(ModeFlag::CurrWriting, currWriting);
    host.status[3] = "busy";
    host.selected = 4;

    // All four mode flags are set beforehand, and every row expects them all cleared afterwards.
    ex->ModbusModbusReply(exceptionFrame(4, 6, 2));

    QCOMPARE(host.log, QStringList{"Illegal data address (02h)"});
    QCOMPARE(host.messages, messages);
    QCOMPARE(host.calls, calls);
    QVERIFY(!st.Writing && !st.Reading && !st.CmdPending && !st.CurrWriting);
    // The busy status is cleared only in the refused gas-change case.
    QCOMPARE(host.status[3].isEmpty(), writeReg == 3 && writing);
    QCOMPARE(host.status[2], QString("Rx: 1"));
}

// A time-out during a scan, or one that arrives after a reply, leaves no trace. Any other time-out
// logs "Timeout!", and its message and calls depend on what was pending.
void TstExchange::timeoutHandling_data() {
    QTest::addColumn<QString>("flags"); // S searching, G reply got, W writing, I current, C command
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("silent address during a scan")
        << "S" << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("late, a reply came since")
        << "GW" << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("read") << "" << QStringList{"Timeout!"} << QStringList{}
                          << QStringList{"StopWriteTimer"};
    QTest::newRow("settings write")
        << "W" << QStringList{"Timeout!"} << QStringList{"Ошибка записи параметров!"}
        << QStringList{"StopProgress", "StopWriteTimer"};
    QTest::newRow("current adjustment")
        << "WI" << QStringList{"Timeout!"} << QStringList{"Ошибка записи параметров!"}
        << QStringList{"StopProgress", "EnableCurrButton", "StopWriteTimer"};
    QTest::newRow("command") << "C" << QStringList{"Timeout!"} << QStringList{"Ошибка градуировки!"}
                             << QStringList{"StopProgress", "StopWriteTimer"};
}

void TstExchange::timeoutHandling() {
    QFETCH(QString, flags);
    QFETCH(QStringList, log);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, calls);
    force(ModeFlag::Searching, flags.contains('S'));
    force(ModeFlag::ReplyGot, flags.contains('G'));
    force(ModeFlag::Writing, flags.contains('W'));
    force(ModeFlag::CurrWriting, flags.contains('I'));
    force(ModeFlag::CmdPending, flags.contains('C'));
    force(ModeFlag::Reading, true);
    host.status[3] = "busy";

    ex->ModbusTimeout();

    QCOMPARE(host.log, log);
    QCOMPARE(host.messages, messages);
    QCOMPARE(host.calls, calls);
    // Reading and the busy status are cleared only when the time-out was reported.
    const bool handled = !log.isEmpty();
    QCOMPARE(st.Reading, !handled);
    QCOMPARE(host.status[3].isEmpty(), handled);
    if (handled)
        QVERIFY(!st.Writing && !st.CmdPending && !st.CurrWriting);
}

void TstExchange::wireReadBlock() {
    openOnPty(5);
    host.selected = 5;
    force(ModeFlag::Reading, true);
    // The request reads 0x13 = 19 registers from register 0, and the answer holds 0x0100 + r in
    // register r, so each decoded value can be checked.
    ex->ReadBlock(5);
    QCOMPARE(st.TxCount, 1);
    QCOMPARE(host.status[1], QString("Tx: 1"));
    QCOMPARE(ex->Timeout(), 1000);
    QTRY_COMPARE(host.calls, (QStringList{"DecodeBlock 3 5 0..18", "EnableDevPanel"}));
    QCOMPARE(pty->requests(), QList<QByteArray>{QByteArray::fromHex("0503000000130583")});
    for (int r = 0; r <= 18; ++r)
        QCOMPARE(host.lastBlock[size_t(r)], quint16(0x0100 + r));
    QCOMPARE(host.status[2], QString("Rx: 1"));
    QCOMPARE(host.log.size(), 1);
    // The whole block makes a single log entry with 19 dump lines, and the last of them is for
    // register 18.
    QCOMPARE(host.log[0].count("\r\n"), 19);
    QVERIFY(host.log[0].endsWith("Прибор:5  Функция:03  Регистр:0012 = 0112\r\n"));
    QVERIFY(!st.Reading);
}

void TstExchange::wireProbeWhileScanning() {
    openOnPty(9);
    force(ModeFlag::Searching, true);
    const int timeoutMs = 200;
    ex->SetTimeout(timeoutMs);
    // detectorAnswer ignores address 8, so that probe times out. Probe 9 then reads registers 1
    // and 2, which hold 0x0101 and 0x0102, giving id 0x01010102 = 16843010.
    ex->Probe(8);
    ex->Probe(9);
    QTRY_COMPARE(host.calls, QStringList{"DeviceFound 9 16843010"});
    QCOMPARE(pty->requests().size(), 2);
    QCOMPARE(pty->requests()[1], QByteArray::fromHex("0903000100029483"));
    // Probe 9 went out only once the silent address had timed out, and that
    // passed unseen. Nothing may follow the answer: waiting out three of the
    // answered probe's time-outs lets a stray one show even on a loaded machine.
    QTest::qWait(3 * timeoutMs);
    QVERIFY(host.log.size() == 1 && !host.log.contains("Timeout!"));
    QVERIFY(host.messages.isEmpty());
}

void TstExchange::wireWriteEchoContinuesChain() {
    openOnPty(3);
    force(ModeFlag::Writing, true);
    host.settingsStepResult = StepResult::ReadAgain;
    // The echo runs SettingsStep, and ReadAgain adds the follow-up read.
    ex->WriteRegister(3, 9, 0x01F4);
    QTRY_COMPARE(host.calls, (QStringList{"SettingsStep 9", "StartReadOnes 1000"}));
    QCOMPARE(pty->requests(), QList<QByteArray>{QByteArray::fromHex("0306000901f4583d")});
}

void TstExchange::wireExceptionReply() {
    openOnPty(3);
    // Every request is answered as an exception: the function with bit 0x80 set, and code 3.
    pty->setScript([](const QByteArray& req) {
        return PtyResponder::withCrc(QByteArray::fromHex("03") + char(req[1] | 0x80) + char(3));
    });
    force(ModeFlag::Writing, true);
    ex->WriteRegister(3, 8, 0xFFFF);
    QTRY_COMPARE(host.messages, QStringList{"Ошибка записи!"});
    QCOMPARE(host.log, QStringList{"Illegal data value (03h)"});
    QVERIFY(!st.Writing);
}

void TstExchange::wireNoValidReply_data() {
    QTest::addColumn<QByteArray>("answer");
    // The request's CRC bytes are zero, since detectorAnswer never checks them. good is a
    // well-formed read of 2 registers from register 1.
    const QByteArray good = detectorAnswer(6, QByteArray::fromHex("0603000100020000"));
    QByteArray badCrc = good;
    badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x55);
    QByteArray otherAddress = good;
    otherAddress[0] = 7;
    QTest::newRow("silence") << QByteArray();
    QTest::newRow("wrong CRC") << badCrc;
    // Only the address is wrong: the CRC is recomputed over the first seven bytes, which are
    // address, function, count and four data bytes.
    QTest::newRow("another address") << PtyResponder::withCrc(otherAddress.left(7));
    // Six bytes end inside the data, before any CRC.
    QTest::newRow("truncated") << good.left(6);
    QTest::newRow("garbage") << QByteArray::fromHex("ff00ff13370d0a");
}

void TstExchange::wireNoValidReply() {
    QFETCH(QByteArray, answer);
    openOnPty(6);
    pty->setScript([answer](const QByteArray&) { return answer; });
    host.selected = 6;
    force(ModeFlag::Reading, true);
    ex->SetTimeout(150);
    ex->Probe(6);
    QTRY_COMPARE(host.log, QStringList{"Timeout!"});
    QVERIFY(host.calls.filter("DecodeBlock").isEmpty());
    QVERIFY(!st.Reading);
    // Frames that fail these checks are not counted as received.
    QCOMPARE(st.RxCount, 0);
}

void TstExchange::wireLateTimeoutIgnored() {
    openOnPty(2);
    int seen = 0;
    pty->setScript([&seen](const QByteArray& req) {
        // Only the first probe is answered; the second meets silence.
        return ++seen == 1 ? detectorAnswer(2, req) : QByteArray();
    });
    host.selected = 2;
    const int timeoutMs = 150;
    ex->SetTimeout(timeoutMs);
    ex->Probe(2);
    ex->Probe(2);
    QTRY_COMPARE(pty->requests().size(), 2);
    // The second probe's time-out, ignored by design, leaves no trace to wait
    // for: wait out four of them so that it has passed even on a loaded machine.
    QTest::qWait(4 * timeoutMs);
    QCOMPARE(host.calls.filter("DecodeBlock").size(), 1);
    QVERIFY2(!host.log.contains("Timeout!"), "the first reply set ReplyGot");
}

// Reads sent aside share the line but not the window's routing: a reply of the
// selected detector fills no panel, a time-out while the window waits for its
// own read reports nothing, and neither counts in the status bar.
void TstExchange::wireAsideNotRouted() {
    openOnPty(5);
    host.selected = 5;
    QList<RtuResult> ended;
    connect(ex->Master(), &RtuMaster::Finished, this, [&ended](const RtuResult& r) { ended << r; });
    // The answered aside read and the window's own read address detector 5, and the silent aside
    // read addresses detector 6, which the script ignores.
    const quint64 answered = ex->SendAside({5, Rtu::ReadHolding, 0, 19});
    const quint64 silent = ex->SendAside({6, Rtu::ReadHolding, 0, 19, 80});
    QVERIFY(answered != 0 && silent != 0);
    force(ModeFlag::Reading, true);
    ex->ReadBlock(5);
    QCOMPARE(ex->Timeout(), 1000);
    // Finished reports the three requests in the order they were queued: both aside reads, then
    // the window's read.
    QTRY_COMPARE(ended.size(), 3);
    QCOMPARE(ended[0].id, answered);
    QCOMPARE(ended[0].outcome, RtuResult::Reply);
    QCOMPARE(ended[1].id, silent);
    QCOMPARE(ended[1].outcome, RtuResult::Timeout);
    QCOMPARE(ended[2].outcome, RtuResult::Reply);
    QCOMPARE(host.calls, (QStringList{"DecodeBlock 3 5 0..18", "EnableDevPanel"}));
    QCOMPARE(host.log.size(), 1); // the window's own dump, no "Timeout!"
    // Only the window's read counts in the status bar.
    QCOMPARE(st.TxCount, 1);
    QCOMPARE(st.RxCount, 1);
    QVERIFY(!st.Reading);
}

void TstExchange::wireInactiveMasterSendsNothing() {
    openOnPty(2);
    // An inactive exchange refuses the probe with HandlerError rather than queueing it.
    ex->SetActive(false);
    QVERIFY_THROWS_EXCEPTION(HandlerError, ex->Probe(2));
    // A request handed to the master is on the line after its 15 ms pause
    // between frames; twenty times that leaves room for a loaded machine.
    QTest::qWait(300);
    QVERIFY(pty->requests().isEmpty());
    QCOMPARE(st.TxCount, 0);
    QVERIFY(host.status[1].isEmpty());
}

void TstExchange::wireOpenFailure() {
    // A path that does not exist makes Open throw HandlerError with a non-empty text.
    ex->SetPortName("/dev/kpx-no-such-port");
    try {
        ex->Open();
        QFAIL("opening a missing port succeeded");
    } catch (const HandlerError& e) {
        QVERIFY(!e.text().isEmpty());
    }
    QVERIFY(!ex->IsOpen());
    // A failed open leaves the exchange closed, and sending still throws.
    QVERIFY_THROWS_EXCEPTION(HandlerError, ex->Probe(1));
    QCOMPARE(st.TxCount, 0);
}

void TstExchange::wirePortSwitchAndSettingsWhileOpen() {
    openOnPty(4);
    PtyResponder second;
    second.setScript([](const QByteArray& req) { return detectorAnswer(4, req); });
    host.selected = 4;

    // Changing the port name while open moves the exchange to the second responder, and it stays
    // open.
    ex->SetPortName(second.slavePath());
    QVERIFY(ex->IsOpen());
    // Line settings can be changed while the port is open, and they take effect at once.
    ex->SetLineSettings({9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::TwoStop});
    QVERIFY(ex->IsOpen());
    QCOMPARE(ex->Line()->PortSettings().baudRate, 9600);
    ex->ReadBlock(4);
    QTRY_COMPARE(host.calls.filter("DecodeBlock").size(), 1);
    // After the switch, the first responder sees no request at all.
    QVERIFY(pty->requests().isEmpty());
    QCOMPARE(second.requests().size(), 1);
}

void TstExchange::wireAdapterPulled() {
    openOnPty(2);
    pty->setScript([](const QByteArray&) { return QByteArray(); });
    force(ModeFlag::Reading, true);
    // The long time-out means the hang-up, not a time-out, is what ends the read.
    ex->SetTimeout(3000);
    ex->Probe(2);
    QTRY_COMPARE(pty->requests().size(), 1);
    // Hanging up the responder stands in for a pulled adapter. It must give exactly one PortLost,
    // close the port and clear Reading.
    pty->hangUp();
    QTRY_COMPARE(host.calls.filter("PortLost").size(), 1);
    QTRY_VERIFY(!st.Reading);
    QVERIFY(!ex->IsOpen());
    // A second report would come from another error of the dead port, queued
    // within a few turns of the event loop; half a second gives them ample room.
    QTest::qWait(500);
    QCOMPARE(host.calls.filter("PortLost").size(), 1);
    QVERIFY_THROWS_EXCEPTION(HandlerError, ex->Probe(2));
}

QTEST_GUILESS_MAIN(TstExchange)
#include "tst_exchange.moc"
