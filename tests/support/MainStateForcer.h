#pragma once

#include "MainState.h"

#include <cstdint>

// The modes a test may put the window or the exchange into by hand, to reach a
// state no command leaves behind on its own or to prove that a command is refused.
enum class ModeFlag {
    Searching,
    Reading,
    Writing,
    CmdPending,
    CurrWriting,
    LogReading,
    LogErasing,
    Updating,
    ReplyGot,
    ServiceRunning,
};

// The one place where a test sets a mode flag without the command that owns it.
class MainStateForcer {
public:
    static void Force(MainState& state, ModeFlag flag, bool on);
    // The register a settings write is at.
    static void ForceWriteReg(MainState& state, int16_t reg);
    // Every flag and counter back to how a new window starts.
    static void Reset(MainState& state);
};
