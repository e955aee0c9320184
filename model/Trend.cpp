/*
 * Keeps a bounded history of detector readings per bus address and turns it into plot lines and a
 * CSV record. TrendInputFor takes a snapshot of a decoded record, and TrendSeries::Add or
 * AddMissing packs it into a compact Point whose status text and scale are stored as 16-bit
 * indices into per-series tables. Each series remembers the newest scale, so Value can convert
 * older concentrations into the unit shown now. Runs walks a time window, breaks it at gaps and
 * thins dense stretches to the lowest and highest reading of each slice. TrendStore holds one
 * series per address and, after each addition, drops the oldest readings across all series until
 * the total is back within its bound.
 */
#include "Trend.h"

#include "Csv.h"
#include "NumberFormat.h"
#include "PanelRules.h"
#include "RegisterMap.h"
#include "Scaling.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kpx {

bool TrendScale::operator==(const TrendScale& o) const {
    return gas == o.gas && unitIndex == o.unitIndex && unit == o.unit &&
           unitFactor == o.unitFactor && digits == o.digits && range == o.range &&
           limit1 == o.limit1 && limit2 == o.limit2;
}

TrendInput TrendInputFor(const stGas* table, const TDevice& device) {
    const auto& regs = device.Registers;
    const stGas& row = GasRow(table, regs[Reg::Gas]);
    const UnitListView units = UnitListFor(table, device);
    const int unitIndex = units.selected;

    TrendInput in;
    // Concentration counts only when the detector is not faulty and its status register does not
    // show the output setup mode. Otherwise the point is NoConcentration: temperature and current
    // are still drawn, but the concentration has a gap. This function never produces NoAnswer.
    const bool concentrationShown =
        !IsFaulty(device) && !StatusViewFor(regs[Reg::Status]).currentSetup;
    in.state = concentrationShown ? TrendState::Reading : TrendState::NoConcentration;
    in.concentration = regs[Reg::Concentration];
    // The register holds signed hundredths of a degree, so 0xFF38 is read as -200, which is -2.00
    // degrees.
    in.temperature = int16_t(regs[Reg::Temperature]);
    in.current = regs[Reg::Current];
    in.status = device.StatusText;
    TrendScale& s = in.scale;
    s.gas = regs[Reg::Gas];
    s.unitIndex = unitIndex;
    s.unit = units.entries.value(unitIndex);
    s.unitFactor = row.UnitFactor;
    s.digits = ConcentrationDigits(row, unitIndex);
    s.range = RangeBox(row, unitIndex, regs[Reg::Range]).value;
    s.limit1 =
        RelativeBox(row, unitIndex, regs[Reg::Range], RelativeSetting::Limit1, regs[Reg::Limit1])
            .value;
    s.limit2 =
        RelativeBox(row, unitIndex, regs[Reg::Range], RelativeSetting::Limit2, regs[Reg::Limit2])
            .value;
    return in;
}

QString TrendTimeText(qint64 wallMs, int offsetSeconds) {
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::OffsetFromUTC, offsetSeconds)
        .toString(Qt::ISODateWithMs);
}

QString NoAnswerText() {
    return QStringLiteral("Нет ответа");
}

namespace {

// The register is fixed-point with s.digits decimals: 1234 with digits 1 gives 123.4.
double concentrationOf(uint16_t reg, const TrendScale& s) {
    return reg / std::pow(10.0, s.digits);
}

// Factor from a reading's unit to the unit shown now; the gas row's factor
// leads from its first unit to its second.
double unitFactor(const TrendScale& from, const TrendScale& to) {
    // There is no conversion for the same unit or for a row without a factor. Otherwise a reading
    // is multiplied by the factor when the shown unit is the second one, and divided when it is
    // the first. With factor 20, 1.5 in unit 0 is shown as 30 in unit 1.
    if (from.unitIndex == to.unitIndex || to.unitFactor == 0)
        return 1;
    return to.unitIndex != 0 ? to.unitFactor : 1.0 / to.unitFactor;
}

} // namespace

// Each push adds exactly one point and drops at most one, so the series never holds more than
// MaxPoints.
void TrendSeries::push(const Point& p) {
    points_.push_back(p);
    if (int(points_.size()) > MaxPoints)
        DropFront();
}

void TrendSeries::DropFront() {
    if (points_.empty())
        return;
    points_.pop_front();
    ++dropped_;
}

// Uses a linear search that reuses an equal text's index. The overflow branch starts once the
// table holds 65535 entries, so every index stays within uint16_t.
uint16_t TrendSeries::intern(QVector<QString>& table, const QString& text) {
    const qsizetype at = table.indexOf(text);
    if (at >= 0)
        return uint16_t(at);
    // Distinct texts are few (the status texts, the fault details); should
    // they ever run out, the newest replaces the last slot.
    if (table.size() > std::numeric_limits<uint16_t>::max() - 1) {
        table.last() = text;
        return uint16_t(table.size() - 1);
    }
    table.append(text);
    return uint16_t(table.size() - 1);
}

// Equality covers gas, unit, range and thresholds, so any change adds an entry. Going back to an
// earlier scale reuses its index.
uint16_t TrendSeries::internScale(const TrendScale& scale) {
    const qsizetype at = scales_.indexOf(scale);
    if (at >= 0)
        return uint16_t(at);
    if (scales_.size() > std::numeric_limits<uint16_t>::max() - 1) {
        scales_.last() = scale;
        return uint16_t(scales_.size() - 1);
    }
    scales_.append(scale);
    return uint16_t(scales_.size() - 1);
}

// The UTC offset is stored per point, so each time stamp keeps the offset in force when it was
// taken. An input marked NoAnswer is stored as NoConcentration, because only AddMissing records
// NoAnswer, and NoAnswer also hides temperature and current. newest_ changes here, and it
// retargets the concentration of every older point.
void TrendSeries::Add(const TrendInput& in, qint64 monoMs, const QDateTime& wall) {
    Point p{};
    p.monoMs = monoMs;
    p.wallMs = wall.toMSecsSinceEpoch();
    p.offsetS = wall.offsetFromUtc();
    p.concentration = in.concentration;
    p.temperature = in.temperature;
    p.current = in.current;
    p.scale = internScale(in.scale);
    p.status = intern(statuses_, in.status);
    p.state = in.state == TrendState::NoAnswer ? TrendState::NoConcentration : in.state;
    newest_ = in.scale;
    push(p);
}

// Leaves the readings zero and the scale index 0, and does not touch newest_.
void TrendSeries::AddMissing(qint64 monoMs, const QDateTime& wall) {
    Point p{};
    p.monoMs = monoMs;
    p.wallMs = wall.toMSecsSinceEpoch();
    p.offsetS = wall.offsetFromUtc();
    p.status = intern(statuses_, NoAnswerText());
    p.state = TrendState::NoAnswer;
    push(p);
}

QString TrendSeries::TimeText(int i) const {
    const Point& p = points_[size_t(i)];
    return TrendTimeText(p.wallMs, p.offsetS);
}

QString TrendSeries::Status(int i) const {
    return statuses_.value(points_[size_t(i)].status);
}

QString TrendSeries::Unit(int i) const {
    const Point& p = points_[size_t(i)];
    return p.state == TrendState::NoAnswer ? QString() : scales_.value(p.scale).unit;
}

// Temperature and current are returned for any answered point. Concentration is returned only for
// Reading points of the newest gas, converted into the newest unit.
std::optional<double> TrendSeries::Value(TrendQuantity q, int i) const {
    const Point& p = points_[size_t(i)];
    if (p.state == TrendState::NoAnswer)
        return std::nullopt;
    switch (q) {
    case TrendQuantity::Temperature:
        return p.temperature * 0.01;
    case TrendQuantity::Current:
        return p.current * 0.01;
    case TrendQuantity::Concentration:
        break;
    }
    if (p.state != TrendState::Reading)
        return std::nullopt;
    const TrendScale& own = scales_[p.scale];
    if (own.gas != newest_.gas)
        return std::nullopt;
    return concentrationOf(p.concentration, own) * unitFactor(own, newest_);
}

// Unlike Value, the concentration is neither converted nor filtered by gas: it uses the point's
// own digits. TemperatureText takes the raw register, so the signed value is cast back.
QString TrendSeries::ValueText(TrendQuantity q, int i) const {
    const Point& p = points_[size_t(i)];
    if (p.state == TrendState::NoAnswer)
        return QString();
    switch (q) {
    case TrendQuantity::Temperature:
        return TemperatureText(uint16_t(p.temperature));
    case TrendQuantity::Current:
        return CurrentText(p.current);
    case TrendQuantity::Concentration:
        break;
    }
    if (p.state != TrendState::Reading)
        return QString();
    const TrendScale& own = scales_[p.scale];
    return fixed(concentrationOf(p.concentration, own), own.digits);
}

// Requires points_ to be sorted by monoMs, which means each addition must carry a time no earlier
// than the last. With times 0, 2000 and 4000, 3000 gives index 1 and -1 gives -1.
int TrendSeries::IndexAt(qint64 monoMs) const {
    const auto it = std::upper_bound(points_.begin(), points_.end(), monoMs,
                                     [](qint64 t, const Point& p) { return t < p.monoMs; });
    return int(it - points_.begin()) - 1;
}

// With times 0, 2000 and 4000, 2000 gives index 1 and 5000 gives 3, which equals size().
int TrendSeries::FirstFrom(qint64 monoMs) const {
    const auto it = std::lower_bound(points_.begin(), points_.end(), monoMs,
                                     [](const Point& p, qint64 t) { return p.monoMs < t; });
    return int(it - points_.begin());
}

QVector<QVector<QPointF>> TrendSeries::Runs(TrendQuantity q, qint64 fromMs, int maxPoints,
                                            qint64 untilMs) const {
    QVector<QVector<QPointF>> runs;
    const int first = FirstFrom(fromMs);
    // The window is [first, end). It is empty when fromMs lies after untilMs or past the newest
    // reading.
    const int end = IndexAt(untilMs) + 1;
    const int count = end - first;
    if (count <= 0)
        return runs;
    // Slices of time, each giving at most its lowest and highest reading.
    const qint64 span = std::max<qint64>(1, MonoMs(end - 1) - MonoMs(first));
    // Each slice yields up to two points. maxPoints 1000 gives 500 slices.
    const int slices = std::max(1, maxPoints / 2);
    const bool thin = count > maxPoints;

    QVector<QPointF> run;
    qint64 lastMs = 0;
    int slice = -1;
    int lowAt = -1, highAt = -1;
    // The low and the high are appended in time order, so x keeps increasing; a slice whose low
    // and high are the same point adds it once.
    auto flushSlice = [&] {
        if (lowAt < 0)
            return;
        const int a = std::min(lowAt, highAt), b = std::max(lowAt, highAt);
        run.append({double(MonoMs(a)), *Value(q, a)});
        if (b != a)
            run.append({double(MonoMs(b)), *Value(q, b)});
        lowAt = highAt = -1;
    };
    auto endRun = [&] {
        flushSlice();
        if (!run.isEmpty())
            runs.append(run);
        run.clear();
    };
    for (int i = first; i < end; ++i) {
        const std::optional<double> v = Value(q, i);
        if (!v) {
            endRun();
            continue;
        }
        // The gap test runs only while a run or a pending slice exists. Readings at 0 and 4000 are
        // joined; readings at 0 and 6000 start a new run, because 6000 exceeds MaxJoinMs.
        if (!run.isEmpty() || lowAt >= 0) {
            if (MonoMs(i) - lastMs > MaxJoinMs)
                endRun();
        }
        lastMs = MonoMs(i);
        if (!thin) {
            run.append({double(MonoMs(i)), *v});
            continue;
        }
        // With a span of 86,400,000 ms and 500 slices, a point 172,800 ms after the first gives
        // 172800*500/86400000 = 1. The last point gives exactly `slices` and falls into a slice of
        // its own.
        const int s = int((MonoMs(i) - MonoMs(first)) * slices / span);
        if (s != slice) {
            flushSlice();
            slice = s;
        }
        if (lowAt < 0 || *v < *Value(q, lowAt))
            lowAt = i;
        if (highAt < 0 || *v > *Value(q, highAt))
            highAt = i;
    }
    endRun();
    return runs;
}

// Writes one header line, then one line per point, each with its own unit. A missed read has empty
// value and unit fields and the no-answer status.
QByteArray TrendSeries::Csv() const {
    QVector<QStringList> rows;
    rows.reserve(size() + 1);
    rows.append({QStringLiteral("Время"), QStringLiteral("Концентрация"), QStringLiteral("Единица"),
                 QStringLiteral("Температура, С"), QStringLiteral("Ток, мА"),
                 QStringLiteral("Состояние")});
    for (int i = 0; i < size(); ++i) {
        rows.append({TimeText(i), ValueText(TrendQuantity::Concentration, i), Unit(i),
                     ValueText(TrendQuantity::Temperature, i), ValueText(TrendQuantity::Current, i),
                     Status(i)});
    }
    return CsvWrite(rows);
}

// A new address gets an empty series through map insertion.
TrendSeries& TrendStore::Series(int address) {
    return series_[address];
}

const TrendSeries* TrendStore::Find(int address) const {
    const auto it = series_.find(address);
    return it == series_.end() ? nullptr : &it->second;
}

void TrendStore::Add(int address, const TrendInput& in, qint64 monoMs, const QDateTime& wall) {
    series_[address].Add(in, monoMs, wall);
    keepBound();
}

void TrendStore::AddMissing(int address, qint64 monoMs, const QDateTime& wall) {
    series_[address].AddMissing(monoMs, wall);
    keepBound();
}

void TrendStore::Remove(int address) {
    series_.erase(address);
}

// The series at `to` is replaced. When `from` has no series, `to` is erased, so it never keeps
// readings that were not moved.
void TrendStore::Move(int from, int to) {
    if (from == to)
        return;
    const auto it = series_.find(from);
    if (it == series_.end()) {
        series_.erase(to);
        return;
    }
    series_[to] = std::move(it->second);
    series_.erase(from);
}

void TrendStore::Clear() {
    series_.clear();
}

int TrendStore::TotalPoints() const {
    int total = 0;
    for (const auto& [address, s] : series_)
        total += s.size();
    return total;
}

// Each pass finds the series whose first reading has the smallest monotonic time and drops that
// reading. Because one addition adds one point, one pass usually restores the bound.
void TrendStore::keepBound() {
    int total = TotalPoints();
    while (total > MaxPoints) {
        TrendSeries* oldest = nullptr;
        for (auto& [address, s] : series_) {
            if (!s.isEmpty() && (!oldest || s.MonoMs(0) < oldest->MonoMs(0)))
                oldest = &s;
        }
        if (!oldest)
            return;
        oldest->DropFront();
        --total;
    }
}

} // namespace kpx
