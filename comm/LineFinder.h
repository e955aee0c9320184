#pragma once

#include "PortSettings.h"
#include "RtuMaster.h"

#include <QList>
#include <QObject>
#include <QPointer>

class SerialLine;

// Finds the line settings a detector talks at: probes one address or a range at each
// combination of FinderCombinations() in turn, with its own Modbus master on the line,
// until something answers. Driven by the master's events alone, so the window keeps
// working. However it ends, the line is handed back to the processor it had, at the
// settings it had.
class LineFinder : public QObject {
    Q_OBJECT
public:
    enum Outcome {
        Found,     // a detector answered (normal or exception reply)
        NotFound,  // every combination tried, silence
        Cancelled, // Cancel()
        Lost,      // the port failed under way
    };
    struct Result {
        Outcome outcome = NotFound;
        int address = 0;
        LineSettings settings; // what the detector answered at, when Found
        QString error;         // why the line failed, when Lost
    };

    explicit LineFinder(SerialLine& line, QObject* parent = nullptr);
    ~LineFinder() override;

    // Why the finder cannot work on this line at all (a port whose far end keeps its own
    // settings), whether open or not; empty when it can.
    QString Refusal() const;
    // The line must be open. False and the reason when it cannot start.
    bool Start(int first, int last, int probeTimeoutMs, int pauseMs, QString* error = nullptr);
    void Cancel();
    bool IsRunning() const { return running_; }
    // Probes sent, out of the whole.
    int Done() const { return done_; }
    int Total() const;
    const QList<LineSettings>& Combinations() const { return combos_; }

signals:
    // Before each probe: the one about to go out.
    void Progress(int done, int total, int address, const LineSettings& settings);
    void Ended(const LineFinder::Result& result);

private:
    void step();
    void onFinished(const RtuResult& result);
    void onLost(const QString& reason);
    void end(const Result& result);

    SerialLine& line_;
    RtuMaster master_;
    QList<LineSettings> combos_;
    DataProcessor* saved_ = nullptr;
    LineSettings savedSettings_;
    int first_ = 1;
    int last_ = 1;
    int probeTimeoutMs_ = 0;
    int done_ = 0;
    bool running_ = false;
};
