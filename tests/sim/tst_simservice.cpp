/*
 * Data-driven Qt tests of the simulated detectors' ASCII service mode, run over a SimBus with a
 * methane detector at address 5 and a carbon monoxide detector at 26. init rebuilds the bus before
 * every test, loads address 5's log with a known pattern and switches both detectors into service
 * mode. Each test then sends frames through exchange at service9600N1 and compares the reply bytes
 * and the detector's state afterwards. Commands that carry no address, such as RDTOXIC, CONC? and
 * MODBUS, would reach both detectors, so tests first restart the one they do not address. Faults
 * are set on a detector's fault set before the exchange to check short, missing, wrong and late
 * replies.
 */
#include "SimTestSupport.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <cstring>

using namespace SimProtocol;

// The ASCII service mode: log blocks, erase, the toxic sensor's zero, the way back.
class TstSimService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void commands_data();
    void commands();
    void logBlocks_data();
    void logBlocks();
    void realisticLogHasEveryCode();
    void listensOnlyAtServiceSettings_data();
    void listensOnlyAtServiceSettings();
    void backToModbus();
    void toxicReplies_data();
    void toxicReplies();
    void toxicZero();
    void writeToxicRefused_data();
    void writeToxicRefused();
    void faults_data();
    void faults();
    void toxicFaults();
    void eraseAcknowledgedLate();

private:
    // Rebuilt by init before each test, so no bus state carries from one test to the next; the
    // previous bus is deleted first.
    SimBus* m_bus = nullptr;
    // The log loaded into address 5, kept so that block reads can be compared against it.
    QByteArray m_pattern;
};

void TstSimService::init() {
    delete m_bus;
    m_bus = new SimBus(this);
    m_bus->addDetector(methaneAt5());
    m_bus->addDetector(carbonMonoxideAt26());
    m_pattern.clear();
    for (int slot = 0; slot < SimDetector::LogSlots; ++slot)
        m_pattern.append(char(slot % 23)).append(char(slot & 0xFF));
    m_bus->detector(5)->setEventLog(m_pattern);
    QVERIFY(switchToService(*m_bus, 5));
    QVERIFY(switchToService(*m_bus, 26));
}

void TstSimService::commands_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("log erase") << 5 << QByteArray("#05WRLOG\r") << QByteArray("#05OK\r");
    // Each hex digit of the address is written as '0' plus its value, so 26 (digits 1 and 10)
    // reads "1:". WRLOG takes only that form, which is why the "1A" row must stay silent.
    QTest::newRow("log erase, address 26 in log form")
        << 26 << QByteArray("#1:WRLOG\r") << QByteArray("#1:OK\r");
    QTest::newRow("log erase, address 26 in hex form")
        << 26 << QByteArray("#1AWRLOG\r") << QByteArray();
    QTest::newRow("log erase, no such detector") << 5 << QByteArray("#06WRLOG\r") << QByteArray();
    // Blocks run from 0 to 3, so block 4 gets no reply.
    QTest::newRow("log block 4") << 5 << QByteArray("#05RDLOG4\r") << QByteArray();
    QTest::newRow("sensor parameters of a combustible sensor")
        << 5 << QByteArray("RDTOXIC\r") << QByteArray();
    // A detector in service mode does not answer Modbus frames.
    QTest::newRow("Modbus read in service mode")
        << 5 << QByteArray::fromHex("0503000000130583") << QByteArray();
}

void TstSimService::commands() {
    QFETCH(int, address);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    // Address 5 restarts 26, and address 6 or 26 restarts 5, so the unaddressed RDTOXIC row
    // reaches a single detector.
    m_bus->detector(address == 5 ? 26 : 5)->restart(); // only the addressed one listens
    const SimDetector* addressed = m_bus->detector(address);
    const QByteArray before = addressed->eventLog();
    QCOMPARE(exchange(*m_bus, request, service9600N1, false), reply);
    // Only an acknowledged erase may change the log, and it leaves 1024 zero bytes, the four
    // 256-byte blocks. Every silent row must leave the log exactly as it was.
    const bool erased = reply.endsWith("OK\r");
    QCOMPARE(addressed->eventLog(), erased ? QByteArray(1024, '\0') : before);
}

void TstSimService::logBlocks_data() {
    QTest::addColumn<int>("block");
    for (int block = 0; block < 4; ++block)
        QTest::addRow("block %d", block) << block;
}

void TstSimService::logBlocks() {
    QFETCH(int, block);
    const QByteArray request = "#05RDLOG" + QByteArray::number(block) + "\r";
    const QByteArray reply = exchange(*m_bus, request, service9600N1, false);
    // 264 bytes: the 8-byte header "#05LOGn:" and 256 log bytes. Block n holds log bytes 256n to
    // 256n+255, so block 2 is bytes 512..767, which are slots 256..383.
    QCOMPARE(reply.size(), 264);
    QCOMPARE(reply.left(8), "#05LOG" + QByteArray::number(block) + ":");
    QCOMPARE(reply.mid(8), m_pattern.mid(256 * block, 256));
}

void TstSimService::realisticLogHasEveryCode() {
    SimDetectorConfig config = methaneAt5();
    // With emptyLog off, the detector starts with a generated log. The walk stops at the first
    // slot whose code is 0, which ends the events.
    config.emptyLog = false;
    const SimDetector detector(config);
    const QByteArray log = detector.eventLog();
    QSet<int> codes;
    int events = 0;
    for (int slot = 0; slot < SimDetector::LogSlots; ++slot) {
        // The code is the first of each slot's two bytes.
        const int code = quint8(log[2 * slot]);
        if (code == 0)
            break;
        codes.insert(code);
        ++events;
    }
    QVERIFY2(events >= 24 && events <= 60, qPrintable(QString::number(events)));
    for (int code = 1; code <= 22; ++code)
        QVERIFY2(codes.contains(code), qPrintable(QStringLiteral("code %1").arg(code)));
    // Exactly 22 distinct codes, all within 1..22, means no code lies outside that range.
    QCOMPARE(codes.size(), 22);
}

void TstSimService::listensOnlyAtServiceSettings_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<bool>("heard");
    QTest::newRow("9600, 1 stop bit") << 9600 << 1 << true;
    QTest::newRow("9600, 2 stop bits") << 9600 << 2 << false;
    QTest::newRow("19200, 1 stop bit") << 19200 << 1 << false;
}

void TstSimService::listensOnlyAtServiceSettings() {
    QFETCH(int, baud);
    QFETCH(int, stopBits);
    QFETCH(bool, heard);
    // Only 9600 baud with one stop bit is heard; changing the stop bits or the baud alone meets
    // silence.
    const SimLine port{baud, SimParity::None, stopBits};
    QCOMPARE(exchange(*m_bus, "#05RDLOG0\r", port, false).size(), heard ? 264 : 0);
}

void TstSimService::backToModbus() {
    const QByteArray read = readRequest(5, 1, 2);
    // While detector 5 is in service mode, the read is ignored.
    QCOMPARE(exchange(*m_bus, read), QByteArray());
    // MODBUS carries no address; restarting 26 leaves detector 5 the only one to answer it.
    m_bus->detector(26)->restart();
    QCOMPARE(exchange(*m_bus, "MODBUS\r", service9600N1, false), QByteArray("OK\r"));
    QVERIFY(!m_bus->detector(5)->inServiceMode());
    // Back in Modbus mode, the same read is answered.
    QCOMPARE(exchange(*m_bus, read), readReply(5, {0x008F, 0x6F3B}));
}

namespace {

float floatAt(const QByteArray& block, int index) {
    // The block starts with two 16-bit words (4 bytes), followed by big-endian floats numbered
    // from 1, so float 3 starts at 4 + 2 × 4 = 12. memcpy moves the bits into a float without
    // breaking aliasing rules.
    const quint32 bits = qFromBigEndian<quint32>(block.constData() + 4 + (index - 1) * 4);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void setFloat(QByteArray& block, int index, float value) {
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The reverse of floatAt: the float's bits are stored big-endian at the same offset.
    qToBigEndian(bits, block.data() + 4 + (index - 1) * 4);
}

QByteArray writeToxicFrame(const QByteArray& address, const QByteArray& block, quint16 checksum) {
    // The frame is '#', two address characters, WRTOXIC, the 72-byte block, the checksum high byte
    // first, then CR: 1 + 2 + 7 + 72 + 2 + 1 = 85 bytes.
    QByteArray frame = "#" + address + "WRTOXIC" + block;
    frame.append(char(checksum >> 8)).append(char(checksum & 0xFF)).append('\r');
    return frame;
}

} // namespace

void TstSimService::toxicReplies_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // Words 24 and 0xF728 (the gas, the identification's low half), floats 0.07, 0.0025,
    // zero offset 0, gain 1, 20, 1, -0.002, 1e-5, six zeros, 1, 50, -40; byte sum 0x0B5F.
    QTest::newRow("sensor parameters")
        << QByteArray("RDTOXIC\r")
        << QByteArray::fromHex(
               "544F5849430018F7283D8F5C293B23D70A000000003F80000041A000003F800000BB03126F3727C5AC"
               "0000000000000000000000000000000000000000000000003F80000042480000C22000000B5F");
    QTest::newRow("concentration")
        << QByteArray("CONC?\r") << QByteArray("T=+22.00 ZERO=+0000.0000 GAIN=1.0000    3\r");
}

void TstSimService::toxicReplies() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    m_bus->detector(5)->restart();
    // Compared as hex so that a failure prints both byte strings readably.
    QCOMPARE(exchange(*m_bus, request, service9600N1, false).toHex(), reply.toHex());
}

void TstSimService::toxicZero() {
    // Detector 5 is restarted so that RDTOXIC, CONC? and MODBUS reach only 26.
    m_bus->detector(5)->restart();
    SimDetector* detector = m_bus->detector(26);
    QCOMPARE(detector->readRegister(6), quint16(3)); // 3 ppm of drift

    const QByteArray parameters = exchange(*m_bus, "RDTOXIC\r", service9600N1, false);
    // 79 bytes: "TOXIC", the 72-byte block, then a big-endian sum of the block's bytes at offset
    // 77.
    QCOMPARE(parameters.size(), 79);
    QByteArray block = parameters.mid(5, 72);
    QCOMPARE(qFromBigEndian<quint16>(parameters.constData() + 77), byteSum(block));
    // Float 3 is the zero offset, still 0 before the zero is set.
    QCOMPARE(floatAt(block, 3), 0.0f);

    const QByteArray concentration = exchange(*m_bus, "CONC?\r", service9600N1, false);
    // The last six of the 42 bytes are the right-aligned reading and the CR, here the 3 ppm of
    // drift.
    QCOMPARE(concentration.size(), 42);
    QCOMPARE(concentration.mid(36), QByteArray("    3\r"));

    // An offset of -3 cancels the 3 ppm of drift.
    setFloat(block, 3, -3.0f);
    block[2] = '\r'; // word 2 with a carriage return in it: the frame is found by its length
    block[3] = '\r';
    const QByteArray frame = writeToxicFrame("1A", block, byteSum(block));
    QCOMPARE(frame.size(), 85);
    QCOMPARE(exchange(*m_bus, frame, service9600N1, false), QByteArray("#1AOK\r"));
    // The block is stored whole, including the carriage returns in word 2.
    QCOMPARE(detector->toxicBlock(), block);
    QCOMPARE(exchange(*m_bus, "MODBUS\r", service9600N1, false), QByteArray("OK\r"));
    // Once the detector is back in Modbus mode, register 6 reads 0, both directly and through a
    // Modbus read.
    QCOMPARE(detector->readRegister(6), quint16(0));
    QCOMPARE(exchange(*m_bus, readRequest(26, 6, 1)), readReply(26, {0}));
}

void TstSimService::writeToxicRefused_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("checksumError");
    // Each row changes one thing from a valid write: the sum is one too high, the address is 27
    // where no detector sits, or the address uses the WRLOG form, which WRTOXIC does not accept.
    QTest::newRow("bad checksum") << QByteArray("1A") << 1;
    QTest::newRow("other address") << QByteArray("1B") << 0;
    QTest::newRow("address in log form") << QByteArray("1:") << 0;
}

void TstSimService::writeToxicRefused() {
    QFETCH(QByteArray, address);
    QFETCH(int, checksumError);
    m_bus->detector(5)->restart();
    const SimDetector* detector = m_bus->detector(26);
    const QByteArray before = detector->toxicBlock();
    QByteArray block = before;
    setFloat(block, 3, -3.0f);
    const QByteArray frame =
        writeToxicFrame(address, block, quint16(byteSum(block) + checksumError));
    // Every refusal is silent and leaves the block and the 3 ppm reading as they were.
    QCOMPARE(exchange(*m_bus, frame, service9600N1, false), QByteArray());
    QCOMPARE(detector->toxicBlock(), before);
    QCOMPARE(detector->readRegister(6), quint16(3));
}

void TstSimService::faults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("replySize");
    QTest::addColumn<bool>("stillInService");
    // A full log block is 264 bytes and the short block 2 is half of that, 132; the MODBUS
    // acknowledgement "OK\r" is 3. stayInService acknowledges but stays, noModbusAck leaves
    // without a word, and a fault on one block leaves the other blocks whole.
    QTest::newRow("stays in service mode")
        << "stayInService" << 1 << QByteArray("MODBUS\r") << 3 << true;
    QTest::newRow("no MODBUS acknowledgement")
        << "noModbusAck" << 1 << QByteArray("MODBUS\r") << 0 << false;
    QTest::newRow("short log block 2")
        << "shortLogBlock" << 2 << QByteArray("#05RDLOG2\r") << 132 << true;
    QTest::newRow("short block 2, block 1 whole")
        << "shortLogBlock" << 2 << QByteArray("#05RDLOG1\r") << 264 << true;
    QTest::newRow("log block 1 missing")
        << "missingLogBlock" << 1 << QByteArray("#05RDLOG1\r") << 0 << true;
    QTest::newRow("block 1 missing, block 2 whole")
        << "missingLogBlock" << 1 << QByteArray("#05RDLOG2\r") << 264 << true;
    QTest::newRow("silent") << "silent" << 1 << QByteArray("MODBUS\r") << 0 << true;
}

void TstSimService::faults() {
    QFETCH(QString, fault);
    QFETCH(int, value);
    QFETCH(QByteArray, request);
    QFETCH(int, replySize);
    QFETCH(bool, stillInService);
    // Detector 26 is restarted so that MODBUS reaches only detector 5.
    m_bus->detector(26)->restart();
    SimDetector* detector = m_bus->detector(5);
    QString error;
    // simSetFault sets the fault by its name and reports an unknown name or value through error.
    QVERIFY2(simSetFault(detector->faults(), fault, value, &error), qPrintable(error));
    QCOMPARE(exchange(*m_bus, request, service9600N1, false).size(), replySize);
    QCOMPARE(detector->inServiceMode(), stillInService);
}

// The zero's hard cases, each switched on alone.
void TstSimService::toxicFaults() {
    m_bus->detector(5)->restart();
    SimDetector* detector = m_bus->detector(26);
    const QByteArray block = detector->toxicBlock();

    // Each fault is switched off again before the next one, so each exchange meets a single fault.
    detector->faults().badToxicSum = true;
    const QByteArray parameters = exchange(*m_bus, "RDTOXIC\r", service9600N1, false);
    QCOMPARE(parameters.size(), 79);
    QCOMPARE(parameters.mid(5, 72), block);
    // The block comes back intact; only its sum is one too high.
    QCOMPARE(qFromBigEndian<quint16>(parameters.constData() + 77), quint16(byteSum(block) + 1));
    detector->faults().badToxicSum = false;

    detector->faults().badConc = true;
    const QByteArray concentration = exchange(*m_bus, "CONC?\r", service9600N1, false);
    QCOMPARE(concentration.size(), 42);
    // The reading field shows " ERR " in place of the number.
    QCOMPARE(concentration.mid(36), QByteArray(" ERR \r"));
    detector->faults().badConc = false;

    // Taken, but acknowledged short.
    detector->faults().shortToxicAck = true;
    QByteArray zeroed = block;
    setFloat(zeroed, 3, -3.0f);
    // The acknowledgement lacks its "#1A" prefix, yet the block is still stored.
    QCOMPARE(exchange(*m_bus, writeToxicFrame("1A", zeroed, byteSum(zeroed)), service9600N1, false),
             QByteArray("OK\r"));
    QCOMPARE(detector->toxicBlock(), zeroed);
}

void TstSimService::eraseAcknowledgedLate() {
    m_bus->detector(26)->restart();
    // The erase acknowledgement is held back 200 ms.
    m_bus->detector(5)->faults().eraseAckMs = 200;
    QSignalSpy sent(m_bus, &SimBus::transmitted);
    QElapsedTimer clock;
    clock.start();
    // exchange comes back empty, so "#05OK\r" goes out only later and is caught by the spy on the
    // bus's transmitted signal.
    QCOMPARE(exchange(*m_bus, "#05WRLOG\r", service9600N1, false), QByteArray());
    QVERIFY(sent.wait(5000));
    // 190 rather than 200 leaves the timer 10 ms of slack.
    QVERIFY(clock.elapsed() >= 190);
    QCOMPARE(sent.first().first().toByteArray(), QByteArray("#05OK\r"));
}

QTEST_GUILESS_MAIN(TstSimService)
#include "tst_simservice.moc"
