#pragma once

#include "Device.h"
#include "MainState.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <optional>

// Register block buffer, indexed by register number. The requests never
// yield a register above the detector's last, so one word per register is
// all it holds.
using RegisterBlock = std::array<quint16, kpx::RegisterCount>;

// What a settings-chain step leaves to the engine.
enum class StepResult {
    Nothing,  // not a step of the chain
    Done,     // the next write is on its way, or the chain ended as is
    ReadAgain // the chain ended with a change: read the detector once more
};

// What a command echo leaves to the engine.
enum class EchoResult {
    EndCommand, // the command is over
    KeepPending // the detector went to its service mode; that exchange ends it
};

// What a decoding pass did with a block.
enum class DecodeResult {
    Rejected,   // nothing shown
    Shown,      // the panel shows the block
    EndedAtEcho // shown up to the echo of a status write, where the pass stops
};

// What the exchange needs from the window that owns it: its continuations,
// its timers and its way of telling the user.
class ExchangeHost {
public:
    virtual ~ExchangeHost() = default;
    virtual void LogAppend(const QString& entry) = 0;
    virtual void SetStatusText(int panel, const QString& text) = 0;
    virtual void ShowMessage(const QString& text) = 0;

    virtual void DeviceFound(int address, uint32_t id) = 0;
    virtual StepResult SettingsStep(int reg) = 0;
    virtual EchoResult CommandEcho(int reg, quint16 value) = 0;
    virtual DecodeResult DecodeBlock(int function, int address, const RegisterBlock& block,
                                     int first, int last) = 0;

    // Address of the selected detector, or -1 when none is selected.
    virtual int SelectedAddress() const = 0;
    virtual void EnableDevPanel() = 0;
    virtual void EnableCurrButton() = 0;
    virtual void StartReadOnes(int intervalMs) = 0;
    virtual void StopProgress() = 0;
    virtual void StopWriteTimer() = 0;
    // The port failed under way (an adapter pulled out); it is closed now.
    virtual void PortLost(const QString& reason) = 0;
    // A continuation raised an error (its next request could not go out); the
    // flags are already released, ended says what the command held. The
    // window ends the rest of it and tells the engineer once.
    virtual void CommandFailed(const MainState::Ended& ended, const QString& reason) = 0;
    // A read of a detector's whole block ended without its registers (no
    // reply, an exception reply, or the port closed under it).
    virtual void BlockReadMissed(int address) { Q_UNUSED(address); }
    // A write's request has ended, before its reply or time-out is handled:
    // the register and value the detector echoed, or failure (the refusal's
    // text, or "Нет ответа") without an echo. WriteRouted follows once the
    // handling is over. The service journal keeps both.
    virtual void WriteAnswered(int address, int reg, std::optional<quint16> echoed,
                               const QString& failure) {
        Q_UNUSED(address);
        Q_UNUSED(reg);
        Q_UNUSED(echoed);
        Q_UNUSED(failure);
    }
    virtual void WriteRouted() {}
};
