#include "LineFinder.h"

#include "PortErrors.h"
#include "RegisterMap.h"
#include "ScanSettings.h"
#include "SerialLine.h"

using namespace kpx;

LineFinder::LineFinder(SerialLine& line, QObject* parent)
    : QObject(parent), line_(line), combos_(FinderCombinations()) {
    connect(&master_, &RtuMaster::Finished, this, &LineFinder::onFinished);
    connect(&line_, &SerialLine::Lost, this, &LineFinder::onLost);
}

LineFinder::~LineFinder() {
    if (running_)
        Cancel();
}

int LineFinder::Total() const {
    return int(combos_.size()) * (last_ - first_ + 1);
}

QString LineFinder::Refusal() const {
    return line_.SettingsReachPort() ? QString() : TcpFinderRefusedText(line_.PortName());
}

bool LineFinder::Start(int first, int last, int probeTimeoutMs, int pauseMs, QString* error) {
    ScanSettings check;
    check.first = first;
    check.last = last;
    check.timeoutMs = probeTimeoutMs;
    check.pauseMs = pauseMs;
    QString why = running_ ? QStringLiteral("Подбор уже идет.") : Refusal();
    if (why.isEmpty())
        why = ScanSettingsProblem(check);
    if (why.isEmpty() && !line_.IsOpen())
        why = QStringLiteral("Порт %1 закрыт.").arg(line_.PortName());
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    first_ = first;
    last_ = last;
    probeTimeoutMs_ = probeTimeoutMs;
    done_ = 0;
    savedSettings_ = line_.Settings();
    saved_ = line_.Processor();
    master_.SetPauseNs(qint64(pauseMs) * 1'000'000);
    line_.Attach(&master_);
    running_ = true;
    step();
    return true;
}

void LineFinder::Cancel() {
    if (running_)
        end(Result{Cancelled, 0, {}, {}});
}

void LineFinder::step() {
    if (!running_)
        return;
    if (done_ >= Total()) {
        end(Result{NotFound, 0, {}, {}});
        return;
    }
    const int perCombo = last_ - first_ + 1;
    const LineSettings& settings = combos_[done_ / perCombo];
    const int address = first_ + done_ % perCombo;
    QString error;
    // A new combination is set while nothing is on the line: the last probe has ended.
    if (line_.Settings() != settings && !line_.SetSettings(settings, &error)) {
        // The port closed on it; Lost() may not come for a port closed that way.
        end(Result{Lost, 0, {}, error});
        return;
    }
    master_.SetTimeout(FinderTimeoutMs(settings, probeTimeoutMs_));
    emit Progress(done_, Total(), address, settings);
    ++done_;
    if (master_.Send(RtuRequest{address, Rtu::ReadHolding, Reg::SerialHigh, 2}, &error) == 0)
        end(Result{Lost, 0, {}, error});
}

void LineFinder::onFinished(const RtuResult& result) {
    if (!running_)
        return;
    switch (result.outcome) {
    case RtuResult::Reply:
    case RtuResult::Exception:
        // The framer takes only a reply from the probed address: whoever answered,
        // normally or with an exception, talks at these settings.
        end(Result{Found, result.request.slave, line_.Settings(), {}});
        return;
    case RtuResult::Timeout:
        step();
        return;
    case RtuResult::Aborted:
        end(Result{Lost, 0, {}, QStringLiteral("Порт %1 закрыт.").arg(line_.PortName())});
        return;
    }
}

void LineFinder::onLost(const QString& reason) {
    if (running_)
        end(Result{Lost, 0, {}, reason});
}

void LineFinder::end(const Result& result) {
    running_ = false;
    // Handing the line back aborts a probe still out; its end is ignored above.
    if (saved_)
        line_.Attach(saved_);
    else
        line_.Detach();
    saved_ = nullptr;
    // On a closed port the settings wait for the next open, as the user's own would.
    if (line_.Settings() != savedSettings_)
        line_.SetSettings(savedSettings_);
    emit Ended(result);
}
