#include "MainStateForcer.h"

void MainStateForcer::Force(MainState& state, ModeFlag flag, bool on) {
    switch (flag) {
    case ModeFlag::Searching:
        state.Searching = on;
        return;
    case ModeFlag::Reading:
        state.Reading = on;
        return;
    case ModeFlag::Writing:
        state.Writing = on;
        return;
    case ModeFlag::CmdPending:
        state.CmdPending = on;
        return;
    case ModeFlag::CurrWriting:
        state.CurrWriting = on;
        return;
    case ModeFlag::LogReading:
        state.LogReading = on;
        return;
    case ModeFlag::LogErasing:
        state.LogErasing = on;
        return;
    case ModeFlag::Updating:
        state.Updating = on;
        return;
    case ModeFlag::ReplyGot:
        state.ReplyGot = on;
        return;
    }
}

void MainStateForcer::ForceWriteReg(MainState& state, int16_t reg) {
    state.WriteReg = reg;
}

void MainStateForcer::Reset(MainState& state) {
    state = MainState();
}
