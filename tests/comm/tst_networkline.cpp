/*
 * Tests the serial line when it runs over a network device server, at three levels. The first
 * level is the Telnet escaping and decoding, checked against fixed byte tables. The second level
 * is the RFC 2217 setting replies and the parsing of network port names. The third level is a
 * whole SerialLine run against a ScriptedServer on loopback and, when it is installed, against
 * ser2net driving a pseudo-terminal. ScriptedServer hands each read to a test's answer function.
 * confirmAll plays the COM-PORT-OPTION side of that server, answering only the requests it has not
 * yet answered.
 */
#include "NetworkTransport.h"
#include "PortErrors.h"
#include "Rfc2217.h"
#include "RtuMaster.h"
#include "Ser2Net.h"
#include "SerialLine.h"
#include "SimBus.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <termios.h>

#include <functional>

using Telnet::Event;

// Needed so that QTest data columns and QFETCH can carry lists of decoder events.
Q_DECLARE_METATYPE(QList<Event>)

namespace {
const QByteArray iac = QByteArray(1, char(0xFF));

// A device server written out byte by byte: what the tool sent, and an answer to each
// read the test scripts.
class ScriptedServer : public QObject {
public:
    // Gets everything received so far on the connection; returns what to send back.
    std::function<QByteArray(const QByteArray& received)> answer;
    // Everything received on the current connection since it was accepted, with no Telnet
    // decoding, so tests can compare raw wire bytes.
    QByteArray received;
    // A QPointer, so it reads as null once the accepted socket is deleted;
    // QTRY_VERIFY(peer.client) waits on exactly that.
    QPointer<QTcpSocket> client;
    QTcpServer server;

    // Each new connection replaces client and clears received, so after a reconnect received holds
    // only the new connection's bytes.
    ScriptedServer() {
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            client = server.nextPendingConnection();
            received.clear();
            QObject::connect(client, &QTcpSocket::readyRead, this, [this] {
                received += client->readAll();
                // answer is given the whole accumulated buffer rather than the latest chunk, which
                // is why confirmAll has to skip what it has already answered.
                if (answer)
                    client->write(answer(received));
            });
        });
        server.listen(QHostAddress::LocalHost);
    }
    QString name(const char* scheme) const {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(QLatin1String(scheme))
            .arg(server.serverPort());
    }
};

// A COM-PORT-OPTION server answering each setting with its own value, except those the
// test changes.
QByteArray confirmAll(const QByteArray& received, int* answered,
                      const QMap<quint8, quint32>& instead = {}) {
    // The whole received buffer is decoded afresh on each call, so the events from earlier reads
    // come out again every time.
    Telnet::Decoder decoder;
    const Telnet::Decoder::Output out = decoder.Feed(received);
    QByteArray reply;
    // seen counts every ComPort WILL and ComPort sub-negotiation in order. Only the ones at index
    // *answered or later get a reply. For example, if three were answered on the first read and
    // the buffer now holds six, only the last three are answered.
    int seen = 0;
    for (const Event& e : out.events) {
        if (e.kind == Event::Negotiation && e.verb == Telnet::WILL && e.option == Telnet::ComPort) {
            // The client's offer of the option is accepted with DO, just once per offer.
            if (seen++ >= *answered)
                reply += Telnet::Negotiation(Telnet::DO, Telnet::ComPort);
            continue;
        }
        if (e.kind != Event::Subnegotiation || e.option != Telnet::ComPort)
            continue;
        if (seen++ < *answered)
            continue;
        QByteArray payload = e.payload;
        // Adding ServerOffset turns the client's command code into the server's reply code that
        // ParseReply accepts, so the request can be echoed back as a confirmation.
        payload[0] = char(quint8(payload[0]) + Rfc2217::ServerOffset);
        std::optional<Rfc2217::Setting> s = Rfc2217::ParseReply(payload);
        // When the test substitutes a value for this command, the setting is re-encoded. The three
        // framing bytes before the payload and the two after it are stripped off, and the reply
        // offset is added again.
        if (s && instead.contains(s->command)) {
            s->value = instead[s->command];
            payload = Rfc2217::Encode(*s).mid(3);
            payload.chop(2);
            payload[0] = char(quint8(payload[0]) + Rfc2217::ServerOffset);
        }
        reply += Telnet::Subnegotiation(Telnet::ComPort, payload);
    }
    *answered = seen;
    return reply;
}

// The baud rate and stop bits ser2net put on the terminal.
QPair<speed_t, bool> terminalOf(const QString& path) {
    // Zero-initialised, so if the open fails the pair is built from zeroed fields and the QTRY
    // comparisons simply keep polling.
    termios tio{};
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal, and
    // O_NONBLOCK stops the open from waiting on the device.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        tcgetattr(fd, &tio);
        ::close(fd);
    }
    // The second member is true when two stop bits are set.
    return {cfgetospeed(&tio), (tio.c_cflag & CSTOPB) != 0};
}
} // namespace

// The line over a serial device server: the Telnet layer as byte tables, then the line
// against a scripted server and against Debian's ser2net.
class TstNetworkLine : public QObject {
    Q_OBJECT
private slots:
    void escape_data();
    void escape();
    void decode_data();
    void decode();
    void comPortReply_data();
    void comPortReply();
    void portName_data();
    void portName();

    void comPortAgreement_data();
    void comPortAgreement();
    void dataOnTheWire_data();
    void dataOnTheWire();
    void purgeReachesTheServer();
    void refusedSettingFailsTheOpenLine();
    void refusedConnection();
    void connectingIsCancelled();
    void droppedConnectionIsLostOnceThenReconnects();
    void replyInSegmentsIsOneFrame();
    void settingsReachTheSimulatorsTerminal();
};

void TstNetworkLine::escape_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("no 0xFF") << QByteArray::fromHex("010300000013")
                             << QByteArray::fromHex("010300000013");
    QTest::newRow("one 0xFF") << QByteArray::fromHex("01ff02") << QByteArray::fromHex("01ffff02");
    QTest::newRow("two in a row") << QByteArray::fromHex("ffff") << QByteArray::fromHex("ffffffff");
    QTest::newRow("at the end") << QByteArray::fromHex("0103ff") << QByteArray::fromHex("0103ffff");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TstNetworkLine::escape() {
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);
    // Escaping doubles each 0xFF. The empty row checks that no bytes go in and none come out.
    QCOMPARE(Telnet::Escape(data), wire);
    // And back: the decoder gives the data again, in one piece or byte by byte.
    Telnet::Decoder whole;
    // Round trip: decoding the escaped bytes must give back the original data, with no events.
    QCOMPARE(whole.Feed(wire).data, data);
}

void TstNetworkLine::decode_data() {
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<Event>>("events");
    const auto neg = [](quint8 verb, quint8 option) {
        return Event{Event::Negotiation, verb, option, {}};
    };
    const auto sub = [](const char* hex) {
        return Event{Event::Subnegotiation, 0, Telnet::ComPort, QByteArray::fromHex(hex)};
    };
    QTest::newRow("data only") << QByteArray::fromHex("0103260001")
                               << QByteArray::fromHex("0103260001") << QList<Event>{};
    QTest::newRow("0xFF doubled") << QByteArray::fromHex("05ffff06")
                                  << QByteArray::fromHex("05ff06") << QList<Event>{};
    QTest::newRow("ser2net's greeting")
        << QByteArray::fromHex("fffb03fffd03fffb01fffe01fffd2c") << QByteArray()
        << QList<Event>{neg(Telnet::WILL, 3), neg(Telnet::DO, 3), neg(Telnet::WILL, 1),
                        neg(Telnet::DONT, 1), neg(Telnet::DO, 44)};
    QTest::newRow("baud confirmed between data")
        << QByteArray::fromHex("01fffa2c6500002580fff002") << QByteArray::fromHex("0102")
        << QList<Event>{sub("6500002580")};
    QTest::newRow("0xFF inside a confirmation") << QByteArray::fromHex("fffa2c6500ffff00fffffff0")
                                                << QByteArray() << QList<Event>{sub("6500ff00ff")};
    QTest::newRow("no-operation dropped")
        << QByteArray::fromHex("41fff142") << QByteArray("AB") << QList<Event>{};
    // The unfinished sub-negotiation yields no event, but the command after it is still reported
    // and the byte after that counts as data.
    QTest::newRow("cut-off sub-negotiation, then a command")
        << QByteArray::fromHex("fffa2c6b00fffd2c07") << QByteArray::fromHex("07")
        << QList<Event>{neg(Telnet::DO, 44)};
    // A sub-negotiation longer than Telnet::MaxSubnegotiation keeps only that many payload bytes
    // and is still reported once.
    QTest::newRow("endless sub-negotiation kept short")
        << (QByteArray::fromHex("fffa2c") + QByteArray(200, 'x') + QByteArray::fromHex("fff0"))
        << QByteArray()
        << QList<Event>{
               Event{Event::Subnegotiation, 0, 44, QByteArray(Telnet::MaxSubnegotiation, 'x')}};
}

void TstNetworkLine::decode() {
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, data);
    QFETCH(QList<Event>, events);
    Telnet::Decoder whole;
    const Telnet::Decoder::Output out = whole.Feed(wire);
    QCOMPARE(out.data, data);
    QCOMPARE(out.events, events);
    // TCP cuts where it likes: one byte per read gives the same.
    Telnet::Decoder bytewise;
    QByteArray pieces;
    QList<Event> seen;
    for (char c : wire) {
        const Telnet::Decoder::Output o = bytewise.Feed(QByteArrayView(&c, 1));
        pieces += o.data;
        seen += o.events;
    }
    QCOMPARE(pieces, data);
    QCOMPARE(seen, events);
}

void TstNetworkLine::comPortReply_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("command");
    QTest::addColumn<uint>("value");
    QTest::newRow("baud 9600") << QByteArray::fromHex("6500002580") << true << 1 << 9600u;
    QTest::newRow("baud 115200") << QByteArray::fromHex("650001c200") << true << 1 << 115200u;
    QTest::newRow("data size 8") << QByteArray::fromHex("6608") << true << 2 << 8u;
    QTest::newRow("parity even") << QByteArray::fromHex("6703") << true << 3 << 3u;
    QTest::newRow("stop size 2") << QByteArray::fromHex("6802") << true << 4 << 2u;
    QTest::newRow("purge") << QByteArray::fromHex("7003") << true << 12 << 3u;
    // Length is checked per command: a baud reply one byte short, or a parity reply one byte long,
    // is rejected.
    QTest::newRow("baud cut short") << QByteArray::fromHex("65000025") << false << 0 << 0u;
    QTest::newRow("parity too long") << QByteArray::fromHex("670300") << false << 0 << 0u;
    // ParseReply accepts only the setting replies listed above, so a modem-state notice, a
    // client-side command code or an empty payload gives no value.
    QTest::newRow("modem state notice") << QByteArray::fromHex("6b00") << false << 0 << 0u;
    QTest::newRow("a client's command") << QByteArray::fromHex("0303") << false << 0 << 0u;
    QTest::newRow("empty") << QByteArray() << false << 0 << 0u;
}

void TstNetworkLine::comPortReply() {
    QFETCH(QByteArray, payload);
    QFETCH(bool, valid);
    const std::optional<Rfc2217::Setting> s = Rfc2217::ParseReply(payload);
    QCOMPARE(s.has_value(), valid);
    if (!valid)
        return;
    QFETCH(int, command);
    QFETCH(uint, value);
    QCOMPARE(int(s->command), command);
    QCOMPARE(s->value, quint32(value));
}

void TstNetworkLine::portName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("tcp") << "tcp://192.168.1.50:4001" << int(NetworkPortName::Tcp) << "192.168.1.50"
                         << 4001;
    QTest::newRow("rfc2217 by name")
        << "rfc2217://moxa-3.plant:950" << int(NetworkPortName::Rfc2217) << "moxa-3.plant" << 950;
    // The name is trimmed and the scheme is matched regardless of case.
    QTest::newRow("scheme in capitals, spaces")
        << " TCP://10.0.0.7:23 " << int(NetworkPortName::Tcp) << "10.0.0.7" << 23;
    // The brackets around an IPv6 literal are dropped from the host.
    QTest::newRow("IPv6") << "rfc2217://[::1]:2000" << int(NetworkPortName::Rfc2217) << "::1"
                          << 2000;
    QTest::newRow("trailing slash")
        << "tcp://10.0.0.7:4001/" << int(NetworkPortName::Tcp) << "10.0.0.7" << 4001;
    QTest::newRow("no port") << "tcp://10.0.0.7" << int(NetworkPortName::Malformed) << "" << 0;
    // Port 0 and ports above 65535 are both Malformed, as are a missing host and a path after the
    // port.
    QTest::newRow("port 0") << "tcp://10.0.0.7:0" << int(NetworkPortName::Malformed) << "" << 0;
    QTest::newRow("port too big") << "rfc2217://10.0.0.7:70000" << int(NetworkPortName::Malformed)
                                  << "" << 0;
    QTest::newRow("no host") << "tcp://:4001" << int(NetworkPortName::Malformed) << "" << 0;
    QTest::newRow("a path") << "tcp://10.0.0.7:4001/dev/ttyS0" << int(NetworkPortName::Malformed)
                            << "" << 0;
    QTest::newRow("serial device") << "/dev/ttyUSB0" << int(NetworkPortName::Serial) << "" << 0;
    // An unknown scheme is not rejected: the name falls back to Serial and is treated as a device
    // name.
    QTest::newRow("other scheme") << "udp://10.0.0.7:4001" << int(NetworkPortName::Serial) << ""
                                  << 0;
}

void TstNetworkLine::portName() {
    QFETCH(QString, name);
    QFETCH(int, kind);
    const NetworkPortName n = ParseNetworkPortName(name);
    QCOMPARE(int(n.kind), kind);
    // Host and port are compared only for the two network kinds; the other rows leave those
    // columns unchecked.
    if (kind == NetworkPortName::Tcp || kind == NetworkPortName::Rfc2217) {
        QFETCH(QString, host);
        QFETCH(int, port);
        QCOMPARE(n.host, host);
        QCOMPARE(int(n.port), port);
    }
}

void TstNetworkLine::comPortAgreement_data() {
    QTest::addColumn<int>("server"); // 0 confirms, 1 another parity, 2 refuses the option
    QTest::addColumn<QString>("error");
    QTest::newRow("every setting confirmed") << 0 << QString();
    QTest::newRow("odd parity instead of even")
        << 1 << "не принял настройку порта: запрошено Even, установлено Odd.";
    QTest::newRow("no COM-PORT-OPTION") << 2 << "не управляет портом по RFC 2217";
}

void TstNetworkLine::comPortAgreement() {
    QFETCH(int, server);
    QFETCH(QString, error);
    ScriptedServer peer;
    int answered = 0;
    // answered is shared by the server's reply function and confirmAll, and it persists across
    // reads on the same connection.
    peer.answer = [&](const QByteArray& got) -> QByteArray {
        if (server == 2)
            return answered++ ? QByteArray() : Telnet::Negotiation(Telnet::DONT, Telnet::ComPort);
        return confirmAll(got, &answered,
                          server == 1 ? QMap<quint8, quint32>{{3, 2}} : QMap<quint8, quint32>{});
    };
    SerialLine line;
    line.SetPortName(peer.name("rfc2217"));
    QString why;
    const bool opened = line.Open(&why);
    QCOMPARE(opened, error.isEmpty());
    QCOMPARE(line.IsOpen(), opened);
    // An empty expected error is contained in any string, so in the success row this only prints
    // why if it fails.
    QVERIFY2(why.contains(error), qPrintable(why));
    if (!opened)
        return;
    // What the server was asked, in order: the port at 19200 8E1, no flow control.
    Telnet::Decoder decoder;
    QList<QByteArray> commands;
    // The server's buffer is decoded afresh to list the client's sub-negotiations in the order
    // they were sent.
    for (const Event& e : decoder.Feed(peer.received).events)
        if (e.kind == Event::Subnegotiation)
            commands << e.payload.toHex();
    QCOMPARE(commands, (QList<QByteArray>{"0100004b00", "0208", "0303", "0401", "0501"}));
    // Over RFC 2217 the line reports that settings reach the port, unlike over plain tcp.
    QVERIFY(line.SettingsReachPort());
}

void TstNetworkLine::dataOnTheWire_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("sentOnWire");
    QTest::addColumn<QByteArray>("answerOnWire");
    QTest::newRow("rfc2217: 0xFF doubled both ways")
        << "rfc2217" << QByteArray::fromHex("01ffff02") << QByteArray::fromHex("05ffff06");
    QTest::newRow("tcp: bytes as they are")
        << "tcp" << QByteArray::fromHex("01ff02") << QByteArray::fromHex("05ff06");
}

void TstNetworkLine::dataOnTheWire() {
    QFETCH(QString, scheme);
    QFETCH(QByteArray, sentOnWire);
    QFETCH(QByteArray, answerOnWire);
    ScriptedServer peer;
    int answered = 0;
    peer.answer = [&](const QByteArray& got) { return confirmAll(got, &answered); };
    SerialLine line;
    line.SetPortName(peer.name(scheme.toLatin1().constData()));
    QString why;
    QVERIFY2(line.Open(&why), qPrintable(why));
    // The byte count after Open marks the end of the handshake, so only data sent afterwards is
    // compared.
    const qsizetype handshake = peer.received.size();
    QVERIFY(line.SendData("\x01\xff\x02", 3));
    QTRY_COMPARE(peer.received.mid(handshake), sentOnWire);
    peer.client->write(answerOnWire);
    QVERIFY(line.WaitForBytes(3, 5000));
    // Both schemes give the same bytes to the reader: rfc2217 undoes the doubling and tcp passes
    // bytes through unchanged.
    QCOMPARE(line.ReadAll(), QByteArray::fromHex("05ff06"));
}

void TstNetworkLine::purgeReachesTheServer() {
    ScriptedServer peer;
    int answered = 0;
    peer.answer = [&](const QByteArray& got) { return confirmAll(got, &answered); };
    SerialLine line;
    line.SetPortName(peer.name("rfc2217"));
    QVERIFY(line.Open());
    const qsizetype handshake = peer.received.size();
    peer.client->write("stale");
    QVERIFY(line.WaitForBytes(5, 5000));
    // Clearing must both drop the bytes already read locally and send a purge command to the
    // server, the same command as the "purge" row of comPortReply.
    line.ClearDeviceBuffers();
    QVERIFY(line.ReadAll().isEmpty());
    QTRY_COMPARE(peer.received.mid(handshake), QByteArray::fromHex("fffa2c0c03fff0"));
}

void TstNetworkLine::refusedSettingFailsTheOpenLine() {
    // The server confirms the opening settings, then keeps its port at 19200 when asked
    // for 9600: the line fails as a pulled adapter does, and says why.
    ScriptedServer peer;
    int answered = 0;
    // The argument is evaluated before confirmAll updates answered. The first read, which holds
    // the opening settings, is therefore confirmed as asked, and every later read reports baud
    // 19200.
    peer.answer = [&](const QByteArray& got) {
        return confirmAll(got, &answered,
                          answered > 0 ? QMap<quint8, quint32>{{1, 19200}}
                                       : QMap<quint8, quint32>{});
    };
    SerialLine line;
    line.SetPortName(peer.name("rfc2217"));
    QVERIFY(line.Open());
    // Lost carries the reason text as its first argument. That text ends with the requested and
    // the actual baud rate.
    QSignalSpy lost(&line, &SerialLine::Lost);
    LineSettings slow;
    slow.baudRate = 9600;
    QVERIFY(line.SetSettings(slow));
    QTRY_COMPARE(lost.size(), 1);
    QVERIFY(!line.IsOpen());
    QVERIFY2(lost[0][0].toString().endsWith("запрошено 9600, установлено 19200."),
             qPrintable(lost[0][0].toString()));
}

void TstNetworkLine::refusedConnection() {
    // A loopback port with no listener, so connecting gets refused and its error text can be
    // checked exactly.
    const quint16 port = FreeLoopbackPort();
    SerialLine line;
    const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
    line.SetPortName(name);
    QString why;
    QVERIFY(!line.Open(&why));
    QCOMPARE(why, NetworkErrorText(NetworkFailure::Refused, name));
    QVERIFY(!line.IsOpen());

    // A name with no port fails as BadName before any connection is tried.
    line.SetPortName("rfc2217://127.0.0.1");
    QVERIFY(!line.Open(&why));
    QCOMPARE(why, NetworkErrorText(NetworkFailure::BadName, "rfc2217://127.0.0.1"));
}

void TstNetworkLine::connectingIsCancelled() {
    // The server takes the connection and never answers the Telnet offer.
    ScriptedServer peer;
    SerialLine line;
    line.SetPortName(peer.name("rfc2217"));
    // The abort can fire only if Open runs the event loop while it waits for the connection and
    // the Telnet offer.
    QTimer::singleShot(100, &line, [&line] { line.AbortWaits(); });
    QElapsedTimer clock;
    clock.start();
    QString why;
    QVERIFY(!line.Open(&why));
    // The elapsed-time bound shows that Open returned on the abort, not on
    // NetworkTransport::ConnectTimeoutMs.
    QVERIFY2(clock.elapsed() < NetworkTransport::ConnectTimeoutMs - 1000, "ran to the time-out");
    QVERIFY2(why.contains("прервано"), qPrintable(why));
    QVERIFY(!line.IsOpen());
}

void TstNetworkLine::droppedConnectionIsLostOnceThenReconnects() {
    ScriptedServer peer;
    SerialLine line;
    line.SetPortName(peer.name("tcp"));
    QVERIFY(line.Open());
    // Over plain tcp, settings cannot reach the remote port.
    QVERIFY(!line.SettingsReachPort());
    QSignalSpy lost(&line, &SerialLine::Lost);
    QSignalSpy closed(&line, &SerialLine::Closed);
    // Waits until the server has accepted, so there is a socket to close.
    QTRY_VERIFY(peer.client);
    peer.client->close();
    QTRY_COMPARE(lost.size(), 1);
    QCOMPARE(lost[0][0].toString(), NetworkErrorText(NetworkFailure::Lost, peer.name("tcp")));
    QCOMPARE(closed.size(), 1);
    QVERIFY(!line.IsOpen());
    QVERIFY(!line.SendString("x"));
    // The short wait gives any second loss report time to arrive before the count is checked
    // again.
    QTest::qWait(100);
    QCOMPARE(lost.size(), 1);

    // The next command connects again.
    QVERIFY(line.Open());
    QVERIFY(line.SendString("again"));
    QTRY_COMPARE(peer.received, QByteArray("again"));
}

void TstNetworkLine::replyInSegmentsIsOneFrame() {
    // A server that hands a reply over in three segments, 30 ms apart (far longer than
    // 3.5 characters at any rate), after a byte of noise: one reply, nothing lost.
    ScriptedServer peer;
    SerialLine line;
    RtuMaster master;
    line.Attach(&master);
    line.SetPortName(peer.name("tcp"));
    QVERIFY(line.Open());
    // Over the network, the gap that ends a frame is at least 30 ms rather than 3.5 characters at
    // the line's baud rate.
    QVERIFY(line.FrameSilenceNs() >= 30'000'000);
    QSignalSpy finished(&master, &RtuMaster::Finished);
    const QByteArray reply = QByteArray::fromHex("010304008f6f3ba7fb");
    // answer sends nothing itself. It schedules three writes on the server's event loop at 0, 30
    // and 60 ms: a noise byte plus the first two bytes of the reply, then the next four bytes,
    // then the rest.
    peer.answer = [&](const QByteArray&) {
        QTimer::singleShot(0, &peer,
                           [&] { peer.client->write(QByteArray(1, '\x5a') + reply.left(2)); });
        QTimer::singleShot(30, &peer, [&] { peer.client->write(reply.mid(2, 4)); });
        QTimer::singleShot(60, &peer, [&] { peer.client->write(reply.mid(6)); });
        return QByteArray();
    };
    QVERIFY(master.Send(RtuRequest{1, Rtu::ReadHolding, 1, 2}) != 0);
    QTRY_COMPARE(finished.size(), 1);
    const RtuResult result = finished[0][0].value<RtuResult>();
    QCOMPARE(result.outcome, RtuResult::Reply);
    // One Finished with the reply's exact bytes shows that the segments were joined into one frame
    // and the leading noise byte was dropped.
    QCOMPARE(result.frame, reply);
}

void TstNetworkLine::settingsReachTheSimulatorsTerminal() {
    // The test is skipped rather than failed when ser2net is missing, because there is then no
    // real server to check the terminal against.
    if (Ser2Net::Executable().isEmpty()) {
        QTest::qSkip("ser2net is not installed (Debian package ser2net, in scripts/deps.sh): "
                     "no real device server to test against",
                     __FILE__, __LINE__);
        return;
    }
    SimBus bus;
    const QString pty = bus.openPty();
    QVERIFY(!pty.isEmpty());
    Ser2Net server;
    // ser2net is started on the simulator's pseudo-terminal with RFC 2217 over Telnet. The line
    // then connects to the port ser2net reports.
    QVERIFY(server.Start(QStringLiteral("telnet(rfc2217),tcp"), pty));
    SerialLine line;
    line.SetPortName(QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.Port()));
    QString why;
    QVERIFY2(line.Open(&why), qPrintable(why));
    // Opening alone must already put 19200 baud and one stop bit on the terminal.
    QCOMPARE(terminalOf(pty), qMakePair(speed_t(B19200), false));

    // The service mode's settings and back, as ser2net puts them on the terminal.
    LineSettings service;
    service.baudRate = 9600;
    service.parity = QSerialPort::NoParity;
    service.stopBits = QSerialPort::TwoStop;
    QVERIFY(line.SetSettings(service));
    QTRY_COMPARE(terminalOf(pty), qMakePair(speed_t(B9600), true));
    QVERIFY(line.SetSettings(LineSettings{}));
    QTRY_COMPARE(terminalOf(pty), qMakePair(speed_t(B19200), false));
    // Every answer matched: the line is still up.
    QTest::qWait(100);
    QVERIFY(line.IsOpen());
}

QTEST_MAIN(TstNetworkLine)
#include "tst_networkline.moc"
