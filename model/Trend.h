#pragma once

#include "Device.h"
#include "GasCatalogue.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointF>
#include <QString>
#include <QVector>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>

namespace kpx {

// The readings of the detectors as a trend: one series per bus address, fed by
// every full read of the selected detector and by its missed reads.
//
// Time: the x position of a reading is the monotonic clock (so a change of the
// PC's clock never bends the plot); the wall clock is kept only to write the
// reading's time stamp.
//
// Units: a reading keeps the unit it was read in, and the record (CSV) writes
// each reading with its own unit. The plot shows every reading in the unit of
// the newest one: readings of the same gas in the other unit are converted by
// the gas row's unit factor; readings of another gas are not drawn (a gap),
// as their numbers measure something else.

// What a reading's concentration means, shared by the readings that follow it
// until the detector's gas, unit, range or thresholds change.
struct TrendScale {
    int gas = 0;
    int unitIndex = 0;
    QString unit;         // the unit text the panel shows
    float unitFactor = 1; // the row's factor from its first unit to its second
    int digits = 0;       // decimals of the concentration register
    float range = 0;      // the measuring range, in this unit
    float limit1 = 0;     // the two thresholds, in this unit
    float limit2 = 0;
    bool operator==(const TrendScale& o) const;
};

enum class TrendState : uint8_t {
    Reading,         // a concentration was read
    NoConcentration, // answered, but the concentration means nothing: fault or output setup mode
    NoAnswer,        // the read timed out or was refused
};

// One full read of a detector as the trend takes it.
struct TrendInput {
    TrendState state = TrendState::Reading;
    uint16_t concentration = 0; // register 6
    int16_t temperature = 0;    // register 7, hundredths of a degree
    uint16_t current = 0;       // register 18, hundredths of a milliampere
    TrendScale scale;
    QString status; // the status text the panel shows
};

// A reading from the detector's record just after a full read has been
// decoded: the values and the unit as the panel shows them.
TrendInput TrendInputFor(const stGas* table, const TDevice& device);

// The time stamp a reading is written with: ISO 8601, milliseconds, the UTC
// offset in force when it was taken, e.g. "2026-12-11T18:20:01.123+03:00".
QString TrendTimeText(qint64 wallMs, int offsetSeconds);

// The quantities a series can draw.
enum class TrendQuantity { Concentration, Temperature, Current };

// Status text of a missed read, in the record.
QString NoAnswerText();

class TrendSeries {
public:
    // A day of readings every two seconds. Older readings leave as new ones
    // come: the series is a window of the last day, about 1.4 MB.
    static constexpr int MaxPoints = 43200;
    // Two readings further apart than this are not joined by a line: the
    // cycle was stopped or readings went missing in between. One skipped tick
    // of the two-second cycle (4 s) is still joined.
    static constexpr qint64 MaxJoinMs = 5000;

    void Add(const TrendInput& in, qint64 monoMs, const QDateTime& wall);
    void AddMissing(qint64 monoMs, const QDateTime& wall);

    int size() const { return int(points_.size()); }
    bool isEmpty() const { return points_.empty(); }
    // Readings dropped from the front to keep the bound.
    qint64 dropped() const { return dropped_; }

    // The scale of the newest reading that had one (empty before the first).
    const TrendScale& Scale() const { return newest_; }

    qint64 MonoMs(int i) const { return points_[size_t(i)].monoMs; }
    qint64 WallMs(int i) const { return points_[size_t(i)].wallMs; }
    QString TimeText(int i) const;
    TrendState State(int i) const { return points_[size_t(i)].state; }
    QString Status(int i) const;
    // The reading's own unit (empty for a missed read).
    QString Unit(int i) const;
    // The value as drawn: the concentration in the newest unit (nothing for a
    // gap or another gas), temperature in degrees, current in milliamperes.
    std::optional<double> Value(TrendQuantity q, int i) const;
    // The shown text of a value in the reading's own unit, as the panel shows it.
    QString ValueText(TrendQuantity q, int i) const;

    // The newest reading at or before monoMs; -1 when there is none.
    int IndexAt(qint64 monoMs) const;
    // The first reading at or after monoMs (size() when none).
    int FirstFrom(qint64 monoMs) const;

    // The lines to draw from fromMs to untilMs: runs of joined readings, x the
    // monotonic milliseconds. At most about maxPoints points in all: a denser
    // stretch keeps the lowest and the highest reading of each slice of time,
    // so no peak is lost.
    QVector<QVector<QPointF>> Runs(TrendQuantity q, qint64 fromMs, int maxPoints,
                                   qint64 untilMs = std::numeric_limits<qint64>::max()) const;

    // The record: a header and one line per reading, the event-log files' way
    // (UTF-8 with a byte-order mark, CR LF, ';').
    QByteArray Csv() const;

    // Drops the oldest reading (the store's bound).
    void DropFront();

private:
    struct Point {
        qint64 monoMs;
        qint64 wallMs;
        int32_t offsetS;
        uint16_t concentration;
        int16_t temperature;
        uint16_t current;
        uint16_t scale;
        uint16_t status;
        TrendState state;
    };
    static_assert(sizeof(Point) <= 40);

    uint16_t intern(QVector<QString>& table, const QString& text);
    uint16_t internScale(const TrendScale& scale);
    void push(const Point& p);

    std::deque<Point> points_;
    // The few distinct texts and scales the readings point into.
    QVector<QString> statuses_;
    QVector<TrendScale> scales_;
    TrendScale newest_;
    qint64 dropped_ = 0;
};

// The series of every detector read, by bus address. A new scan ends them all
// (Clear); a detector leaving the list ends its own (Remove).
class TrendStore {
public:
    // Bound over all series: two days of readings every two seconds. Beyond
    // it the oldest reading of the store goes, whichever detector it is of.
    static constexpr int MaxPoints = 2 * TrendSeries::MaxPoints;

    TrendSeries& Series(int address);
    const TrendSeries* Find(int address) const;
    void Add(int address, const TrendInput& in, qint64 monoMs, const QDateTime& wall);
    void AddMissing(int address, qint64 monoMs, const QDateTime& wall);
    void Remove(int address);
    void Move(int from, int to);
    void Clear();
    int TotalPoints() const;

private:
    void keepBound();
    std::map<int, TrendSeries> series_;
};

} // namespace kpx
