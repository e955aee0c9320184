#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A span of the tool session, in monotonic nanoseconds.
struct Phase {
    qint64 begin = 0;
    qint64 end = 0;
    bool contains(qint64 t) const { return t >= begin && t <= end; }
};

// What the tool's process measured on itself, handed to the bench as text lines
// on its standard output.
struct SessionReport {
    QMap<QString, Phase> phases; // "latency", "pacing", "cycle", "growth", "noise", "logrun"
    QList<qint64> handledAt;     // replies taken by the window ("Rx: n" counted)
    QList<qint64> decodedAt;     // blocks decoded into the panel
    qint64 cpuNs = 0;            // process CPU time over the cycle phase
    qint64 rssBaseKb = 0;        // VmRSS once the first block is decoded: the panel's
                                 // one-time allocations are done, "growth" begins
    qint64 rssKb = 0;            // VmRSS at the end of the cycle phase, "growth" ends
    qint64 hwmKb = 0;            // VmHWM then
    int noiseReads = 0;          // block reads of the detector with a stray byte before
    int noiseReplies = 0;        // every reply, and how many of them got their reply
    // Discovery: the moments of the first ticks of a scan at the defaults; each run of a
    // whole-bus scan at fast settings; the finder over every line setting at one address.
    QList<qint64> defaultScanTicks;
    struct FastScan {
        int timeoutMs = 0;
        int pauseMs = 0;
        qint64 ns = 0;    // from "Найти" to "Поиск окончен"
        int answered = 0; // addresses of the bus that answered while the scan ran
        int expected = 0;
    };
    QList<FastScan> fastScans;
    qint64 finderNs = 0;
    int finderProbes = 0;
    int finderTotal = 0;
    // The log-growth run: VmRSS sampled against the blocks decoded so far,
    // after the warm-up.
    struct RssSample {
        qint64 reads = 0;
        qint64 rssKb = 0;
    };
    QList<RssSample> rssSamples;
    // What the window was given to log, counted apart from the log, and what
    // "Сохр." wrote; same is true when the file's SHA-256 matches.
    qint64 loggedLines = 0, loggedBytes = 0, savedLines = 0, savedBytes = 0;
    bool savedSame = false;
    qint64 spilledBytes = 0; // of the log, in its temporary file at the end
    qint64 shownRows = 0;    // rows of the window's log view at the end
    // The line session's figures by name: counts, bytes, ns, kB.
    QMap<QString, qint64> values;
    QStringList prompts; // any message the window tried to show
    QString error;       // why the session stopped early

    QByteArray serialize() const;
    static SessionReport parse(const QByteArray& text);
};
