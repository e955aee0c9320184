#include "Forms.h"
#include "LineFinder.h"
#include "PortSettingsDialog.h"
#include "PtyResponder.h"
#include "RtuMaster.h"
#include "SerialLine.h"
#include "SimBus.h"
#include "UnitMain.h"
#include "WindowBench.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {
// Probes of the tool as the bus saw them, by address, in order.
QList<int> probedAddresses(const SimBus& bus) {
    QList<int> addresses;
    for (const SimTraffic& t : bus.traffic()) {
        if (t.direction == SimTraffic::In && t.bytes.size() == 8 && t.bytes[1] == 3)
            addresses << quint8(t.bytes[0]);
    }
    return addresses;
}

QList<int> range(int first, int last) {
    QList<int> all;
    for (int a = first; a <= last; ++a)
        all << a;
    return all;
}

QLineEdit* field(QDialog& dialog, const char* name) {
    auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    Q_ASSERT(edit);
    return edit;
}

const LineSettings kStartLine; // 19200 8E1
} // namespace

// The scan's own settings (range, stop count, probe time-out and pause) and the finder
// of a detector's line settings, from the port settings dialog, against the simulated
// bus over a pseudo-terminal.
class TstScanSetup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void defaultsUnchanged();
    void dialogRefusesBadValues_data();
    void dialogRefusesBadValues();
    void reducedRangeStopsAfterCount();
    void lateReplyNeverTakenForNextAddress();
    void finderFindsNineSixHundredEightN2();
    void finderLeavesThePort_data();
    void finderLeavesThePort();
    void finderRefusedWhileLineBusy();
    void unpluggedDuringFinder();

private:
    WindowBench* bench = nullptr;
    // The bus of the cases that need one, on a terminal of their own; the others
    // run the window with no port or on a responder of their own.
    SimBus* bus = nullptr;
    WatchedPrompts* prompts = nullptr;
    TFormMain* w = nullptr;
    // Every wait inside a dialog script came true in time.
    bool waited = true;
    Ui::TFormMain* f() const { return w->Form(); }
    // The bus from the JSON text, the tool on its pseudo-terminal.
    void startOn(const QByteArray& json);
    void runScan();
    // Opens the settings dialog; script fills it in and says whether to confirm it.
    void withDialog(const std::function<bool(PortSettingsDialog&)>& script);
};

void TstScanSetup::init() {
    bench = new WindowBench;
    w = bench->w;
    prompts = &bench->prompts;
}

void TstScanSetup::cleanup() {
    QVERIFY2(waited, "a wait inside the dialog timed out");
    waited = true;
    delete bench;
    delete bus;
    bus = nullptr;
}

void TstScanSetup::startOn(const QByteArray& json) {
    bus = new SimBus;
    QString error;
    QVERIFY2(bus->loadJson(json, &error), qPrintable(error));
    const QString path = bus->openPty();
    QVERIFY(!path.isEmpty());
    w->PreselectPort(path);
}

void TstScanSetup::runScan() {
    w->Execute(f()->ActFind);
    QVERIFY(w->Searching);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Searching, 20000);
}

void TstScanSetup::withDialog(const std::function<bool(PortSettingsDialog&)>& script) {
    prompts->dialogScript = [&script](QDialog& d) {
        return script(static_cast<PortSettingsDialog&>(d));
    };
    w->bCfgClick();
    prompts->dialogScript = nullptr;
}

void TstScanSetup::defaultsUnchanged() {
    QCOMPARE(w->ScanSetup, ScanSettings{});
    // The dialog shows the defaults, and confirming it unchanged changes nothing.
    withDialog([](PortSettingsDialog& d) {
        const QStringList shown{field(d, "EditScanTimeout")->text(),
                                field(d, "EditScanPause")->text(),
                                field(d, "EditScanFirst")->text(), field(d, "EditScanLast")->text(),
                                field(d, "EditScanStop")->text()};
        [&] { QCOMPARE(shown, (QStringList{"500", "100", "1", "247", ""})); }();
        d.accept();
        return d.result() == QDialog::Accepted;
    });
    QCOMPARE(w->ScanSetup, ScanSettings{});

    // A scan that opens the port: 500 ms time-out, a probe every 600 ms from address 1.
    PtyResponder pty;
    w->PreselectPort(pty.slavePath());
    w->Execute(f()->ActFind);
    QCOMPARE(w->Exchange().Timeout(), 500);
    QCOMPARE(w->TimerFind.interval(), 600);
    w->TimerFind.stop();
    w->TimerFindTimer();
    QTRY_COMPARE(pty.requests().size(), 1);
    QCOMPARE(quint8(pty.requests().first()[0]), 1);
    w->ScanAddr = 246;
    w->TimerFindTimer();
    QVERIFY(w->Searching); // 247 is still probed
    w->TimerFindTimer();
    QVERIFY(!w->Searching);
    QCOMPARE(w->Exchange().Timeout(), 500);
}

void TstScanSetup::dialogRefusesBadValues_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("time-out 19") << "EditScanTimeout"
                                 << "19"
                                 << "Тайм-аут ответа, мс, должен быть от 20 до 10000.";
    QTest::newRow("time-out text") << "EditScanTimeout"
                                   << "быстро"
                                   << "Тайм-аут ответа, мс, должен быть от 20 до 10000.";
    QTest::newRow("pause 10") << "EditScanPause"
                              << "10"
                              << "Пауза между запросами, мс, должна быть от 15 до 10000.";
    QTest::newRow("first 0") << "EditScanFirst"
                             << "0"
                             << "Первый адрес должен быть от 1 до 247.";
    QTest::newRow("last 300") << "EditScanLast"
                              << "300"
                              << "Последний адрес должен быть от 1 до 247.";
    QTest::newRow("last below first") << "EditScanLast"
                                      << "3"
                                      << "Первый адрес больше последнего.";
    QTest::newRow("stop 500") << "EditScanStop"
                              << "500"
                              << "Число приборов должно быть от 0 (без ограничения) до 247.";
}

void TstScanSetup::dialogRefusesBadValues() {
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, message);
    const ScanSettings before = w->ScanSetup;
    QStringList kept;
    bool refused = false;
    withDialog([&](PortSettingsDialog& d) {
        field(d, "EditScanFirst")->setText("5");
        d.findChild<QLineEdit*>(name)->setText(value);
        d.accept();
        refused = d.result() != QDialog::Accepted;
        // Nothing typed is lost: the fields still hold it for correcting.
        kept =
            QStringList{d.findChild<QLineEdit*>(name)->text(), field(d, "EditScanFirst")->text()};
        return d.result() == QDialog::Accepted;
    });
    QVERIFY(refused);
    QCOMPARE(prompts->shown, (QStringList{"dialog: PortSettingsDialog", "message: " + message}));
    QCOMPARE(kept.first(), value);
    QCOMPARE(kept.last(), name == "EditScanFirst" ? value : QString("5"));
    QCOMPARE(w->ScanSetup, before);
    QCOMPARE(w->Exchange().lineSettings(), kStartLine);

    // Corrected, the same dialog is taken.
    withDialog([](PortSettingsDialog& d) {
        for (const char* n : {"EditScanTimeout", "EditScanPause", "EditScanFirst", "EditScanLast"})
            field(d, n)->setText("30");
        field(d, "EditScanStop")->setText("2");
        d.accept();
        return d.result() == QDialog::Accepted;
    });
    QCOMPARE(w->ScanSetup, (ScanSettings{30, 30, 30, 30, 2}));
}

void TstScanSetup::reducedRangeStopsAfterCount() {
    // The built-in bus: detectors at 1, 2, 5, 17, 40, 120, 200, 247.
    bus = new SimBus;
    bus->loadDefault();
    const QString path = bus->openPty();
    QVERIFY(!path.isEmpty());
    w->PreselectPort(path);
    // A time-out that a loaded machine cannot miss: the detectors answer at once.
    w->ScanSetup = ScanSettings{150, 15, 2, 100, 3};
    w->Execute(f()->ActFind);
    QCOMPARE(w->TimerFind.interval(), 165);
    QCOMPARE(w->Exchange().Timeout(), 150);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Searching, 20000);
    // From 2, one probe each, stopping at the third detector found.
    QCOMPARE(probedAddresses(*bus), range(2, 17));
    QCOMPARE(w->StatusPanelText(3), QString("Поиск окончен"));
    QVERIFY(bench->nodeOf(2));
    QVERIFY(bench->nodeOf(5));
    QVERIFY(bench->nodeOf(17));
    // The reads after the scan keep the time-out they would have had: the port was
    // opened by the scan, so 500 ms.
    QCOMPARE(w->Exchange().Timeout(), 500);
    // No probe follows: the scan's timer is what sends them.
    QVERIFY(!w->TimerFind.isActive());
    QCOMPARE(bench->queued(), 0);
    QCOMPARE(probedAddresses(*bus), range(2, 17));
}

void TstScanSetup::lateReplyNeverTakenForNextAddress() {
    // Detector 3 answers 300 ms late, while the probe of 5 is out; detector 6 at once.
    startOn(R"({"detectors": [
        {"address": 3, "id": 9400103, "faults": {"slowMs": 300}},
        {"address": 6, "id": 9400106}]})");
    w->ScanSetup = ScanSettings{100, 15, 1, 8, 0};
    runScan();
    // The late answer did come (it is on the line), and passed for no one.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(bus->traffic().cbegin(), bus->traffic().cend(),
                                         [](const SimTraffic& t) {
                                             return t.direction == SimTraffic::Out &&
                                                    quint8(t.bytes[0]) == 3;
                                         }),
                             5000);
    QTest::qWait(200); // outlasts the late reply's way through the port and the master
    QCOMPARE(probedAddresses(*bus), range(1, 8));
    QCOMPARE(f()->DevTree->topLevelItemCount(), 1);
    QCOMPARE(f()->DevTree->topLevelItem(0)->childCount(), 1);
    QVERIFY(bench->nodeOf(6));
    QVERIFY(!w->Devices[3] && !w->Devices[4] && !w->Devices[5] && !w->Devices[7]);
}

void TstScanSetup::finderFindsNineSixHundredEightN2() {
    startOn(R"({"detectors": [
        {"address": 7, "id": 9400107, "line": {"baud": 9600, "parity": "none", "stopBits": 2}}]})");
    QStringList tried;
    prompts->answers = {true};
    withDialog([&](PortSettingsDialog& d) {
        field(d, "EditFindFirst")->setText("7");
        field(d, "EditFindLast")->setText("7");
        field(d, "EditFindTimeout")->setText("150"); // no miss on a loaded machine
        connect(w->Finder, &LineFinder::Progress, this,
                [&](int, int, int, const LineSettings& s) { tried << LineSettingsShort(s); });
        d.finderButton()->click();
        waited &= QTest::qWaitFor([&] { return prompts->shown.size() > 1; }, 20000);
        return false; // the dialog cancelled: the switch was accepted in the question
    });
    // A pseudo-terminal carries the baud rate and the stop bits, not the parity: the
    // simulator matches those two, and 9600 8N2 is the first 9600-baud combination with
    // two stop bits in the finder's order, so that is where the detector answers.
    QStringList expected;
    for (const LineSettings& s : FinderCombinations().mid(0, 18))
        expected << LineSettingsShort(s);
    QCOMPARE(tried, expected);
    QCOMPARE(tried.last(), QString("9600 8N2"));
    QCOMPARE(prompts->shown,
             (QStringList{"dialog: PortSettingsDialog",
                          "confirm: Прибор 7 отвечает на 9600 8N2.\rУстановить эти настройки "
                          "порта?"}));
    const LineSettings found{9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::TwoStop};
    QCOMPARE(w->Exchange().lineSettings(), found);
    QVERIFY(w->StatusPanelText(0).endsWith(": 9600 / 8-None-2"));
    // The line is the window's again: a scan at the new settings finds the detector.
    w->ScanSetup = ScanSettings{50, 15, 6, 8, 0};
    runScan();
    QVERIFY(bench->nodeOf(7));
}

void TstScanSetup::finderLeavesThePort_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("switch declined") << "declined";
    QTest::newRow("cancelled by its button") << "cancelled";
    QTest::newRow("dialog closed while running") << "closed";
    QTest::newRow("nothing answers") << "silence";
}

void TstScanSetup::finderLeavesThePort() {
    QFETCH(QString, how);
    startOn(R"({"detectors": [
        {"address": 9, "id": 9400109, "line": {"baud": 38400, "parity": "even", "stopBits": 1}}]})");
    prompts->answers = {false};
    QString label;
    withDialog([&](PortSettingsDialog& d) {
        // Only the declined switch needs an answer; the rest probe a silent address.
        const QString at = how == "declined" ? "9" : "8";
        field(d, "EditFindFirst")->setText(at);
        field(d, "EditFindLast")->setText(at);
        field(d, "EditFindTimeout")->setText(how == "declined" ? "150" : "20");
        d.finderButton()->click();
        if (how == "cancelled" || how == "closed") {
            waited &= QTest::qWaitFor([&] { return w->Finder->Done() >= 3; }, 10000);
            if (how == "cancelled") {
                d.finderButton()->click();
                label = d.findChild<QLabel*>("LabelFind")->text();
            }
        } else {
            waited &= QTest::qWaitFor([&] { return !w->Finder->IsRunning(); }, 30000);
        }
        [&] { QVERIFY(how == "closed" || !w->Finder->IsRunning()); }();
        return false;
    });
    if (how == "declined")
        QCOMPARE(prompts->shown.last(),
                 QString("confirm: Прибор 9 отвечает на 38400 8E1.\rУстановить эти настройки "
                         "порта?"));
    if (how == "cancelled")
        QCOMPARE(label, QString("Подбор прерван."));
    if (how == "silence")
        QCOMPARE(prompts->shown.last(),
                 QString("message: Ни один прибор не ответил ни на одной из 48 настроек линии."));
    // The port as it was, and the window's master on it again.
    QCOMPARE(w->Exchange().lineSettings(), kStartLine);
    QCOMPARE(w->Exchange().Line()->Settings(), kStartLine);
    QVERIFY(w->Exchange().Line()->Processor() == w->Exchange().Master());
    QVERIFY(w->StatusPanelText(0).endsWith(": 19200 / 8-Even-1"));
    QVERIFY(!prompts->shown.join('\n').contains("error:"));
}

void TstScanSetup::finderRefusedWhileLineBusy() {
    startOn(R"({"detectors": [{"address": 1, "id": 9400101}]})");
    w->ScanSetup = ScanSettings{500, 100, 1, 1, 0};
    w->Execute(f()->ActFind);
    QVERIFY(w->Searching);
    bool started = true;
    withDialog([&](PortSettingsDialog& d) {
        d.finderButton()->click();
        started = w->Finder->IsRunning();
        return false;
    });
    QVERIFY(!started);
    QCOMPARE(prompts->shown.last(),
             QString("message: Линия занята: остановите поиск и опрос прибора."));
    w->Execute(f()->ActStop);
}

void TstScanSetup::unpluggedDuringFinder() {
    PtyResponder pty; // silent: nothing answers
    w->PreselectPort(pty.slavePath());
    LineFinder::Result result;
    withDialog([&](PortSettingsDialog& d) {
        connect(w->Finder, &LineFinder::Ended, this,
                [&](const LineFinder::Result& r) { result = r; });
        field(d, "EditFindTimeout")->setText("20");
        d.finderButton()->click();
        waited &= QTest::qWaitFor([&] { return w->Finder->Done() >= 3; }, 10000);
        pty.hangUp();
        waited &= QTest::qWaitFor([&] { return !w->Finder->IsRunning(); }, 10000);
        return false;
    });
    QCOMPARE(result.outcome, LineFinder::Lost);
    // Told once, by the window, as any pulled adapter; the port's settings kept.
    QCOMPARE(prompts->shown.filter("error:").size(), 1);
    QVERIFY(!w->Exchange().IsOpen());
    QCOMPARE(w->Exchange().lineSettings(), kStartLine);
    QVERIFY(w->Exchange().Line()->Processor() == w->Exchange().Master());
}

QTEST_MAIN(TstScanSetup)
#include "tst_scansetup.moc"
