/*
 * Tests a Modbus RTU master at three levels: the reply framer fed timed chunks directly, the
 * master and serial line against a scripted pseudo-terminal, and the master against the bus
 * simulator and the mbpoll tool. The framer cases go through feed(), which moves a fake nanosecond
 * clock so that gaps longer than the inter-frame silence can be played out. They check both the
 * delivered frame and the fate logged for each byte. The wire cases get a fresh PtyResponder,
 * SerialLine and RtuMaster from init(), collect every Finished result and FrameLogged frame into
 * members, and cleanup() deletes them. detectorAnswer() plays the far end for both levels, so
 * expected replies are computed rather than written out.
 */
#include "ModbusCrc.h"
#include "MonotonicClock.h"
#include "PtyResponder.h"
#include "RtuMaster.h"
#include "SerialLine.h"
#include "SimBus.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

// Appends the Modbus CRC to bytes given in hex, so test frames are written without their check
// bytes.
QByteArray frame(const char* hex) {
    return WithModbusCrc(QByteArray::fromHex(hex));
}

// Takes the first six bytes as slave, function, then two big-endian 16-bit fields; any trailing
// CRC is ignored and the input needs at least six bytes. For probe: start 0x0001 = 1, count 0x0002
// = 2.
RtuRequest requestOf(const QByteArray& f) {
    return {quint8(f[0]), quint8(f[1]), quint8(f[2]) << 8 | quint8(f[3]),
            quint8(f[4]) << 8 | quint8(f[5])};
}

// Seeded, so each data row and each run sees the same noise; bounded(256) yields 0 to 255 per
// byte.
QByteArray randomBytes(int n, quint32 seed) {
    QRandomGenerator rng(seed);
    QByteArray bytes(n, '\0');
    for (char& b : bytes)
        b = char(rng.bounded(256));
    return bytes;
}

// Registers 1 and 2 of detector 5: the probe of a scan and its reply.
const QByteArray probe = QByteArray::fromHex("050300010002944F");
const QByteArray probeReply = QByteArray::fromHex("050304008F6F3BE23B");

// Answers like a detector whose register n holds base + n; writes are echoed, a write
// to register 8 is refused with 03.
QByteArray detectorAnswer(const QByteArray& req, quint16 base = 0x0100) {
    // The request is decoded again here, so the answer always fits whatever the master actually
    // sent.
    const RtuRequest r = requestOf(req);
    // A write to register 8 gets an exception built from the slave byte; any other write is echoed
    // unchanged, CRC included.
    if (r.function == Rtu::WriteSingle)
        return r.start == 8 ? WithModbusCrc(req.left(1) + QByteArray::fromHex("8603")) : req;
    // A read answer is slave and function copied, a byte count of twice the register count, then
    // each register big-endian. For probe with base 0x0100: count byte 4, then 01 01 and 01 02.
    QByteArray body = req.left(2);
    body += char(r.countOrValue * 2);
    for (int reg = r.start; reg < r.start + r.countOrValue; ++reg) {
        const quint16 value = quint16(base + reg);
        body += char(value >> 8);
        body += char(value & 0xFF);
    }
    return WithModbusCrc(body);
}

// A fate indexes the array directly, so the names must follow the enum's order and a new fate
// needs a name at the same position.
QString fates(const QList<RtuRawFrame>& frames) {
    static const char* const names[] = {"Sent", "Reply", "Noise", "BadCrc", "Unexpected"};
    QStringList out;
    for (const RtuRawFrame& f : frames)
        out << QLatin1String(names[f.fate]);
    return out.join(QLatin1Char(' '));
}

// What the framer makes of chunks fed silenceMs apart (0: back to back), for the
// request in the first bytes, with `before` arriving while it waits to be sent.
struct Fed {
    // The framer's last result, None when nothing matched.
    RtuFramer::Result result;
    // The raw frames taken from the framer once feeding ends.
    QList<RtuRawFrame> log;
    // Highest Buffered() seen after any chunk.
    int maxBuffered = 0;
};
Fed feed(const QByteArray& request, const QByteArray& before, const QList<QByteArray>& chunks,
         const QList<int>& gapsMs) {
    const RtuRequest r = requestOf(request);
    RtuFramer framer;
    Fed fed;
    qint64 t = 1'000'000'000;
    if (!before.isEmpty())
        framer.Feed(before, t);
    // 19200 8E1 gives a silence of 2005209 ns, as the silence test pins down.
    framer.Start(
        1, r.slave, r.function, r.ReplyLength(),
        SilenceNs({19200, QSerialPort::Data8, QSerialPort::EvenParity, QSerialPort::OneStop}));
    // Feeding stops at the first non-None result and later chunks are dropped, so framing rows put
    // any matching bytes in the last chunk, or its count of logged bytes would fall short.
    for (qsizetype i = 0; i < chunks.size() && fed.result.kind == ReplyMatch::None; ++i) {
        // gapsMs.value(i) is 0 past the list's end, so an empty Gaps puts chunks 0.1 ms apart,
        // well under the 2 ms silence; a gap of 10 puts 10.1 ms between them, enough to end a
        // frame.
        t += qint64(gapsMs.value(i)) * 1'000'000 + 100'000;
        fed.result = framer.Feed(chunks[i], t);
        fed.maxBuffered = std::max(fed.maxBuffered, framer.Buffered());
    }
    // One second after the last chunk stands in for the time-out, so a framer still waiting ends
    // its run the way the master would end it.
    if (framer.Waiting())
        framer.Stop(t + 1'000'000'000); // the time-out
    fed.log = framer.TakeLog();
    return fed;
}

} // namespace

// Each private slot is a Qt Test case, and a slot with a _data partner runs once per row. Only
// slots whose names begin with wire get the scripted pseudo-terminal from init().
class TstRtuMaster : public QObject {
    Q_OBJECT
private slots:
    // The framing, without a port.
    void framing_data();
    void framing();
    void frameFates_data();
    void frameFates();
    void floodKeepsTheBufferBounded();
    void silence_data();
    void silence();
    void impossibleRequests_data();
    void impossibleRequests();

    // Real bytes and real timing over a pseudo-terminal.
    void init();
    void cleanup();
    void wireReadsWritesAndExceptions();
    void wireNoReply_data();
    void wireNoReply();
    void wireNoiseBeforeReply_data();
    void wireNoiseBeforeReply();
    void wireLateReplyIsNotTheNextOnesReply();
    void wireFloodThenWorks();
    void wireAdapterPulledMidFrame();
    void wireClosingEndsEveryRequest();
    void wirePacingIdleQueueSendsAtOnce();
    void wirePacingCountsFromTheExchangesEnd();
    void wireTimeoutInForceWhenSent();
    void wireOwnTimeout_data();
    void wireOwnTimeout();
    void wireInactiveNeitherSendsNorTakes();
    void wireEndsComeOneAtATime();

    // Against the simulator.
    void simNoiseBeforeReply_data();
    void simNoiseBeforeReply();
    void sameRegistersAsMbpoll();

private:
    // Created by init() for wire cases, otherwise null; owned here and deleted in cleanup().
    PtyResponder* pty = nullptr;
    // Created by attach(); the master is attached to it.
    SerialLine* line = nullptr;
    // Created by attach(); its ids start afresh for each case.
    RtuMaster* master = nullptr;
    // Every Finished result in emission order, cleared in init().
    QList<RtuResult> results;
    // Every FrameLogged frame in emission order, cleared in init().
    QList<RtuRawFrame> frames;
    // Opens a line on path, attaches a new master and wires both signals into the members; used by
    // init() and by the simulator cases.
    void attach(const QString& path);
    // Filters the logged frames by fate, keeping their order.
    QList<RtuRawFrame> framesOf(RtuRawFrame::Fate fate) const;
};

void TstRtuMaster::framing_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("before"); // arrives while the request waits to go out
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<int>>("gapsMs"); // silence before each chunk
    QTest::addColumn<int>("kind");          // what the master delivers
    QTest::addColumn<QByteArray>("delivered");

    // Kinds are stored as int so that the column compares directly with int(fed.result.kind).
    const int none = ReplyMatch::None;
    const int normal = ReplyMatch::Normal;
    const int exception = ReplyMatch::Exception;
    using Chunks = QList<QByteArray>;
    using Gaps = QList<int>;

    QTest::newRow("good reply") << probe << QByteArray() << Chunks{probeReply} << Gaps{} << normal
                                << probeReply;
    // The detector's own answer to the 19-register read, so the expected frame follows from
    // detectorAnswer().
    const QByteArray block = detectorAnswer(frame("050300000013"));
    QTest::newRow("block of 19 registers")
        << frame("050300000013") << QByteArray() << Chunks{block} << Gaps{} << normal << block;

    // Fifteen rows: one to five noise bytes, all 0x00, all 0xFF or seeded random, glued to the
    // reply in one read.
    for (int n = 1; n <= 5; ++n) {
        for (const auto& [name, noise] :
             {std::pair{"00", QByteArray(n, '\x00')}, std::pair{"FF", QByteArray(n, '\xFF')},
              std::pair{"random", randomBytes(n, quint32(n))}}) {
            QTest::addRow("%d noise bytes %s, then the reply", n, name)
                << probe << QByteArray() << Chunks{noise + probeReply} << Gaps{} << normal
                << probeReply;
        }
    }
    // Three reads with no silence between them, so the noise and the reply arrive as one stream.
    QTest::newRow("noise in two reads, then the reply")
        << probe << QByteArray()
        << Chunks{QByteArray::fromHex("FF05"), QByteArray::fromHex("00"), probeReply}
        << Gaps{0, 0, 0} << normal << probeReply;
    // The first chunk matches the reply's first two bytes, but a 10.1 ms silence ends it; the
    // framer must drop it and still find the full reply later.
    QTest::newRow("noise split by silences, the reply after")
        << probe << QByteArray()
        << Chunks{QByteArray::fromHex("0503"), QByteArray::fromHex("FF"), probeReply}
        << Gaps{0, 10, 10} << normal << probeReply;
    QTest::newRow("noise, silence, then noise glued to the reply")
        << probe << QByteArray()
        << Chunks{QByteArray::fromHex("0000"), QByteArray::fromHex("FF") + probeReply}
        << Gaps{0, 10} << normal << probeReply;

    // An adapter hands a frame over in pieces with gaps longer than the silence.
    for (int cut = 1; cut < probeReply.size(); ++cut) {
        // cut runs from 1 to 8 over the 9-byte reply; the 10.1 ms gap exceeds the silence, yet the
        // two pieces must still be joined into one reply.
        QTest::addRow("reply cut after byte %d, silence between", cut)
            << probe << QByteArray() << Chunks{probeReply.left(cut), probeReply.mid(cut)}
            << Gaps{0, 10} << normal << probeReply;
        // The same cuts with one noise byte in front, so the reply starts part-way into the first
        // read.
        QTest::addRow("0xFF, reply cut after byte %d, silence between", cut)
            << probe << QByteArray()
            << Chunks{QByteArray::fromHex("FF") + probeReply.left(cut), probeReply.mid(cut)}
            << Gaps{0, 10} << normal << probeReply;
    }

    // Differs from probeReply in its first byte only, with a valid CRC, so only the address shows
    // it is not ours.
    const QByteArray otherSlave = frame("060304008F6F3B");
    QTest::newRow("another slave's reply")
        << probe << QByteArray() << Chunks{otherSlave} << Gaps{} << none << QByteArray();
    // Our reply must still be found after the other slave's frame, in the same read.
    QTest::newRow("another slave's reply, then ours")
        << probe << QByteArray() << Chunks{otherSlave + probeReply} << Gaps{} << normal
        << probeReply;

    QTest::newRow("exception to a read") << probe << QByteArray() << Chunks{frame("058302")}
                                         << Gaps{} << exception << frame("058302");
    QTest::newRow("exception to a write after noise")
        << frame("050600080001") << QByteArray()
        << Chunks{QByteArray::fromHex("00") + frame("058603")} << Gaps{} << exception
        << frame("058603");
    // An exception carrying the write function's code does not answer a read.
    QTest::newRow("exception to another function")
        << probe << QByteArray() << Chunks{frame("058603")} << Gaps{} << none << QByteArray();
    QTest::newRow("exception from another slave")
        << probe << QByteArray() << Chunks{frame("068302")} << Gaps{} << none << QByteArray();
    QByteArray badException = frame("058302");
    // Flips the lowest bit of the last CRC byte of the 5-byte exception frame.
    badException[4] = char(badException[4] ^ 0x01);
    QTest::newRow("exception with a wrong CRC")
        << probe << QByteArray() << Chunks{badException} << Gaps{} << none << QByteArray();

    QByteArray badCrc = probeReply;
    // Index 8 is the last of the reply's 9 bytes, so only the CRC is spoiled.
    badCrc[8] = char(badCrc[8] ^ 0x5A);
    QTest::newRow("wrong CRC") << probe << QByteArray() << Chunks{badCrc} << Gaps{} << none
                               << QByteArray();
    QTest::newRow("wrong CRC, then the reply")
        << probe << QByteArray() << Chunks{badCrc, probeReply} << Gaps{0, 10} << normal
        << probeReply;
    QTest::newRow("truncated") << probe << QByteArray() << Chunks{probeReply.left(7)} << Gaps{}
                               << none << QByteArray();
    // The byte count claims three registers where two were asked for, and no reply of the expected
    // length is cut from it.
    QTest::newRow("oversized: three registers for two")
        << probe << QByteArray() << Chunks{frame("050306008F6F3B0001")} << Gaps{} << none
        << QByteArray();
    // 1000 random bytes, the reply, then 50 more, all back to back in one read.
    QTest::newRow("the reply amid a kilobyte of noise, in one read")
        << probe << QByteArray() << Chunks{randomBytes(1000, 7) + probeReply + randomBytes(50, 8)}
        << Gaps{} << normal << probeReply;
    QTest::newRow("the reply after 1500 bytes of noise in five reads")
        << probe << QByteArray()
        << Chunks{randomBytes(300, 1), randomBytes(300, 2), randomBytes(300, 3),
                  randomBytes(300, 4), randomBytes(300, 5), probeReply}
        << Gaps{} << normal << probeReply;

    // The earlier request timed out and its reply comes while this one waits: the
    // same bytes this request expects, yet not its reply.
    QTest::newRow("late reply while the next request waits")
        << probe << probeReply << Chunks{} << Gaps{} << none << QByteArray();
    // Same header as probeReply with other register values; its CRC is added where it is used.
    const QByteArray fresh = QByteArray::fromHex("05030400AA00BB");
    QTest::newRow("late reply while the next request waits, then its own")
        << probe << probeReply << Chunks{WithModbusCrc(fresh)} << Gaps{} << normal
        << WithModbusCrc(fresh);

    QTest::newRow("write echo") << frame("0506000901F4") << QByteArray()
                                << Chunks{frame("0506000901F4")} << Gaps{} << normal
                                << frame("0506000901F4");
    // Bytes after a complete echo do not keep the echo from being delivered.
    QTest::newRow("write echo with trailing bytes")
        << frame("0506000901F4") << QByteArray()
        << Chunks{frame("0506000901F4") + QByteArray::fromHex("FFFF")} << Gaps{} << normal
        << frame("0506000901F4");
}

void TstRtuMaster::framing() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, before);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<int>, gapsMs);
    QFETCH(int, kind);
    QFETCH(QByteArray, delivered);
    const Fed fed = feed(request, before, chunks, gapsMs);
    // Kinds are compared as ints and frames as hex, which gives a readable failure message.
    QCOMPARE(int(fed.result.kind), kind);
    QCOMPARE(fed.result.frame.toHex(), delivered.toHex());
    // Every byte received is logged once, whatever became of it.
    QByteArray logged;
    for (const RtuRawFrame& f : fed.log)
        logged += f.bytes;
    QByteArray received = before;
    for (const QByteArray& c : chunks)
        received += c;
    // Only the sizes are compared, so a byte that is dropped or logged twice shows up here.
    QCOMPARE(logged.size(), received.size());
}

void TstRtuMaster::frameFates_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<int>>("gapsMs");
    QTest::addColumn<QString>("fates");
    using Chunks = QList<QByteArray>;
    using Gaps = QList<int>;
    QByteArray badCrc = probeReply;
    badCrc[8] = char(badCrc[8] ^ 0x5A);
    QTest::newRow("noise then the reply")
        << QByteArray() << Chunks{QByteArray::fromHex("00") + probeReply} << Gaps{}
        << "Noise Reply";
    QTest::newRow("noise ended by a silence")
        << QByteArray() << Chunks{QByteArray::fromHex("FFFF"), probeReply} << Gaps{0, 10}
        << "Noise Reply";
    // Bytes after the matched reply are logged as a frame of their own.
    QTest::newRow("bytes after the reply")
        << QByteArray() << Chunks{probeReply + QByteArray::fromHex("00")} << Gaps{}
        << "Reply Unexpected";
    QTest::newRow("wrong CRC, no reply") << QByteArray() << Chunks{badCrc} << Gaps{} << "BadCrc";
    QTest::newRow("another slave's frame")
        << QByteArray() << Chunks{frame("060304008F6F3B")} << Gaps{} << "Unexpected";
    QTest::newRow("a reply with no request on the line")
        << probeReply << Chunks{} << Gaps{} << "Unexpected";
}

void TstRtuMaster::frameFates() {
    QFETCH(QByteArray, before);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<int>, gapsMs);
    QFETCH(QString, fates);
    // ::fates names the free function, because the local QString shadows it.
    QCOMPARE(::fates(feed(probe, before, chunks, gapsMs).log), fates);
}

// 200 reads of 100 seeded random bytes, 20 000 bytes only 0.1 ms apart with no silence, then the
// reply: the buffer must stay within Rtu::MaxBuffered all along and the reply must still be found.
void TstRtuMaster::floodKeepsTheBufferBounded() {
    QList<QByteArray> chunks;
    for (int i = 0; i < 200; ++i)
        chunks << randomBytes(100, quint32(100 + i));
    chunks << probeReply;
    const Fed fed = feed(probe, {}, chunks, {});
    QVERIFY(fed.maxBuffered <= Rtu::MaxBuffered);
    QCOMPARE(fed.result.frame, probeReply);
}

void TstRtuMaster::silence_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<qint64>("ns");
    // 3.5 × 11 bits at 19200 baud is 2005208.3 ns, and the expected value is that rounded up; at
    // 1200 baud it is 32083333.3, expected as 32083334.
    QTest::newRow("19200 8E1: 3.5 x 11 bits")
        << 19200 << int(QSerialPort::EvenParity) << 1 << qint64(2005209);
    QTest::newRow("1200 8N2: 3.5 x 11 bits")
        << 1200 << int(QSerialPort::NoParity) << 2 << qint64(32083334);
    QTest::newRow("9600 8N1: 3.5 x 10 bits")
        << 9600 << int(QSerialPort::NoParity) << 1 << qint64(3645834);
    // At 38400 the formula would give about 1002604 ns, yet a fixed 1.75 ms is expected.
    QTest::newRow("38400: fixed 1.75 ms")
        << 38400 << int(QSerialPort::EvenParity) << 1 << qint64(1750000);
}

void TstRtuMaster::silence() {
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(qint64, ns);
    // Parity and stop bits travel as int through the columns; 1 and 2 are QSerialPort::OneStop and
    // TwoStop.
    QCOMPARE(SilenceNs({baud, QSerialPort::Data8, QSerialPort::Parity(parity),
                        QSerialPort::StopBits(stopBits)}),
             ns);
}

void TstRtuMaster::impossibleRequests_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("problem");
    // Each row is a request that cannot be sent, paired with the start of the text Problem() must
    // return.
    QTest::newRow("broadcast") << QByteArray::fromHex("000300010002") << "Address 0";
    QTest::newRow("address 248") << QByteArray::fromHex("F80300010002") << "Address 248";
    QTest::newRow("read of none") << QByteArray::fromHex("050300010000") << "Cannot read 0";
    QTest::newRow("read of 126") << QByteArray::fromHex("05030001007E") << "Cannot read 126";
    QTest::newRow("function 16") << QByteArray::fromHex("051000010002") << "Function 16";
}

void TstRtuMaster::impossibleRequests() {
    QFETCH(QByteArray, request);
    QFETCH(QString, problem);
    // On failure the full Problem() text is printed.
    QVERIFY2(requestOf(request).Problem().startsWith(problem),
             qPrintable(requestOf(request).Problem()));
    // Refused by the master too, with the same words and nothing sent.
    PtyResponder far;
    SerialLine l;
    RtuMaster m;
    l.SetPortName(far.slavePath());
    QVERIFY(l.Open());
    l.Attach(&m);
    QString error;
    // Send returns id 0 for a refused request and fills error with the same words as Problem().
    QCOMPARE(m.Send(requestOf(request), &error), quint64(0));
    QVERIFY(error.startsWith(problem));
    // No byte reached the far end within the short wait.
    QCOMPARE(far.peekWaiting(1, 50), 0);
}

void TstRtuMaster::init() {
    results.clear();
    frames.clear();
    // The wire tests share a scripted far end; the others bring their own.
    if (!QByteArray(QTest::currentTestFunction()).startsWith("wire"))
        return;
    pty = new PtyResponder;
    // The default far end answers every request as detector 5 with base 0x0100.
    pty->setScript([](const QByteArray& req) { return detectorAnswer(req); });
    attach(pty->slavePath());
}

void TstRtuMaster::attach(const QString& path) {
    line = new SerialLine;
    master = new RtuMaster;
    line->SetPortName(path);
    QString error;
    // Open's error text is printed if the pseudo-terminal cannot be opened.
    QVERIFY2(line->Open(&error), qPrintable(error));
    line->Attach(master);
    // Cases that connect their own handlers later are called after these, so results is already
    // updated when their handlers run.
    connect(master, &RtuMaster::Finished, this, [this](const RtuResult& r) { results << r; });
    connect(master, &RtuMaster::FrameLogged, this, [this](const RtuRawFrame& f) { frames << f; });
}

void TstRtuMaster::cleanup() {
    // The master is deleted before the line it is attached to; pointers left null by cases that
    // created nothing are simply deleted as null.
    delete master;
    master = nullptr;
    delete line;
    line = nullptr;
    delete pty;
    pty = nullptr;
}

QList<RtuRawFrame> TstRtuMaster::framesOf(RtuRawFrame::Fate fate) const {
    QList<RtuRawFrame> out;
    for (const RtuRawFrame& f : frames)
        if (f.fate == fate)
            out << f;
    return out;
}

void TstRtuMaster::wireReadsWritesAndExceptions() {
    // Send returns each request's id, which the results are matched against below.
    const quint64 block = master->Send({5, Rtu::ReadHolding, 0, 19});
    const quint64 write = master->Send({5, Rtu::WriteSingle, 9, 0x01F4});
    const quint64 refused = master->Send({5, Rtu::WriteSingle, 8, 0xFFFF});
    // The same request twice is sent twice.
    master->Send(requestOf(probe));
    master->Send(requestOf(probe));
    QTRY_COMPARE(results.size(), 5);
    QCOMPARE(pty->requests().size(), 5);
    // The 19-register read exactly as it appears on the wire, CRC included.
    QCOMPARE(pty->requests()[0], QByteArray::fromHex("0503000000130583"));
    QCOMPARE(pty->requests()[1], frame("0506000901F4"));
    QCOMPARE(pty->requests()[3], probe);
    QCOMPARE(pty->requests()[4], probe);

    QCOMPARE(results[0].id, block);
    QCOMPARE(results[0].outcome, RtuResult::Reply);
    // Registers() pairs each register number with its value, starting at the request's first
    // register.
    const auto regs = results[0].Registers();
    QCOMPARE(regs.size(), 19);
    for (int r = 0; r < 19; ++r)
        QCOMPARE(regs[r], (QPair<int, quint16>{r, quint16(0x0100 + r)}));
    QCOMPARE(results[1].id, write);
    // A write echo reports the written register and value.
    QCOMPARE(results[1].Registers(), (QList<QPair<int, quint16>>{{9, 0x01F4}}));
    QCOMPARE(results[2].id, refused);
    QCOMPARE(results[2].outcome, RtuResult::Exception);
    // Code 3 is the one detectorAnswer() returns when register 8 is written.
    QCOMPARE(results[2].ExceptionCode(), 3);
    QVERIFY(results[2].Registers().isEmpty());
    QCOMPARE(results[3].outcome, RtuResult::Reply);
    QCOMPARE(results[4].outcome, RtuResult::Reply);
    // Nothing is left queued once all five have ended.
    QCOMPARE(master->Pending(), 0);
    QCOMPARE(framesOf(RtuRawFrame::Sent).size(), 5);
    QCOMPARE(framesOf(RtuRawFrame::Reply).size(), 5);
}

void TstRtuMaster::wireNoReply_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("logged"); // what the bytes were taken for
    QByteArray badCrc = probeReply;
    badCrc[8] = char(badCrc[8] ^ 0x5A);
    // Nothing is logged besides Sent, so the expected text trims to "Sent".
    QTest::newRow("silence") << QByteArray() << "";
    QTest::newRow("noise only") << QByteArray::fromHex("00ff00ff13370d0a") << "Noise";
    QTest::newRow("wrong CRC") << badCrc << "BadCrc";
    // Six bytes ended by silence are logged as noise here, where the framing row with seven bytes
    // delivers nothing.
    QTest::newRow("truncated") << probeReply.left(6) << "Noise";
    QTest::newRow("another address") << frame("070304008F6F3B") << "Unexpected";
    QTest::newRow("oversized") << frame("050306008F6F3B0001") << "Unexpected";
}

void TstRtuMaster::wireNoReply() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, logged);
    // The same answer is given whatever the request.
    pty->setScript([answer](const QByteArray&) { return answer; });
    master->SetTimeout(150);
    master->Send(requestOf(probe));
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results[0].outcome, RtuResult::Timeout);
    QVERIFY(results[0].frame.isEmpty());
    // With the 150 ms time-out, each row's bytes must be logged with a single fate.
    QCOMPARE(fates(frames), QStringLiteral("Sent %1").arg(logged).trimmed());
    // A second Finished after the time-out would mean the request ended twice.
    QTest::qWait(100);
    QCOMPARE(results.size(), 1);
}

void TstRtuMaster::wireNoiseBeforeReply_data() {
    QTest::addColumn<QByteArray>("noise");
    QTest::addColumn<int>("gapMs");
    QTest::newRow("one 0x00 glued to the reply") << QByteArray(1, '\x00') << 0;
    QTest::newRow("one 0xFF, 5 ms of silence") << QByteArray(1, '\xFF') << 5;
    QTest::newRow("five random bytes glued") << randomBytes(5, 42) << 0;
    // The slave's address alone looks like the start of a reply until 20 ms of silence ends it.
    QTest::newRow("the slave's address alone, 20 ms of silence") << QByteArray(1, '\x05') << 20;
}

void TstRtuMaster::wireNoiseBeforeReply() {
    QFETCH(QByteArray, noise);
    QFETCH(int, gapMs);
    // Pieces are {delay in ms, bytes}: the noise goes at once and the reply follows after gapMs.
    pty->setTimedScript([noise, gapMs](const QByteArray& req) {
        return QList<PtyResponder::Piece>{{0, noise}, {gapMs, detectorAnswer(req)}};
    });
    master->Send(requestOf(probe));
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results[0].outcome, RtuResult::Reply);
    QCOMPARE(results[0].frame, detectorAnswer(probe));
    QByteArray discarded;
    for (const RtuRawFrame& f : framesOf(RtuRawFrame::Noise))
        discarded += f.bytes;
    // Every noise byte is logged as noise, and none is lost or merged into the reply.
    QCOMPARE(discarded, noise);
}

void TstRtuMaster::wireLateReplyIsNotTheNextOnesReply() {
    // The first answer comes 150 ms late, after the 80 ms time-out, while the next
    // request waits out a long pause; every later answer comes at once, other values.
    int seen = 0;
    // seen counts requests in order, so only the first answer is late.
    pty->setTimedScript([&seen](const QByteArray& req) {
        return ++seen == 1 ? QList<PtyResponder::Piece>{{150, detectorAnswer(req, 0x0100)}}
                           : QList<PtyResponder::Piece>{{0, detectorAnswer(req, 0x0200)}};
    });
    // Timeline: the first request goes at 0 and times out at 80 ms; the 300 ms pause holds the
    // second until about 380 ms, so the late answer at 150 ms lands while it waits.
    master->SetPauseNs(300'000'000);
    master->SetTimeout(80);
    master->Send(requestOf(probe));
    master->Send(requestOf(probe));
    QTRY_COMPARE(results.size(), 2);
    QCOMPARE(results[0].outcome, RtuResult::Timeout);
    QCOMPARE(results[1].outcome, RtuResult::Reply);
    QCOMPARE(results[1].frame, detectorAnswer(probe, 0x0200));
    const QList<RtuRawFrame> late = framesOf(RtuRawFrame::Unexpected);
    QCOMPARE(late.size(), 1);
    QCOMPARE(late[0].bytes, detectorAnswer(probe, 0x0100));
    // Request 0 in the log: the late answer is tied to neither request.
    QCOMPARE(late[0].request, quint64(0));
}

void TstRtuMaster::wireFloodThenWorks() {
    // No answers at all; the flood timer writes 256 seeded random bytes every 2 ms.
    pty->setScript(nullptr);
    QTimer flood;
    flood.setTimerType(Qt::PreciseTimer);
    quint32 seed = 0;
    connect(&flood, &QTimer::timeout, this, [&] { pty->write(randomBytes(256, ++seed)); });
    flood.start(2);
    int ticks = 0;
    QTimer window;
    // Counts ticks of a 50 ms timer to see whether the event loop keeps running during the flood.
    connect(&window, &QTimer::timeout, this, [&ticks] { ++ticks; });
    window.start(50);
    master->SetTimeout(200);
    int sent = 0;
    const qint64 end = MonotonicNs() + 2'000'000'000;
    while (MonotonicNs() < end) {
        // A request is sent only when none is pending, so each one waits out its own 200 ms inside
        // the flood.
        if (master->Pending() == 0 && master->Send(requestOf(probe)))
            ++sent;
        QTest::qWait(20);
    }
    flood.stop();
    // Every accepted request ends, whatever the noise did to it.
    QTRY_COMPARE(results.size(), sent);
    QVERIFY(sent >= 2);
    // Over 2 s a 50 ms timer can tick about 40 times; at least 10 shows the loop was not starved.
    QVERIFY2(ticks >= 10, "the event loop stalled under the flood");
    QTest::qWait(100); // the flood's last bytes drain
    // Back to the normal detector, which must now get a clean reply.
    pty->setScript([](const QByteArray& req) { return detectorAnswer(req); });
    master->Send(requestOf(probe));
    QTRY_COMPARE(results.size(), sent + 1);
    QCOMPARE(results.last().outcome, RtuResult::Reply);
}

void TstRtuMaster::wireAdapterPulledMidFrame() {
    // The far end answers with only the first 4 bytes of each reply.
    pty->setScript([](const QByteArray& req) { return detectorAnswer(req).left(4); });
    QSignalSpy lost(line, &SerialLine::Lost);
    // 3 s is far beyond this case's waits, so the hang-up, not a time-out, must end the first
    // request.
    master->SetTimeout(3000);
    master->Send(requestOf(probe));
    // The second request stays queued behind the first and must be aborted too.
    master->Send(requestOf(probe));
    QTRY_COMPARE(pty->requests().size(), 1);
    QTest::qWait(50); // half a reply is in
    pty->hangUp();
    QTRY_COMPARE(lost.size(), 1);
    QVERIFY(!line->IsOpen());
    QTRY_COMPARE(results.size(), 2);
    QCOMPARE(results[0].outcome, RtuResult::Aborted);
    QCOMPARE(results[1].outcome, RtuResult::Aborted);
    // No late result or second Lost may follow the abort.
    QTest::qWait(200);
    QCOMPARE(results.size(), 2);
    QCOMPARE(lost.size(), 1);
    QString error;
    // Once the line is lost, Send fails with id 0 until it is reopened.
    QCOMPARE(master->Send(requestOf(probe), &error), quint64(0));
    QVERIFY(error.contains("not open"));
}

void TstRtuMaster::wireClosingEndsEveryRequest() {
    // No answers, so all three requests are still outstanding when the line closes.
    pty->setScript(nullptr);
    for (int i = 0; i < 3; ++i)
        master->Send(requestOf(probe));
    line->Close();
    // The queue is empty as soon as Close returns.
    QCOMPARE(master->Pending(), 0);
    QTRY_COMPARE(results.size(), 3);
    for (const RtuResult& r : results)
        QCOMPARE(r.outcome, RtuResult::Aborted);
    // No result may arrive after the three aborts.
    QTest::qWait(100);
    QCOMPARE(results.size(), 3);
}

void TstRtuMaster::wirePacingIdleQueueSendsAtOnce() {
    // The first request is on the line before Send() returns; the second waits for
    // the event loop, 15 ms after the first's reply.
    master->Send(requestOf(probe));
    master->Send(requestOf(frame("050300000013")));
    // Asked for two requests' worth, only the 8-byte probe is there, so the second is still held
    // back.
    QCOMPARE(pty->peekWaiting(16, 500), 8);
    for (int i = 0; i < 4; ++i)
        master->Send(requestOf(probe));
    QTRY_COMPARE(results.size(), 6);
    const QList<qint64>& at = pty->requestTimes();
    // Each pair of neighbouring sends is at least 14.9 ms apart (the 15 ms pause less 0.1 ms
    // slack), with times in nanoseconds.
    for (qsizetype i = 1; i < at.size(); ++i)
        QVERIFY2(at[i] - at[i - 1] >= 14'900'000, qPrintable(QString::number(at[i] - at[i - 1])));

    // Idle for longer than the pause: the next request goes at once again.
    QTest::qWait(50);
    master->Send(requestOf(probe));
    // The whole 8-byte probe is out at once, without waiting for the pause.
    QCOMPARE(pty->peekWaiting(8, 500), 8);
}

void TstRtuMaster::wirePacingCountsFromTheExchangesEnd() {
    // A slow handler of the first reply does not push the second request back.
    master->SetPauseNs(200'000'000);
    // Connected after attach's handler, so result 1 is recorded before the 150 ms sleep blocks the
    // event loop.
    connect(master, &RtuMaster::Finished, this, [](const RtuResult& r) {
        if (r.id == 1)
            QThread::msleep(150);
    });
    master->Send(requestOf(probe));
    master->Send(requestOf(probe));
    QTRY_COMPARE(results.size(), 2);
    const QList<RtuRawFrame> sent = framesOf(RtuRawFrame::Sent);
    const QList<RtuRawFrame> replies = framesOf(RtuRawFrame::Reply);
    // Measured from the logged reply to the second send. The bound is at least 200 ms and under
    // 320 ms; counting from the handler's end would give 350 ms or more.
    const qint64 pause = sent[1].at - replies[0].at;
    QVERIFY2(pause >= 200'000'000 && pause < 320'000'000, qPrintable(QString::number(pause)));
    // A result's end time is the time its reply was logged.
    QCOMPARE(results[0].endedAt, replies[0].at);
}

void TstRtuMaster::wireTimeoutInForceWhenSent() {
    // A time-out of 0 is refused and 1 ms is accepted.
    QVERIFY(!master->SetTimeout(0));
    QVERIFY(master->SetTimeout(1));
    QCOMPARE(master->Timeout(), 1);
    pty->setScript(nullptr);
    master->Send(requestOf(probe));
    QTRY_COMPARE(results.size(), 1); // a 1 ms time-out works too
    QCOMPARE(results[0].outcome, RtuResult::Timeout);

    master->SetTimeout(100);
    master->Send(requestOf(probe)); // leaves now, with 100 ms
    master->Send(requestOf(probe)); // leaves after it, with what is in force then
    // Set after both Sends: the second request, still queued, must pick this value up when it
    // leaves.
    master->SetTimeout(400);
    QTRY_COMPARE(results.size(), 3);
    const QList<RtuRawFrame> sent = framesOf(RtuRawFrame::Sent);
    const qint64 first = results[1].endedAt - sent[1].at;
    const qint64 second = results[2].endedAt - sent[2].at;
    QVERIFY2(first >= 100'000'000 && first < 350'000'000, qPrintable(QString::number(first)));
    // The second waited at least 400 ms, not the 100 ms in force when it was queued.
    QVERIFY2(second >= 400'000'000, qPrintable(QString::number(second)));
}

void TstRtuMaster::wireOwnTimeout_data() {
    QTest::addColumn<int>("own");    // the first request's own time-out, 0 for none
    QTest::addColumn<int>("master"); // the master's time-out
    QTest::addColumn<int>("first");  // what each of the two requests waits, in ms
    QTest::addColumn<int>("second");
    QTest::newRow("own, shorter than the master's") << 60 << 700 << 60 << 700;
    QTest::newRow("own, longer than the master's") << 500 << 60 << 500 << 60;
    QTest::newRow("none: the master's") << 0 << 150 << 150 << 150;
}

// A request with a time-out of its own waits that long; the request after it, without
// one, waits the master's time-out, which the first did not change.
void TstRtuMaster::wireOwnTimeout() {
    QFETCH(int, own);
    QFETCH(int, master);
    QFETCH(int, first);
    QFETCH(int, second);
    // No answers, so both requests end by time-out.
    pty->setScript(nullptr);
    // The master parameter shadows the member, hence this->master throughout.
    QVERIFY(this->master->SetTimeout(master));
    RtuRequest request = requestOf(probe);
    request.timeoutMs = own;
    this->master->Send(request);
    this->master->Send(requestOf(probe));
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 5000);
    // A request's own time-out leaves the master's setting unchanged.
    QCOMPARE(this->master->Timeout(), master);
    QCOMPARE(results[0].request.timeoutMs, own);
    const QList<RtuRawFrame> sent = framesOf(RtuRawFrame::Sent);
    QCOMPARE(sent.size(), 2);
    // A timer never fires early; the upper bound leaves a busy machine 250 ms, still
    // short of the other time-out of each row.
    const qint64 waited[] = {results[0].endedAt - sent[0].at, results[1].endedAt - sent[1].at};
    const int expected[] = {first, second};
    for (int i = 0; i < 2; ++i) {
        // For the second row, the first request must end within [500, 750) ms and the second
        // within [60, 310) ms, still short of 500.
        QVERIFY2(waited[i] >= qint64(expected[i]) * 1'000'000 &&
                     waited[i] < qint64(expected[i] + 250) * 1'000'000,
                 qPrintable(QStringLiteral("request %1: %2 ns").arg(i).arg(waited[i])));
    }
    // The fifth field is timeoutMs; a negative value is refused with this text.
    QVERIFY(RtuRequest({5, Rtu::ReadHolding, 1, 2, -1}).Problem().startsWith("Time-out -1"));
}

void TstRtuMaster::wireInactiveNeitherSendsNorTakes() {
    master->SetActive(false);
    QString error;
    QCOMPARE(master->Send(requestOf(probe), &error), quint64(0));
    // The exact refusal text while the master is inactive.
    QCOMPARE(error, QStringLiteral("Modbus master is not active"));
    QCOMPARE(pty->peekWaiting(1, 50), 0);
    pty->write("abc");
    QTest::qWait(100);
    // The bytes wait unread in the port, and no frame is logged for them.
    QCOMPARE(line->ReadAll(), QByteArray("abc")); // left in the port
    QVERIFY(frames.isEmpty());

    // Requests queued before stay queued while inactive.
    master->SetActive(true);
    // The queue is idle, so the first request goes at once and the second is queued.
    master->Send(requestOf(probe));
    master->Send(requestOf(probe));
    master->SetActive(false);
    // The request already on the line still ends after deactivation.
    QTRY_COMPARE(results.size(), 1);
    QTest::qWait(100);
    // The queued request is held back for as long as the master is inactive.
    QCOMPARE(pty->requests().size(), 1);
    master->SetActive(true);
    QTRY_COMPARE(results.size(), 2);
    QCOMPARE(results[1].outcome, RtuResult::Reply);
}

void TstRtuMaster::wireEndsComeOneAtATime() {
    int depth = 0;
    int deepest = 0;
    QList<quint64> order;
    // depth counts nested calls of this handler, and deepest records the highest nesting.
    connect(master, &RtuMaster::Finished, this, [&](const RtuResult& r) {
        ++depth;
        deepest = std::max(deepest, depth);
        order << r.id;
        if (r.id == 1)
            QTest::qWait(200); // an event loop of the handler's own
        --depth;
    });
    master->Send(requestOf(probe));
    master->Send(requestOf(probe));
    master->Send(requestOf(probe));
    QTRY_COMPARE(order.size(), 3);
    // Ids start at 1 for the fresh master and end in the order they were sent.
    QCOMPARE(order, (QList<quint64>{1, 2, 3}));
    // The handler's own event loop for id 1 does not let the other two ends run inside it.
    QCOMPARE(deepest, 1);
}

void TstRtuMaster::simNoiseBeforeReply_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("gapMs");
    QTest::newRow("one 0x00") << 1 << 0x00 << 0;
    QTest::newRow("one 0xFF") << 1 << 0xFF << 0;
    // A value of -1 gives random noise, as the row name says.
    QTest::newRow("three random") << 3 << -1 << 0;
    QTest::newRow("five 0xFF, 5 ms before the reply") << 5 << 0xFF << 5;
    QTest::newRow("two 0x00, 20 ms before the reply") << 2 << 0x00 << 20;
}

void TstRtuMaster::simNoiseBeforeReply() {
    QFETCH(int, count);
    QFETCH(int, value);
    QFETCH(int, gapMs);
    SimBus bus;
    bus.loadDefault();
    bus.setWireTiming(true);
    // The noise settings are applied to detector 1 on the simulated bus.
    SimFaults& faults = bus.detector(1)->faults();
    faults.noiseBytes = count;
    faults.noiseValue = value;
    faults.noiseGapMs = gapMs;
    attach(bus.openPty());
    for (int round = 0; round < 3; ++round)
        master->Send({1, Rtu::ReadHolding, 0, 19});
    QTRY_COMPARE(results.size(), 3);
    for (const RtuResult& r : results) {
        QCOMPARE(r.outcome, RtuResult::Reply);
        const auto regs = r.Registers();
        QCOMPARE(regs.size(), 19);
        for (int reg = 0; reg < 19; ++reg)
            QCOMPARE(regs[reg].second, bus.detector(1)->readRegister(reg));
    }
    // Three exchanges give exactly three noise frames, so each burst is logged as a single frame.
    QCOMPARE(framesOf(RtuRawFrame::Noise).size(), 3);
}

void TstRtuMaster::sameRegistersAsMbpoll() {
    const QString mbpoll = QStringLiteral(MBPOLL_EXECUTABLE);
    // MBPOLL_EXECUTABLE comes from the build; the case is skipped when it is empty or the file
    // cannot be run.
    if (mbpoll.isEmpty() || !QFileInfo(mbpoll).isExecutable())
        QTest::qSkip("mbpoll is not installed (Debian package mbpoll)", __FILE__, __LINE__);
    SimBus bus;
    bus.loadDefault();
    const QString path = bus.openPty();

    // mbpoll blocks on the line while the simulator answers from this event loop.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    // The loop ends when mbpoll finishes, or after 20 s at the latest.
    connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    // Asks for 19 registers of slave 1 starting at 0, the same read the master makes below.
    process.start(mbpoll, {"-m", "rtu", "-a", "1", "-t", "4", "-0", "-r", "0", "-c", "19", "-1",
                           "-o", "1", path});
    QVERIFY(process.waitForStarted(5000));
    loop.exec();
    // Still running here means the 20 s limit ended the loop.
    QCOMPARE(process.state(), QProcess::NotRunning);
    QCOMPARE(process.exitCode(), 0);
    const QString output = QString::fromLocal8Bit(process.readAll());
    QMap<int, quint16> polled;
    // Matches lines like "[n]: value" with an optional minus sign; the quint16 cast maps a signed
    // -1 to 65535, so signed output compares with raw register values.
    static const QRegularExpression row(QStringLiteral("^\\[(\\d+)\\]:\\s+(-?\\d+)\\s*$"),
                                        QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(output); it.hasNext();) {
        const auto match = it.next();
        polled.insert(match.captured(1).toInt(), quint16(match.captured(2).toInt()));
    }
    QCOMPARE(polled.size(), 19);

    // The master opens the same pseudo-terminal after mbpoll has exited.
    attach(path);
    master->Send({1, Rtu::ReadHolding, 0, 19});
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results[0].outcome, RtuResult::Reply);
    QMap<int, quint16> read;
    for (const auto& [reg, value] : results[0].Registers())
        read.insert(reg, value);
    // Register numbers and values must match mbpoll's poll exactly.
    QCOMPARE(read, polled);
}

// A Qt Test main built on QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstRtuMaster)
#include "tst_rtumaster.moc"
