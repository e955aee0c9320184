#pragma once

#include "MainState.h"

// The one door through which a test puts the window or the exchange into a
// mode without going through the commands that set it.
struct MainStateForcer {
    enum Flag {
        Searching,
        Reading,
        Writing,
        CmdPending,
        CurrWriting,
        LogReading,
        LogErasing,
        Updating,
        ReplyGot,
        ServiceRunning
    };
    static void set(MainState& st, Flag flag, bool on) {
        bool* const fields[] = {
            &st.searching_,  &st.reading_,    &st.writing_,  &st.cmdPending_, &st.currWriting_,
            &st.logReading_, &st.logErasing_, &st.updating_, &st.replyGot_,   &st.serviceRunning_};
        *fields[flag] = on;
    }
    static void setWriteReg(MainState& st, int reg) { st.writeReg_ = int16_t(reg); }
    static void setCounts(MainState& st, int tx, int rx) {
        st.txCount_ = tx;
        st.rxCount_ = rx;
    }
};
