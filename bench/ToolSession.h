#pragma once

#include <QString>
#include <QStringList>

// The tool's side of the bench, in a process of its own so that its memory and CPU
// time are the tool's alone: the main window scripted as a user would drive it
// against the simulator's pseudo-terminal. It prints a SessionReport on stdout.
struct SessionPlan {
    static constexpr char Mode[] = "--tool-session";

    // The detector the bench adds with a stray byte before every reply.
    static constexpr int NoisyDetector = 99;
    // The detector the line session adds with a burst of random bytes before every
    // reply: read back to back, a flood of noise on the line.
    static constexpr int FloodDetector = 98;

    QString port;
    int reads = 200;
    int cycleMs = 40000;
    int noiseReads = 100;
    // The log-growth run instead of the session above when logRunMs > 0: the
    // reading cycle at periodMs on a bus without wire timing, warmUpMs, then
    // logRunMs sampling memory, the log's memory part cut to logMemoryKb, and
    // "Сохр." at the end.
    int logRunMs = 0;
    int warmUpMs = 10000;
    int periodMs = 25;
    int logMemoryKb = 256;
    // The trend window is opened before the reading cycle, so that the
    // memory and CPU figures include its chart.
    bool openTrend = false;
    // The line session instead of the sessions above when lineFloodMs > 0: the line
    // window open and showing through lineFloodMs of reads of the flood detector,
    // a reading cycle of lineCycleMs, then 100 000 frames in its store.
    int lineFloodMs = 0;
    int lineCycleMs = 20000;

    // The command line of the child process, and back.
    QStringList arguments() const;
    static SessionPlan fromArguments(const QStringList& arguments);
};

int runToolSession(int argc, char* argv[]);
