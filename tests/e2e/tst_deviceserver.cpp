#include "Forms.h"
#include "LineFinder.h"
#include "LogDecoder.h"
#include "NetworkTransport.h"
#include "PortErrors.h"
#include "PortSettingsDialog.h"
#include "RtuMaster.h"
#include "ScanSettings.h"
#include "ScriptedPrompts.h"
#include "Ser2Net.h"
#include "SerialLine.h"
#include "SimBus.h"
#include "SimDetector.h"
#include "UnitMain.h"
#include "WindowBench.h"

#include "RegisterMap.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTcpServer>
#include <QTest>
#include <QTreeWidget>

namespace {
QLineEdit* field(QDialog& dialog, const char* name) {
    auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    Q_ASSERT(edit);
    return edit;
}
} // namespace

// Detectors behind a serial device server, with no other program on the PC: Debian's
// ser2net in front of the simulated bus's pseudo-terminal, reached as rfc2217:// (the
// tool sets the server's port) and as tcp:// (bytes only). Real bytes and timing.
class TstDeviceServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rfc2217FoundReadWrittenAndLogRead();
    void rfc2217FinderFindsNineSixHundredEightN1();
    void rfc2217DroppedUnderTheReadingCycle();
    void tcpFoundAndReadFinderRefused();
    void closingTheWindowEndsTheConnect();

private:
    WindowBench* bench = nullptr;
    SimBus* bus = nullptr;
    QString pty;
    Ser2Net* server = nullptr;
    ScriptedPrompts* prompts = nullptr;
    TFormMain* w = nullptr;
    Ui::TFormMain* f() const { return w->Form(); }

    void startOn(const QString& accepter, const QByteArray& busJson = {});
    void scan(int first, int last);
    void readOnce(int address);
    void withDialog(const std::function<bool(PortSettingsDialog&)>& script);
    QStringList errors() const { return prompts->shown.filter("error:"); }
};

void TstDeviceServer::initTestCase() {
    if (Ser2Net::Executable().isEmpty())
        QTest::qSkip("ser2net is not installed (Debian package ser2net, in scripts/deps.sh): "
                     "no device server to reach the simulator through",
                     __FILE__, __LINE__);
}

void TstDeviceServer::init() {
    server = new Ser2Net;
}

void TstDeviceServer::cleanup() {
    // The window's connection first, then the server, then the bus behind it.
    if (bench)
        bench->closeWindow();
    w = nullptr;
    delete server;
    server = nullptr;
    delete bench;
    bench = nullptr;
    bus = nullptr;
    prompts = nullptr;
}

void TstDeviceServer::startOn(const QString& accepter, const QByteArray& busJson) {
    bench = new WindowBench(WindowBench::Line::Simulator, WindowBench::Start::Later);
    bus = bench->bus();
    prompts = &bench->prompts;
    if (busJson.isEmpty()) {
        bus->loadDefault();
    } else {
        QString error;
        QVERIFY2(bus->loadJson(busJson, &error), qPrintable(error));
    }
    pty = bench->portPath();
    QVERIFY(!pty.isEmpty());
    QVERIFY(server->Start(accepter, pty));
    const QString scheme = accepter.startsWith("telnet") ? "rfc2217" : "tcp";
    bench->openWindow(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server->Port()));
    w = bench->w;
    QCOMPARE(prompts->shown, QStringList());
    // The port stays closed until the first command that needs it.
    QVERIFY(!w->Exchange().IsOpen());
}

void TstDeviceServer::scan(int first, int last) {
    // The network's delay on top of the detector's: a probe time-out of 200 ms.
    w->ScanSetup = ScanSettings{200, 15, first, last, 0};
    w->Execute(f()->ActFind);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Searching, 20000);
}

void TstDeviceServer::readOnce(int address) {
    QVERIFY(bench->select(address));
    const int replies = w->RxCount;
    w->DevTreeDblClick();
    QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > replies && !w->Reading, 10000);
    QCOMPARE(w->PanelAddress, address);
}

void TstDeviceServer::withDialog(const std::function<bool(PortSettingsDialog&)>& script) {
    prompts->dialogScript = [&script](QDialog& d) {
        return script(static_cast<PortSettingsDialog&>(d));
    };
    w->bCfgClick();
    prompts->dialogScript = nullptr;
}

void TstDeviceServer::rfc2217FoundReadWrittenAndLogRead() {
    startOn(QStringLiteral("telnet(rfc2217),tcp"));
    scan(1, 6);
    for (int address : {1, 2, 5})
        QVERIFY2(bench->nodeOf(address), qPrintable(QString::number(address)));
    QCOMPARE(w->Devices[3].get(), nullptr);
    readOnce(1);

    // A parameters write: the chain of single-register writes through the server.
    f()->EditLimit1->setValue(12.0);
    w->Execute(f()->ActWriteOpt);
    QTRY_VERIFY_WITH_TIMEOUT(prompts->shown.contains("message: Параметры изменены!"), 10000);
    QCOMPARE(bus->detector(1)->readRegister(kpx::Reg::Limit1), quint16(120));

    // The log through the service mode: the simulator hears the ASCII requests only at
    // 9600 8N1 on its terminal, so the four blocks prove that the baud change reached
    // the server's port, and the reads after it that 19200 came back.
    prompts->shown.clear();
    w->Execute(f()->ActReadLog);
    QTRY_VERIFY_WITH_TIMEOUT(!w->CmdPending && !w->ServiceRunning, 20000);
    QCOMPARE(prompts->shown, QStringList());
    QCOMPARE(w->RawLog.size(), kpx::RawLogSize);
    QCOMPARE(w->RawLog.mid(kpx::LogBlockPreamble, 256), bus->detector(1)->eventLog().left(256));
    QVERIFY(!bus->detector(1)->inServiceMode());
    const int rx = w->RxCount;
    QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > rx, 10000);
    QVERIFY(w->Exchange().IsOpen());
}

void TstDeviceServer::rfc2217FinderFindsNineSixHundredEightN1() {
    startOn(QStringLiteral("telnet(rfc2217),tcp"), R"({"detectors": [
        {"address": 7, "id": 9400107, "line": {"baud": 9600, "parity": "none", "stopBits": 1}}]})");
    prompts->answers = {true};
    bool waited = true;
    withDialog([&](PortSettingsDialog& d) {
        field(d, "EditFindFirst")->setText("7");
        field(d, "EditFindLast")->setText("7");
        field(d, "EditFindTimeout")->setText("200");
        d.finderButton()->click();
        waited = QTest::qWaitFor([&] { return prompts->shown.size() > 1; }, 20000);
        return false; // the switch was taken in the question
    });
    QVERIFY(waited);
    // 9600 8N1 is the finder's second try; the first, 19200 8E1, met silence.
    QCOMPARE(prompts->shown,
             (QStringList{"dialog: PortSettingsDialog",
                          "confirm: Прибор 7 отвечает на 9600 8N1.\rУстановить эти настройки "
                          "порта?"}));
    const LineSettings found{9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop};
    QCOMPARE(w->Exchange().lineSettings(), found);
    scan(7, 7);
    QVERIFY(bench->nodeOf(7));
}

void TstDeviceServer::rfc2217DroppedUnderTheReadingCycle() {
    startOn(QStringLiteral("telnet(rfc2217),tcp"));
    scan(1, 2);
    readOnce(1);
    w->Execute(f()->ActRenew);
    QVERIFY(w->TimerRead.isActive());

    // The server goes away with the cycle's requests on the line: told once, the
    // cycle ends, the port is closed as after a pulled adapter.
    const quint16 port = server->Port();
    bool stopped = false;
    connect(w->Exchange().Master(), &RtuMaster::FrameLogged, this, [&](const RtuRawFrame& frame) {
        if (frame.fate != RtuRawFrame::Sent || stopped)
            return;
        stopped = true;
        server->Stop();
    });
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(errors().size(), 1, 10000);
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
    QCOMPARE(errors().first(), "error: " + NetworkErrorText(NetworkFailure::Lost, name));
    QVERIFY(!w->Exchange().IsOpen());
    QVERIFY(!w->TimerRead.isActive());
    QVERIFY(!w->Reading);
    QTest::qWait(2500); // more than one cycle: a second report would show
    QCOMPARE(errors().size(), 1);

    // Nothing listens now: the next command says so.
    w->Execute(f()->ActRenew);
    QTRY_COMPARE_WITH_TIMEOUT(errors().size(), 2, 10000);
    QCOMPARE(errors().last(), "error: " + NetworkErrorText(NetworkFailure::Refused, name));

    // The server back on its port: the next command connects again.
    QVERIFY(server->Start(QStringLiteral("telnet(rfc2217),tcp"), pty, port));
    const int replies = w->RxCount;
    w->Execute(f()->ActRenew);
    QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > replies, 10000);
    QCOMPARE(errors().size(), 2);
}

void TstDeviceServer::tcpFoundAndReadFinderRefused() {
    startOn(QStringLiteral("tcp"));
    scan(1, 6);
    for (int address : {1, 2, 5})
        QVERIFY2(bench->nodeOf(address), qPrintable(QString::number(address)));
    readOnce(2);
    const QString name = w->Exchange().PortName();

    // The finder is refused before it connects or probes anything.
    bool running = false;
    withDialog([&](PortSettingsDialog& d) {
        d.finderButton()->click();
        running = w->Finder->IsRunning();
        return false;
    });
    QVERIFY(!running);
    QCOMPARE(prompts->shown.filter("message:"),
             QStringList{"message: " + TcpFinderRefusedText(name)});

    // Other settings: said once that they stay on the PC's side; the server's port
    // keeps 19200 8E1, so the detectors still answer.
    prompts->shown.clear();
    for (qint32 baud : {9600, 4800}) {
        withDialog([baud](PortSettingsDialog& d) {
            d.setSettings(baud, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop);
            return true;
        });
    }
    QCOMPARE(prompts->shown.filter("message:"),
             QStringList{"message: " + TcpSettingsNoticeText(name)});
    QCOMPARE(w->Exchange().lineSettings().baudRate, 4800);
    readOnce(2);
    QVERIFY(errors().isEmpty());
}

void TstDeviceServer::closingTheWindowEndsTheConnect() {
    // A server that takes the connection and never answers the Telnet offer.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    bench = new WindowBench(WindowBench::Line::None, WindowBench::Start::Later);
    prompts = &bench->prompts;
    bench->openWindow(QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.serverPort()));
    w = bench->w;
    QTimer::singleShot(200, w, [this] { w->close(); });
    QElapsedTimer clock;
    clock.start();
    w->Execute(f()->ActFind);
    QVERIFY2(clock.elapsed() < NetworkTransport::ConnectTimeoutMs - 1000, "ran to the time-out");
    QVERIFY(!w->Exchange().IsOpen());
    QVERIFY(!w->Searching);
    QVERIFY2(prompts->shown.isEmpty(), qPrintable(prompts->shown.join('|')));
}

QTEST_MAIN(TstDeviceServer)
#include "tst_deviceserver.moc"
