#include "LineCapture.h"
#include "ModbusCrc.h"
#include "PtyResponder.h"
#include "SerialLine.h"

#include <QtTest>

using namespace kpx;

namespace {

QByteArray frame(const char* hex) {
    return WithModbusCrc(QByteArray::fromHex(hex));
}

const QByteArray probe = frame("050300010002");
const QByteArray probeReply = frame("050304008F6F3B");

QString fates(const LineFrameStore& store) {
    static const char* const names[LineFateCount] = {
        "Request",    "Answered",    "Exception",   "Timeout",         "BadCrc",      "Noise",
        "OtherSlave", "Unsolicited", "ServiceSent", "ServiceReceived", "PortSettings"};
    QStringList out;
    for (quint64 s = store.FirstSerial(); s < store.EndSerial(); ++s)
        out << QLatin1String(names[int(store.Fate(s))]) + QLatin1Char('@') +
                   QString::number(store.Address(s));
    return out.join(QLatin1Char(' '));
}

// One event of the master: a frame with its fate, or the end of the request.
struct Event {
    char what; // S sent, R reply, N noise, C bad CRC, U unexpected, T time-out, A aborted
    QByteArray bytes;
    quint64 request = 1;
};

} // namespace

Q_DECLARE_METATYPE(QList<Event>)

// What the line window is told of each frame: the master's fates made into the
// line's, with the address they concern; and the service mode's bytes, taken
// from the line while the master is off it.
class TstLineCapture : public QObject {
    Q_OBJECT
private slots:
    void fatesOfTheMastersFrames_data();
    void fatesOfTheMastersFrames();
    void responseTimeFromLastByteToFirst();
    void serviceTrafficAndSettings();
};

void TstLineCapture::fatesOfTheMastersFrames_data() {
    QTest::addColumn<QList<Event>>("events");
    QTest::addColumn<QString>("logged");
    const QByteArray exception = frame("058302");
    QByteArray badCrc = probeReply;
    badCrc[8] = char(badCrc[8] ^ 0x5A);
    QTest::newRow("answered") << QList<Event>{{'S', probe}, {'R', probeReply}, {'E', {}}}
                              << "Request@5 Answered@5";
    QTest::newRow("exception") << QList<Event>{{'S', probe}, {'R', exception}, {'E', {}}}
                               << "Request@5 Exception@5";
    QTest::newRow("time-out") << QList<Event>{{'S', probe}, {'T', {}}} << "Request@5 Timeout@5";
    QTest::newRow("wrong CRC, then the time-out")
        << QList<Event>{{'S', probe}, {'C', badCrc}, {'T', {}}} << "Request@5 BadCrc@5 Timeout@5";
    QTest::newRow("noise before the reply")
        << QList<Event>{{'S', probe}, {'N', QByteArray(2, '\0')}, {'R', probeReply}}
        << "Request@5 Noise@5 Answered@5";
    QTest::newRow("another slave's frame while waiting")
        << QList<Event>{{'S', probe}, {'U', frame("070304008F6F3B")}, {'T', {}}}
        << "Request@5 OtherSlave@7 Timeout@5";
    QTest::newRow("the reply after its time-out")
        << QList<Event>{{'S', probe}, {'T', {}}, {'U', probeReply, 0}}
        << "Request@5 Timeout@5 Unsolicited@5";
    QTest::newRow("bytes with nobody waiting")
        << QList<Event>{{'U', QByteArray::fromHex("00ff00"), 0}} << "Noise@-1";
    QTest::newRow("aborted: no fate of the line")
        << QList<Event>{{'S', probe}, {'A', {}}} << "Request@5";
}

void TstLineCapture::fatesOfTheMastersFrames() {
    QFETCH(QList<Event>, events);
    QFETCH(QString, logged);
    LineFrameStore store;
    LineHealth health;
    LineCapture capture(store, health);
    int appended = 0;
    connect(&capture, &LineCapture::Appended, this, [&appended] { ++appended; });
    qint64 t = 1'000'000'000;
    for (const Event& e : events) {
        t += 5'000'000;
        const auto raw = [&](RtuRawFrame::Fate fate) {
            capture.OnMasterFrame(RtuRawFrame{t, e.bytes, fate, e.request});
        };
        switch (e.what) {
        case 'S':
            raw(RtuRawFrame::Sent);
            break;
        case 'R':
            raw(RtuRawFrame::Reply);
            break;
        case 'N':
            raw(RtuRawFrame::Noise);
            break;
        case 'C':
            raw(RtuRawFrame::BadCrc);
            break;
        case 'U':
            raw(RtuRawFrame::Unexpected);
            break;
        case 'T':
            capture.OnRequestEnded(e.request, RtuResult::Timeout, t);
            break;
        case 'A':
            capture.OnRequestEnded(e.request, RtuResult::Aborted, t);
            break;
        case 'E':
            capture.OnRequestEnded(e.request, RtuResult::Reply, t);
            break;
        default:
            break;
        }
    }
    QCOMPARE(fates(store), logged);
    QCOMPARE(appended, store.size());
    // A reply knows the request it answers: its registers are named.
    for (quint64 s = store.FirstSerial(); s < store.EndSerial(); ++s) {
        if (store.Fate(s) == LineFate::Answered)
            QCOMPARE(store.At(s).start, 1);
    }
}

// 19200 baud 8E1: a character is 11 bits. The request goes out at t0 (its first
// byte), the reply's last byte is taken at t1.
void TstLineCapture::responseTimeFromLastByteToFirst() {
    LineFrameStore store;
    LineHealth health;
    LineCapture capture(store, health);
    const qint64 charNs = CharacterNs(LineSettings{});
    QCOMPARE(charNs, qint64(572'916));
    const qint64 t0 = 1'000'000'000;
    const qint64 t1 = t0 + (8 + 9) * charNs + 3'000'000;
    capture.OnMasterFrame(RtuRawFrame{t0, probe, RtuRawFrame::Sent, 1});
    capture.OnMasterFrame(RtuRawFrame{t1, probeReply, RtuRawFrame::Reply, 1});
    QCOMPARE(store.At(1).responseUs, 3000);
    QCOMPARE(*health.Row(5)->medianMs, 3.0);
    // A reply faster than the wire (a pseudo-terminal) reads as none at all.
    capture.OnMasterFrame(RtuRawFrame{t1 + 50'000'000, probe, RtuRawFrame::Sent, 2});
    capture.OnMasterFrame(RtuRawFrame{t1 + 51'000'000, probeReply, RtuRawFrame::Reply, 2});
    QCOMPARE(store.At(3).responseUs, 0);
}

// With no processor on the line, what is written and read is the service
// mode's, and so is the baud change around it.
void TstLineCapture::serviceTrafficAndSettings() {
    PtyResponder pty;
    SerialLine line;
    RtuMaster master;
    line.SetPortName(pty.slavePath());
    QVERIFY(line.Open());
    line.Attach(&master);
    LineFrameStore store;
    LineHealth health;
    LineCapture capture(store, health);
    capture.Watch(&line, &master);

    // The master's own bytes are told by the master, once.
    pty.setScript([](const QByteArray&) { return probeReply; });
    RtuRequest r;
    r.slave = 5;
    r.start = 1;
    r.countOrValue = 2;
    QVERIFY(master.Send(r));
    QTRY_COMPARE(store.size(), 2);
    pty.setScript([](const QByteArray&) { return QByteArray(); });

    LineSettings service;
    service.baudRate = 9600;
    service.parity = QSerialPort::NoParity;
    QVERIFY(line.SetSettings(service));
    line.Detach();
    QVERIFY(line.SendString("#05RDLOG0\r"));
    pty.write("#05LOG0:");
    QVERIFY(line.WaitForBytes(8, 5000));
    QCOMPARE(line.ReadAll(), QByteArray("#05LOG0:"));
    QVERIFY(line.SendString("MODBUS\r"));
    QVERIFY(line.SetSettings(LineSettings{}));
    line.Attach(&master);
    QCOMPARE(fates(store), QStringLiteral("Request@5 Answered@5 PortSettings@-1 ServiceSent@5 "
                                          "ServiceReceived@5 ServiceSent@-1 PortSettings@-1"));
    QCOMPARE(store.At(2).bytes, QByteArray("9600 8N1"));
    QCOMPARE(store.At(3).bytes, QByteArray("#05RDLOG0\r"));
    QCOMPARE(store.At(6).bytes, QByteArray("19200 8E1"));
    // Settings set again unchanged are no event.
    QVERIFY(line.SetSettings(LineSettings{}));
    QCOMPARE(store.size(), 7);
}

QTEST_MAIN(TstLineCapture)
#include "tst_linecapture.moc"
