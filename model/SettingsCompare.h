#pragma once

#include "SettingsChain.h"
#include "SettingsFile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace kpx {

// A settings file against the detectors as they are now: which detector of
// the file is which on the bus, what differs, and what writing the file's
// settings back would send.

struct CompareRow {
    Setting setting;
    QString inFile;
    QString now;
    bool differs;
};

// Every setting of the file's detector beside the detector's own; the
// registers decide what differs.
QList<CompareRow> CompareSettings(const SavedDetector& file, const SavedDetector& now);

// A detector of the file and the bus detector it stands for: matched by
// serial number first, then by address among those left. -1 on the side
// where the detector is missing.
struct DetectorPair {
    int fileIndex = -1;
    int nowIndex = -1;
    bool bySerial = false;
};
QList<DetectorPair> MatchDetectors(const QList<SavedDetector>& file,
                                   const QList<SavedDetector>& now);

// What writing the chosen settings of a file's detector back to a detector
// sends, through the panel's own three commands, in this order: the range,
// the parameters chain, the line settings (last, since it may move the
// detector or take it off the line).
struct WriteBackPlan {
    QString refusal; // non-empty: nothing may be sent, and this says why
    bool serialDiffers = false;
    std::optional<uint16_t> range;
    std::optional<ParametersWrite> parameters;
    std::optional<uint16_t> line;
    // Chosen settings the detector cannot take from a write (a gas not in its
    // list, a locked unit): left as they are.
    QList<Setting> skipped;
    bool empty() const { return !range && !parameters && !line; }
};

// address and device: the detector as last read. Settings not chosen keep
// the detector's own values.
WriteBackPlan PlanWriteBack(const SavedDetector& file, int address, const TDevice& device,
                            const QSet<Setting>& chosen);

} // namespace kpx
