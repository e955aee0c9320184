#include "FaultBench.h"

#include <QLineEdit>
#include <QTreeWidgetItemIterator>

// Every mode of the window against every line fault, over a pseudo-terminal
// to the simulated bus: one table, one row a cell. Each cell checks the end
// state as a whole: the boxes shown (in order, never one stacked on
// another), the exchange-log entries, the mode flags, the timers, the tree
// and the panel, the port and its settings, and that the next read works.
//
// Cells proved elsewhere are named in comments rather than repeated:
//  - an exception box left open over several ticks of the cycle:
//    tst_fieldfaults exceptionDuringCycleGivesOneBox;
//  - the adapter pulled in the middle of a log read (between blocks):
//    tst_servicelog adapterPulledDuringExchange;
//  - a port switch that fails, new settings while a read is out:
//    tst_fieldfaults;
//  - the toxic-sensor zero's own failures: tst_servicelog.
namespace {

enum Mode { Scan, Read, Cycle, Settings, Calib, Current, Service };
enum Fault {
    Silent,
    JustBefore, // the reply leaves shortly before the time-out
    JustAfter,  // and shortly after it
    Noise,
    BadCrc,
    Truncated,
    Exception, // value: the register refused
    DropEvery, // value: N
    Unplugged,
    OtherLine,
    NoModbusAck,
    MissingBlock, // value: the block
    ShortBlock,   // value: the block
    StayInService,
};

const char* const modeNames[] = {
    "scan",        "single read",    "reading cycle",   "settings chain",
    "calibration", "current output", "service exchange"};

// The time-out each mode's requests go out with.
int timeoutOf(Mode mode) {
    switch (mode) {
    case Scan:
        return 500;
    case Settings:
    case Current:
        return 1500;
    default:
        return 1000;
    }
}

// How far "just before" and "just after" lie from the time-out.
constexpr int kEdgeMs = 250;

const QString kTimeout = QStringLiteral("Timeout!");
const QString kFailure = QStringLiteral("Server device failure (04h)");
const QString kLostLog = QStringLiteral("Связь с портом %port потеряна: адаптер отключён.");
const QString kLost = QStringLiteral("error: ") + kLostLog;
const QString kRestart =
    QStringLiteral("message: Ошибка: Необходим перезапуск прибора и KPX Tool!");

QStringList blocks(int last) {
    QStringList lines;
    for (int n = 0; n <= last; ++n)
        lines << QStringLiteral("> Чтение блока №") + QString::number(n);
    return lines;
}

// A row of the table, or nothing for a mode this build leaves out.
struct Row {
    QTestData* data;
    template <typename T> Row& operator<<(const T& value) {
        if (data)
            *data << value;
        return *this;
    }
};

QString differ(const QStringList& actual, const QStringList& expected) {
    return QStringLiteral("\n   actual: ") + actual.join(QStringLiteral(" | ")) +
           QStringLiteral("\n expected: ") + expected.join(QStringLiteral(" | "));
}

} // namespace

class TstFaultMatrix : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cell_data();
    void cell();

private:
    FaultBench b;
    Ui::TFormMain* f() const { return b.f(); }
    TFormMain* w() const { return b.w; }
    void runMode(Mode mode);
    bool settled();
    QStringList entriesSince(int mark) const;
    QList<int> treeAddresses() const;
    // The settings the panel shows, which no cell changes.
    QList<double> panelValues() const {
        return {f()->EditURV->value(),    f()->EditLimit1->value(), f()->EditLimit2->value(),
                f()->EditMagnet->value(), f()->EditHyster->value(), f()->EditZeroZone->value()};
    }
};

void TstFaultMatrix::initTestCase() {
    QVERIFY(b.start());
}

void TstFaultMatrix::init() {
    b.openWindow();
}

void TstFaultMatrix::cleanup() {
    b.closeWindow();
}

// Rows: mode, fault, its value, the boxes shown, the exchange-log entries
// other than register dumps, and the detectors in the tree after.
//
// The faults of a detector left in the service mode (no acknowledgement of
// "MODBUS\r", a log block missing or short, "MODBUS\r" acknowledged but not
// obeyed) exist only in the service exchange; to the Modbus modes such a
// detector is silence at their settings, the silent cell, as the last
// service row's next read shows.
void TstFaultMatrix::cell_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QList<int>>("tree");

    const QList<int> both{1, 2};
    // This build of the suite runs the modes of KPX_FAULT_MODES, a bit a mode,
    // so that the test command can run its parts side by side.
    const auto row = [](Mode m, const QString& what) {
        if (!(KPX_FAULT_MODES & (1 << m)))
            return Row{nullptr};
        return Row{&QTest::newRow(qPrintable(QString::fromLatin1(modeNames[m]) + " / " + what))};
    };
    const QString done = QStringLiteral("Поиск окончен");

    // Scan: detector 1 is at fault, detector 2 healthy. A silent address is
    // the normal case of a scan: no box, no entry. A scan asks each address
    // once, so "every Nth reply lost" is the silent cell; the service-mode
    // faults need the service exchange.
    row(Scan, "silent") << int(Scan) << int(Silent) << 0 << QStringList{} << QStringList{done}
                        << QList<int>{2};
    row(Scan, "reply just before the time-out")
        << int(Scan) << int(JustBefore) << 0 << QStringList{} << QStringList{done} << both;
    row(Scan, "reply just after the time-out")
        << int(Scan) << int(JustAfter) << 0 << QStringList{} << QStringList{done} << QList<int>{2};
    row(Scan, "noise before the reply")
        << int(Scan) << int(Noise) << 0 << QStringList{} << QStringList{done} << both;
    row(Scan, "wrong CRC") << int(Scan) << int(BadCrc) << 0 << QStringList{} << QStringList{done}
                           << QList<int>{2};
    row(Scan, "truncated reply") << int(Scan) << int(Truncated) << 0 << QStringList{}
                                 << QStringList{done} << QList<int>{2};
    // A probe refused with an exception is reported, and the scan goes on.
    row(Scan, "exception on register 1")
        << int(Scan) << int(Exception) << 1 << QStringList{"message: Ошибка записи!"}
        << QStringList{kFailure, done} << QList<int>{2};
    // The scan ends as Стоп ends it; the loss is told once. In every mode the
    // request the loss cut short ends as one that got no reply: "Timeout!"
    // (the program's choice; the loss itself is logged first).
    row(Scan, "adapter pulled out") << int(Scan) << int(Unplugged) << 0 << QStringList{kLost}
                                    << QStringList{kLostLog, done, kTimeout} << QList<int>{};
    row(Scan, "detector at other line settings")
        << int(Scan) << int(OtherLine) << 0 << QStringList{} << QStringList{done} << QList<int>{2};

    // A single read (double click) of detector 1. A read is one request, so
    // "every Nth reply lost" is the silent cell. A time-out of a read shows no
    // box: the log tells it.
    row(Read, "silent") << int(Read) << int(Silent) << 0 << QStringList{} << QStringList{kTimeout}
                        << both;
    row(Read, "reply just before the time-out")
        << int(Read) << int(JustBefore) << 0 << QStringList{} << QStringList{} << both;
    row(Read, "reply just after the time-out")
        << int(Read) << int(JustAfter) << 0 << QStringList{} << QStringList{kTimeout} << both;
    row(Read, "noise before the reply")
        << int(Read) << int(Noise) << 0 << QStringList{} << QStringList{} << both;
    row(Read, "wrong CRC") << int(Read) << int(BadCrc) << 0 << QStringList{}
                           << QStringList{kTimeout} << both;
    row(Read, "truncated reply") << int(Read) << int(Truncated) << 0 << QStringList{}
                                 << QStringList{kTimeout} << both;
    row(Read, "exception on register 0")
        << int(Read) << int(Exception) << 0 << QStringList{"message: Ошибка записи!"}
        << QStringList{kFailure} << both;
    row(Read, "adapter pulled out") << int(Read) << int(Unplugged) << 0 << QStringList{kLost}
                                    << QStringList{kLostLog, kTimeout} << both;
    row(Read, "detector at other line settings")
        << int(Read) << int(OtherLine) << 0 << QStringList{} << QStringList{kTimeout} << both;

    // The reading cycle: two reads of detector 1, the second on a tick.
    row(Cycle, "silent") << int(Cycle) << int(Silent) << 0 << QStringList{}
                         << QStringList{kTimeout, kTimeout} << both;
    row(Cycle, "reply just before the time-out")
        << int(Cycle) << int(JustBefore) << 0 << QStringList{} << QStringList{} << both;
    row(Cycle, "reply just after the time-out")
        << int(Cycle) << int(JustAfter) << 0 << QStringList{} << QStringList{kTimeout} << both;
    row(Cycle, "noise before the reply")
        << int(Cycle) << int(Noise) << 0 << QStringList{} << QStringList{} << both;
    row(Cycle, "wrong CRC") << int(Cycle) << int(BadCrc) << 0 << QStringList{}
                            << QStringList{kTimeout, kTimeout} << both;
    row(Cycle, "truncated reply") << int(Cycle) << int(Truncated) << 0 << QStringList{}
                                  << QStringList{kTimeout, kTimeout} << both;
    // One box a refused read; the cycle goes on.
    row(Cycle, "exception on register 0")
        << int(Cycle) << int(Exception) << 0
        << QStringList{"message: Ошибка записи!", "message: Ошибка записи!"}
        << QStringList{kFailure, kFailure} << both;
    row(Cycle, "every 2nd reply lost")
        << int(Cycle) << int(DropEvery) << 2 << QStringList{} << QStringList{kTimeout} << both;
    row(Cycle, "adapter pulled out") << int(Cycle) << int(Unplugged) << 0 << QStringList{kLost}
                                     << QStringList{kLostLog, kTimeout} << both;
    row(Cycle, "detector at other line settings")
        << int(Cycle) << int(OtherLine) << 0 << QStringList{} << QStringList{kTimeout, kTimeout}
        << both;

    // The parameters chain of detector 1: 11, 9, 10, 12, 13, 4, 6 (the unit)
    // and 3 when another gas is chosen. Its end reads the detector again.
    const QString changed = QStringLiteral("message: Параметры изменены!");
    const QString writeFailed = QStringLiteral("message: Ошибка записи параметров!");
    row(Settings, "silent") << int(Settings) << int(Silent) << 0 << QStringList{writeFailed}
                            << QStringList{kTimeout} << both;
    row(Settings, "reply just before the time-out")
        << int(Settings) << int(JustBefore) << 0 << QStringList{changed} << QStringList{} << both;
    row(Settings, "reply just after the time-out")
        << int(Settings) << int(JustAfter) << 0 << QStringList{writeFailed} << QStringList{kTimeout}
        << both;
    row(Settings, "noise before the reply")
        << int(Settings) << int(Noise) << 0 << QStringList{changed} << QStringList{} << both;
    row(Settings, "wrong CRC") << int(Settings) << int(BadCrc) << 0 << QStringList{writeFailed}
                               << QStringList{kTimeout} << both;
    row(Settings, "truncated reply") << int(Settings) << int(Truncated) << 0
                                     << QStringList{writeFailed} << QStringList{kTimeout} << both;
    // The unit (6) is written only for a gas with two units; detector 1's
    // methane has one, so that cell is absent.
    for (int reg : {11, 9, 10, 12, 13, 4})
        row(Settings, QStringLiteral("exception on register %1").arg(reg))
            << int(Settings) << int(Exception) << reg << QStringList{"message: Ошибка записи!"}
            << QStringList{kFailure} << both;
    // A refused gas: the rest stands, and the detector is read again.
    row(Settings, "exception on register 3 (another gas)")
        << int(Settings) << int(Exception) << 3
        << QStringList{"message: Параметры изменены!\rСмена газа невозможна."}
        << QStringList{kFailure} << both;
    // The third echo is lost: the write landed, the chain ends as on a
    // time-out; a write that timed out is not repeated.
    row(Settings, "every 3rd reply lost")
        << int(Settings) << int(DropEvery) << 3 << QStringList{writeFailed} << QStringList{kTimeout}
        << both;
    row(Settings, "adapter pulled out")
        << int(Settings) << int(Unplugged) << 0 << QStringList{kLost, writeFailed}
        << QStringList{kLostLog, kTimeout} << both;
    row(Settings, "detector at other line settings")
        << int(Settings) << int(OtherLine) << 0 << QStringList{writeFailed} << QStringList{kTimeout}
        << both;

    // The zero of detector 1: one write of register 6. One request, so
    // "every Nth reply lost" is the silent cell.
    const QString zeroAsked = QStringLiteral("confirm: Установить показания в 0?");
    const QString zeroDone = QStringLiteral("message: Установка 0 произведена");
    const QString calFailed = QStringLiteral("message: Ошибка градуировки!");
    row(Calib, "silent") << int(Calib) << int(Silent) << 0 << QStringList{zeroAsked, calFailed}
                         << QStringList{kTimeout} << both;
    row(Calib, "reply just before the time-out")
        << int(Calib) << int(JustBefore) << 0 << QStringList{zeroAsked, zeroDone} << QStringList{}
        << both;
    row(Calib, "reply just after the time-out")
        << int(Calib) << int(JustAfter) << 0 << QStringList{zeroAsked, calFailed}
        << QStringList{kTimeout} << both;
    row(Calib, "noise before the reply")
        << int(Calib) << int(Noise) << 0 << QStringList{zeroAsked, zeroDone} << QStringList{}
        << both;
    row(Calib, "wrong CRC") << int(Calib) << int(BadCrc) << 0 << QStringList{zeroAsked, calFailed}
                            << QStringList{kTimeout} << both;
    row(Calib, "truncated reply") << int(Calib) << int(Truncated) << 0
                                  << QStringList{zeroAsked, calFailed} << QStringList{kTimeout}
                                  << both;
    row(Calib, "exception on register 6")
        << int(Calib) << int(Exception) << 6 << QStringList{zeroAsked, "message: Ошибка записи!"}
        << QStringList{kFailure} << both;
    row(Calib, "adapter pulled out")
        << int(Calib) << int(Unplugged) << 0 << QStringList{zeroAsked, kLost, calFailed}
        << QStringList{kLostLog, kTimeout} << both;
    row(Calib, "detector at other line settings")
        << int(Calib) << int(OtherLine) << 0 << QStringList{zeroAsked, calFailed}
        << QStringList{kTimeout} << both;

    // The old-firmware 20 mA trim of detector 2: 6 = 1000, 18 = the current
    // measured, 6 = the final point, each on the echo of the one before.
    const QString trimDone = QStringLiteral("message: Коррекция - Ок");
    row(Current, "silent") << int(Current) << int(Silent) << 0 << QStringList{writeFailed}
                           << QStringList{kTimeout} << both;
    row(Current, "reply just before the time-out")
        << int(Current) << int(JustBefore) << 0 << QStringList{trimDone} << QStringList{} << both;
    row(Current, "reply just after the time-out")
        << int(Current) << int(JustAfter) << 0 << QStringList{writeFailed} << QStringList{kTimeout}
        << both;
    row(Current, "noise before the reply")
        << int(Current) << int(Noise) << 0 << QStringList{trimDone} << QStringList{} << both;
    row(Current, "wrong CRC") << int(Current) << int(BadCrc) << 0 << QStringList{writeFailed}
                              << QStringList{kTimeout} << both;
    row(Current, "truncated reply") << int(Current) << int(Truncated) << 0
                                    << QStringList{writeFailed} << QStringList{kTimeout} << both;
    for (int reg : {6, 18})
        row(Current, QStringLiteral("exception on register %1").arg(reg))
            << int(Current) << int(Exception) << reg << QStringList{"message: Ошибка записи!"}
            << QStringList{kFailure} << both;
    row(Current, "every 2nd reply lost")
        << int(Current) << int(DropEvery) << 2 << QStringList{writeFailed} << QStringList{kTimeout}
        << both;
    // The loss ends the sequence: its write cut short raises no second box.
    row(Current, "adapter pulled out") << int(Current) << int(Unplugged) << 0 << QStringList{kLost}
                                       << QStringList{kLostLog, kTimeout} << both;
    row(Current, "detector at other line settings")
        << int(Current) << int(OtherLine) << 0 << QStringList{writeFailed} << QStringList{kTimeout}
        << both;

    // The event-log read of detector 1: the switching write (register 99) on
    // Modbus, then four blocks and "MODBUS\r" at 9600 baud. The Modbus faults
    // meet the switching write; the service replies are plain ASCII, which
    // a wrong CRC or a cut Modbus frame does not touch.
    const QStringList readOk = QStringList{"> ASCII"} + blocks(3) + QStringList{"> MODBUS"};
    row(Service, "silent") << int(Service) << int(Silent) << 0 << QStringList{calFailed}
                           << QStringList{kTimeout} << both;
    row(Service, "reply just before the time-out")
        << int(Service) << int(JustBefore) << 0 << QStringList{} << readOk << both;
    row(Service, "reply just after the time-out")
        << int(Service) << int(JustAfter) << 0 << QStringList{calFailed} << QStringList{kTimeout}
        << both;
    row(Service, "noise before the reply")
        << int(Service) << int(Noise) << 0 << QStringList{} << readOk << both;
    row(Service, "wrong CRC") << int(Service) << int(BadCrc) << 0 << QStringList{calFailed}
                              << QStringList{kTimeout} << both;
    row(Service, "truncated reply") << int(Service) << int(Truncated) << 0 << QStringList{calFailed}
                                    << QStringList{kTimeout} << both;
    row(Service, "exception on register 99")
        << int(Service) << int(Exception) << 99 << QStringList{"message: Ошибка записи!"}
        << QStringList{kFailure} << both;
    // The third reply is block 1's.
    row(Service, "every 3rd reply lost")
        << int(Service) << int(DropEvery) << 3
        << QStringList{"message: Чтение лога. Ошибка №3!", kRestart}
        << QStringList{"> ASCII"} + blocks(1) << both;
    row(Service, "adapter pulled out during the switch")
        << int(Service) << int(Unplugged) << 0 << QStringList{kLost, calFailed}
        << QStringList{kLostLog, kTimeout} << both;
    row(Service, "detector at other line settings")
        << int(Service) << int(OtherLine) << 0 << QStringList{calFailed} << QStringList{kTimeout}
        << both;
    row(Service, "left in service mode: no MODBUS acknowledgement")
        << int(Service) << int(NoModbusAck) << 0
        << QStringList{"message: Чтение лога. Ошибка №5!", kRestart}
        << QStringList{"> ASCII"} + blocks(3) << both;
    row(Service, "left in service mode: block 1 missing")
        << int(Service) << int(MissingBlock) << 1
        << QStringList{"message: Чтение лога. Ошибка №3!", kRestart}
        << QStringList{"> ASCII"} + blocks(1) << both;
    row(Service, "left in service mode: block 2 short")
        << int(Service) << int(ShortBlock) << 2
        << QStringList{"message: Чтение лога. Ошибка №4!", kRestart}
        << QStringList{"> ASCII"} + blocks(2) << both;
    // "MODBUS\r" acknowledged but not obeyed: the tool cannot tell, so the
    // read ends well; the program's choice is to say nothing. The next read
    // meets silence until the detector is restarted.
    row(Service, "left in service mode: MODBUS acknowledged, not obeyed")
        << int(Service) << int(StayInService) << 0 << QStringList{} << readOk << both;
}

void TstFaultMatrix::cell() {
    QFETCH(int, mode);
    QFETCH(int, fault);
    QFETCH(int, value);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, log);
    QFETCH(QList<int>, tree);
    const Mode m = Mode(mode);
    const int target = m == Current ? 2 : 1;
    SimDetector* d = b.bus.detector(target);
    QVERIFY(d);

    if (m != Scan) {
        QVERIFY(b.scan());
        QVERIFY(b.select(target));
        QVERIFY(b.readOnce());
    }
    const QString port = w()->Exchange().PortName();
    const QList<double> panel = panelValues();
    b.prompts->shown.clear();
    const int mark = ExchangeLogLines(*w()).size();

    // The fault.
    bool lateReplyOut = false;
    switch (Fault(fault)) {
    case Silent:
        d->faults().silent = true;
        break;
    case JustBefore:
    case JustAfter:
        // Only the mode's first reply is late; the rest of a chain goes at once.
        d->faults().slowMs = timeoutOf(m) + (fault == JustBefore ? -kEdgeMs : kEdgeMs);
        connect(&b.bus, &SimBus::trafficLogged, w(), [&, d, target](const SimTraffic& t) {
            if (t.direction == SimTraffic::Out && t.bytes.startsWith(char(target))) {
                d->faults().slowMs = 0;
                lateReplyOut = true;
            }
        });
        break;
    case Noise:
        d->faults().noiseBytes = 3;
        d->faults().noiseValue = 0xFF;
        break;
    case BadCrc:
        d->faults().badCrc = true;
        break;
    case Truncated:
        d->faults().truncate = 2;
        break;
    case Exception:
        d->faults().exceptionRegister = value;
        // A write refused once; the read after it is the detector's own business.
        if (m != Scan && m != Read && m != Cycle)
            connect(&b.bus, &SimBus::trafficLogged, w(), [d, target](const SimTraffic& t) {
                if (t.direction == SimTraffic::Out && t.bytes.size() > 1 &&
                    t.bytes[0] == char(target) && (uchar(t.bytes[1]) & 0x80))
                    d->faults().exceptionRegister = -1;
            });
        break;
    case DropEvery:
        d->faults().dropEvery = value;
        break;
    case Unplugged: {
        // Pulled while the mode's first request waits for its reply.
        d->faults().slowMs = 300;
        auto pulled = std::make_shared<bool>(false);
        connect(&b.bus, &SimBus::trafficLogged, w(), [this, pulled, target](const SimTraffic& t) {
            if (*pulled || t.direction != SimTraffic::In || !t.bytes.startsWith(char(target)))
                return;
            *pulled = true;
            QTimer::singleShot(0, w(), [this] { b.bus.closeLink(); });
        });
        break;
    }
    case OtherLine:
        d->setRegister(0, FaultBench::otherLine(d->readRegister(0)));
        break;
    case NoModbusAck:
        d->faults().noModbusAck = true;
        break;
    case MissingBlock:
        d->faults().missingLogBlock = value;
        break;
    case ShortBlock:
        d->faults().shortLogBlock = value;
        break;
    case StayInService:
        d->faults().stayInService = true;
        break;
    }

    // The gas write exists only when another gas is chosen.
    if (m == Settings && fault == Exception && value == 3)
        f()->CBoxGas->setCurrentIndex(f()->CBoxGas->currentIndex() + 1);
    runMode(m);
    QVERIFY2(QTest::qWaitFor([this] { return settled(); }, 30000), "the mode did not end");
    if (fault == JustBefore || fault == JustAfter) {
        QTRY_VERIFY_WITH_TIMEOUT(lateReplyOut, 5000);
        QVERIFY(QTest::qWaitFor([this] { return settled(); }, 10000));
    }
    // Whatever comes late has come: a time-out outlasts every reply here.
    QTest::qWait(50);
    QVERIFY(settled());

    // The boxes and the log.
    messages.replaceInStrings(QStringLiteral("%port"), port);
    QVERIFY2(b.prompts->shown == messages, qPrintable(differ(b.prompts->shown, messages)));
    QVERIFY(b.prompts->deepest <= 1);
    log.replaceInStrings(QStringLiteral("%port"), port);
    QVERIFY2(entriesSince(mark) == log, qPrintable(differ(entriesSince(mark), log)));

    // The flags, the timers, the buttons.
    QVERIFY(!w()->Searching && !w()->Reading && !w()->Writing && !w()->CmdPending);
    QVERIFY(!w()->CurrWriting && !w()->LogReading && !w()->LogErasing && !w()->Updating);
    QVERIFY(!w()->ServiceRunning && w()->Exchange().IsActive());
    QVERIFY(!w()->TimerFind.isActive() && !w()->TimerReadOnes.isActive());
    QVERIFY(!w()->TimerProgress.isActive() && !w()->TimerWrite.isActive());
    QVERIFY(!w()->Timer5sec.isActive());
    const bool cycleOn = m == Cycle && fault != Unplugged;
    QCOMPARE(w()->TimerRead.isActive(), cycleOn);
    QCOMPARE(f()->BtRead->defaultAction(), cycleOn ? f()->ActReadStop : f()->ActRenew);
    QCOMPARE(f()->BtFind->defaultAction(), f()->ActFind);
    if (m == Current)
        QVERIFY(f()->SpBtSetCurr->isEnabled());
    if (m == Service && fault != Unplugged)
        QCOMPARE(b.logWindow->isVisible(), log.contains("> MODBUS"));

    // The tree and the panel.
    QCOMPARE(treeAddresses(), tree);
    if (m == Scan) {
        QVERIFY(!w()->SelNode);
        QVERIFY(!f()->DevPanel->isEnabled());
    } else {
        QCOMPARE(w()->SelectedAddress(), target);
        QCOMPARE(w()->PanelAddress, target);
        QVERIFY(f()->DevPanel->isEnabled());
        QCOMPARE(panelValues(), panel);
    }

    // The port, at its Modbus settings.
    if (fault == Unplugged) {
        QVERIFY(!w()->Exchange().IsOpen());
        // The reply the loss cut short is lost when it leaves; the detector did
        // what was asked all the same (a switch to the service mode included).
        const auto lost = [this] {
            const QList<SimTraffic> seen = b.bus.traffic();
            return std::any_of(seen.begin(), seen.end(), [](const SimTraffic& t) {
                return t.note.contains(QLatin1String("lost"));
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(lost(), 5000);
        QVERIFY(b.plugIn());
    } else {
        QVERIFY(w()->Exchange().IsOpen());
    }

    // The next read works once the detector is healthy again.
    if (fault == StayInService)
        d->faults() = SimFaults{};
    else
        b.heal(d);
    if (m == Scan) {
        QVERIFY(b.scan());
        QVERIFY(b.select(tree.isEmpty() ? 1 : tree.first()));
    }
    const int shown = int(b.prompts->shown.size());
    if (fault == StayInService) {
        // Deaf to Modbus until restarted, as the engineer finds out.
        const int before = ExchangeLogLines(*w()).size();
        w()->DownNode = w()->SelNode;
        w()->Guard([this] { w()->DevTreeDblClick(); });
        QVERIFY(QTest::qWaitFor([this] { return settled(); }, 10000));
        QCOMPARE(entriesSince(before), QStringList{kTimeout});
        d->restart();
    }
    QVERIFY(b.readOnce());
    QCOMPARE(int(b.prompts->shown.size()), shown);
    QStringList lines = ExchangeLogLines(*w());
    lines.removeAll(QString());
    QVERIFY2(lines.last().startsWith(QStringLiteral("Прибор:")), qPrintable(lines.last()));
    QVERIFY(w()->Exchange().IsOpen());
    const LineSettings s = w()->Exchange().Line()->Settings();
    QCOMPARE(s.baudRate, 19200);
    QCOMPARE(s.parity, QSerialPort::EvenParity);
    QCOMPARE(s.stopBits, QSerialPort::OneStop);
    QCOMPARE(s.dataBits, QSerialPort::Data8);
    QCOMPARE(w()->Exchange().Line()->Processor(),
             static_cast<DataProcessor*>(w()->Exchange().Master()));
}

void TstFaultMatrix::runMode(Mode mode) {
    switch (mode) {
    case Scan:
        QVERIFY(b.scan());
        break;
    case Read:
        w()->DownNode = w()->SelNode;
        w()->Guard([this] { w()->DevTreeDblClick(); });
        break;
    case Cycle:
        w()->Execute(f()->ActRenew);
        QVERIFY(w()->TimerRead.isActive());
        // The tick is driven by hand.
        w()->TimerRead.setInterval(600000);
        QVERIFY(QTest::qWaitFor([this] { return !w()->Reading && b.pending() == 0; }, 10000));
        if (w()->TimerRead.isActive())
            w()->Guard([this] { w()->TimerReadTimer(); });
        break;
    case Settings:
        QVERIFY(f()->SpBtSetOptions->isEnabled());
        f()->SpBtSetOptions->click();
        QVERIFY(w()->Writing);
        break;
    case Calib:
        w()->Guard([this] { w()->ActZeroExecute(); });
        break;
    case Current:
        f()->RBt20mA->setChecked(true);
        f()->EditCurr->setValue(20.1);
        w()->Guard([this] { w()->ActWriteCurrExecute(); });
        QVERIFY(w()->CurrWriting || !b.prompts->shown.isEmpty());
        break;
    case Service:
        QVERIFY(f()->ActReadLog->isEnabled());
        w()->Execute(f()->ActReadLog);
        break;
    }
}

// Nothing outstanding: no request, no flag, no timer that would send.
// A fresh read after a write is driven by hand at once.
bool TstFaultMatrix::settled() {
    if (w()->TimerReadOnes.isActive() && b.pending() == 0 && b.prompts->open == 0) {
        w()->TimerReadOnes.stop();
        w()->Guard([this] { w()->TimerReadOnesTimer(); });
    }
    return b.pending() == 0 && b.prompts->open == 0 && !w()->Reading && !w()->Writing &&
           !w()->CmdPending && !w()->CurrWriting && !w()->ServiceRunning &&
           !w()->TimerWrite.isActive() && !w()->TimerReadOnes.isActive() &&
           !w()->TimerProgress.isActive();
}

QStringList TstFaultMatrix::entriesSince(int mark) const {
    QStringList entries;
    const QStringList lines = ExchangeLogLines(*w());
    for (int i = mark; i < lines.size(); ++i) {
        if (!lines[i].isEmpty() && !lines[i].startsWith(QStringLiteral("Прибор:")))
            entries << lines[i];
    }
    return entries;
}

QList<int> TstFaultMatrix::treeAddresses() const {
    QList<int> addresses;
    for (QTreeWidgetItemIterator it(f()->DevTree); *it; ++it) {
        if ((*it)->parent())
            addresses << (*it)->data(0, Qt::UserRole).toInt();
    }
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

QTEST_MAIN(TstFaultMatrix)
#include "tst_faultmatrix.moc"
