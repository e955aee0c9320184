/*
 * Drives ServiceSession's log read, log erase and toxic zero against a SimBus reached over a
 * pseudo-terminal. Each test switches one simulated detector into service mode, then runs one
 * operation. It checks the error code, the frames the detector received (from the bus traffic
 * log), the lines the session logged and the detector's stored state. Faults are set on the
 * SimDetector before the session starts. SerialLine::AbortWaits cuts waits that would otherwise
 * run their full length.
 */
#include "LogDecoder.h"
#include "SerialLine.h"
#include "ServiceCommands.h"
#include "ServiceSession.h"
#include "SimBus.h"
#include "SimDetector.h"
#include "SimProtocol.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstring>

using ByteList = QList<QByteArray>;

// The three service-mode operations on the line alone, against the simulated
// bus over a pseudo-terminal: what each sends, in which order, and how each
// fault of the detector ends it.
class TstServiceSession : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void operations_data();
    void operations();
    void readLogBlocksAndLines();
    void zeroWritesTheNegatedReading_data();
    void zeroWritesTheNegatedReading();
    void eraseAcknowledgedLateWithinItsWait();
    void eraseUnacknowledged();

private:
    // Bus and line are created in init and deleted in cleanup for every test function, so faults
    // and traffic never carry over.
    SimBus* bus = nullptr;
    SerialLine* line = nullptr;
    // Collects every line the session reports through its logging callback.
    QStringList logged;
    // The detector goes silent once it has answered this request.
    void silentAfter(int address, const QByteArray& request);
    // Lists only the frames the detector received, in order, using the bus traffic log.
    ByteList sent() const;
    // Leaves the line at 9600 8N1 with the detector in service mode and the traffic log empty.
    void switchToService(int address);
};

namespace {

constexpr int Methane = 5;
constexpr int CarbonMonoxide = 26; // 0x1A: '1' ':' in the log form, '1' 'A' in hex
constexpr int HydrogenSulphide = 171;

// The zero argument becomes the detector's zero error, which is the reading it shows with no gas
// present.
SimDetectorConfig detector(int address, quint32 id, quint16 firmware, int gas, double zero) {
    SimDetectorConfig c;
    c.address = address;
    c.id = id;
    c.firmware = firmware;
    c.gas = gas;
    c.zeroError = zero;
    return c;
}

// Reads the fourth big-endian float of the parameter block, which starts after the 10-byte
// "#1AWRTOXIC" command: byte 10 + 4 × 3 = 22.
float zeroOffsetIn(const QByteArray& frame) {
    return kpx::ReadBeFloat(frame.constData() + 10 + 4 * 3);
}

} // namespace

void TstServiceSession::init() {
    bus = new SimBus;
    bus->addDetector(detector(Methane, 9400123, 0x0840, 1, 0.0));
    // Both toxic detectors drift by 3.0, which is what zeroWritesTheNegatedReading expects to
    // cancel.
    bus->addDetector(detector(CarbonMonoxide, 9500456, 0x0325, 24, 3.0));
    bus->addDetector(detector(HydrogenSulphide, 9500457, 0x0325, 25, 3.0));
    const QString path = bus->openPty();
    QVERIFY(!path.isEmpty());
    line = new SerialLine;
    line->SetPortName(path);
    // Opening must succeed before any test slot uses the line.
    QVERIFY(line->Open());
    logged.clear();
}

void TstServiceSession::cleanup() {
    // The line is deleted before the bus that owns the pseudo-terminal it is attached to.
    delete line;
    delete bus;
}

void TstServiceSession::switchToService(int address) {
    // As the tool does it: the switch over Modbus, then the service settings.
    QVERIFY(line->SetSettings(
        {19200, QSerialPort::Data8, QSerialPort::EvenParity, QSerialPort::OneStop}));
    // Writes 0x7E19 into register 99 of the detector at the tool's Modbus settings, 19200 8E1.
    const QByteArray request = SimProtocol::writeRequest(quint8(address), 99, 0x7E19);
    QVERIFY(line->SendData(request.constData(), int(request.size())));
    // A single-register write is answered with an 8-byte echo, so the reply must equal the
    // request.
    QVERIFY(line->WaitForBytes(8, 5000));
    QCOMPARE(line->ReadAll(), request);
    // The mode change may lag the reply, so the check is polled instead of made once.
    QTRY_VERIFY(bus->detector(address)->inServiceMode());
    QVERIFY(
        line->SetSettings({9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop}));
    // Clearing the log here keeps the Modbus switch out of sent().
    bus->clearTraffic();
}

void TstServiceSession::silentAfter(int address, const QByteArray& request) {
    // The reply to request is made before the bus reports it; only what comes after is lost.
    connect(bus, &SimBus::trafficLogged, this, [this, address, request](const SimTraffic& t) {
        // Matching by prefix lets a short request name such as "CONC?" cover the whole frame.
        if (t.direction == SimTraffic::In && t.bytes.startsWith(request))
            bus->detector(address)->faults().silent = true;
    });
}

ByteList TstServiceSession::sent() const {
    ByteList in;
    for (const SimTraffic& t : bus->traffic()) {
        if (t.direction == SimTraffic::In)
            in << t.bytes;
    }
    return in;
}

void TstServiceSession::operations_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("fault"); // "name=value", or "silentAfter=request"
    QTest::addColumn<int>("error");
    QTest::addColumn<ByteList>("requests"); // each sent frame starts with its entry
    // The last request gets no whole answer. Its wait is cut short once the
    // request is out: how long it lasts is not what these rows are about
    // (the late answers are).
    QTest::addColumn<bool>("stalls");

    // "05" is the Methane address written as two characters; the four requests read log blocks 0
    // to 3.
    const ByteList blocks{"#05RDLOG0\r", "#05RDLOG1\r", "#05RDLOG2\r", "#05RDLOG3\r"};
    const QByteArray back = "MODBUS\r";
    QTest::newRow("read, answered")
        << "read" << Methane << "" << 0 << (blocks + ByteList{back}) << false;
    // With block 0 missing, the read stops after its first request.
    QTest::newRow("read, block 0 unanswered")
        << "read" << Methane << "missingLogBlock=0" << 2 << blocks.mid(0, 1) << true;
    QTest::newRow("read, block 2 short")
        << "read" << Methane << "shortLogBlock=2" << 4 << blocks.mid(0, 3) << true;
    QTest::newRow("read, MODBUS unacknowledged")
        << "read" << Methane << "noModbusAck=1" << 5 << (blocks + ByteList{back}) << true;

    QTest::newRow("erase, answered")
        << "erase" << CarbonMonoxide << "" << 0 << ByteList{"#1:WRLOG\r", back} << false;
    QTest::newRow("erase, MODBUS unacknowledged") << "erase" << CarbonMonoxide << "noModbusAck=1"
                                                  << 5 << ByteList{"#1:WRLOG\r", back} << true;

    const ByteList zero{"RDTOXIC\r", "CONC?\r", "#1AWRTOXIC", back};
    QTest::newRow("zero, answered") << "zero" << CarbonMonoxide << "" << 0 << zero << false;
    QTest::newRow("zero, RDTOXIC unanswered")
        << "zero" << CarbonMonoxide << "silent=1" << 2 << zero.mid(0, 1) << true;
    // Without a stall, the session's own wait runs out before the 1300 ms answer arrives. The
    // result is the same error 2 as silence, and nothing more is sent.
    QTest::newRow("zero, RDTOXIC answered late")
        << "zero" << CarbonMonoxide << "slowMs=1300" << 2 << zero.mid(0, 1) << false;
    QTest::newRow("zero, CONC? unanswered")
        << "zero" << CarbonMonoxide << "silentAfter=RDTOXIC" << 3 << zero.mid(0, 2) << true;
    QTest::newRow("zero, WRTOXIC unanswered")
        << "zero" << CarbonMonoxide << "silentAfter=CONC?" << 4 << zero.mid(0, 3) << true;
    QTest::newRow("zero, WRTOXIC acknowledged short")
        << "zero" << CarbonMonoxide << "shortToxicAck=1" << 4 << zero.mid(0, 3) << true;
    QTest::newRow("zero, MODBUS unacknowledged")
        << "zero" << CarbonMonoxide << "noModbusAck=1" << 5 << zero << true;
    // Neither is written back; the detector still goes back to Modbus.
    QTest::newRow("zero, block with a wrong checksum")
        << "zero" << CarbonMonoxide << "badToxicSum=1" << 2
        << ByteList{"RDTOXIC\r", "CONC?\r", back} << false;
    QTest::newRow("zero, reading not a number") << "zero" << CarbonMonoxide << "badConc=1" << 3
                                                << ByteList{"RDTOXIC\r", "CONC?\r", back} << false;
    QTest::newRow("zero, wrong checksum, MODBUS unacknowledged")
        << "zero" << CarbonMonoxide << "badToxicSum=1,noModbusAck=1" << 5
        << ByteList{"RDTOXIC\r", "CONC?\r", back} << true;
}

void TstServiceSession::operations() {
    QFETCH(QString, operation);
    QFETCH(int, address);
    QFETCH(QString, fault);
    QFETCH(int, error);
    QFETCH(ByteList, requests);
    QFETCH(bool, stalls);
    switchToService(address);
    // Aborting 150 ms after the last expected request keeps the test short. By then no later frame
    // should follow.
    if (stalls) {
        connect(bus, &SimBus::trafficLogged, this,
                [this, last = requests.last()](const SimTraffic& t) {
                    if (t.direction == SimTraffic::In && t.bytes.startsWith(last))
                        QTimer::singleShot(150, line, &SerialLine::AbortWaits);
                });
    }
    SimDetector* d = bus->detector(address);
    // Taken before any fault is set, to prove later that a zero that did not write left the block
    // untouched.
    const QByteArray blockBefore = d->toxicBlock();
    // Faults come as comma-separated name=value pairs. silentAfter takes a request prefix instead
    // of a number, so it goes through its own connection.
    for (const QString& f : fault.split(',', Qt::SkipEmptyParts)) {
        const QString name = f.section('=', 0, 0);
        const QString value = f.section('=', 1);
        if (name == "silentAfter") {
            silentAfter(address, value.toLatin1());
            continue;
        }
        QString why;
        QVERIFY2(simSetFault(d->faults(), name, value.toInt(), &why), qPrintable(why));
    }

    // The session reports progress through the callback, which feeds logged.
    ServiceSession session(*line, [this](const QString& l) { logged << l; });
    int got = -1;
    QByteArray frame;
    if (operation == "read") {
        got = session.ReadLog(quint8(address)).error;
    } else if (operation == "erase") {
        got = session.EraseLog(quint8(address)).error;
    } else {
        // Decimals 0 suits the carbon monoxide detector used by every "zero" row.
        const ToxicZeroOutcome out = session.ToxicZero(quint8(address), 0);
        got = out.error;
        frame = out.frame;
    }
    QCOMPARE(got, error);

    const ByteList out = sent();
    // Each received frame must start with its expected prefix, in the same order and with no extra
    // frames.
    QCOMPARE(out.size(), requests.size());
    for (int i = 0; i < out.size(); ++i)
        QVERIFY2(out[i].startsWith(requests[i]), out[i].constData());
    // "> MODBUS" is logged only when MODBUS was sent and answered, which error 5 rules out.
    const bool backAcknowledged = requests.last() == "MODBUS\r" && error != 5;
    QCOMPARE(logged.contains("> MODBUS"), backAcknowledged);
    if (operation == "zero") {
        // A zero counts as written only if WRTOXIC went out as the third request. The returned
        // frame must then be exactly what the detector got.
        const bool written = requests.size() > 2 && requests[2].contains("WRTOXIC");
        QCOMPARE(!frame.isEmpty(), written);
        if (written) {
            QCOMPARE(out[2], frame);
        } else {
            QCOMPARE(d->toxicBlock(), blockBefore);
        }
    }
}

void TstServiceSession::readLogBlocksAndLines() {
    QByteArray events;
    for (int slot = 0; slot < SimDetector::LogSlots; ++slot)
        events.append(char(slot % 23)).append(char(slot & 0xFF));
    bus->detector(Methane)->setEventLog(events);
    switchToService(Methane);
    const LogReadOutcome out =
        ServiceSession(*line, [this](const QString& l) { logged << l; }).ReadLog(Methane);
    QCOMPARE(out.error, 0);
    QCOMPARE(out.blocks, kpx::LogBlockCount);
    QCOMPARE(out.rawLog.size(), kpx::RawLogSize);
    for (int n = 0; n < kpx::LogBlockCount; ++n) {
        const QByteArray block = out.rawLog.mid(n * kpx::LogBlockSize, kpx::LogBlockSize);
        // Each raw block keeps its own preamble, "#05LOG<n>:", before the 256 bytes of events it
        // carries.
        QCOMPARE(block.left(kpx::LogBlockPreamble), "#05LOG" + QByteArray::number(n) + ":");
        QCOMPARE(block.mid(kpx::LogBlockPreamble), events.mid(n * 256, 256));
    }
    // One log line per block read, then "> MODBUS" once the detector acknowledges the return.
    QCOMPARE(logged, (QStringList{"> Чтение блока №0", "> Чтение блока №1", "> Чтение блока №2",
                                  "> Чтение блока №3", "> MODBUS"}));
    // The read ends with the detector back out of service mode.
    QVERIFY(!bus->detector(Methane)->inServiceMode());
}

void TstServiceSession::zeroWritesTheNegatedReading_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<float>("offset");
    // 3 ppm of drift: CONC? says 3 for carbon monoxide, 30 tenths for hydrogen sulphide.
    QTest::newRow("carbon monoxide, 0 decimals") << CarbonMonoxide << 0 << -3.0f;
    QTest::newRow("hydrogen sulphide, 1 decimal") << HydrogenSulphide << 1 << -3.0f;
}

void TstServiceSession::zeroWritesTheNegatedReading() {
    QFETCH(int, address);
    QFETCH(int, decimals);
    QFETCH(float, offset);
    switchToService(address);
    SimDetector* d = bus->detector(address);
    const QByteArray before = d->toxicBlock();
    // The 3.0 zero error set in init is the drift this test cancels.
    QVERIFY(qAbs(d->reading() - 3.0) < 1e-3);

    const ToxicZeroOutcome out = ServiceSession(*line).ToxicZero(quint8(address), decimals);
    QCOMPARE(out.error, 0);
    QVERIFY(out.blockRead && out.concRead);
    // With one decimal, CONC? reports tenths, so 3 ppm arrives as 30. Both cases become an offset
    // of −3.0.
    QCOMPARE(out.conc, 3 * (decimals ? 10 : 1));
    // 85 bytes: the 10-byte command plus the parameter block and whatever follows it.
    QCOMPARE(out.frame.size(), 85);
    QCOMPARE(zeroOffsetIn(out.frame), offset);
    QCOMPARE(out.params.floats[kpx::ToxicZeroOffset], offset);
    // Every other field goes back as it came.
    const QByteArray block = out.frame.mid(10, kpx::ToxicBlockSize);
    // Only bytes 12 to 15 of the block, the zero-offset float, may differ from what was read.
    QCOMPARE(block.left(12), before.left(12));
    QCOMPARE(block.mid(16), before.mid(16));
    // The reported checksum is computed over the block that was actually sent.
    QCOMPARE(out.checksum, kpx::ParamChecksum(block.constData()));
    QCOMPARE(d->toxicBlock(), block);
    // With the negated offset stored, the detector now reads about zero.
    QVERIFY2(qAbs(d->reading()) < 1e-3, qPrintable(QString::number(d->reading())));
}

// The erase takes the detector a while; 5000 ms is what it is given.
void TstServiceSession::eraseAcknowledgedLateWithinItsWait() {
    switchToService(Methane);
    // A 4000 ms acknowledgement still falls within the 5000 ms the erase waits.
    bus->detector(Methane)->faults().eraseAckMs = 4000;
    const ServiceOutcome out = ServiceSession(*line).EraseLog(Methane);
    QCOMPARE(out.error, 0);
    QCOMPARE(out.serviceBuf, QByteArray("OK\r"));
    QCOMPARE(sent(), (ByteList{"#05WRLOG\r", "MODBUS\r"}));
}

// Silence is not waited out here (that is the 5000 ms above); the wait
// ends as a closing window ends it, and nothing more goes out.
void TstServiceSession::eraseUnacknowledged() {
    switchToService(Methane);
    bus->detector(Methane)->faults().silent = true;
    // Aborting at 300 ms closes the erase wait early, as a closing window would, instead of
    // sitting out the 5000 ms.
    QTimer::singleShot(300, line, &SerialLine::AbortWaits);
    const ServiceOutcome out = ServiceSession(*line).EraseLog(Methane);
    QCOMPARE(out.error, 4);
    // After the failed erase, the session does not send MODBUS.
    QCOMPARE(sent(), ByteList{"#05WRLOG\r"});
}

QTEST_GUILESS_MAIN(TstServiceSession)
#include "tst_servicesession.moc"
