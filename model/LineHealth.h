#pragma once

#include "LineFrames.h"

#include <QVector>
#include <map>
#include <optional>
#include <vector>

namespace kpx {

// The line's health per detector, counted as the frames come, over the whole
// session (it keeps counting when the store lets old frames go).
struct LineHealthRow {
    int address = -1; // -1: bytes while no request was on the line
    qint64 requests = 0;
    qint64 answers = 0;
    qint64 timeouts = 0;
    qint64 exceptions = 0;
    qint64 crcErrors = 0;
    qint64 noiseBytes = 0;
    std::optional<double> medianMs; // of the last MedianWindow answers
    std::optional<double> maxMs;

    // Requests that ended in an error, as a share of the requests: the column
    // the worst line sorts to the top by.
    double LossShare() const;
};

// Each request ends once and is counted once: answered, refused (exception),
// timed out, or a CRC error when a reply with a wrong CRC came for it (its
// time-out then is not counted again).
class LineHealth {
public:
    static constexpr int MedianWindow = 4096;

    void Add(const LineFrame& frame);
    void Clear();

    // One row per address seen, in address order; the row of address -1 only
    // when noise came with no request on the line.
    QVector<LineHealthRow> Rows() const;
    std::optional<LineHealthRow> Row(int address) const;
    // Changes with every frame counted, so a view redraws only when needed.
    quint64 Generation() const { return generation_; }

private:
    struct Counts {
        LineHealthRow row;
        std::vector<qint32> recentUs; // a ring of the last MedianWindow response times
        size_t next = 0;
        qint32 maxUs = -1;
    };
    Counts& counts(int address);
    LineHealthRow finished(const Counts& c) const;

    std::map<int, Counts> byAddress_;
    // The request on the line: its address, and whether a bad CRC was counted for it.
    int openAddress_ = -1;
    bool openBadCrc_ = false;
    quint64 generation_ = 0;
};

} // namespace kpx
