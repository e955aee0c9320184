#pragma once

#include "JournalEntry.h"

#include <QString>
#include <optional>

class QPainter;
class QPagedPaintDevice;

// The one-page calibration record of a detector: what the journal holds of
// one visit (the day's zero, span and current-output trim), with fields for
// the engineer's name and signature.
struct CalibrationRecord {
    kpx::JournalEntry identity; // the newest entry of the visit: who, which detector
    std::optional<kpx::JournalEntry> zero, span, trim;
    // Readings after each command: the values of the next read the journal
    // knows of, if any.
    kpx::JournalValues afterZero, afterSpan;
    kpx::JournalValues settings; // thresholds and range as last read on that day
};

// From the entries of one detector, newest first: the visit of the day of
// the entry `upTo` (the newest entry when 0), up to that entry. Nothing when
// the day holds no zero, span or trim.
std::optional<CalibrationRecord> MakeCalibrationRecord(const QVector<kpx::JournalEntry>& entries,
                                                       qint64 upTo = 0);

// Draws the record on one page of the device.
void PaintCalibrationRecord(QPainter& painter, QPagedPaintDevice& device,
                            const CalibrationRecord& record);

// The record as a PDF file, written whole or not at all; the failure as the
// error box shows it, empty if none.
QString SaveCalibrationPdf(const QString& path, const CalibrationRecord& record);

bool IsCalibrationCommand(const QString& command);
