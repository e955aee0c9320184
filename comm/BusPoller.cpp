/*
 * Runs the bus overview: it reads each listed detector's whole register block in turn through the
 * window's exchange, with only one read outstanding at a time. next() fetches a fresh round of
 * addresses when the last one is used up, and pauses on the idle timer while the line is busy or
 * the list is empty. It sends the read aside and keeps its id. onFrame records when that request
 * went out, and onFinished turns the result into a PollRead, emits it and calls next() again.
 */
#include "BusPoller.h"

#include "Device.h"
#include "Exchange.h"
#include "RegisterMap.h"

int BusPoller::DefaultTimeoutFor(int baudRate) {
    // A non-positive baud rate falls back to the default; below 19200 the time is rounded up, e.g.
    // at 9600: (100·19200 + 9599) / 9600 = 200 ms.
    if (baudRate >= 19200 || baudRate <= 0)
        return DefaultTimeoutMs;
    // A block read and its reply take 19200 / baud times as long on the wire.
    return int((qint64(DefaultTimeoutMs) * 19200 + baudRate - 1) / baudRate);
}

BusPoller::BusPoller(ModbusExchange& exchange, QObject* parent)
    : QObject(parent), exchange_(exchange) {
    idle_.setInterval(IdleCheckMs);
    connect(&idle_, &QTimer::timeout, this, &BusPoller::next);
    connect(exchange_.Master(), &RtuMaster::Finished, this, &BusPoller::onFinished);
    connect(exchange_.Master(), &RtuMaster::FrameLogged, this, &BusPoller::onFrame);
}

BusPoller::~BusPoller() = default;

void BusPoller::SetAddresses(std::function<QVector<int>()> addresses) {
    addresses_ = std::move(addresses);
}

void BusPoller::SetLineBusy(std::function<QString()> why) {
    lineBusy_ = std::move(why);
}

bool BusPoller::SetTimeoutMs(int ms) {
    if (ms < MinTimeoutMs || ms > MaxTimeoutMs)
        return false;
    timeoutMs_ = ms;
    return true;
}

void BusPoller::Start() {
    if (running_)
        return;
    running_ = true;
    // Emptying the round makes the first next() ask for the addresses afresh.
    round_.clear();
    nextIndex_ = 0;
    next();
}

void BusPoller::Stop() {
    running_ = false;
    idle_.stop();
    setPause({});
}

void BusPoller::Kick() {
    next();
}

void BusPoller::setPause(const QString& reason) {
    if (!reason.isEmpty())
        roundDisturbed_ = true;
    if (reason == pauseReason_)
        return;
    pauseReason_ = reason;
    emit PauseChanged(reason);
}

void BusPoller::next() {
    // A read already queued or on the line blocks any other, so at most one overview read is ever
    // pending.
    if (!running_ || pendingId_ != 0)
        return;
    QString why = lineBusy_ ? lineBusy_() : QString();
    // Whatever the window has queued goes first; the overview comes back when
    // the line is quiet.
    if (why.isEmpty() && exchange_.Master()->Pending() > 0)
        why = QStringLiteral("линия занята обменом");
    if (why.isEmpty() && nextIndex_ >= round_.size()) {
        round_ = addresses_ ? addresses_() : QVector<int>();
        nextIndex_ = 0;
        // A fresh round starts undisturbed; a later pause or lost read marks it again.
        roundDisturbed_ = false;
        if (round_.isEmpty())
            why = QStringLiteral("нет найденных приборов");
    }
    if (!why.isEmpty()) {
        setPause(why);
        if (!idle_.isActive())
            idle_.start();
        return;
    }
    idle_.stop();
    setPause({});

    const int address = round_[nextIndex_];
    QString error;
    // The request may go out inside SendAside, before its id is returned; this flag lets onFrame
    // take that frame as ours.
    sending_ = true;
    sentAtNs_ = 0;
    const quint64 id = exchange_.SendAside(
        RtuRequest{address, Rtu::ReadHolding, kpx::Reg::Line, kpx::RegisterCount, timeoutMs_},
        &error);
    sending_ = false;
    if (id == 0) {
        setPause(error);
        idle_.start();
        return;
    }
    pendingId_ = id;
    pendingAddress_ = address;
    if (nextIndex_ == 0)
        roundFirstId_ = id;
    ++nextIndex_;
}

void BusPoller::onFrame(const RtuRawFrame& frame) {
    if (frame.fate != RtuRawFrame::Sent)
        return;
    // A request that finds the line idle goes out inside Send(), before its id
    // is known here; nothing else can go out then, as the poller sends only
    // into an empty queue.
    if (!sending_ && (pendingId_ == 0 || frame.request != pendingId_))
        return;
    sentAtNs_ = frame.at;
    // While sending the first read of a round, roundFirstId_ is not yet set, so nextIndex_ still
    // at 0 identifies it.
    if (frame.request == roundFirstId_ || (sending_ && nextIndex_ == 0))
        roundStartNs_ = frame.at;
}

void BusPoller::onFinished(const RtuResult& result) {
    if (pendingId_ == 0 || result.id != pendingId_)
        return;
    pendingId_ = 0;
    PollRead read;
    read.address = pendingAddress_;
    read.answered = result.outcome == RtuResult::Reply;
    read.lost = result.outcome == RtuResult::Aborted;
    if (read.answered)
        read.regs = result.Registers();
    // Zero when the send frame was never seen.
    read.responseNs = sentAtNs_ > 0 ? result.endedAt - sentAtNs_ : 0;
    read.endedAt = result.endedAt;
    if (read.lost) {
        // Not the detector's doing: it is read again once the line is back.
        --nextIndex_;
        roundDisturbed_ = true;
    }
    // After Stop the pending id is still cleared, so a later Start can send, but the result is
    // dropped.
    if (!running_)
        return;
    emit ReadEnded(read);
    // Only a complete round with a seen start time and no pause or loss reports its length.
    if (nextIndex_ >= round_.size() && !roundDisturbed_ && roundStartNs_ > 0)
        emit RoundEnded(result.endedAt - roundStartNs_);
    next();
}
