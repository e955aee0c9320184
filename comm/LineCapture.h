#pragma once

#include "LineFrames.h"
#include "LineHealth.h"
#include "PortSettings.h"
#include "RtuMaster.h"

#include <QObject>
#include <QPointer>
#include <optional>

class SerialLine;

// Time of one character on the line: start bit, data bits, parity, stop bits.
qint64 CharacterNs(const LineSettings& settings);
// "19200 8E1".
QString LineSettingsText(const LineSettings& settings);

// Watches a line and its Modbus master and keeps what it sees in a frame store
// and the line's health: the master's frames with their fates, the end of each
// request, and the bytes others (the service mode) send and read while the
// master is off the line, with the settings changes around them.
class LineCapture : public QObject {
    Q_OBJECT
public:
    LineCapture(kpx::LineFrameStore& store, kpx::LineHealth& health, QObject* parent = nullptr);

    void Watch(SerialLine* line, RtuMaster* master);

    // What the capture does with a frame of the master, or the end of a request;
    // public so that a test can hand them over without a line.
    void OnMasterFrame(const RtuRawFrame& frame);
    void OnRequestEnded(quint64 id, RtuResult::Outcome outcome, qint64 at);

signals:
    // Frames were added; comes once per frame, for a view that gathers them.
    void Appended();

private:
    void onLineBytes(const QByteArray& bytes, qint64 at, bool sent);
    void onSettings(const LineSettings& settings);
    void add(const kpx::LineFrame& frame);

    struct OnLine {
        quint64 id = 0;
        RtuRequest request;
        qint64 sentAt = 0;
    };

    kpx::LineFrameStore& store_;
    kpx::LineHealth& health_;
    QPointer<SerialLine> line_;
    QPointer<RtuMaster> master_;
    std::optional<OnLine> onLine_;
    // The line's settings, for the time a character takes.
    LineSettings settings_;
};
