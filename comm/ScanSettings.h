#pragma once

#include "PortSettings.h"

#include <QList>
#include <QString>

// How the bus scan probes: the reply time-out of one probe, the pause before the next,
// the addresses and when to stop. The defaults are the scan as it always was: 500 ms
// plus 100 ms per address (600 ms), addresses 1 to 247, every address probed.
struct ScanSettings {
    static constexpr int DefaultTimeoutMs = 500;
    static constexpr int MinTimeoutMs = 20;
    static constexpr int MaxTimeoutMs = 10000;
    static constexpr int DefaultPauseMs = 100;
    static constexpr int MinPauseMs = 15;
    static constexpr int MaxPauseMs = 10000;
    static constexpr int FirstAddress = 1;
    static constexpr int LastAddress = 247;

    int timeoutMs = DefaultTimeoutMs;
    int pauseMs = DefaultPauseMs;
    int first = FirstAddress;
    int last = LastAddress;
    int stopAfter = 0; // detectors found; 0 no limit

    bool operator==(const ScanSettings& o) const {
        return timeoutMs == o.timeoutMs && pauseMs == o.pauseMs && first == o.first &&
               last == o.last && stopAfter == o.stopAfter;
    }
    bool operator!=(const ScanSettings& o) const { return !(*this == o); }
};

// What is wrong with the settings, in the words the settings dialog shows; empty when
// they can be used.
QString ScanSettingsProblem(const ScanSettings& settings);

// Command-line options. Each sets its part of settings and returns an empty text, or
// leaves settings alone and says what is wrong.
//   --scan-timeout MS     reply time-out of one probe, 20..10000
//   --scan-pause MS       pause between probes, 15..10000
//   --scan-range A-B      first and last address, 1..247, A <= B; a single A is A-A
//   --scan-stop N         stop after N detectors found, 0 (no limit)..247
QString ParseScanTimeout(const QString& text, ScanSettings& settings);
QString ParseScanPause(const QString& text, ScanSettings& settings);
QString ParseScanRange(const QString& text, ScanSettings& settings);
QString ParseScanStop(const QString& text, ScanSettings& settings);

// The line settings the finder tries, most common first: the tool's own 19200 8E1, then
// 9600 8N1, and on through every one of the eight standard baud rates with no, even or
// odd parity and one or two stop bits (8 data bits throughout): 48 in all.
QList<LineSettings> FinderCombinations();

// The time a probe at these settings waits for its reply: the probe's own time-out
// plus the time the 8-byte request and the 9-byte reply take on the wire, so that the
// slow rates get as long to answer as the fast ones.
int FinderTimeoutMs(const LineSettings& settings, int probeTimeoutMs);

// "19200 8E1".
QString LineSettingsShort(const LineSettings& settings);
