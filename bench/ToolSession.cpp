#include "ToolSession.h"

#include "Clock.h"
#include "Cp1251.h"
#include "Forms.h"
#include "LineFinder.h"
#include "PortSettingsDialog.h"
#include "SessionReport.h"
#include "UnitMain.h"
#include "UnitTrend.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

// Methane on the built-in bus, firmware new enough for every panel field.
constexpr int kDetector = 1;
// Every one of them answers on the built-in bus: no gap is a time-out. Queued five
// times over, so that the pacing has as many gaps as its reference has wake-ups.
constexpr int kPacingAddresses[] = {1, 2, 5, 17, 40, 120, 200, 247, 1, 2};
constexpr int kPacingRounds = 5;
constexpr int kReplyWaitMs = 2000;
// Every address that answers a probe: the built-in bus and the bench's noisy detector.
constexpr int kBusAddresses[] = {1, 2, 5, 17, 40, SessionPlan::NoisyDetector, 120, 200, 247};
// Ticks of the scan at the defaults sampled for the projection of the whole scan.
constexpr int kDefaultTicks = 9;
// Fast settings (probe time-out, pause in ms), fastest first; the first that finds
// every detector in each of its runs is the figure.
constexpr int kFastSettings[][2] = {{20, 15}, {30, 15}, {50, 15}};
constexpr int kFastRuns = 2;
// An address nothing answers: the finder's worst case, every combination tried.
constexpr int kSilentAddress = 3;
// Lets layouts and paints run between phases, as they would for a user.
constexpr int kSettleMs = 200;
// Memory samples of the log-growth run.
constexpr int kSampleMs = 500;

class SessionError : public std::runtime_error {
public:
    explicit SessionError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// A prompt during the session means something went wrong: recorded for the bench to
// report, never shown.
class RecordingPrompts : public Prompts {
public:
    QStringList shown;

    void message(const QString& text) override { shown << text; }
    bool warning(const QString& text) override { return record(text); }
    bool confirm(const QString& text) override { return record(text); }
    void error(const QString& text) override { shown << text; }
    // The file "Сохр." is to write, taken once.
    QString saveAs;

    QString saveFileName(const QString&, const QString&) override {
        return std::exchange(saveAs, QString());
    }
    QString openFileName(const QString&) override { return {}; }
    bool runDialog(QDialog&) override { return false; }

private:
    bool record(const QString& text) {
        shown << text;
        return false;
    }
};

// The main window with a stamp on every reply taken and every block decoded, and
// a wake-up for the waits.
class BenchWindow : public TFormMain {
public:
    using TFormMain::TFormMain;

    QList<qint64> handledAt;
    QList<qint64> decodedAt;
    int timeouts = 0;

    DecodeResult DecodeBlock(int function, int address, const RegisterBlock& block, int first,
                             int last) override {
        const DecodeResult result = TFormMain::DecodeBlock(function, address, block, first, last);
        decodedAt << monotonicNs();
        recheck();
        return result;
    }
    QSet<int> answered; // while a scan runs, listed or not

    void DeviceFound(int address, uint32_t id) override {
        if (Searching)
            answered.insert(address);
        TFormMain::DeviceFound(address, id);
        recheck();
    }
    // Counts what the window is given to log, apart from the log, in the bytes
    // the file should hold; off where it would add to the timed figures.
    bool countLog = false;
    qint64 loggedLines = 0;
    qint64 loggedBytes = 0;
    QCryptographicHash loggedHash{QCryptographicHash::Sha256};

    void LogAppend(const QString& entry) override {
        if (entry == QLatin1String("Timeout!"))
            ++timeouts;
        if (countLog) {
            const QByteArray bytes = kpx::Cp1251Lines({entry});
            loggedLines += bytes.count('\n');
            loggedBytes += bytes.size();
            loggedHash.addData(bytes);
        }
        TFormMain::LogAppend(entry);
        recheck();
    }
    // Panel 2 counts the replies, first thing when one is taken.
    void SetStatusText(int panel, const QString& text) override {
        if (panel == 2)
            handledAt << monotonicNs();
        TFormMain::SetStatusText(panel, text);
        recheck();
    }

    // Runs the event loop until done() holds or timeoutMs pass; no polling, so a
    // wait costs the process nothing the tool would not spend anyway.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
        if (done())
            return true;
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        recheck_ = [&] {
            if (done())
                loop.quit();
        };
        loop.exec();
        recheck_ = nullptr;
        return done();
    }
    void idle(int ms) {
        waitUntil([] { return false; }, ms);
    }

private:
    void recheck() {
        if (recheck_)
            recheck_();
    }

    std::function<void()> recheck_;
};

qint64 processCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A "Name:   1234 kB" line of /proc/self/status.
qint64 statusKb(const QByteArray& status, const QByteArray& name) {
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

QByteArray procStatus() {
    QFile status(QStringLiteral("/proc/self/status"));
    return status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
}

Phase timed(const std::function<void()>& work) {
    Phase phase;
    phase.begin = monotonicNs();
    work();
    phase.end = monotonicNs();
    return phase;
}

class Session {
public:
    explicit Session(const SessionPlan& plan) : plan_(plan), window_(&prompts_) {}

    SessionReport run() {
        if (plan_.logRunMs > 0)
            return runLogGrowth();
        try {
            open();
            scanDetector();
            measurePacing();
            selectDetector();
            measureLatency();
            runCycle();
            measureNoise();
            measureDefaultScan();
            measureFastScan();
            measureFinder();
        } catch (const std::exception& e) {
            report_.error = QString::fromStdString(e.what());
        }
        report_.handledAt = window_.handledAt;
        report_.decodedAt = window_.decodedAt;
        report_.prompts = prompts_.shown;
        return report_;
    }

private:
    void open() {
        window_.show();
        // The journal on, as in the program; in a folder of the run's own.
        if (!window_.OpenJournal(journalDir_.filePath(QStringLiteral("journal.sqlite"))))
            throw SessionError(QStringLiteral("the service journal did not open"));
        window_.PreselectPort(plan_.port);
        window_.idle(kSettleMs);
    }

    // One address instead of 247 timer steps: the bench needs the port open and
    // the detector's node, not the scan's duration.
    void scanDetector() {
        window_.Execute(f_->ActFind);
        if (!window_.Searching)
            throw SessionError(QStringLiteral("the scan did not start"));
        window_.TimerFind.stop();
        window_.ScanAddr = kDetector - 1;
        window_.TimerFindTimer();
        if (!window_.waitUntil([this] { return window_.Devices[kDetector] != nullptr; },
                               kReplyWaitMs))
            throw SessionError(
                QStringLiteral("detector %1 did not answer the scan").arg(kDetector));
        window_.ScanAddr = 247;
        window_.TimerFindTimer();
    }

    void measurePacing() {
        window_.idle(kSettleMs);
        const int probes = kPacingRounds * int(std::size(kPacingAddresses));
        const int expected = window_.RxCount + probes;
        report_.phases[QStringLiteral("pacing")] = timed([&] {
            for (int round = 0; round < kPacingRounds; ++round)
                for (const int address : kPacingAddresses)
                    window_.Exchange().Probe(address);
            if (!window_.waitUntil([&] { return window_.RxCount >= expected; },
                                   kReplyWaitMs * probes))
                throw SessionError(QStringLiteral("queued probes went unanswered"));
        });
    }

    void selectDetector() {
        QTreeWidgetItem* node = nullptr;
        for (QTreeWidgetItemIterator it(f_->DevTree); *it && !node; ++it)
            if ((*it)->parent() && (*it)->data(0, Qt::UserRole).toInt() == kDetector)
                node = *it;
        if (!node)
            throw SessionError(QStringLiteral("detector %1 is not in the tree").arg(kDetector));
        const QRect row = f_->DevTree->visualItemRect(node);
        window_.DevTreeMouseDown(Qt::LeftButton, row.topLeft() + QPoint(10, row.height() / 2));
        if (window_.SelNode != node)
            throw SessionError(QStringLiteral("a click did not select detector %1").arg(kDetector));
    }

    // One read at a time, so that each reply is timed alone.
    void measureLatency() {
        window_.idle(kSettleMs);
        report_.phases[QStringLiteral("latency")] = timed([&] {
            for (int i = 0; i < plan_.reads; ++i) {
                const qsizetype before = window_.decodedAt.size();
                window_.Exchange().ReadBlock(kDetector);
                if (!window_.waitUntil([&] { return window_.decodedAt.size() > before; },
                                       kReplyWaitMs))
                    throw SessionError(QStringLiteral("read %1 was not decoded").arg(i + 1));
                if (i == 0) {
                    report_.rssBaseKb = statusKb(procStatus(), "VmRSS");
                    growthBegin_ = monotonicNs();
                }
            }
        });
    }

    void runCycle() {
        window_.idle(kSettleMs);
        if (plan_.openTrend)
            openTrend();
        const qint64 cpuBefore = processCpuNs();
        report_.phases[QStringLiteral("cycle")] = timed([&] {
            window_.Execute(f_->ActRenew);
            if (!window_.Reading)
                throw SessionError(QStringLiteral("the reading cycle did not start"));
            window_.idle(plan_.cycleMs);
        });
        report_.cpuNs = processCpuNs() - cpuBefore;
        const QByteArray status = procStatus();
        report_.rssKb = statusKb(status, "VmRSS");
        report_.hwmKb = statusKb(status, "VmHWM");
        report_.phases[QStringLiteral("growth")] = Phase{growthBegin_, monotonicNs()};
        window_.Execute(f_->ActReadStop);
    }

    // As the engineer opens it: the chart is made and painted once.
    void openTrend() {
        trend_ = std::make_unique<TFormTrend>(&prompts_, &window_);
        trend_->setWindowFlag(Qt::Window);
        window_.SetTrendWindow(trend_.get());
        report_.phases[QStringLiteral("trend-open")] = timed([&] {
            window_.Execute(f_->ActTrend);
            // A whole frame of the window, chart laid out and drawn.
            trend_->grab();
        });
        window_.idle(kSettleMs);
    }

    // Block reads of a detector that puts a stray byte on the line before every
    // reply: each must be taken, none may end as a time-out.
    void measureNoise() {
        window_.idle(kSettleMs);
        report_.phases[QStringLiteral("noise")] = timed([&] {
            for (int i = 0; i < plan_.noiseReads; ++i) {
                const int replies = window_.RxCount;
                const int timeouts = window_.timeouts;
                window_.Exchange().ReadBlock(SessionPlan::NoisyDetector);
                if (!window_.waitUntil(
                        [&] { return window_.RxCount > replies || window_.timeouts > timeouts; },
                        kReplyWaitMs))
                    throw SessionError(QStringLiteral("noisy read %1 never ended").arg(i + 1));
                ++report_.noiseReads;
                if (window_.RxCount > replies)
                    ++report_.noiseReplies;
            }
        });
    }

    // The first ticks of a scan that opens the port at the defaults: the whole scan
    // (248 ticks, the last one ends it) is projected from them rather than waited for.
    void measureDefaultScan() {
        window_.idle(kSettleMs);
        window_.Exchange().Close();
        window_.ScanSetup = ScanSettings{};
        QList<qint64>& ticks = report_.defaultScanTicks;
        const QMetaObject::Connection stamp = QObject::connect(
            &window_.TimerFind, &QTimer::timeout, &window_, [&ticks] { ticks << monotonicNs(); });
        ticks << monotonicNs();
        window_.Execute(f_->ActFind);
        if (!window_.Searching)
            throw SessionError(QStringLiteral("the scan at the defaults did not start"));
        window_.waitUntil([&] { return ticks.size() > kDefaultTicks; }, (kDefaultTicks + 2) * 1000);
        QObject::disconnect(stamp);
        window_.Execute(f_->ActStop);
    }

    void measureFastScan() {
        for (const auto& setting : kFastSettings) {
            bool all = true;
            for (int run = 0; run < kFastRuns; ++run) {
                window_.idle(kSettleMs);
                window_.ScanSetup = ScanSettings{setting[0], setting[1], 1, 247, 0};
                window_.answered.clear();
                const qint64 begin = monotonicNs();
                window_.Execute(f_->ActFind);
                if (!window_.Searching)
                    throw SessionError(QStringLiteral("the fast scan did not start"));
                window_.waitUntil([&] { return !window_.Searching; }, 247 * 200);
                SessionReport::FastScan scan{setting[0], setting[1], monotonicNs() - begin, 0,
                                             int(std::size(kBusAddresses))};
                for (const int a : kBusAddresses)
                    scan.answered += window_.answered.contains(a) ? 1 : 0;
                report_.fastScans << scan;
                all = all && scan.answered == scan.expected;
            }
            if (all)
                break;
        }
        window_.ScanSetup = ScanSettings{};
    }

    void measureFinder() {
        window_.idle(kSettleMs);
        LineFinder finder(*window_.Exchange().Line());
        QEventLoop loop;
        QObject::connect(&finder, &LineFinder::Ended, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        const qint64 begin = monotonicNs();
        QString error;
        if (!finder.Start(kSilentAddress, kSilentAddress, PortSettingsDialog::FinderTimeoutMs,
                          PortSettingsDialog::FinderPauseMs, &error))
            throw SessionError(QStringLiteral("the finder did not start: ") + error);
        loop.exec();
        report_.finderNs = monotonicNs() - begin;
        report_.finderProbes = finder.Done();
        report_.finderTotal = finder.Total();
        finder.Cancel();
    }

    SessionReport runLogGrowth() {
        window_.countLog = true;
        window_.SetLogMemoryLimit(qint64(plan_.logMemoryKb) * 1024);
        try {
            open();
            scanDetector();
            selectDetector();
            readCompressed();
            saveLog();
        } catch (const std::exception& e) {
            report_.error = QString::fromStdString(e.what());
        }
        report_.prompts = prompts_.shown;
        return report_;
    }

    // The reading cycle at a short period, memory sampled twice a second once
    // the warm-up is over.
    void readCompressed() {
        window_.idle(kSettleMs);
        window_.TimerRead.setInterval(plan_.periodMs);
        const qint64 begin = monotonicNs();
        window_.Execute(f_->ActRenew);
        if (!window_.Reading)
            throw SessionError(QStringLiteral("the reading cycle did not start"));
        window_.idle(plan_.warmUpMs);
        for (int t = 0; t <= plan_.logRunMs; t += kSampleMs) {
            if (t > 0)
                window_.idle(kSampleMs);
            report_.rssSamples << SessionReport::RssSample{window_.decodedAt.size(),
                                                           statusKb(procStatus(), "VmRSS")};
        }
        window_.Execute(f_->ActReadStop);
        report_.phases[QStringLiteral("logrun")] = Phase{begin, monotonicNs()};
        report_.decodedAt = window_.decodedAt;
    }

    // "Сохр." into a temporary file, which is then counted and hashed.
    void saveLog() {
        window_.idle(kSettleMs); // the view takes its last rows
        QTemporaryDir dir;
        prompts_.saveAs = dir.filePath(QStringLiteral("session.kpx"));
        if (!f_->ActSaveToFile->isEnabled())
            throw SessionError(QStringLiteral("\"Сохр.\" is disabled"));
        window_.Execute(f_->ActSaveToFile);
        QFile saved(dir.filePath(QStringLiteral("session.kpx")));
        if (!saved.open(QIODevice::ReadOnly))
            throw SessionError(QStringLiteral("the saved log cannot be read: ") +
                               saved.errorString());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        while (!saved.atEnd()) {
            const QByteArray chunk = saved.read(1 << 20);
            report_.savedLines += chunk.count('\n');
            report_.savedBytes += chunk.size();
            hash.addData(chunk);
        }
        report_.loggedLines = window_.loggedLines;
        report_.loggedBytes = window_.loggedBytes;
        report_.savedSame = hash.result() == window_.loggedHash.result();
        report_.spilledBytes = window_.ExchangeLogEntries().bytesSpilled();
        report_.shownRows = f_->Log->model()->rowCount();
    }

    const SessionPlan plan_;
    QTemporaryDir journalDir_;
    RecordingPrompts prompts_;
    BenchWindow window_;
    Ui::TFormMain* f_ = window_.Form();
    SessionReport report_;
    qint64 growthBegin_ = 0;
    // A child of the main window, deleted before it.
    std::unique_ptr<TFormTrend> trend_;
};

} // namespace

QStringList SessionPlan::arguments() const {
    return {
        QLatin1String(Mode),          port,
        QString::number(reads),       QString::number(cycleMs),
        QString::number(noiseReads),  QString::number(logRunMs),
        QString::number(warmUpMs),    QString::number(periodMs),
        QString::number(logMemoryKb), openTrend ? QStringLiteral("trend") : QStringLiteral("-")};
}

SessionPlan SessionPlan::fromArguments(const QStringList& arguments) {
    SessionPlan plan;
    const int at = int(arguments.indexOf(QLatin1String(Mode)));
    if (at < 0 || at + 9 >= arguments.size())
        return plan;
    plan.port = arguments[at + 1];
    plan.reads = arguments[at + 2].toInt();
    plan.cycleMs = arguments[at + 3].toInt();
    plan.noiseReads = arguments[at + 4].toInt();
    plan.logRunMs = arguments[at + 5].toInt();
    plan.warmUpMs = arguments[at + 6].toInt();
    plan.periodMs = arguments[at + 7].toInt();
    plan.logMemoryKb = arguments[at + 8].toInt();
    plan.openTrend = arguments.value(at + 9) == QLatin1String("trend");
    return plan;
}

int runToolSession(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const SessionReport report =
        Session(SessionPlan::fromArguments(QApplication::arguments())).run();
    const QByteArray text = report.serialize();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return report.error.isEmpty() ? 0 : 1;
}
