#pragma once

#include "ExchangeLogLines.h"
#include "Forms.h"
#include "RtuMaster.h"
#include "SerialLine.h"
#include "SimBus.h"
#include "SimDetector.h"
#include "SimProtocol.h"
#include "UnitLog.h"
#include "UnitMain.h"
#include "WindowBench.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

// One simulated bus for a whole suite, behind a symbolic link that an
// "adapter plugged back in" points at its new terminal, and a fresh main
// window over it for each case.
class FaultBench {
public:
    WindowBench bench{WindowBench::Line::Simulator, WindowBench::Start::Later};
    SimBus& bus = *bench.bus();
    QTemporaryDir dir;
    QString link;
    // Message boxes stay open a moment, the timers running, as a person's would.
    WatchedPrompts* prompts = &bench.prompts;
    TFormLog* logWindow = nullptr;
    TFormMain* w = nullptr;

    // Detector 2 (carbon monoxide on firmware 0x0325) has its current output
    // fixed for trimming, so that the old-firmware 20 mA sequence can run.
    bool start() {
        bus.loadDefault();
        link = dir.filePath(QStringLiteral("ttyKPX"));
        if (!plugIn())
            return false;
        for (SimDetector* d : bus.detectors())
            lineWords[d->address()] = d->readRegister(0);
        SimDetector* two = bus.detector(2);
        two->setRegister(4, quint16(two->readRegister(4) | 0x0200)); // the setup-mode bit
        return two->setupMode();
    }

    // A new terminal behind the same link, as an adapter plugged back in.
    bool plugIn() {
        const QString device = bus.openPty();
        if (device.isEmpty())
            return false;
        QFile::remove(link);
        return QFile::link(device, link);
    }

    // Every detector healthy, in the Modbus mode, at its own line settings;
    // a new window on the link with the event-log window attached.
    void openWindow() {
        // A terminal of its own for each case: a late reply of the case before
        // dies with the old one.
        bus.closeLink();
        plugIn();
        for (SimDetector* d : bus.detectors())
            heal(d);
        bus.clearTraffic();
        bench.prompts = WatchedPrompts();
        bench.prompts.messageOpenMs = 20;
        bench.openWindow(link, true);
        w = bench.w;
        logWindow = bench.logWindow;
        // The waits on Timer5sec (the 20 mA trim's settling) end at once.
        bench.hurryWaits();
    }

    // No fault, in the Modbus mode, at its own line settings.
    void heal(SimDetector* d) {
        d->faults() = SimFaults{};
        if (d->inServiceMode())
            d->restart();
        if (lineWords.contains(d->address()))
            d->setRegister(0, lineWords[d->address()]);
    }

    void closeWindow() {
        bench.closeWindow();
        w = nullptr;
        logWindow = nullptr;
    }

    Ui::TFormMain* f() const { return bench.f(); }
    // Requests the window has sent whose end (reply or time-out) it has not
    // handled yet: the master delivers each end a moment after it.
    int pending() const { return bench.unanswered(); }

    // Scans addresses 1 and 2 by hand, as TimerFind would, through whatever
    // fault the line has; false when the scan did not end.
    bool scan() {
        w->Execute(f()->ActFind);
        if (!w->Searching)
            return false;
        w->TimerFind.stop();
        for (int a = 1; a <= 2 && w->Searching; ++a) {
            w->Guard([this] { w->TimerFindTimer(); });
            if (!QTest::qWaitFor([this] { return pending() == 0; }, 10000))
                return false;
        }
        if (w->Searching) {
            w->ScanAddr = 247;
            w->TimerFindTimer();
        }
        return !w->Searching;
    }

    bool select(int address) { return bench.select(address); }
    // A double click on the selected detector; true once its reply is in.
    bool readOnce() { return bench.readOnce(); }

    // Runs act (outside the bus's own handler) when the tool has sent bytes
    // that contain these.
    void whenSent(const QByteArray& bytes, const std::function<void()>& act) {
        bench.whenSent(bytes, act);
    }

    // Whether the tool sent anything after the mark.
    bool sentSince(qint64 msecsSinceEpoch) const {
        for (const SimTraffic& t : bus.traffic()) {
            if (t.direction == SimTraffic::In && t.msecsSinceEpoch > msecsSinceEpoch)
                return true;
        }
        return false;
    }

    // A detector's line word at other settings: the same address at 9600 baud.
    static quint16 otherLine(quint16 word) {
        int address = 0;
        SimLine line;
        SimProtocol::decodeLine(word, &address, &line);
        line.baud = 9600;
        return SimProtocol::encodeLine(address, line);
    }

private:
    QMap<int, quint16> lineWords;
};
