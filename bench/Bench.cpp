/*
 * Measures the tool's timing, start-up, memory and CPU figures against a simulated bus and prints
 * one table of pass, miss or failed rows. runBench parses the options, starts a reference sleeper
 * beside all timed work, then runs cold starts, a full tool session and a line-window session, and
 * after stopping the sleeper runs the untimed log-growth and overview runs. runSession starts this
 * same executable with the plan's arguments under the offscreen platform while a SimBus on a
 * pseudo-terminal plays the detectors, and openRecorded stamps every frame on that wire. The row
 * builders pair those wire stamps with the tool's parsed report, judging relative targets against
 * the sleeper's lateness over the same phase, and exitStatus turns the rows into the exit code.
 */
#include "Bench.h"

#include "Analysis.h"
#include "Clock.h"
#include "ColdStart.h"
#include "OverviewSession.h"
#include "PortSettingsDialog.h"
#include "ReferenceSleeper.h"
#include "SessionReport.h"
#include "SimBus.h"
#include "ToolSession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <cmath>

namespace {

// Timing targets are relative to the reference sleeper over the same phase: the tool
// may be as late as any sleeper on this machine at that moment, plus the margin.
constexpr double kReplyMarginMs = 2.0; // reply p95 over the reference's p95
// The pacing median passes only between 14 and 16 ms, the gap the tool leaves after a reply before
// its next request.
constexpr double kPacingMs = 15.0, kPacingToleranceMs = 1.0;
constexpr double kSpreadMarginMs = 1.0; // a spread over the reference's
// The reading cycle's period also sets the hourly projections: 3600 × 1000 / 2000 gives 1800 reads
// an hour in memoryRow and logGrowthRow.
constexpr double kCycleMs = 2000.0, kDriftLimitMs = 5.0;
// Compared with the median of the cold starts, strictly less than, so a median of exactly 300 ms
// misses.
constexpr double kColdStartLimitMs = 300.0;
// Decimal bytes: VmRSS in kB is multiplied by 1024 before the comparison, so 58 600 kB is about
// 60.0e6 bytes and misses.
constexpr double kMemoryLimitBytes = 60e6;
constexpr double kCpuLimitPercent = 1.0;
// The log-growth run: reads at a 25 ms period, each standing for one of the
// cycle's 2 s, after a 10 s warm-up; the log keeps 256 kB in memory instead of
// 4 MB, so that its moves to the file happen many times in the run.
constexpr int kLogPeriodMs = 25;
// Reads during the warm-up are not measured; the time is added to runSession's deadline through
// plan.warmUpMs.
constexpr int kLogWarmUpMs = 10000;
// Handed to the tool as plan.logMemoryKb; a small store makes the log's moves to its file repeat
// many times within a 40 s run.
constexpr int kLogMemoryKb = 256;
// Judged on the least-squares slope of VmRSS against reads, scaled to 1800 reads an hour.
constexpr double kLogGrowthLimitMBPerHour = 1.0;
// The session's time limit: the cycle, the timed and the noisy reads (some 50 ms each,
// so four times that), and start-up, scan and probes.
constexpr int kReadAllowanceMs = 200;
// Added once to every session's deadline on top of the per-phase allowances.
constexpr int kSessionSlackMs = 30000;
// The scan at the defaults (sampled), the fast scans and the finder.
constexpr int kDiscoveryAllowanceMs = 150000;
// The scan's step at the defaults, the fast scan's and the finder's limits.
constexpr double kDefaultStepMs = 600;
// With a 600 ms step the default scan passes when the median step lies between 580 and 620 ms.
constexpr double kDefaultStepToleranceMs = 20;
// The projection is 248 × the median step: 248 × 600 ms is 148.8 s, the "about 148 s" of the
// target text.
constexpr int kScanTicks = 248; // 247 probes, and the tick that ends the scan
// The slowest run of the chosen setting must be 20 s or less, a looser test than the finder's
// strict one.
constexpr double kFastScanLimitS = 20;
constexpr double kFinderLimitS = 10;
// The line window: CPU while reading with it open and showing, and its store of
// 100 000 frames.
constexpr double kLineCpuLimitPercent = 2.0;
// Growth of VmRSS in decimal bytes while the line window holds its store of frames.
constexpr double kLineMemoryLimitBytes = 20e6;
// Each scroll or filter step of the line window must take under 100 ms; the slowest of the six
// decides.
constexpr double kLineViewLimitMs = 100;
// The flood detector's burst before every reply: read back to back, some 2 kB of
// random bytes a second, the line rate of 19200 baud.
constexpr int kFloodNoiseBytes = 100;
// The bus overview: a round within 1.15 times the wire's own time, a silent
// detector costing its time-out and the pause, the polling within 5 % of a core.
constexpr double kOverviewRoundFactor = 1.15;
// The overview's wire time for one detector: the 8-byte request plus a 43-byte reply (five bytes
// of frame and 19 registers of two bytes), 11 bits a character with start, eight data, parity and
// stop bits.
constexpr int kReadRequestBytes = 8;
// 5 + 2 × 19 = 43 bytes; with the request that is 51 characters, 561 bits, about 29.2 ms at 19200
// baud.
constexpr int kReadReplyBytes = 5 + 2 * 19;
constexpr int kBitsPerChar8E1 = 11;
// Compared with the CPU time the overview run reports over its own wall time.
constexpr double kOverviewCpuLimitPercent = 5.0;

// Defaults match the default strings in parseOptions, which also clamps each count to a floor.
struct Options {
    int reads = 200;
    int cycleSeconds = 40;
    int noiseReads = 100;
    int starts = 7;
    int logSeconds = 40;
    bool underX = true;
    bool openTrend = false;
    int lineFloodSeconds = 10;
    int lineCycleSeconds = 20;
    bool onlyLine = false;
    int overviewSeconds = 10;
    bool overviewOnly = false;
};

// verdictText indexes its table by this order, and exitStatus ranks Failed above Miss.
enum class Verdict { Pass, Miss, Failed };

// A figure's line in the table; until measured it counts as failed.
struct Row {
    // Only the title and target are set here; measured stays empty and the verdict Failed until
    // failed() or result() fills them.
    Row(QString figure_, QString target_)
        : figure(std::move(figure_)), target(std::move(target_)) {}

    QString figure;
    QString target;
    QString measured;
    QString reference; // the reference sleeper's lateness over the same phase
    // A row that no builder reaches keeps this and makes the exit status 1.
    Verdict verdict = Verdict::Failed;
    QString detail; // where the time goes, printed under the table

    // Keeps the row Failed and leaves detail and reference as they were; returning *this lets a
    // figure builder's temporary be returned in one expression.
    Row& failed(const QString& why) {
        measured = QStringLiteral("not measured: ") + why;
        verdict = Verdict::Failed;
        return *this;
    }
    // A met target becomes Pass, any other outcome Miss, and detail is replaced by the given text,
    // empty if none.
    Row& result(const QString& text, bool met, const QString& where = {}) {
        measured = text;
        verdict = met ? Verdict::Pass : Verdict::Miss;
        detail = where;
        return *this;
    }
};

// Fixed-point text, two decimals unless asked: fixed(29.218) gives "29.22".
QString fixed(double value, int decimals = 2) {
    return QString::number(value, 'f', decimals);
}

// A spread with no samples prints as "no wake-ups" instead of a line of zeros, which is what rows
// show when the sleeper did not run.
QString latenessText(const Spread& s) {
    if (s.count == 0)
        return QStringLiteral("no wake-ups");
    return QStringLiteral("median %1, p95 %2, p99 %3, max %4 ms")
        .arg(fixed(s.median), fixed(s.p95), fixed(s.p99), fixed(s.max));
}

// The reference's wake-ups over a phase; with no reference, nothing is judged
// against it and every relative target counts as missed.
struct Reference {
    QList<ReferenceSleeper::Wake> wakes;
    bool running = false;

    // Lateness of the reference's wake-ups inside the phase, the yardstick for the tool's latency,
    // pacing and cycle figures.
    Spread over(const Phase& phase) const {
        return spreadOf(ReferenceSleeper::latenessMs(wakes, phase));
    }
    // The errors of the reference's intervals between wake-ups, the same kind of difference the
    // cycle's intervals are; used only in the cycle's detail.
    Spread intervalsOver(const Phase& phase) const {
        return spreadOf(ReferenceSleeper::intervalErrorsMs(wakes, phase));
    }
};

// Every figure's title and target, in one place for the measured and the failed rows.
Row latencyFigure() {
    // The reply margin is in milliseconds: a reference p95 of 1.3 ms gives a limit of 3.3 ms.
    return {QStringLiteral("1 reply's last byte to block decoded"),
            QStringLiteral("p95 <= reference p95 + %1 ms").arg(kReplyMarginMs)};
}
// Each arg() fills the next lowest placeholder, so the three numbers land in %1, %2 and %3 in
// order.
Row pacingFigure() {
    return {QStringLiteral("2 reply end to next queued request"),
            QStringLiteral("median %1 ± %2 ms, spread <= reference + %3 ms")
                .arg(kPacingMs)
                .arg(kPacingToleranceMs)
                .arg(kSpreadMarginMs)};
}
// The title carries the run's length so a shortened cycle shows in the table.
Row cycleFigure(int seconds) {
    return {QStringLiteral("3 reading cycle, %1 s").arg(seconds),
            QStringLiteral("%1 ms, spread <= reference + %2 ms, drift ± %3 ms")
                .arg(kCycleMs)
                .arg(kSpreadMarginMs)
                .arg(kDriftLimitMs)};
}
// Called once per platform, giving a separate row 4 for offscreen and for Xvfb.
Row coldStartFigure(const QString& platform) {
    return {QStringLiteral("4 cold start to shown window, %1").arg(platform),
            QStringLiteral("median < %1 ms").arg(kColdStartLimitMs)};
}
Row memoryFigure() {
    return {QStringLiteral("5 resident memory while reading"),
            QStringLiteral("< %1 MB").arg(kMemoryLimitBytes / 1e6)};
}
Row cpuFigure() {
    return {QStringLiteral("6 CPU while reading"), QStringLiteral("< %1 %").arg(kCpuLimitPercent)};
}
Row logGrowthFigure() {
    return {QStringLiteral("11 exchange log over a compressed reading run"),
            QStringLiteral("growth < %1 MB an hour of reading; saved byte for byte")
                .arg(kLogGrowthLimitMBPerHour)};
}
Row noiseFigure() {
    return {QStringLiteral("7 reads with a stray byte before every reply"),
            QStringLiteral("all of them")};
}

Row defaultScanFigure() {
    return {QStringLiteral("8 whole-bus scan at the defaults"),
            QStringLiteral("%1 ± %2 ms a step (about 148 s)")
                .arg(kDefaultStepMs)
                .arg(kDefaultStepToleranceMs)};
}
Row fastScanFigure() {
    return {QStringLiteral("9 whole-bus scan, fastest settings finding every detector"),
            QStringLiteral("<= %1 s, every detector in every run").arg(kFastScanLimitS)};
}
Row finderFigure() {
    return {QStringLiteral("10 line-settings finder, one silent address"),
            QStringLiteral("< %1 s").arg(kFinderLimitS)};
}

// Keeps latencyFigure's target text and renames the figure, so the line-window latency is judged
// by the same margin.
Row lineLatencyFigure() {
    Row row = latencyFigure();
    row.figure = QStringLiteral("12 line window open, noise flood: reply's last byte to block "
                                "decoded");
    return row;
}
// Same target as figure 2; only the title says the line window is open under the flood.
Row linePacingFigure() {
    Row row = pacingFigure();
    row.figure = QStringLiteral("13 line window open, noise flood: reply end to next queued "
                                "request");
    return row;
}
Row lineCpuFigure() {
    return {QStringLiteral("14 CPU while reading, line window open and showing"),
            QStringLiteral("< %1 %").arg(kLineCpuLimitPercent)};
}
Row lineMemoryFigure() {
    return {QStringLiteral("15 line window: memory for 100 000 frames"),
            QStringLiteral("growth < %1 MB").arg(kLineMemoryLimitBytes / 1e6)};
}
Row lineViewFigure() {
    return {QStringLiteral("16 line window: 100 000 frames scrolled and filtered"),
            QStringLiteral("each < %1 ms").arg(kLineViewLimitMs)};
}

// Options with a default value always have a value; toInt() gives 0 for text that is not a number,
// and std::max then raises it to the floor, so "--reads x" becomes 2 reads.
Options parseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Measures KPX Tool's timing, start-up, memory and CPU figures against "
                       "the simulated bus."));
    parser.addHelpOption();
    const QCommandLineOption reads(QStringLiteral("reads"),
                                   QStringLiteral("Block reads timed one by one (200)."),
                                   QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption cycle(QStringLiteral("cycle-seconds"),
                                   QStringLiteral("Length of the reading cycle (40)."),
                                   QStringLiteral("S"), QStringLiteral("40"));
    const QCommandLineOption noise(
        QStringLiteral("noise-reads"),
        QStringLiteral("Block reads with a stray byte before every reply (100)."),
        QStringLiteral("N"), QStringLiteral("100"));
    const QCommandLineOption starts(QStringLiteral("starts"),
                                    QStringLiteral("Cold starts per platform (7)."),
                                    QStringLiteral("N"), QStringLiteral("7"));
    const QCommandLineOption noX(QStringLiteral("no-xvfb"),
                                 QStringLiteral("Skip the cold starts under Xvfb."));
    const QCommandLineOption log(
        QStringLiteral("log-seconds"),
        QStringLiteral("Length of the compressed reading run, after its warm-up (40)."),
        QStringLiteral("S"), QStringLiteral("40"));
    const QCommandLineOption trend(
        QStringLiteral("open-trend"),
        QStringLiteral("Open the trend window before the reading cycle (memory and CPU with "
                       "its chart)."));
    const QCommandLineOption lineFlood(
        QStringLiteral("line-flood-seconds"),
        QStringLiteral("Length of the noise flood with the line window open (10)."),
        QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption lineCycle(
        QStringLiteral("line-cycle-seconds"),
        QStringLiteral("Length of the reading cycle with the line window open (20)."),
        QStringLiteral("S"), QStringLiteral("20"));
    const QCommandLineOption onlyLine(QStringLiteral("only-line"),
                                      QStringLiteral("Only the line window's figures (12 to 16)."));
    const QCommandLineOption overview(
        QStringLiteral("overview-seconds"),
        QStringLiteral("Length of each of the overview's two polling runs (10)."),
        QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption overviewOnly(QStringLiteral("overview-only"),
                                          QStringLiteral("Measure the overview's figures alone."));
    parser.addOptions({reads, cycle, noise, starts, noX, log, trend, lineFlood, lineCycle, onlyLine,
                       overview, overviewOnly});
    // QCommandLineParser::process ends the program on --help or an unknown option before any
    // measuring starts.
    parser.process(app);
    Options o;
    // At least two reads are needed for a p95 to mean something; cycle, log and line runs have
    // their own floors below.
    o.reads = std::max(2, parser.value(reads).toInt());
    // A 6 s cycle still yields 6000 / 2000 − 1 = 2 expected intervals in cycleRow.
    o.cycleSeconds = std::max(6, parser.value(cycle).toInt());
    o.noiseReads = std::max(1, parser.value(noise).toInt());
    o.starts = std::max(1, parser.value(starts).toInt());
    o.underX = !parser.isSet(noX);
    o.logSeconds = std::max(5, parser.value(log).toInt());
    o.openTrend = parser.isSet(trend);
    o.lineFloodSeconds = std::max(2, parser.value(lineFlood).toInt());
    o.lineCycleSeconds = std::max(6, parser.value(lineCycle).toInt());
    o.onlyLine = parser.isSet(onlyLine);
    o.overviewSeconds = std::max(3, parser.value(overview).toInt());
    o.overviewOnly = parser.isSet(overviewOnly);
    return o;
}

// Progress goes to stderr so that stdout carries only the table.
void progress(const QString& text) {
    QTextStream(stderr) << "kpx-bench: " << text << Qt::endl;
}

// Measured now, judged once the reference's wake-ups are in.
struct ColdStartRun {
    Row row;
    Phase phase;
};

// The phase is stamped around the measurement alone, so the reference's lateness covers only these
// starts. No times gives a failed row with ColdStart's error text.
Row coldStartRow(const QString& platform, const QProcessEnvironment& env, int runs, Phase* phase) {
    progress(QStringLiteral("%1 cold starts, %2").arg(runs).arg(platform));
    Row row = coldStartFigure(platform);
    QString error;
    phase->begin = monotonicNs();
    const QList<double> times = ColdStart::measureMs(env, runs, &error);
    phase->end = monotonicNs();
    if (times.isEmpty())
        return row.failed(error);
    const Spread s = spreadOf(times);
    return row.result(QStringLiteral("median %1 ms (min %2, max %3; %4 runs)")
                          .arg(fixed(s.median, 0), fixed(s.min, 0), fixed(s.max, 0))
                          .arg(s.count),
                      s.median < kColdStartLimitMs);
}

// The offscreen starts run in every case; the Xvfb starts are added only without --no-xvfb and
// when the server starts, and a server that fails is reported on stderr with no Xvfb row at all.
QList<ColdStartRun> coldStartRuns(const Options& options) {
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QList<ColdStartRun> runs;
    Phase phase;
    Row row = coldStartRow(QStringLiteral("offscreen"), offscreen, options.starts, &phase);
    runs << ColdStartRun{row, phase};
    if (!options.underX)
        return runs;
    // A local, so it lives until the Xvfb measurements have returned.
    XvfbServer server;
    QString error;
    if (!server.start(&error)) {
        progress(QStringLiteral("no run under X: ") + error);
        return runs;
    }
    QProcessEnvironment x = QProcessEnvironment::systemEnvironment();
    x.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    x.insert(QStringLiteral("DISPLAY"), server.display());
    // The runs get only the X display set here, with no Wayland session left in their environment.
    x.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The same phase object is reused; the offscreen run already holds its own copy in runs.
    row = coldStartRow(QStringLiteral("Xvfb"), x, options.starts, &phase);
    runs << ColdStartRun{row, phase};
    return runs;
}

// The tool's process runs against the bus while this process's event loop plays
// the bus and stamps every frame it sees.
SessionReport runSession(const SessionPlan& plan) {
    // The child's stdout is read only once it has ended; its stderr goes straight through to this
    // process's stderr.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    // The loop ends on whichever comes first: the child finishing, the child failing to start, or
    // the deadline below.
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The deadline sums every phase's allowance; for the main session at the defaults that is 40
    // 000 + 300 × 200 + 30 000 + 150 000 = 280 000 ms, plus any warm-up, log-run and line-window
    // time the plan sets.
    QTimer::singleShot(plan.cycleMs + (plan.reads + plan.noiseReads) * kReadAllowanceMs +
                           kSessionSlackMs + kDiscoveryAllowanceMs + plan.warmUpMs + plan.logRunMs +
                           plan.lineFloodMs + plan.lineCycleMs,
                       &loop, &QEventLoop::quit);
    // Starts this same executable; plan.arguments() tell it which session to run against the given
    // port.
    child.start(QCoreApplication::applicationFilePath(), plan.arguments());
    loop.exec();
    // Still running after the loop means the deadline fired: the child is killed and waited for,
    // and the report holds only the error, so every row of this session fails.
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
        SessionReport report;
        report.error = QStringLiteral("the tool's session did not end in time");
        return report;
    }
    SessionReport report = SessionReport::parse(child.readAllStandardOutput());
    // The phase each kind of plan ends with: log-growth plans end with "logrun", line-window plans
    // with "line-cycle", the main session with "cycle". A report lacking it means the child
    // stopped early.
    const QString lastPhase = plan.logRunMs > 0      ? QStringLiteral("logrun")
                              : plan.lineFloodMs > 0 ? QStringLiteral("line-cycle")
                                                     : QStringLiteral("cycle");
    // An error from parsing is kept; this one is set only when parsing found none.
    if (report.error.isEmpty() &&
        (child.exitStatus() != QProcess::NormalExit || !report.phases.contains(lastPhase)))
        report.error =
            QStringLiteral("the tool's session ended abnormally: ") + child.errorString();
    return report;
}

// Pairs each block reply the simulator sent after the phase began with the tool's decoded stamp.
// The row passes only when every read paired, the reference has wake-ups in the phase, and the p95
// is within the reference's p95 plus 2 ms.
Row latencyRow(const QList<WireFrame>& line, const SessionReport& r, int reads,
               const Reference& reference, const QString& phaseName = QStringLiteral("latency"),
               Row figure = latencyFigure()) {
    const Phase phase = r.phases.value(phaseName);
    const QList<qint64> sent = blockReplies(line, phase.begin);
    const QList<qint64> handled = within(r.handledAt, phase);
    const QList<qint64> decoded = within(r.decodedAt, phase);
    // Also paired with the handler stamps below, splitting the median into the part before the
    // window's reply handler and the part inside it.
    const QList<double> latencies = pairedMs(sent, decoded);
    const Spread s = spreadOf(latencies);
    const Spread ref = reference.over(phase);
    const double limit = ref.p95 + kReplyMarginMs;
    // Counts the single reads over the limit for the detail line; it does not change the verdict.
    const auto over =
        std::count_if(latencies.begin(), latencies.end(), [limit](double v) { return v > limit; });
    Row row = figure.result(
        QStringLiteral("median %1, p95 %2, max %3 ms (%4 reads)")
            .arg(fixed(s.median), fixed(s.p95), fixed(s.max))
            .arg(s.count),
        s.count == reads && ref.count > 0 && s.p95 <= limit,
        QStringLiteral("%1 of %2 over %3 ms (the reference's p95 + %4 ms); medians: %5 ms to the "
                       "window's reply handler, %6 ms in it to the decoded panel")
            .arg(over)
            .arg(s.count)
            .arg(fixed(limit))
            .arg(kReplyMarginMs)
            .arg(fixed(spreadOf(pairedMs(sent, handled)).median),
                 fixed(spreadOf(pairedMs(handled, decoded)).median)));
    row.reference = latenessText(ref);
    return row;
}

// Gaps from each reply's end on the wire to the next request, judged by median and by spread. The
// spread is compared with the width of the reference's lateness over the same phase, so a 1.8 ms
// reference spread allows 2.8 ms.
Row pacingRow(const QList<WireFrame>& line, const SessionReport& r, const Reference& reference,
              const QString& phaseName = QStringLiteral("pacing"), Row figure = pacingFigure()) {
    const Phase phase = r.phases.value(phaseName);
    const Spread s = spreadOf(untilRequestMs(line, phase, replies(line)));
    // The same gaps measured from the tool's own handler stamps, reported only in the detail.
    const Spread tool = spreadOf(untilRequestMs(line, phase, r.handledAt));
    const Spread ref = reference.over(phase);
    Row row = figure.result(
        QStringLiteral("median %1, min %2, max %3 ms (%4 gaps)")
            .arg(fixed(s.median), fixed(s.min), fixed(s.max))
            .arg(s.count),
        s.count > 0 && ref.count > 0 && std::abs(s.median - kPacingMs) <= kPacingToleranceMs &&
            s.width() <= ref.width() + kSpreadMarginMs,
        QStringLiteral("spread %1 ms against the reference's %2 ms; median %3 ms from the "
                       "window's reply handler to the next request at the simulator")
            .arg(fixed(s.width()), fixed(ref.width()), fixed(tool.median)));
    row.reference = latenessText(ref);
    return row;
}

// The cycle passes on enough intervals, a spread within the reference's plus 1 ms, and a drift
// within ±5 ms of the 2000 ms period.
Row cycleRow(const QList<WireFrame>& line, const SessionReport& r, int seconds,
             const Reference& reference) {
    const Phase cycle = r.phases.value(QStringLiteral("cycle"));
    const Spread s = spreadOf(readIntervalsMs(line, cycle));
    const double drift = driftMs(line, cycle, kCycleMs);
    // The first read opens the cycle, so N reads give N − 1 intervals; 40 s gives 20 reads and 19
    // intervals, and a 41 s run truncates to the same 19.
    const int expected = int(seconds * 1000 / kCycleMs) - 1;
    const Spread ref = reference.over(cycle);
    Row row = cycleFigure(seconds).result(
        QStringLiteral("min %1, median %2, max %3 ms (%4 intervals); drift %5 ms")
            .arg(fixed(s.min), fixed(s.median), fixed(s.max))
            .arg(s.count)
            .arg(fixed(drift)),
        s.count >= expected && ref.count > 0 && s.width() <= ref.width() + kSpreadMarginMs &&
            std::abs(drift) <= kDriftLimitMs,
        QStringLiteral("spread %1 ms against the reference's %2 ms; the reference's own "
                       "intervals, each a difference of two wake-ups as the cycle's are, "
                       "spread %3 ms")
            .arg(fixed(s.width()), fixed(ref.width()),
                 fixed(reference.intervalsOver(cycle).width())));
    row.reference = latenessText(ref);
    return row;
}

// Passes on the absolute VmRSS alone; the growth per reply is only detail. For example 180 kB over
// 90 replies is 2 kB a reply, 2 × 1024 × 1800 / 1e6, about 4 MB an hour.
Row memoryRow(const SessionReport& r) {
    const double rssBytes = double(r.rssKb) * 1024;
    const qsizetype replies = within(r.handledAt, r.phases.value(QStringLiteral("growth"))).size();
    const double grownKb = double(r.rssKb - r.rssBaseKb);
    // No replies in the growth phase give 0 instead of a division by zero.
    const double perReplyKb = replies ? grownKb / double(replies) : 0;
    const double readsPerHour = 3600 * 1000 / kCycleMs;
    return memoryFigure().result(
        QStringLiteral("VmRSS %1 MB (peak %2 MB)")
            .arg(fixed(rssBytes / 1e6, 1), fixed(double(r.hwmKb) * 1024 / 1e6, 1)),
        r.rssKb > 0 && rssBytes < kMemoryLimitBytes,
        QStringLiteral("VmRSS grew %1 kB over the %2 replies after the first block decoded: "
                       "%3 kB a reply, some %4 MB an hour of reading")
            .arg(fixed(grownKb, 0))
            .arg(replies)
            .arg(fixed(perReplyKb, 1), fixed(perReplyKb * 1024 * readsPerHour / 1e6, 0)));
}

// The noisy detector's replies each start with a stray byte; every read must still be taken, and
// at least one read is needed.
Row noiseRow(const SessionReport& r) {
    return noiseFigure().result(
        QStringLiteral("%1 of %2 replies taken").arg(r.noiseReplies).arg(r.noiseReads),
        r.noiseReads > 0 && r.noiseReplies == r.noiseReads);
}

// Steps are differences of consecutive scan ticks in nanoseconds, so at least two ticks are
// needed. The verdict rests on the median step; the projected total, 248 × 601.2 ms = 149.1 s, is
// only shown.
Row defaultScanRow(const SessionReport& r) {
    QList<double> steps;
    for (qsizetype i = 1; i < r.defaultScanTicks.size(); ++i)
        steps << double(r.defaultScanTicks[i] - r.defaultScanTicks[i - 1]) / 1e6;
    if (steps.isEmpty())
        return defaultScanFigure().failed(QStringLiteral("no scan ticks"));
    const Spread s = spreadOf(steps);
    return defaultScanFigure().result(
        QStringLiteral("%1 s projected: %2 steps of %3 ms (median of %4)")
            .arg(fixed(kScanTicks * s.median / 1000, 1))
            .arg(kScanTicks)
            .arg(fixed(s.median, 1))
            .arg(steps.size()),
        std::abs(s.median - kDefaultStepMs) <= kDefaultStepToleranceMs,
        QStringLiteral("the first %1 steps of a scan that opens the port, from \"Найти\" on "
                       "(min %2, max %3 ms); the whole scan is %4 such steps, its last tick "
                       "only ending it, so it is projected rather than waited for")
            .arg(steps.size())
            .arg(fixed(s.min, 1), fixed(s.max, 1))
            .arg(kScanTicks));
}

// Runs of one timeout and pause are expected next to each other in the report, fastest setting
// first. The first group whose every run found every detector is chosen, and its slowest run must
// finish within 20 s.
Row fastScanRow(const SessionReport& r) {
    if (r.fastScans.isEmpty())
        return fastScanFigure().failed(QStringLiteral("no fast scan ran"));
    QStringList tried;
    const SessionReport::FastScan* chosen = nullptr;
    // j starts at i and the first entry always matches itself, so j moves past i and the loop
    // advances by one whole group each time.
    for (qsizetype i = 0; i < r.fastScans.size();) {
        const SessionReport::FastScan& first = r.fastScans[i];
        bool all = true;
        double worst = 0;
        QStringList found;
        qsizetype j = i;
        for (; j < r.fastScans.size() && r.fastScans[j].timeoutMs == first.timeoutMs &&
               r.fastScans[j].pauseMs == first.pauseMs;
             ++j) {
            all = all && r.fastScans[j].answered == r.fastScans[j].expected;
            worst = std::max(worst, double(r.fastScans[j].ns) / 1e9);
            found << QStringLiteral("%1/%2")
                         .arg(r.fastScans[j].answered)
                         .arg(r.fastScans[j].expected);
        }
        tried << QStringLiteral("%1+%2 ms: %3 s, found %4")
                     .arg(first.timeoutMs)
                     .arg(first.pauseMs)
                     .arg(fixed(worst, 1))
                     .arg(found.join(QStringLiteral(", ")));
        // Points into r.fastScans, which the caller's report keeps alive for the rest of this
        // function.
        if (all && !chosen)
            chosen = &first;
        i = j;
    }
    if (!chosen)
        return fastScanFigure().result(QStringLiteral("no setting found every detector"), false,
                                       tried.join(QStringLiteral("; ")));
    // Scans the whole list again, so runs of the chosen setting outside its first group also count
    // in the slowest time and the run count.
    double worst = 0;
    int runs = 0;
    for (const SessionReport::FastScan& f : r.fastScans)
        if (f.timeoutMs == chosen->timeoutMs && f.pauseMs == chosen->pauseMs) {
            worst = std::max(worst, double(f.ns) / 1e9);
            ++runs;
        }
    return fastScanFigure().result(
        QStringLiteral("%1 s at --scan-timeout %2 --scan-pause %3 (slowest of %4 runs)")
            .arg(fixed(worst, 1))
            .arg(chosen->timeoutMs)
            .arg(chosen->pauseMs)
            .arg(runs),
        worst <= kFastScanLimitS,
        QStringLiteral("addresses 1 to 247 with every detector answering on the wire's own "
                       "time; tried fastest first: ") +
            tried.join(QStringLiteral("; ")));
}

// A finder that did not run reports zero settings and fails. It passes only when every setting was
// probed and the total stayed strictly under 10 s.
Row finderRow(const SessionReport& r) {
    if (r.finderTotal == 0)
        return finderFigure().failed(QStringLiteral("the finder did not run"));
    const double seconds = double(r.finderNs) / 1e9;
    return finderFigure().result(
        QStringLiteral("%1 s for %2 of %3 settings")
            .arg(fixed(seconds, 2))
            .arg(r.finderProbes)
            .arg(r.finderTotal),
        r.finderProbes == r.finderTotal && seconds < kFinderLimitS,
        QStringLiteral("the dialog's fast probe: %1 ms plus the wire time of request and reply "
                       "at each rate, %2 ms apart; every change of parity reopens the "
                       "pseudo-terminal")
            .arg(PortSettingsDialog::FinderTimeoutMs)
            .arg(PortSettingsDialog::FinderPauseMs));
}

// CPU time over the cycle's wall time: 150 ms of CPU in 40 s is 0.375 % of a core.
Row cpuRow(const SessionReport& r) {
    const Phase cycle = r.phases.value(QStringLiteral("cycle"));
    const double wallNs = double(cycle.end - cycle.begin);
    const double percent = wallNs > 0 ? 100.0 * double(r.cpuNs) / wallNs : 0;
    return cpuFigure().result(
        QStringLiteral("%1 % of a core (%2 ms CPU in %3 s)")
            .arg(fixed(percent), fixed(nsToMs(r.cpuNs), 0), fixed(wallNs / 1e9, 1)),
        wallNs > 0 && percent < kCpuLimitPercent);
}

// The least-squares slope of VmRSS against blocks read, in kB a read.
double rssSlopeKbPerRead(const QList<SessionReport::RssSample>& samples) {
    // d = n·Σx² − (Σx)² is zero for fewer than two distinct read counts, and the slope is then
    // returned as 0 instead of dividing.
    const double n = double(samples.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const SessionReport::RssSample& s : samples) {
        sx += double(s.reads);
        sy += double(s.rssKb);
        sxx += double(s.reads) * double(s.reads);
        sxy += double(s.reads) * double(s.rssKb);
    }
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : 0;
}

// Growth is the fitted slope scaled to 1800 reads an hour: 0.5 kB a read gives 0.5 × 1024 × 1800 /
// 1e6 = 0.92 MB an hour, under the limit. The row also needs the saved log identical and matching
// in bytes, lines and shown rows.
Row logGrowthRow(const SessionReport& r) {
    Row row = logGrowthFigure();
    if (!r.error.isEmpty())
        return row.failed(r.error);
    if (r.rssSamples.size() < 2)
        return row.failed(QStringLiteral("no memory samples"));
    const SessionReport::RssSample first = r.rssSamples.first();
    const SessionReport::RssSample last = r.rssSamples.last();
    const double reads = double(last.reads - first.reads);
    const double readsPerHour = 3600 * 1000 / kCycleMs;
    // Each read stands for one 2 s cycle, so 1600 reads at a 25 ms period over 40 s count as 0.89
    // h of reading.
    const double hours = reads / readsPerHour;
    const double mbPerHour = rssSlopeKbPerRead(r.rssSamples) * 1024 * readsPerHour / 1e6;
    const Phase phase = r.phases.value(QStringLiteral("logrun"));
    const double seconds = double(phase.end - phase.begin) / 1e9;
    const bool saved = r.savedSame && r.savedBytes == r.loggedBytes &&
                       r.savedLines == r.loggedLines && r.shownRows == r.loggedLines;
    return row.result(
        QStringLiteral("%1 MB an hour (%2 reads, %3 h of reading); saved %4 lines, %5 bytes, %6")
            .arg(fixed(mbPerHour), QString::number(qint64(reads)), fixed(hours))
            .arg(r.savedLines)
            .arg(r.savedBytes)
            .arg(saved ? QStringLiteral("identical") : QStringLiteral("DIFFERENT")),
        reads > 0 && mbPerHour < kLogGrowthLimitMBPerHour && saved,
        QStringLiteral("VmRSS %1 -> %2 kB over the %3 reads after the warm-up (the slope of %4 "
                       "samples); %5 blocks read in %6 s at a %7 ms period; the window was given "
                       "%8 lines, %9 bytes, and shows %10 rows; %11 bytes of the log in its "
                       "temporary file at the end")
            .arg(first.rssKb)
            .arg(last.rssKb)
            .arg(qint64(reads))
            .arg(r.rssSamples.size())
            .arg(r.decodedAt.size())
            .arg(fixed(seconds, 1))
            .arg(kLogPeriodMs)
            .arg(r.loggedLines)
            .arg(r.loggedBytes)
            .arg(r.shownRows)
            .arg(r.spilledBytes));
}

// The reading cycle compressed in time on a bus without wire timing, in a tool
// process of its own.
SessionReport runLogGrowthOnBus(const Options& options) {
    SimBus bus;
    bus.loadDefault();
    bus.setWireTiming(false);
    bus.setLive(true);
    const QString port = bus.openPty();
    SessionReport report;
    if (port.isEmpty()) {
        report.error = bus.errorString();
        return report;
    }
    SessionPlan plan;
    plan.port = port;
    // No timed, noisy or cycle reads, so the session's deadline is the slack, discovery, warm-up
    // and log-run allowances, and its last phase must be "logrun".
    plan.reads = plan.noiseReads = plan.cycleMs = 0;
    plan.logRunMs = options.logSeconds * 1000;
    plan.warmUpMs = kLogWarmUpMs;
    plan.periodMs = kLogPeriodMs;
    plan.logMemoryKb = kLogMemoryKb;
    progress(QStringLiteral("log-growth session on %1: reading every %2 ms, %3 s warm-up, %4 s "
                            "measured")
                 .arg(port)
                 .arg(kLogPeriodMs)
                 .arg(kLogWarmUpMs / 1000)
                 .arg(options.logSeconds));
    report = runSession(plan);
    for (const QString& text : report.prompts)
        progress(QStringLiteral("the window showed: ") + text);
    return report;
}

Row overviewRoundFigure() {
    // The target names N; the bound itself is computed in overviewRows from the detectors and baud
    // rate the report gives.
    return {
        QStringLiteral("17 overview round, %1 answering detectors").arg(OverviewPlan::Detectors),
        QStringLiteral("median <= %1 x N x (wire time of a 19-register read + pause)")
            .arg(kOverviewRoundFactor)};
}
Row overviewSilentFigure() {
    return {QStringLiteral("18 one silent detector's added round time"),
            QStringLiteral("median added <= its time-out + the pause + the answering rounds' "
                           "spread")};
}
Row overviewCpuFigure() {
    return {QStringLiteral("19 CPU while the overview polls"),
            QStringLiteral("< %1 % of a core").arg(kOverviewCpuLimitPercent)};
}

QList<Row> overviewRows(const OverviewReport& r) {
    if (!r.error.isEmpty())
        return {overviewRoundFigure().failed(r.error), overviewSilentFigure().failed(r.error),
                overviewCpuFigure().failed(r.error)};
    QList<double> rounds, silentRounds, lags;
    for (const qint64 ns : r.rounds)
        rounds << nsToMs(ns);
    for (const qint64 ns : r.silentRounds)
        silentRounds << nsToMs(ns);
    for (const qint64 ns : r.rowLagNs)
        lags << nsToMs(ns);
    const Spread round = spreadOf(rounds);
    const Spread silent = spreadOf(silentRounds);
    const Spread lag = spreadOf(lags);
    // A baud rate of 0 gives no wire time instead of a division by zero, so the bound falls to the
    // pauses alone.
    const double wireMs = r.baudRate > 0 ? 1000.0 * (kReadRequestBytes + kReadReplyBytes) *
                                               kBitsPerChar8E1 / r.baudRate
                                         : 0;
    const double perDetectorMs = wireMs + nsToMs(r.pauseNs);
    const double boundMs = kOverviewRoundFactor * r.detectors * perDetectorMs;
    // The round also passes only when the report lists exactly the planned number of detectors.
    Row roundRow = overviewRoundFigure().result(
        QStringLiteral("median %1 ms (%2 to %3 ms over %4 rounds); bound %5 ms")
            .arg(fixed(round.median, 1), fixed(round.min, 1), fixed(round.max, 1))
            .arg(round.count)
            .arg(fixed(boundMs, 1)),
        round.count > 0 && r.detectors == OverviewPlan::Detectors && round.median <= boundMs,
        QStringLiteral("%1 detectors listed; %2 ms a detector on the wire at %3 baud 8E1 plus "
                       "the %4 ms pause: %5 ms, %6 ms a detector measured; reply's last byte to "
                       "its row updated: median %7, p95 %8, max %9 ms over %10 replies")
            .arg(r.detectors)
            .arg(fixed(wireMs, 1))
            .arg(r.baudRate)
            .arg(fixed(nsToMs(r.pauseNs), 0))
            .arg(fixed(perDetectorMs, 1))
            .arg(fixed(r.detectors > 0 ? round.median / r.detectors : 0, 1))
            .arg(fixed(lag.median), fixed(lag.p95), fixed(lag.max))
            .arg(lag.count));
    // A silent read costs its time-out and then the pause every exchange is followed
    // by; what the machine adds to a round besides is seen in the answering rounds'
    // own spread, measured in the same run.
    const double addedMs = silent.median - round.median;
    // For example a 200 ms time-out, a 100 ms pause and a 12 ms spread of answering rounds allow a
    // silent detector to add 312 ms to the median round.
    const double allowedMs = r.timeoutMs + nsToMs(r.pauseNs) + round.width();
    Row silentRow = overviewSilentFigure().result(
        QStringLiteral("%1 ms (median round %2 ms over %3 rounds); allowed %4 ms: time-out %5 + "
                       "pause %6 + spread %7 ms")
            .arg(fixed(addedMs, 1), fixed(silent.median, 1))
            .arg(silent.count)
            .arg(fixed(allowedMs, 1))
            .arg(r.timeoutMs)
            .arg(fixed(nsToMs(r.pauseNs), 0), fixed(round.width(), 1)),
        silent.count > 0 && addedMs <= allowedMs);
    // Uses the overview's own wall and CPU times, not a phase from the session report.
    const double percent = r.wallNs > 0 ? 100.0 * double(r.cpuNs) / double(r.wallNs) : 0;
    Row cpuRow = overviewCpuFigure().result(
        QStringLiteral("%1 % of a core (%2 ms CPU in %3 s, %4 detectors)")
            .arg(fixed(percent), fixed(nsToMs(r.cpuNs), 0), fixed(double(r.wallNs) / 1e9, 1))
            .arg(r.detectors),
        r.wallNs > 0 && percent < kOverviewCpuLimitPercent);
    return {roundRow, silentRow, cpuRow};
}

// The nine rows of the main session in sessionRows' order; cold start, log-growth, line and
// overview rows come from elsewhere.
QList<Row> allFailed(const Options& options, const QString& why) {
    return {latencyFigure().failed(why),
            pacingFigure().failed(why),
            cycleFigure(options.cycleSeconds).failed(why),
            memoryFigure().failed(why),
            cpuFigure().failed(why),
            noiseFigure().failed(why),
            defaultScanFigure().failed(why),
            fastScanFigure().failed(why),
            finderFigure().failed(why)};
}

// What the session left: the simulator's frames and the tool's report.
struct Session {
    QList<WireFrame> line;
    SessionReport report;
};

// The bus on its pseudo-terminal, every frame on its wire noted with the moment it
// passed; an empty port, and the reason in the session, when it cannot open.
QString openRecorded(SimBus& bus, Session& session) {
    const QString port = bus.openPty();
    if (port.isEmpty()) {
        session.report.error = bus.errorString();
        return port;
    }
    // Frames are stamped when this process's loop handles the signal; event entries are left out
    // so the list holds only traffic on the wire.
    QObject::connect(&bus, &SimBus::trafficLogged, &bus, [&session](const SimTraffic& entry) {
        if (entry.direction != SimTraffic::Event)
            session.line << WireFrame{monotonicNs(), entry.direction == SimTraffic::In,
                                      entry.bytes};
    });
    return port;
}

// The default bus with wire timing, plus one noisy detector at SessionPlan::NoisyDetector for the
// noise figure. A port that fails to open returns the session with its error, and sessionRows
// turns that into nine failed rows.
Session runSessionOnBus(const Options& options) {
    Session session;
    SimBus bus;
    bus.loadDefault();
    bus.setWireTiming(true);
    bus.setLive(true);
    SimDetectorConfig noisy;
    noisy.address = SessionPlan::NoisyDetector;
    noisy.id = 9400999;
    noisy.emptyLog = true;
    noisy.faults.noiseBytes = 1; // a 0x00 glued to the front of every reply
    bus.addDetector(noisy);
    const QString port = openRecorded(bus, session);
    if (port.isEmpty())
        return session;

    SessionPlan plan;
    plan.port = port;
    plan.reads = options.reads;
    plan.cycleMs = options.cycleSeconds * 1000;
    plan.noiseReads = options.noiseReads;
    plan.openTrend = options.openTrend;
    progress(QStringLiteral("tool session on %1: %2 reads, reading for %3 s, %4 noisy reads")
                 .arg(port)
                 .arg(plan.reads)
                 .arg(options.cycleSeconds)
                 .arg(plan.noiseReads));
    // Runs while the bus records, the sleeper wakes beside it, and this process's loop both serves
    // the bus and waits for the child.
    session.report = runSession(plan);
    if (session.report.phases.contains(QStringLiteral("trend-open"))) {
        const Phase open = session.report.phases.value(QStringLiteral("trend-open"));
        progress(QStringLiteral("the trend window opened and painted in %1 ms")
                     .arg(fixed(nsToMs(open.end - open.begin))));
    }
    for (const QString& text : session.report.prompts)
        progress(QStringLiteral("the window showed: ") + text);
    return session;
}

// Row order matters: runBench takes the first three as figures 1 to 3 and puts the cold starts
// before the rest.
QList<Row> sessionRows(const Options& options, const Session& session, const Reference& reference) {
    const SessionReport& report = session.report;
    if (!report.error.isEmpty())
        return allFailed(options, report.error);
    return {latencyRow(session.line, report, options.reads, reference),
            pacingRow(session.line, report, reference),
            cycleRow(session.line, report, options.cycleSeconds, reference),
            memoryRow(report),
            cpuRow(report),
            noiseRow(report),
            defaultScanRow(report),
            fastScanRow(report),
            finderRow(report)};
}

// The line window open through a flood of noise and a reading cycle, in a tool
// process of its own, on the bus with wire timing and a detector that sends a burst
// of random bytes before every reply.
Session runLineSessionOnBus(const Options& options) {
    Session session;
    SimBus bus;
    bus.loadDefault();
    bus.setWireTiming(true);
    bus.setLive(true);
    SimDetectorConfig flood;
    flood.address = SessionPlan::FloodDetector;
    flood.id = 9400998;
    flood.emptyLog = true;
    flood.faults.noiseBytes = kFloodNoiseBytes;
    flood.faults.noiseValue = -1;
    bus.addDetector(flood);
    const QString port = openRecorded(bus, session);
    if (port.isEmpty())
        return session;
    SessionPlan plan;
    plan.port = port;
    plan.reads = plan.noiseReads = plan.cycleMs = 0;
    plan.lineFloodMs = options.lineFloodSeconds * 1000;
    plan.lineCycleMs = options.lineCycleSeconds * 1000;
    progress(QStringLiteral("line session on %1: the line window open, %2 s of noise flood, %3 s "
                            "reading, then 100 000 frames")
                 .arg(port)
                 .arg(options.lineFloodSeconds)
                 .arg(options.lineCycleSeconds));
    session.report = runSession(plan);
    for (const QString& text : session.report.prompts)
        progress(QStringLiteral("the window showed: ") + text);
    return session;
}

// An error gives five failed rows. Otherwise the latency and pacing rows reuse the main session's
// builders on the line-window phases, and CPU, memory and view figures come from named values in
// the report.
QList<Row> lineRows(const Session& session, const Reference& reference) {
    const SessionReport& r = session.report;
    if (!r.error.isEmpty())
        return {lineLatencyFigure().failed(r.error), linePacingFigure().failed(r.error),
                lineCpuFigure().failed(r.error), lineMemoryFigure().failed(r.error),
                lineViewFigure().failed(r.error)};
    const auto v = [&r](const char* key) { return r.values.value(QLatin1String(key)); };
    // The expected read count is the flood's own count from the report, so every flood read must
    // pair with a decoded stamp.
    Row latency = latencyRow(session.line, r, int(v("flood-reads")), reference,
                             QStringLiteral("line-latency"), lineLatencyFigure());
    // A flood of zero length leaves the rate and CPU share at 0 instead of dividing by zero.
    const double floodS = double(v("flood-ns")) / 1e9;
    latency.detail +=
        QStringLiteral("; the flood: %1 bytes of noise in %2 s (%3 bytes/s), %4 "
                       "frames, %5 % of a core")
            .arg(v("flood-noise-bytes"))
            .arg(fixed(floodS, 1))
            .arg(fixed(floodS > 0 ? double(v("flood-noise-bytes")) / floodS : 0, 0))
            .arg(v("flood-frames"))
            .arg(fixed(floodS > 0 ? 100.0 * double(v("flood-cpu-ns")) / double(v("flood-ns")) : 0));
    const Row pacing =
        pacingRow(session.line, r, reference, QStringLiteral("line-pacing"), linePacingFigure());

    const Phase cycle = r.phases.value(QStringLiteral("line-cycle"));
    const double wallNs = double(cycle.end - cycle.begin);
    // CPU over the line cycle's own phase, with the window open and showing.
    const double percent = wallNs > 0 ? 100.0 * double(v("line-cycle-cpu-ns")) / wallNs : 0;
    const Row cpu = lineCpuFigure().result(
        QStringLiteral("%1 % of a core (%2 ms CPU in %3 s)")
            .arg(fixed(percent), fixed(nsToMs(v("line-cycle-cpu-ns")), 0), fixed(wallNs / 1e9, 1)),
        wallNs > 0 && percent < kLineCpuLimitPercent);

    const double grownBytes = double(v("line-rss-growth-kb")) * 1024;
    // Passes on VmRSS growth alone and also needs at least one listed row; the store's own size
    // goes only in the detail.
    const Row memory = lineMemoryFigure().result(
        QStringLiteral("VmRSS grew %1 MB (%2 rows listed)")
            .arg(fixed(grownBytes / 1e6, 1))
            .arg(v("line-rows")),
        v("line-rows") > 0 && grownBytes < kLineMemoryLimitBytes,
        QStringLiteral("the store itself holds %1 MB: 32 bytes of record a frame and its bytes in "
                       "64 kB blocks")
            .arg(fixed(double(v("line-store-bytes")) / 1e6, 1)));

    // Six scroll and filter steps of the line window, each named by its report key; the slowest
    // decides the row.
    const QList<std::pair<QString, const char*>> steps = {
        {QStringLiteral("to the top"), "line-scroll-top-ns"},
        {QStringLiteral("to the middle"), "line-scroll-middle-ns"},
        {QStringLiteral("to the end"), "line-scroll-end-ns"},
        {QStringLiteral("errors only"), "line-filter-errors-ns"},
        {QStringLiteral("all again"), "line-filter-all-ns"},
        {QStringLiteral("one address"), "line-filter-address-ns"}};
    double worst = 0;
    QStringList parts;
    for (const auto& [name, key] : steps) {
        const double ms = nsToMs(v(key));
        worst = std::max(worst, ms);
        parts << QStringLiteral("%1 %2 ms").arg(name, fixed(ms));
    }
    const Row view = lineViewFigure().result(
        QStringLiteral("slowest %1 ms").arg(fixed(worst)),
        v("line-rows") > 0 && worst < kLineViewLimitMs,
        QStringLiteral("each step with the list repainted: ") + parts.join(QStringLiteral(", ")) +
            QStringLiteral("; %1 rows for one address").arg(v("line-filtered-rows")));
    return {latency, pacing, cpu, memory, view};
}

// Indexed by the enum's order: Pass, Miss, Failed.
QString verdictText(Verdict v) {
    static const char* const texts[] = {"PASS", "MISS", "FAILED"};
    return QLatin1String(texts[int(v)]);
}

// Each column is as wide as its longest cell or header plus two spaces, with the last column
// unpadded. The details follow under the table, each led by its figure's number.
void printTable(const QList<Row>& rows) {
    const QStringList header = {QStringLiteral("figure"), QStringLiteral("measured"),
                                QStringLiteral("reference sleeper's lateness"),
                                QStringLiteral("target"), QStringLiteral("result")};
    const auto cells = [](const Row& r) {
        return QStringList{r.figure, r.measured, r.reference, r.target, verdictText(r.verdict)};
    };
    QList<qsizetype> widths;
    for (const QString& h : header)
        widths << h.size();
    for (const Row& r : rows) {
        const QStringList c = cells(r);
        for (qsizetype i = 0; i < c.size(); ++i)
            widths[i] = std::max(widths[i], c[i].size());
    }
    QTextStream out(stdout);
    const auto print = [&](const QStringList& c) {
        for (qsizetype i = 0; i < c.size(); ++i)
            out << c[i].leftJustified(i + 1 < c.size() ? widths[i] + 2 : 0);
        out << '\n';
    };
    print(header);
    QStringList rule;
    for (const qsizetype w : widths)
        rule << QString(w, QLatin1Char('-'));
    print(rule);
    for (const Row& r : rows)
        print(cells(r));
    for (const Row& r : rows)
        if (!r.detail.isEmpty())
            out << '\n' << r.figure.section(QLatin1Char(' '), 0, 0) << ": " << r.detail;
    out << Qt::endl;
}

} // namespace

// Runs the overview's two polling runs and echoes anything the tool's window showed to stderr.
OverviewReport runOverview(const Options& options) {
    OverviewPlan plan;
    plan.seconds = options.overviewSeconds;
    progress(QStringLiteral("overview session: %1 detectors, %2 s polling, then %2 s with one "
                            "silent detector")
                 .arg(OverviewPlan::Detectors)
                 .arg(plan.seconds));
    const OverviewReport overview = runOverviewOnBus(plan);
    for (const QString& text : overview.prompts)
        progress(QStringLiteral("the window showed: ") + text);
    return overview;
}

// Any failed row gives 1, else any miss gives 2, else 0, so a failure outranks a miss.
int exitStatus(const QList<Row>& rows) {
    const auto any = [&rows](Verdict v) {
        return std::any_of(rows.begin(), rows.end(), [v](const Row& r) { return r.verdict == v; });
    };
    return any(Verdict::Failed) ? 1 : any(Verdict::Miss) ? 2 : 0;
}

int runBench(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app);
    // The overview alone runs without a reference sleeper and prints just figures 17 to 19.
    if (options.overviewOnly) {
        const QList<Row> rows = overviewRows(runOverview(options));
        printTable(rows);
        return exitStatus(rows);
    }
    // The reference sleeps beside everything that is timed, cold starts included.
    ReferenceSleeperProcess sleeper;
    Reference reference;
    QString error;
    reference.running = sleeper.start(&error);
    if (!reference.running)
        progress(QStringLiteral("no reference sleeper: ") + error);
    // Only the line session is timed, and its five rows are printed with the same exit mapping as
    // exitStatus.
    if (options.onlyLine) {
        const Session lineSession = runLineSessionOnBus(options);
        reference.wakes = sleeper.stop();
        const QList<Row> rows = lineRows(lineSession, reference);
        printTable(rows);
        const auto any = [&rows](Verdict v) {
            return std::any_of(rows.begin(), rows.end(),
                               [v](const Row& r) { return r.verdict == v; });
        };
        return any(Verdict::Failed) ? 1 : any(Verdict::Miss) ? 2 : 0;
    }
    // Cold starts, the main session and the line session all run while the sleeper wakes beside
    // them.
    const QList<ColdStartRun> cold = coldStartRuns(options);
    const Session session = runSessionOnBus(options);
    const Session lineSession = runLineSessionOnBus(options);
    // Stopping the sleeper hands back its wake-ups, which every relative row is judged against.
    reference.wakes = sleeper.stop();
    progress(QStringLiteral("reference sleeper: %1 wake-ups").arg(reference.wakes.size()));
    // Untimed, so after the reference has stopped.
    const Row logRow = logGrowthRow(runLogGrowthOnBus(options));
    // Also after the sleeper stops, and its rows carry no reference lateness.
    const OverviewReport overview = runOverview(options);

    const QList<Row> measured = sessionRows(options, session, reference);
    QList<Row> coldRows;
    // Taken by value so the reference text can be set on each copy of the cold-start row.
    for (ColdStartRun run : cold) {
        run.row.reference = latenessText(reference.over(run.phase));
        coldRows << run.row;
    }
    // Figure order: the session's 1-3, the cold starts' 4, then 5 to 10, 11, and the
    // line session's 12 to 16, the overview's 17 to 19.
    const QList<Row> rows = measured.mid(0, 3) + coldRows + measured.mid(3) + QList<Row>{logRow} +
                            lineRows(lineSession, reference) + overviewRows(overview);
    // The table goes to stdout and its verdicts decide the exit status.
    printTable(rows);
    return exitStatus(rows);
}
