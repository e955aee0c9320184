/*
 * Checks the scan settings and the serial-line combinations the finder tries. Each test builds
 * values through the ScanSettings.h functions and compares them with fixed expectations.
 * ScanSettingsProblem returns an empty string for valid settings, or one message per broken bound.
 * The ParseScan* functions accept or refuse one command-line value and leave the settings
 * unchanged on refusal. FinderCombinations and FinderTimeoutMs give the finder's order and its
 * per-combination wait.
 */
#include "ScanSettings.h"

#include <QSet>
#include <QTest>
#include <algorithm>

Q_DECLARE_METATYPE(LineSettings)

namespace {
// Builds a LineSettings with eight data bits, which is the only data width the finder uses.
LineSettings line(qint32 baud, QSerialPort::Parity parity, QSerialPort::StopBits stop) {
    return LineSettings{baud, QSerialPort::Data8, parity, stop};
}
// One-letter aliases keep the table rows short: N, E, O for parity and S1, S2 for stop bits.
constexpr auto N = QSerialPort::NoParity;
constexpr auto E = QSerialPort::EvenParity;
constexpr auto O = QSerialPort::OddParity;
constexpr auto S1 = QSerialPort::OneStop;
constexpr auto S2 = QSerialPort::TwoStop;
} // namespace

// The scan's settings, their bounds and command-line forms, and the finder's order.
class TstScanSettings : public QObject {
    Q_OBJECT
private slots:
    void defaultsAreTheClassicScan();
    void problems_data();
    void problems();
    void commandLine_data();
    void commandLine();
    void finderOrder_data();
    void finderOrder();
    void finderCoversEveryCombinationOnce();
    void finderTimeoutAddsTheWire_data();
    void finderTimeoutAddsTheWire();
};

void TstScanSettings::defaultsAreTheClassicScan() {
    const ScanSettings s;
    // 500 ms time-out plus 100 ms: one address every 600 ms, 1 to 247, no early stop.
    QCOMPARE(s.timeoutMs + s.pauseMs, 600);
    QCOMPARE(s.timeoutMs, 500);
    QCOMPARE(s.first, 1);
    QCOMPARE(s.last, 247);
    QCOMPARE(s.stopAfter, 0);
    // The defaults must also pass validation, so a scan started with no options is never refused.
    QVERIFY(ScanSettingsProblem(s).isEmpty());
}

void TstScanSettings::problems_data() {
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("pause");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QString>("problem");
    // The lowest time-out and pause still pass, and a stop count equal to the largest address is
    // the top of its range.
    QTest::newRow("fastest") << 20 << 15 << 1 << 247 << 247 << "";
    // A range of a single address is valid because first may equal last.
    QTest::newRow("one address") << 500 << 100 << 9 << 9 << 0 << "";
    QTest::newRow("time-out 19") << 19 << 100 << 1 << 247 << 0
                                 << "Тайм-аут ответа, мс, должен быть от 20 до 10000.";
    QTest::newRow("time-out 10001")
        << 10001 << 100 << 1 << 247 << 0 << "Тайм-аут ответа, мс, должен быть от 20 до 10000.";
    QTest::newRow("pause 14") << 500 << 14 << 1 << 247 << 0
                              << "Пауза между запросами, мс, должна быть от 15 до 10000.";
    QTest::newRow("first 0") << 500 << 100 << 0 << 247 << 0
                             << "Первый адрес должен быть от 1 до 247.";
    QTest::newRow("last 248") << 500 << 100 << 1 << 248 << 0
                              << "Последний адрес должен быть от 1 до 247.";
    // Both ends are in bounds here, so the only message left is the one about their order.
    QTest::newRow("first above last")
        << 500 << 100 << 10 << 9 << 0 << "Первый адрес больше последнего.";
    QTest::newRow("stop -1") << 500 << 100 << 1 << 247 << -1
                             << "Число приборов должно быть от 0 (без ограничения) до 247.";
    QTest::newRow("stop 248") << 500 << 100 << 1 << 247 << 248
                              << "Число приборов должно быть от 0 (без ограничения) до 247.";
}

void TstScanSettings::problems() {
    QFETCH(int, timeout);
    QFETCH(int, pause);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, stop);
    QFETCH(QString, problem);
    // The aggregate's field order is timeout, pause, first, last, stop, the same as the columns.
    QCOMPARE(ScanSettingsProblem(ScanSettings{timeout, pause, first, last, stop}), problem);
}

void TstScanSettings::commandLine_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("pause");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("stop");
    // Refused values leave the defaults as they were.
    QTest::newRow("timeout 50") << "timeout"
                                << "50" << true << 50 << 100 << 1 << 247 << 0;
    QTest::newRow("timeout 19") << "timeout"
                                << "19" << false << 500 << 100 << 1 << 247 << 0;
    // A unit suffix is refused, so only the bare number in milliseconds parses.
    QTest::newRow("timeout ms") << "timeout"
                                << "50ms" << false << 500 << 100 << 1 << 247 << 0;
    QTest::newRow("pause 15") << "pause"
                              << "15" << true << 500 << 15 << 1 << 247 << 0;
    QTest::newRow("pause 0") << "pause"
                             << "0" << false << 500 << 100 << 1 << 247 << 0;
    QTest::newRow("range 1-10") << "range"
                                << "1-10" << true << 500 << 100 << 1 << 10 << 0;
    // A range without a dash sets both ends to the same address.
    QTest::newRow("range one") << "range"
                               << "17" << true << 500 << 100 << 17 << 17 << 0;
    QTest::newRow("range 10-5") << "range"
                                << "10-5" << false << 500 << 100 << 1 << 247 << 0;
    QTest::newRow("range 0-5") << "range"
                               << "0-5" << false << 500 << 100 << 1 << 247 << 0;
    QTest::newRow("range 1-248") << "range"
                                 << "1-248" << false << 500 << 100 << 1 << 247 << 0;
    // Three parts, an empty value or a missing upper end are all refused, like out-of-bounds ends.
    QTest::newRow("range 1-2-3") << "range"
                                 << "1-2-3" << false << 500 << 100 << 1 << 247 << 0;
    QTest::newRow("range empty") << "range"
                                 << "" << false << 500 << 100 << 1 << 247 << 0;
    QTest::newRow("range 1-") << "range"
                              << "1-" << false << 500 << 100 << 1 << 247 << 0;
    QTest::newRow("stop 3") << "stop"
                            << "3" << true << 500 << 100 << 1 << 247 << 3;
    QTest::newRow("stop x") << "stop"
                            << "x" << false << 500 << 100 << 1 << 247 << 0;
}

void TstScanSettings::commandLine() {
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(bool, ok);
    ScanSettings s;
    QString problem;
    // Every option except timeout, pause and range goes to ParseScanStop, which covers the "stop"
    // rows.
    if (option == "timeout")
        problem = ParseScanTimeout(value, s);
    else if (option == "pause")
        problem = ParseScanPause(value, s);
    else if (option == "range")
        problem = ParseScanRange(value, s);
    else
        problem = ParseScanStop(value, s);
    QCOMPARE(problem.isEmpty(), ok);
    if (!ok) {
        // A refusal names its option as "--scan-<option>: " and quotes the rejected value, so the
        // user can see which argument failed.
        QVERIFY2(problem.startsWith("--scan-" + option + ": "), qPrintable(problem));
        QVERIFY2(problem.contains('"' + value + '"'), qPrintable(problem));
    }
    QFETCH(int, timeout);
    QFETCH(int, pause);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, stop);
    // Comparing the whole struct shows that a refused value leaves every field as it was.
    QCOMPARE(s, (ScanSettings{timeout, pause, first, last, stop}));
}

void TstScanSettings::finderOrder_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<LineSettings>("settings");
    // 19200 8E1 comes first. The rows check chosen positions only, not the whole order.
    QTest::newRow("the tool's own") << 0 << line(19200, E, S1);
    QTest::newRow("9600 8N1") << 1 << line(9600, N, S1);
    QTest::newRow("19200 8N1") << 2 << line(19200, N, S1);
    QTest::newRow("9600 8E1") << 3 << line(9600, E, S1);
    QTest::newRow("38400 8E1") << 4 << line(38400, E, S1);
    QTest::newRow("1200 8N1") << 15 << line(1200, N, S1);
    QTest::newRow("19200 8N2") << 16 << line(19200, N, S2);
    QTest::newRow("9600 8N2") << 17 << line(9600, N, S2);
    QTest::newRow("19200 8O1") << 24 << line(19200, O, S1);
    QTest::newRow("19200 8E2") << 32 << line(19200, E, S2);
    QTest::newRow("last") << 47 << line(1200, O, S2);
}

void TstScanSettings::finderOrder() {
    QFETCH(int, index);
    QFETCH(LineSettings, settings);
    const QList<LineSettings> all = FinderCombinations();
    // The message shows both settings in short form, so a failing row says which combination took
    // the place.
    QVERIFY2(all[index] == settings,
             qPrintable(LineSettingsShort(all[index]) + " != " + LineSettingsShort(settings)));
}

void TstScanSettings::finderCoversEveryCombinationOnce() {
    const QList<LineSettings> all = FinderCombinations();
    // 48 = 8 baud rates × 3 parities × 2 stop-bit counts.
    QCOMPARE(all.size(), 48);
    QSet<QString> seen;
    for (const LineSettings& s : all) {
        QCOMPARE(s.dataBits, QSerialPort::Data8);
        QVERIFY(s.parity == N || s.parity == E || s.parity == O);
        QVERIFY(s.stopBits == S1 || s.stopBits == S2);
        seen.insert(LineSettingsShort(s));
    }
    // The 48 short forms are all distinct, so as long as LineSettingsShort tells combinations
    // apart, none repeats.
    QCOMPARE(seen.size(), 48);
    // Each baud rate appears 6 times, once for every parity and stop-bit pair.
    for (const char* baud : {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"})
        QCOMPARE(std::count_if(all.begin(), all.end(),
                               [baud](const LineSettings& s) {
                                   return s.baudRate == QByteArray(baud).toInt();
                               }),
                 6);
}

void TstScanSettings::finderTimeoutAddsTheWire_data() {
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<int>("expected");
    // 17 characters (8 out, 9 back) of 11 bits (8E1, 8N2) or 10 bits (8N1).
    QTest::newRow("19200 8E1") << line(19200, E, S1) << 50 + 10; // 9.74 ms
    QTest::newRow("9600 8N1") << line(9600, N, S1) << 50 + 18;   // 17.7 ms
    // 8O2 takes 12 bits per character (start, 8 data, parity, 2 stop). 17 × 12 = 204 bits at 1200
    // baud is exactly 170 ms.
    QTest::newRow("1200 8O2") << line(1200, O, S2) << 50 + 170;  // 170 ms
    // 170 bits at 115200 baud is 1.48 ms, which is rounded up to 2.
    QTest::newRow("115200 8N1") << line(115200, N, S1) << 50 + 2;
}

void TstScanSettings::finderTimeoutAddsTheWire() {
    QFETCH(LineSettings, settings);
    QFETCH(int, expected);
    // The given 50 ms base is kept, and the wire time for the line settings is added to it.
    QCOMPARE(FinderTimeoutMs(settings, 50), expected);
}

QTEST_GUILESS_MAIN(TstScanSettings)
#include "tst_scansettings.moc"
