#include "Forms.h"
#include "SimBus.h"
#include "UnitMain.h"
#include "WindowBench.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A TCP port of the loopback address that nothing listens on now, or 0.
quint16 freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}
} // namespace

// Detectors behind a serial device server, as the README tells to reach them: the
// simulated bus on a pseudo-terminal, served on a TCP port of the loopback address by
// one socat (the device server), and a second socat giving the tool a pseudo-terminal
// linked to that TCP address. Real bytes through both bridges.
class TstSocatBridge : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scanAndReadThroughTheBridge();

private:
    QString socat;
    QTemporaryDir dir;
    WindowBench* bench = nullptr;
    QProcess* server = nullptr; // the device server: TCP to the bus's terminal
    QProcess* client = nullptr; // the tool's side: a terminal to TCP
    QString link;
    static void stop(QProcess*& process);
};

void TstSocatBridge::initTestCase() {
    socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) {
        QTest::qSkip("socat is not installed (Debian package socat, in scripts/deps.sh): the "
                     "bridge to a serial device server cannot be tested here",
                     __FILE__, __LINE__);
        return;
    }
    QVERIFY(dir.isValid());
}

void TstSocatBridge::init() {
    bench = new WindowBench(WindowBench::Line::Simulator, WindowBench::Start::Later);
    bench->bus()->loadDefault();
    const QString busPath = bench->portPath();
    QVERIFY(!busPath.isEmpty());

    // A free port on the loopback address; only it is ever used.
    const quint16 port = freeLoopbackPort();
    QVERIFY(port != 0);
    server = new QProcess;
    server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The device server's own port runs at the detectors' 19200 baud, one stop bit; the
    // simulator reads that from the terminal, as it would hear a real wire.
    server->start(socat, {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                          QStringLiteral("FILE:%1,raw,echo=0,b19200,cs8,cstopb=0").arg(busPath)});
    QVERIFY(server->waitForStarted());

    link = dir.filePath(QStringLiteral("ttyBridge"));
    client = new QProcess;
    client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client->start(socat, {QStringLiteral("PTY,link=%1,raw,echo=0").arg(link),
                          QStringLiteral("TCP:127.0.0.1:%1,retry=50,interval=0.1").arg(port)});
    QVERIFY(client->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(link), 10000);
}

void TstSocatBridge::stop(QProcess*& process) {
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000))
            process->kill();
        process->waitForFinished(3000);
    }
    delete process;
    process = nullptr;
}

void TstSocatBridge::cleanup() {
    stop(client);
    stop(server);
    delete bench;
    bench = nullptr;
}

void TstSocatBridge::scanAndReadThroughTheBridge() {
    // The tool's end is the bridge's terminal, not the bus's own.
    bench->openWindow(link);
    TFormMain& w = *bench->w;
    Ui::TFormMain* f = bench->f();
    const WatchedPrompts& prompts = bench->prompts;
    QCOMPARE(prompts.shown, QStringList());

    // A reduced fast scan: the built-in bus has detectors 1, 2 and 5 among 1 to 6.
    w.ScanSetup = ScanSettings{200, 15, 1, 6, 0};
    w.Execute(f->ActFind);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Searching, 20000);
    for (int address : {1, 2, 5})
        QVERIFY2(bench->nodeOf(address), qPrintable(QString::number(address)));
    QCOMPARE(w.Devices[3].get(), nullptr);

    // The reading cycle on detector 1 through the bridge.
    QVERIFY(bench->select(1));
    const int replies = w.RxCount;
    w.Execute(f->ActRenew);
    QTRY_VERIFY_WITH_TIMEOUT(w.RxCount > replies + 1, 10000);
    QCOMPARE(w.PanelAddress, 1);
    QVERIFY(w.TimerRead.isActive());

    // The device server drops the connection: the tool's end of the bridge goes away
    // like a pulled adapter. Told once; the cycle ends; nothing hangs.
    server->kill();
    QTRY_VERIFY_WITH_TIMEOUT(!prompts.shown.filter("error:").isEmpty(), 10000);
    QVERIFY(!w.Exchange().IsOpen());
    QVERIFY(!w.TimerRead.isActive());
    QVERIFY(!w.Reading);
    QTest::qWait(2500); // more than one reading-cycle interval: a second report would show
    QCOMPARE(prompts.shown.filter("error:").size(), 1);
}

QTEST_MAIN(TstSocatBridge)
#include "tst_socatbridge.moc"
