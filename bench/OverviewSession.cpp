/*
 * Measures the overview window against a simulated bus by running this same executable as a child
 * process. runOverviewOnBus builds a bus of answering detectors on a pseudo-terminal, starts the
 * child in OverviewPlan::Mode with the port, detector count and seconds, then parses its stdout.
 * runOverviewSession in the child scans the bus, polls it with the overview for a timed phase,
 * lists one silent detector, polls again, and prints one line per figure. Each line is a key word
 * followed by space-separated values, so a key printed on one side must be parsed on the other.
 */
#include "OverviewSession.h"

#include "BusPoller.h"
#include "Forms.h"
#include "MonotonicClock.h"
#include "SimBus.h"
#include "SimDetector.h"
#include "UnitMain.h"
#include "UnitOverview.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

// Records every text and declines everything: warnings and confirmations return false, file
// dialogs give empty names and dialogs never run, so the session never waits on a user; the texts
// come back as prompt lines.
class QuietPrompts : public Prompts {
public:
    QStringList shown;
    void message(const QString& text) override { shown << text; }
    bool warning(const QString& text) override { return (shown << text, false); }
    bool confirm(const QString& text) override { return (shown << text, false); }
    void error(const QString& text) override { shown << text; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    bool runDialog(QDialog&) override { return false; }
};

// CPU time of the whole process in nanoseconds; 2 s and 5 ns gives 2000000005.
qint64 processCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Nested event loop, so timers, signals and the poller keep running while the caller waits.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Re-checks after each 10 ms of event processing; the last check decides, so a condition met right
// at the deadline still counts.
bool waitFor(const std::function<bool()>& done, int ms) {
    const qint64 until = MonotonicNs() + qint64(ms) * 1'000'000;
    while (!done() && MonotonicNs() < until)
        runFor(10);
    return done();
}

// An empty list gives an empty string, which numbersOf reads back as an empty list.
QString numbers(const QList<qint64>& values) {
    QStringList out;
    for (const qint64 v : values)
        out << QString::number(v);
    return out.join(QLatin1Char(' '));
}

// A piece that is not a number parses as 0.
QList<qint64> numbersOf(const QString& text) {
    QList<qint64> out;
    for (const QString& n : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << n.toLongLong();
    return out;
}

} // namespace

int runOverviewSession(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    // Argument 1 is the mode; missing arguments give an empty port or 0.
    const QString port = args.value(2);
    const int detectors = args.value(3).toInt();
    const int seconds = args.value(4).toInt();
    QuietPrompts prompts;
    TFormMain w(&prompts);
    TFormOverview ov(&prompts, &w);
    ov.setWindowFlag(Qt::Window);
    w.SetOverviewWindow(&ov);
    w.show();
    w.PreselectPort(port);

    QStringList out;
    // The scan of the bus's addresses, quickly.
    w.ScanSetup.first = 1;
    w.ScanSetup.last = detectors;
    w.ScanSetup.timeoutMs = 50;
    w.ScanSetup.pauseMs = 15;
    w.Execute(w.Form()->ActFind);
    // On a missed scan only this error and the prompts are printed, and the parent copies the
    // error into its report.
    if (!waitFor([&] { return !w.Searching; }, 60000)) {
        out << QStringLiteral("error the scan did not end");
    } else {
        int listed = 0;
        // Devices may hold empty slots; only filled ones count.
        for (const auto& d : w.Devices)
            listed += d ? 1 : 0;
        out << QStringLiteral("detectors %1").arg(listed);

        QList<qint64> rounds, lags;
        QObject::connect(ov.Poller(), &BusPoller::RoundEnded, &ov,
                         [&rounds](qint64 ns) { rounds << ns; });
        // After the window's own handler: the row is up to date then.
        QObject::connect(ov.Poller(), &BusPoller::ReadEnded, &ov, [&lags](const PollRead& r) {
            // Lag runs from a reply's last byte to just after the window's row handler; unanswered
            // reads add nothing.
            if (r.answered)
                lags << MonotonicNs() - r.endedAt;
        });
        w.Execute(w.Form()->ActOverview);
        out << QStringLiteral("timeout %1").arg(ov.Poller()->TimeoutMs());
        out << QStringLiteral("baud %1").arg(w.Exchange().lineSettings().baudRate);
        out << QStringLiteral("pause %1").arg(w.Exchange().Master()->PauseNs());
        runFor(1000); // the first round settles in
        // Drops what the settling second gathered, so both lists cover only the timed phase.
        rounds.clear();
        lags.clear();
        const qint64 cpu0 = processCpuNs();
        const qint64 wall0 = MonotonicNs();
        runFor(seconds * 1000);
        out << QStringLiteral("cpu %1 %2").arg(processCpuNs() - cpu0).arg(MonotonicNs() - wall0);
        out << QStringLiteral("rounds ") + numbers(rounds);
        out << QStringLiteral("lags ") + numbers(lags);

        // A detector listed but gone from the line.
        auto silent = std::make_unique<kpx::TDevice>();
        silent->Kind = 0;
        // Serial follows the bus's 9400000 + address scheme (9400200), but no simulated detector
        // sits at that address, so it never answers.
        silent->SerialNumber = 9400000 + OverviewPlan::SilentAddress;
        w.Devices[OverviewPlan::SilentAddress] = std::move(silent);
        runFor(2000); // the round it joins in
        rounds.clear();
        runFor(seconds * 1000);
        out << QStringLiteral("silentrounds ") + numbers(rounds);
    }
    for (const QString& text : prompts.shown)
        out << QStringLiteral("prompt ") + QString(text).replace(QLatin1Char('\n'), u' ');
    const QByteArray text = (out.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return 0;
}

OverviewReport runOverviewOnBus(const OverviewPlan& plan) {
    OverviewReport report;
    SimBus bus;
    // Addresses 1 to 30 with ids 9400001 to 9400030, the ids the child's scan should find.
    for (int a = 1; a <= OverviewPlan::Detectors; ++a) {
        SimDetectorConfig c;
        c.address = a;
        c.id = quint32(9400000 + a);
        c.emptyLog = true;
        bus.addDetector(c);
    }
    bus.setWireTiming(true);
    bus.setLive(true);
    const QString port = bus.openPty();
    // An empty port means the pseudo-terminal could not be opened.
    if (port.isEmpty()) {
        report.error = bus.errorString();
        return report;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child show windows without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // Both phases plus 90 s for the scan (up to 60 s) and settling; seconds = 10 gives 110000 ms.
    // Finish, process error or this timer ends the wait.
    QTimer::singleShot(2 * plan.seconds * 1000 + 90000, &loop, &QEventLoop::quit);
    child.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(OverviewPlan::Mode), port, QString::number(OverviewPlan::Detectors),
                 QString::number(plan.seconds)});
    loop.exec();
    // Still running here means the timer ended the wait.
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
        report.error = QStringLiteral("the overview session did not end in time");
        return report;
    }
    const QString text = QString::fromUtf8(child.readAllStandardOutput());
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The key is the first word and the rest its values; unknown keys are ignored.
        const QString key = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (key == QLatin1String("detectors"))
            report.detectors = rest.toInt();
        else if (key == QLatin1String("timeout"))
            report.timeoutMs = rest.toInt();
        else if (key == QLatin1String("baud"))
            report.baudRate = rest.toInt();
        else if (key == QLatin1String("pause"))
            report.pauseNs = rest.toLongLong();
        else if (key == QLatin1String("cpu")) {
            const QList<qint64> v = numbersOf(rest);
            report.cpuNs = v.value(0);
            report.wallNs = v.value(1);
        } else if (key == QLatin1String("rounds"))
            report.rounds = numbersOf(rest);
        else if (key == QLatin1String("silentrounds"))
            report.silentRounds = numbersOf(rest);
        else if (key == QLatin1String("lags"))
            report.rowLagNs = numbersOf(rest);
        else if (key == QLatin1String("prompt"))
            report.prompts << rest;
        else if (key == QLatin1String("error"))
            report.error = rest;
    }
    // A clean run with no finished round is still a failure.
    if (report.error.isEmpty() && report.rounds.isEmpty())
        report.error = QStringLiteral("the overview finished no round");
    return report;
}
