/*
 * Checks the service-mode helpers byte for byte. They cover address digits in two forms, the
 * RDLOG, WRLOG and MODBUS requests, big-endian floats and byte swaps, and a reply's concentration
 * field with the zero offset derived from it. Tests also cover the toxic parameter block: read
 * from the wire, written back in a WRTOXIC frame, and accepted from an RDTOXIC reply only when its
 * checksum matches. The frame test changes just the zero offset and checks that only those four
 * bytes and the checksum differ. Rejected inputs must leave the output untouched, which each test
 * checks against a sentinel.
 */
#include "ServiceCommands.h"

#include <QtTest>

using namespace kpx;

// The service-mode requests byte for byte: a wrong digit sends the command to
// another detector, or to none.
class TstServiceCommands : public QObject {
    Q_OBJECT
private slots:
    void addressDigits_data();
    void addressDigits();
    void readLogRequests_data();
    void readLogRequests();
    void eraseAndBackRequests();
    void wordsAndFloats_data();
    void wordsAndFloats();
    void concField_data();
    void concField();
    void writeToxicFrame_data();
    void writeToxicFrame();
    void toxicReply_data();
    void toxicReply();
};

void TstServiceCommands::addressDigits_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("logForm");
    QTest::addColumn<QByteArray>("hexForm");
    // The log form adds each nibble to '0', so 10 to 15 become ':' to '?': 26 = 0x1A gives 1 and
    // ':'. The hex form is ordinary upper-case hex.
    QTest::newRow("5") << 5 << QByteArray("05") << QByteArray("05");
    QTest::newRow("26") << 26 << QByteArray("1:") << QByteArray("1A");
    QTest::newRow("171") << 171 << QByteArray(":;") << QByteArray("AB");
    QTest::newRow("1") << 1 << QByteArray("01") << QByteArray("01");
    QTest::newRow("247") << 247 << QByteArray("?7") << QByteArray("F7");
    QTest::newRow("0xFF") << 255 << QByteArray("??") << QByteArray("FF");
}

void TstServiceCommands::addressDigits() {
    QFETCH(int, address);
    QFETCH(QByteArray, logForm);
    QFETCH(QByteArray, hexForm);
    QCOMPARE(LogAddressDigits(quint8(address)), logForm);
    QCOMPARE(HexAddressDigits(quint8(address)), hexForm);
}

void TstServiceCommands::readLogRequests_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("block");
    QTest::addColumn<QByteArray>("bytes");
    // Each request is #, the log-form address, RDLOG, one block digit and a CR, ten bytes in all.
    const char* const three[] = {"#03RDLOG0\r", "#03RDLOG1\r", "#03RDLOG2\r", "#03RDLOG3\r"};
    for (int n = 0; n < 4; ++n)
        QTest::addRow("3, block %d", n) << 3 << n << QByteArray(three[n]);
    // 26 uses the log-form digits 1: here, not 1A.
    QTest::newRow("26, block 2") << 26 << 2 << QByteArray("#1:RDLOG2\r");
}

void TstServiceCommands::readLogRequests() {
    QFETCH(int, address);
    QFETCH(int, block);
    QFETCH(QByteArray, bytes);
    const QByteArray request = ReadLogRequest(quint8(address), block);
    QCOMPARE(request, bytes);
    QCOMPARE(request.size(), 10);
    QCOMPARE(request.back(), '\x0D');
}

void TstServiceCommands::eraseAndBackRequests() {
    // WRLOG carries the address but no block, nine bytes; the MODBUS request has no address at
    // all.
    QCOMPARE(EraseLogRequest(3), QByteArray("#03WRLOG\x0D"));
    QCOMPARE(EraseLogRequest(3).size(), 9);
    QCOMPARE(EraseLogRequest(171), QByteArray("#:;WRLOG\r"));
    QCOMPARE(BackToModbusRequest(), QByteArray("MODBUS\x0D"));
    QCOMPARE(BackToModbusRequest().size(), 7);
}

void TstServiceCommands::wordsAndFloats_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("swapped");
    QTest::addColumn<float>("value");
    // Bytes are in wire order, and 0x3F800000 read big-endian is 1.0 in IEEE 754 single precision.
    // The swapped column is the first two bytes taken big-endian, then swapped: 0x3F80 becomes
    // 0x803F.
    QTest::newRow("1.0") << QByteArray("\x3F\x80\x00\x00", 4) << 0x803F << 1.0f;
    QTest::newRow("-3.0") << QByteArray("\xC0\x40\x00\x00", 4) << 0x40C0 << -3.0f;
    QTest::newRow("0.5") << QByteArray("\x3F\x00\x00\x00", 4) << 0x003F << 0.5f;
    QTest::newRow("-1.2") << QByteArray("\xBF\x99\x99\x9A", 4) << 0x99BF << -1.2f;
}

void TstServiceCommands::wordsAndFloats() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, swapped);
    QFETCH(float, value);
    QCOMPARE(ReadBeFloat(bytes.constData()), value);
    // first is the leading two bytes read little-endian; swapping it must give the big-endian
    // word, and swapping that gives the swapped column.
    const quint16 first = quint16(uchar(bytes[0]) | uchar(bytes[1]) << 8);
    QCOMPARE(SwapWord(first), quint16(uchar(bytes[0]) << 8 | uchar(bytes[1])));
    QCOMPARE(SwapWord(quint16(uchar(bytes[0]) << 8 | uchar(bytes[1]))), quint16(swapped));
}

void TstServiceCommands::concField_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<float>("offset");
    // The field is five characters, right-aligned with spaces and an optional sign. The offset is
    // minus the value divided by 10 to the power of digits: 12 with one decimal gives -1.2, and -5
    // with two gives 0.05.
    QTest::newRow("12, 1 decimal") << QByteArray("   12") << 1 << true << 12 << 1 << -1.2f;
    QTest::newRow("-0005, 2 decimals") << QByteArray("-0005") << 1 << true << -5 << 2 << 0.05f;
    QTest::newRow("0") << QByteArray("    0") << 1 << true << 0 << 1 << 0.0f;
    QTest::newRow("3, 0 decimals") << QByteArray("    3") << 1 << true << 3 << 0 << -3.0f;
    // 36 filler bytes, the field and 9 CRs make a 50-byte reply; the field is still read at offset
    // 36.
    QTest::newRow("50-byte reply") << QByteArray("  +17") << 9 << true << 17 << 1 << -1.7f;
    QTest::newRow("blank") << QByteArray("     ") << 1 << false << 0 << 0 << 0.0f;
    // Spaces inside the digits, letters, a lone sign and two signs each make the field invalid.
    QTest::newRow("blank inside") << QByteArray("  1 2") << 1 << false << 0 << 0 << 0.0f;
    QTest::newRow("letters") << QByteArray("  1E2") << 1 << false << 0 << 0 << 0.0f;
    QTest::newRow("sign alone") << QByteArray("    -") << 1 << false << 0 << 0 << 0.0f;
    QTest::newRow("two signs") << QByteArray("  --1") << 1 << false << 0 << 0 << 0.0f;
    // With extra at -1 no CR is added to a four-character field, so the reply stops one byte short
    // of a whole field.
    QTest::newRow("reply cut short") << QByteArray("   1") << -1 << false << 0 << 0 << 0.0f;
}

void TstServiceCommands::concField() {
    QFETCH(QByteArray, field);
    QFETCH(int, extra);
    QFETCH(bool, valid);
    QFETCH(int, value);
    QFETCH(int, digits);
    QFETCH(float, offset);
    QByteArray reply = QByteArray(36, 'x') + field;
    if (extra > 0)
        reply += QByteArray(extra, '\r');
    // Sentinel: a rejected reply must not write got.
    int got = 12345;
    QCOMPARE(ConcFromReply(reply, &got), valid);
    if (!valid) {
        QCOMPARE(got, 12345);
        return;
    }
    QCOMPARE(got, value);
    QCOMPARE(ZeroOffsetFor(got, digits), offset);
}

void TstServiceCommands::writeToxicFrame_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("26") << 26 << QByteArray("#1AWRTOXIC");
    QTest::newRow("171") << 171 << QByteArray("#ABWRTOXIC");
    QTest::newRow("2") << 2 << QByteArray("#02WRTOXIC");
}

// A block of 1.0 floats with a zero offset of 0.5, zeroed at a reading of 3:
// read from the wire, changed in the offset alone, written back.
void TstServiceCommands::writeToxicFrame() {
    QFETCH(int, address);
    QFETCH(QByteArray, head);
    // Two big-endian words, 0x1234 and 0xABCD, then 17 floats: 4 + 68 = 72 bytes.
    QByteArray wire("\x12\x34\xAB\xCD", 4);
    for (int i = 0; i < 17; ++i)
        wire += i == ToxicZeroOffset ? QByteArray("\x3F\x00\x00\x00", 4)
                                     : QByteArray("\x3F\x80\x00\x00", 4);
    QCOMPARE(wire.size(), ToxicBlockSize);
    ToxicParamBlock block = ToxicBlockFromWire(wire.constData());
    QCOMPARE(block.words[0], quint16(0x1234));
    QCOMPARE(block.words[1], quint16(0xABCD));
    QCOMPARE(block.floats[ToxicZeroOffset], 0.5f);
    // Reading and writing the wire form round-trips byte for byte.
    QCOMPARE(ToxicBlockToWire(block), wire);

    // A reading of 3 with no decimals gives an offset of -3.0, which is C0 40 00 00 on the wire.
    block.floats[ToxicZeroOffset] = ZeroOffsetFor(3, 0);
    const QByteArray frame = WriteToxicFrame(quint8(address), block);
    // The frame opens with a 10-byte head of # plus the hex-form address, not the log form. The
    // 72-byte block follows at bytes 10 to 81, then the 16-bit sum, high byte first, at 82 and 83.
    // A CR at 84 makes 85 bytes.
    QCOMPARE(frame.size(), 85);
    QCOMPARE(frame.left(10), head);
    QCOMPARE(frame.back(), '\x0D');
    QByteArray expected = wire;
    expected.replace(4 + 4 * ToxicZeroOffset, 4, QByteArray("\xC0\x40\x00\x00", 4));
    // Only the four offset bytes differ from what was read.
    QCOMPARE(frame.mid(10, 72), expected);
    int sum = 0;
    for (int i = 10; i <= 81; ++i)
        sum += uchar(frame[i]);
    QCOMPARE(uchar(frame[82]) << 8 | uchar(frame[83]), sum & 0xFFFF);
    QCOMPARE(ParamChecksum(frame.constData() + 10), quint16(sum));
    // The sum covers the changed block, since the block as read sums differently.
    QVERIFY(ParamChecksum(wire.constData()) != quint16(sum));
}

namespace {

// An RDTOXIC reply: five bytes of head, the block, its sum high byte first,
// then whatever the detector sends after it.
QByteArray rdtoxicReply(const QByteArray& block, int sumDelta, const QByteArray& tail) {
    // sumDelta is added to the true sum before it is split into high and low bytes, so rows can
    // send a wrong sum.
    const quint16 sum = quint16(ParamChecksum(block.constData()) + sumDelta);
    return QByteArray("#01RD", 5) + block + char(sum >> 8) + char(sum & 0xFF) + tail;
}

} // namespace

void TstServiceCommands::toxicReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("read");
    QByteArray ones;
    // 18 floats of 1.0 fill the 72-byte block.
    for (int i = 0; i < 18; ++i)
        ones += QByteArray("\x3F\x80\x00\x00", 4);
    const QByteArray high(ToxicBlockSize, '\xFF'); // a sum past 0xFFFF keeps its low 16 bits
    QTest::newRow("whole") << rdtoxicReply(ones, 0, "\r") << true;
    // The trailing CR is optional, and any bytes after the sum are ignored.
    QTest::newRow("without the CR") << rdtoxicReply(ones, 0, "") << true;
    QTest::newRow("bytes after it") << rdtoxicReply(ones, 0, "\r\nOK") << true;
    QTest::newRow("sum of 0xFF bytes") << rdtoxicReply(high, 0, "\r") << true;
    // A sum off by one rejects the block.
    QTest::newRow("sum one off") << rdtoxicReply(ones, 1, "\r") << false;
    QTest::newRow("sum bytes swapped") << rdtoxicReply(ones, 0x0100 - 0x0001, "\r") << false;
    // Without a tail, dropping one byte leaves only the sum's high byte, too short to check.
    QTest::newRow("checksum cut off") << rdtoxicReply(ones, 0, "").chopped(1) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

// The block is taken only when its checksum matches: a wrong zero offset
// would otherwise reach the sensor.
void TstServiceCommands::toxicReply() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, read);
    ToxicParamBlock block;
    // Sentinel: a rejected reply must leave the block untouched.
    block.floats[0] = 42.0f;
    QCOMPARE(ToxicBlockFromReply(reply, &block), read);
    if (!read) {
        QCOMPARE(block.floats[0], 42.0f);
        return;
    }
    // An accepted block matches the reply bytes that follow the five-byte head.
    QCOMPARE(ToxicBlockToWire(block), reply.mid(5, ToxicBlockSize));
}

QTEST_GUILESS_MAIN(TstServiceCommands)
#include "tst_servicecommands.moc"
