#pragma once

#include "Device.h"
#include "Trend.h"

#include <QString>
#include <cstdint>

namespace kpx {

// The bus overview: what one row shows of a detector's last full read, with
// the detector's own catalogue edition and the panel's rules.

// How a row is marked, in rising order of urgency, so that sorting by it
// puts the worst rows first. A silent detector's old reading proves nothing,
// so silence hides any alarm it showed before.
enum class OverviewMark : uint8_t { None, Silent, Fault, Limit1, Limit2 };

// The mark in words: a row never tells its state by colour alone.
QString MarkText(OverviewMark mark);

struct OverviewFields {
    QString gas;           // the gas formula, e.g. "CH4"
    QString concentration; // as the panel shows it; empty when it means nothing
    QString unit;
    QString limit1; // the thresholds in the concentration's unit
    QString limit2;
    // The highest threshold reached (0: none), from the concentration against
    // the thresholds as shown, or from the detector's own threshold bits.
    // Oxygen is watched for a lack of it: its thresholds are reached from above.
    int alarm = 0;
    bool faulty = false;
    QString status;   // the status text the panel shows, fault detail included
    QString version;  // e.g. "v6.30"
    TrendInput trend; // the same reading as the trend takes it
};

// The fields of a detector whose registers hold a full read.
OverviewFields OverviewFieldsFor(const TDevice& device);

OverviewMark OverviewMarkFor(const OverviewFields& fields, bool silent);

} // namespace kpx
