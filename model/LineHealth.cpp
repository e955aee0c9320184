/*
 * Counts frames into a per-address row as they arrive. Add remembers the one request open on the
 * line: its address, and whether a bad CRC was already counted for it. That way the frame ending
 * the request, and any bad replies, count once against it. Each address keeps a ring of recent
 * response times. finished turns the ring into a median and a maximum only when rows are asked
 * for. generation_ moves on with every Add and Clear.
 */
#include "LineHealth.h"

#include <algorithm>

namespace kpx {

double LineHealthRow::LossShare() const {
    // With no requests the share is 0, which avoids a division by zero.
    if (requests <= 0)
        return 0;
    // For example, 100 requests with 3 time-outs, 1 exception and 1 CRC error give 0.05.
    return double(timeouts + exceptions + crcErrors) / double(requests);
}

LineHealth::Counts& LineHealth::counts(int address) {
    // The map creates the row the first time an address is seen.
    Counts& c = byAddress_[address];
    c.row.address = address;
    return c;
}

void LineHealth::Add(const LineFrame& f) {
    ++generation_;
    switch (f.fate) {
    case LineFate::Request:
        ++counts(f.address).row.requests;
        openAddress_ = f.address;
        openBadCrc_ = false;
        return;
    case LineFate::Answered: {
        Counts& c = counts(f.address);
        ++c.row.answers;
        if (f.responseUs >= 0) {
            // The ring grows to MedianWindow, then overwrites at next. After 4096 answers, next is
            // back at 0, so the 4097th replaces the first.
            if (c.recentUs.size() < size_t(MedianWindow))
                c.recentUs.push_back(f.responseUs);
            else
                c.recentUs[c.next] = f.responseUs;
            c.next = (c.next + 1) % size_t(MedianWindow);
            // The maximum covers every timed answer of the session, not just the ring.
            c.maxUs = std::max(c.maxUs, f.responseUs);
        }
        openAddress_ = -1;
        openBadCrc_ = false;
        return;
    }
    case LineFate::Exception:
        ++counts(f.address).row.exceptions;
        openAddress_ = -1;
        openBadCrc_ = false;
        return;
    case LineFate::BadCrc:
        // Several bad replies to one request are one CRC error.
        if (openBadCrc_ && f.address == openAddress_)
            return;
        ++counts(f.address).row.crcErrors;
        // The mark is set only when the bad reply is for the open request. A bad CRC from another
        // address is counted but does not mark the open request.
        openBadCrc_ = f.address == openAddress_;
        return;
    case LineFate::Timeout:
        if (!(openBadCrc_ && f.address == openAddress_))
            ++counts(f.address).row.timeouts;
        openAddress_ = -1;
        openBadCrc_ = false;
        return;
    case LineFate::Noise:
        // Noise is counted under the frame's address, -1 when it has none.
        counts(f.address).row.noiseBytes += f.bytes.size();
        return;
    // Other fates change no count, but generation_ has still moved.
    default:
        return;
    }
}

void LineHealth::Clear() {
    byAddress_.clear();
    openAddress_ = -1;
    openBadCrc_ = false;
    ++generation_;
}

LineHealthRow LineHealth::finished(const Counts& c) const {
    LineHealthRow row = c.row;
    if (!c.recentUs.empty()) {
        std::vector<qint32> sorted = c.recentUs;
        // An odd count takes the middle element. An even count averages it with the largest
        // element below it. For {4,1,3,2}, mid is 2, nth_element puts 3 there, the largest below
        // is 2, and the median is 2.5.
        const size_t mid = sorted.size() / 2;
        std::nth_element(sorted.begin(), sorted.begin() + qsizetype(mid), sorted.end());
        double median = sorted[mid];
        if (sorted.size() % 2 == 0) {
            const qint32 below = *std::max_element(sorted.begin(), sorted.begin() + qsizetype(mid));
            median = (median + below) / 2;
        }
        // Microseconds become milliseconds; both stay unset when no answer carried a time.
        row.medianMs = median / 1000.0;
        row.maxMs = c.maxUs / 1000.0;
    }
    return row;
}

QVector<LineHealthRow> LineHealth::Rows() const {
    QVector<LineHealthRow> rows;
    rows.reserve(qsizetype(byAddress_.size()));
    for (const auto& [address, c] : byAddress_)
        rows.append(finished(c));
    return rows;
}

std::optional<LineHealthRow> LineHealth::Row(int address) const {
    const auto it = byAddress_.find(address);
    if (it == byAddress_.end())
        return std::nullopt;
    return finished(it->second);
}

} // namespace kpx
