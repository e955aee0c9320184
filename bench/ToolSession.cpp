#include "ToolSession.h"

#include "Clock.h"
#include "Cp1251.h"
#include "Forms.h"
#include "LineFinder.h"
#include "LineModels.h"
#include "ModbusCrc.h"
#include "PortSettingsDialog.h"
#include "SessionReport.h"
#include "UnitLine.h"
#include "UnitMain.h"
#include "UnitTrend.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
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
// Frames put into the line window's store for its memory, scroll and filter figures.
constexpr int kLineFrames = 100'000;
// Probes queued at once during the flood, as for the pacing figure.
constexpr int kFloodProbes = 50;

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

    QString saveFileName(const QString&, const QString&, const QString&) override {
        return std::exchange(saveAs, QString());
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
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
        if (plan_.lineFloodMs > 0)
            return runLine();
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
        return finished();
    }

private:
    // The report with what the window stamped and the boxes it showed.
    SessionReport finished() {
        report_.handledAt = window_.handledAt;
        report_.decodedAt = window_.decodedAt;
        report_.prompts = prompts_.shown;
        return report_;
    }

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
    void scanDetector(const QList<int>& addresses = {kDetector}) {
        window_.Execute(f_->ActFind);
        if (!window_.Searching)
            throw SessionError(QStringLiteral("the scan did not start"));
        window_.TimerFind.stop();
        for (const int address : addresses) {
            window_.ScanAddr = uint8_t(address - 1);
            window_.TimerFindTimer();
            if (!window_.waitUntil([&] { return window_.Devices[size_t(address)] != nullptr; },
                                   kReplyWaitMs))
                throw SessionError(
                    QStringLiteral("detector %1 did not answer the scan").arg(address));
        }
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

    void selectDetector(int address = kDetector) {
        QTreeWidgetItem* node = nullptr;
        for (QTreeWidgetItemIterator it(f_->DevTree); *it && !node; ++it)
            if ((*it)->parent() && (*it)->data(0, Qt::UserRole).toInt() == address)
                node = *it;
        if (!node)
            throw SessionError(QStringLiteral("detector %1 is not in the tree").arg(address));
        const QRect row = f_->DevTree->visualItemRect(node);
        window_.DevTreeMouseDown(Qt::LeftButton, row.topLeft() + QPoint(10, row.height() / 2));
        if (window_.SelNode != node)
            throw SessionError(QStringLiteral("a click did not select detector %1").arg(address));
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

    SessionReport runLine() {
        try {
            open();
            scanDetector({kDetector, SessionPlan::FloodDetector});
            openLine();
            flood();
            lineCycle();
            hundredThousandFrames();
        } catch (const std::exception& e) {
            report_.error = QString::fromStdString(e.what());
        }
        return finished();
    }

    // As the engineer opens it, and left open and showing from then on.
    void openLine() {
        line_ = std::make_unique<TFormLine>(&prompts_, &window_);
        line_->setWindowFlag(Qt::Window);
        line_->resize(1100, 620);
        window_.SetLineWindow(line_.get());
        window_.Execute(f_->ActLine);
        line_->grab();
        window_.idle(kSettleMs);
    }

    // The flood detector read one block at a time (the reply-to-panel figure), then
    // probed with queued requests (the pacing figure), half the flood each.
    void flood() {
        selectDetector(SessionPlan::FloodDetector);
        window_.idle(kSettleMs);
        const qint64 cpuBefore = processCpuNs();
        const qint64 framesBefore = qint64(line_->Store().EndSerial());
        const qint64 half = qint64(plan_.lineFloodMs) * 1'000'000 / 2;
        int reads = 0;
        report_.phases[QStringLiteral("line-latency")] = timed([&] {
            const qint64 until = monotonicNs() + half;
            while (monotonicNs() < until) {
                const qsizetype before = window_.decodedAt.size();
                window_.Exchange().ReadBlock(SessionPlan::FloodDetector);
                if (!window_.waitUntil([&] { return window_.decodedAt.size() > before; },
                                       kReplyWaitMs))
                    throw SessionError(
                        QStringLiteral("flooded read %1 was not decoded").arg(reads + 1));
                ++reads;
            }
        });
        window_.idle(kSettleMs);
        report_.phases[QStringLiteral("line-pacing")] = timed([&] {
            const qint64 until = monotonicNs() + half;
            while (monotonicNs() < until) {
                const int expected = window_.RxCount + kFloodProbes;
                for (int i = 0; i < kFloodProbes; ++i)
                    window_.Exchange().Probe(SessionPlan::FloodDetector);
                if (!window_.waitUntil([&] { return window_.RxCount >= expected; },
                                       kReplyWaitMs * kFloodProbes))
                    throw SessionError(QStringLiteral("flooded probes went unanswered"));
            }
        });
        const Phase latency = report_.phases.value(QStringLiteral("line-latency"));
        const Phase pacing = report_.phases.value(QStringLiteral("line-pacing"));
        report_.values[QStringLiteral("flood-reads")] = reads;
        report_.values[QStringLiteral("flood-ns")] =
            (latency.end - latency.begin) + (pacing.end - pacing.begin);
        report_.values[QStringLiteral("flood-cpu-ns")] = processCpuNs() - cpuBefore;
        report_.values[QStringLiteral("flood-frames")] =
            qint64(line_->Store().EndSerial()) - framesBefore;
        const auto health = line_->Health().Row(SessionPlan::FloodDetector);
        report_.values[QStringLiteral("flood-noise-bytes")] = health ? health->noiseBytes : 0;
        report_.values[QStringLiteral("flood-rows")] = line_->Frames()->rowCount();
    }

    void lineCycle() {
        selectDetector(kDetector);
        window_.idle(kSettleMs);
        const qint64 cpuBefore = processCpuNs();
        report_.phases[QStringLiteral("line-cycle")] = timed([&] {
            window_.Execute(f_->ActRenew);
            if (!window_.Reading)
                throw SessionError(QStringLiteral("the reading cycle did not start"));
            window_.idle(plan_.lineCycleMs);
        });
        report_.values[QStringLiteral("line-cycle-cpu-ns")] = processCpuNs() - cpuBefore;
        window_.Execute(f_->ActReadStop);
        window_.idle(kSettleMs);
    }

    // A reading session's frames, requests and block replies, through the capture as
    // the master hands them over; then the list scrolled end to end and filtered.
    void hundredThousandFrames() {
        const qint64 rssBefore = statusKb(procStatus(), "VmRSS");
        QByteArray reply = QByteArray::fromHex("010326");
        reply.append(QByteArray(38, '\x01'));
        reply = WithModbusCrc(reply);
        const QByteArray request = WithModbusCrc(QByteArray::fromHex("010300000013"));
        LineCapture& capture = line_->Capture();
        qint64 t = monotonicNs();
        for (int i = 0; i < kLineFrames / 2; ++i) {
            const quint64 id = quint64(1'000'000 + i);
            capture.OnMasterFrame(RtuRawFrame{t, request, RtuRawFrame::Sent, id});
            capture.OnMasterFrame(RtuRawFrame{t + 30'000'000, reply, RtuRawFrame::Reply, id});
            capture.OnRequestEnded(id, RtuResult::Reply, t + 30'000'000);
            t += 2'000'000'000;
        }
        line_->Refresh();
        line_->grab();
        window_.idle(kSettleMs);
        report_.values[QStringLiteral("line-rss-growth-kb")] =
            statusKb(procStatus(), "VmRSS") - rssBefore;
        report_.values[QStringLiteral("line-store-bytes")] = line_->Store().MemoryBytes();
        report_.values[QStringLiteral("line-rows")] = line_->Frames()->rowCount();

        QTableView* grid = line_->Form()->FrameGrid;
        const auto painted = [grid](const std::function<void()>& step) {
            const qint64 begin = monotonicNs();
            step();
            grid->viewport()->repaint();
            return monotonicNs() - begin;
        };
        report_.values[QStringLiteral("line-scroll-top-ns")] =
            painted([grid] { grid->scrollToTop(); });
        report_.values[QStringLiteral("line-scroll-middle-ns")] = painted([grid] {
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
        });
        report_.values[QStringLiteral("line-scroll-end-ns")] =
            painted([grid] { grid->scrollToBottom(); });
        report_.values[QStringLiteral("line-filter-errors-ns")] =
            painted([this] { line_->Form()->ChBoxErrors->setChecked(true); });
        report_.values[QStringLiteral("line-filter-all-ns")] =
            painted([this] { line_->Form()->ChBoxErrors->setChecked(false); });
        QComboBox* addresses = line_->Form()->CBoxAddr;
        report_.values[QStringLiteral("line-filter-address-ns")] =
            painted([addresses] { addresses->setCurrentIndex(addresses->findData(kDetector)); });
        report_.values[QStringLiteral("line-filtered-rows")] = line_->Frames()->rowCount();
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
    // Children of the main window, deleted before it.
    std::unique_ptr<TFormTrend> trend_;
    std::unique_ptr<TFormLine> line_;
};

} // namespace

QStringList SessionPlan::arguments() const {
    return {QLatin1String(Mode),          port,
            QString::number(reads),       QString::number(cycleMs),
            QString::number(noiseReads),  QString::number(logRunMs),
            QString::number(warmUpMs),    QString::number(periodMs),
            QString::number(logMemoryKb), openTrend ? QStringLiteral("trend") : QStringLiteral("-"),
            QString::number(lineFloodMs), QString::number(lineCycleMs)};
}

SessionPlan SessionPlan::fromArguments(const QStringList& arguments) {
    SessionPlan plan;
    const int at = int(arguments.indexOf(QLatin1String(Mode)));
    if (at < 0 || at + 11 >= arguments.size())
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
    plan.lineFloodMs = arguments.value(at + 10).toInt();
    plan.lineCycleMs = arguments.value(at + 11).toInt();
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
