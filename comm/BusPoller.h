#pragma once

#include "RtuMaster.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QVector>
#include <functional>

class ModbusExchange;

// How one read of the overview ended.
struct PollRead {
    int address = 0;
    bool answered = false; // the registers came; otherwise a time-out, refusal or loss
    bool lost = false;     // it never got its chance (the port closed, the master went off)
    QList<QPair<int, quint16>> regs;
    qint64 responseNs = 0; // request sent to reply's last byte (or to the time-out)
    qint64 endedAt = 0;    // MonotonicNs() of that end
};

// Reads the detectors of the list in turn, each block read sent as soon as the
// previous one ended (the master keeps the pause between frames), through the
// window's master but aside from its routing: nothing of the window changes.
//
// It yields the line: before every read it asks whether anything else holds it,
// and while something does it sends nothing and looks again every few
// milliseconds. At most one of its reads is ever queued, so a command started
// meanwhile waits at most for that one read.
class BusPoller : public QObject {
    Q_OBJECT
public:
    // A silent detector costs this much a round at 19200 baud and above.
    static constexpr int DefaultTimeoutMs = 100;
    static constexpr int MinTimeoutMs = 20;
    static constexpr int MaxTimeoutMs = 10000;
    // How often a paused overview looks whether the line is free again.
    static constexpr int IdleCheckMs = 50;

    // The default time-out at a baud rate: 100 ms from 19200 baud up, longer in
    // proportion below it, where the frames themselves take longer.
    static int DefaultTimeoutFor(int baudRate);

    explicit BusPoller(ModbusExchange& exchange, QObject* parent = nullptr);
    ~BusPoller() override;

    // The detectors to read, asked for afresh at the start of every round.
    void SetAddresses(std::function<QVector<int>()> addresses);
    // Why the line is not free for the overview now; empty when it is. The
    // window's requests still queued in the master are seen here, not there.
    void SetLineBusy(std::function<QString()> why);

    bool SetTimeoutMs(int ms); // false outside MinTimeoutMs..MaxTimeoutMs
    int TimeoutMs() const { return timeoutMs_; }

    void Start();
    // Sends nothing more; a read already on the line still ends (its result
    // is then dropped).
    void Stop();
    bool IsRunning() const { return running_; }
    // A read of the overview is queued or on the line.
    bool Busy() const { return pendingId_ != 0; }
    // Why it is waiting now, empty while it polls.
    QString PauseReason() const { return pauseReason_; }

    // Looks at once whether a read can go out (the idle check does it anyway).
    void Kick();

signals:
    void ReadEnded(const PollRead& read);
    // A round over the whole list ended; its length from its first send.
    void RoundEnded(qint64 ns);
    // The overview stopped for reason, or (empty) goes on.
    void PauseChanged(const QString& reason);

private:
    void next();
    void onFinished(const RtuResult& result);
    void onFrame(const RtuRawFrame& frame);
    void setPause(const QString& reason);

    ModbusExchange& exchange_;
    std::function<QVector<int>()> addresses_;
    std::function<QString()> lineBusy_;
    QTimer idle_;
    int timeoutMs_ = DefaultTimeoutMs;
    bool running_ = false;
    QVector<int> round_;
    int nextIndex_ = 0;
    qint64 roundStartNs_ = 0;
    quint64 roundFirstId_ = 0;
    // A pause or a lost read made this round no measure of the line's speed.
    bool roundDisturbed_ = false;
    bool sending_ = false;
    quint64 pendingId_ = 0;
    int pendingAddress_ = 0;
    qint64 sentAtNs_ = 0;
    QString pauseReason_;
};
