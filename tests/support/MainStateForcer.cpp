/*
 * Writes MainState's mode flags and counters straight into its members, bypassing the commands
 * that own them. Force maps each ModeFlag to exactly one member. Reset clears every flag through
 * Force, then clears the write register, both counters, the scan address, the read-timer flag and
 * the progress text.
 */
#include "MainStateForcer.h"

void MainStateForcer::Force(MainState& state, ModeFlag flag, bool on) {
    // The switch has no default, so a ModeFlag without a case changes nothing.
    switch (flag) {
    case ModeFlag::Searching:
        state.searching_ = on;
        return;
    case ModeFlag::Reading:
        state.reading_ = on;
        return;
    case ModeFlag::Writing:
        state.writing_ = on;
        return;
    case ModeFlag::CmdPending:
        state.cmdPending_ = on;
        return;
    case ModeFlag::CurrWriting:
        state.currWriting_ = on;
        return;
    case ModeFlag::LogReading:
        state.logReading_ = on;
        return;
    case ModeFlag::LogErasing:
        state.logErasing_ = on;
        return;
    case ModeFlag::Updating:
        state.updating_ = on;
        return;
    case ModeFlag::ReplyGot:
        state.replyGot_ = on;
        return;
    case ModeFlag::ServiceRunning:
        state.serviceRunning_ = on;
        return;
    }
}

void MainStateForcer::ForceWriteReg(MainState& state, int16_t reg) {
    state.writeReg_ = reg;
}

void MainStateForcer::Reset(MainState& state) {
    // The list has to name every ModeFlag; a flag added to the enum but not here would stay set
    // after Reset.
    for (const ModeFlag flag :
         {ModeFlag::Searching, ModeFlag::Reading, ModeFlag::Writing, ModeFlag::CmdPending,
          ModeFlag::CurrWriting, ModeFlag::LogReading, ModeFlag::LogErasing, ModeFlag::Updating,
          ModeFlag::ReplyGot, ModeFlag::ServiceRunning})
        Force(state, flag, false);
    state.writeReg_ = 0;
    state.txCount_ = state.rxCount_ = 0;
    state.ScanAddr = 0;
    state.ReadTimerWas = false;
    state.ProgressText.clear();
}
