#pragma once

#include <QString>
#include <cstdint>

// The main window's mode flags and counters. Replies are routed by these flags
// alone, so every handler may read them under their usual names; they change
// only through the transitions below, each applied once its request has gone
// out (or its reply, time-out or loss has come), never before a send that can
// still fail.
class MainState {
public:
    MainState() = default;
    MainState(const MainState&) = delete;
    MainState& operator=(const MainState&) = delete;

    const bool& Searching = searching_;
    const bool& Reading = reading_;
    const bool& Writing = writing_;
    // The register of the last write of a chain or trim; kept after it ends.
    const int16_t& WriteReg = writeReg_;
    const bool& CmdPending = cmdPending_;
    const bool& CurrWriting = currWriting_;
    const bool& LogReading = logReading_;
    const bool& LogErasing = logErasing_;
    // A decoding pass is filling the panel: the controls' change handlers
    // must not take its changes for the user's.
    const bool& Updating = updating_;
    const bool& ReplyGot = replyGot_;
    // The line is off the Modbus master for a service exchange.
    const bool& ServiceRunning = serviceRunning_;
    const int32_t& TxCount = txCount_;
    const int32_t& RxCount = rxCount_;

    // Bookkeeping that is no mode of the window.
    uint8_t ScanAddr = 0;
    bool ReadTimerWas = false;
    QString ProgressText;

    // The scan.
    void ScanStarted() { searching_ = true; }
    void ScanEnded() { searching_ = false; }

    // Every request that went out, and every reply that came back.
    void RequestSent() {
        replyGot_ = false;
        ++txCount_;
    }
    void ReplyArrived() {
        replyGot_ = true;
        ++rxCount_;
    }

    // A block read of the reading cycle went out; its reply or its loss ends it.
    void ReadSent() { reading_ = true; }
    void ReadEnded() { reading_ = false; }

    // A write of the parameters chain, the range write or the 20 mA trim went out.
    void WriteSent(int reg) {
        writing_ = true;
        writeReg_ = int16_t(reg);
    }
    // The first write of the old-firmware 20 mA trim went out.
    void TrimSent(int reg) {
        currWriting_ = true;
        WriteSent(reg);
    }
    void WriteEnded() { writing_ = currWriting_ = false; }

    // A calibration command, or the switch to the service mode, went out.
    void CommandSent() { cmdPending_ = true; }
    void ServiceSwitchSent(bool erase) {
        cmdPending_ = true;
        logReading_ = !erase;
        logErasing_ = erase;
    }
    // The command, and the log operation it was for, are over.
    void CommandEnded() { cmdPending_ = logReading_ = logErasing_ = false; }

    void ServiceExchangeBegun() { serviceRunning_ = true; }
    void ServiceExchangeEnded() { serviceRunning_ = false; }

    void UpdateBegun() { updating_ = true; }
    void UpdateEnded() { updating_ = false; }

    // What an exception reply ends: whatever was waiting for it.
    struct Ended {
        bool write = false;      // a chain, range write or trim step
        bool gasWrite = false;   // ... and it was the chain's gas write
        bool trim = false;       // the 20 mA trim, or a current-output write
        bool command = false;    // a calibration command or service switch
        bool logService = false; // ... and it was a log read or erase
    };
    Ended ExceptionArrived() {
        Ended e;
        e.write = writing_;
        e.gasWrite = writing_ && writeReg_ == 3;
        e.trim = currWriting_;
        e.command = cmdPending_;
        e.logService = logReading_ || logErasing_;
        writing_ = reading_ = currWriting_ = false;
        CommandEnded();
        return e;
    }
    // What a time-out ends. None while a reply has come since the last request
    // (a late duplicate), nor during a scan, whose probes time out by design.
    Ended TimeoutArrived() {
        Ended e;
        if (replyGot_ || searching_)
            return e;
        if (writing_) {
            e.write = true;
            e.trim = currWriting_;
            WriteEnded();
        } else if (cmdPending_) {
            e.command = true;
            e.logService = logReading_ || logErasing_;
            CommandEnded();
        }
        reading_ = false;
        return e;
    }
    // A command could not go on (its next request failed to go out, or the port
    // went under it): everything it held is released.
    Ended CommandFailed() {
        Ended e;
        e.write = writing_;
        e.trim = currWriting_;
        e.command = cmdPending_;
        e.logService = logReading_ || logErasing_;
        WriteEnded();
        CommandEnded();
        reading_ = false;
        return e;
    }

private:
    // Tests force a mode through this one door (tests/support).
    friend class MainStateForcer;

    bool searching_ = false;
    bool reading_ = false;
    bool writing_ = false;
    int16_t writeReg_ = 0;
    bool cmdPending_ = false;
    bool currWriting_ = false;
    bool logReading_ = false;
    bool logErasing_ = false;
    bool updating_ = false;
    bool replyGot_ = false;
    bool serviceRunning_ = false;
    int32_t txCount_ = 0;
    int32_t rxCount_ = 0;
};
