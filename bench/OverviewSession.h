#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// The bus overview's figures: a tool process polls a bus of answering detectors
// with the overview window, then the same bus with one silent detector listed
// beside them.
struct OverviewPlan {
    static constexpr char Mode[] = "--overview-session";
    static constexpr int Detectors = 30;
    // Listed after the scan but absent from the bus: it never answers.
    static constexpr int SilentAddress = 200;
    int seconds = 10; // of each of the two phases
};

struct OverviewReport {
    int detectors = 0; // listed by the scan
    int timeoutMs = 0; // the overview's time-out for a silent detector
    int baudRate = 0;
    qint64 pauseNs = 0;         // the line's pause between requests
    QList<qint64> rounds;       // answering detectors only
    QList<qint64> silentRounds; // with the silent one
    qint64 cpuNs = 0;           // over the first phase
    qint64 wallNs = 0;
    QList<qint64> rowLagNs; // reply's last byte read to its row updated
    QStringList prompts;    // any message the window showed
    QString error;
};

// The bench's side: plays the bus and runs the tool's process.
OverviewReport runOverviewOnBus(const OverviewPlan& plan);
// The tool's process.
int runOverviewSession(int argc, char* argv[]);
