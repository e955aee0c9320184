#pragma once

#include "ExchangeLogLines.h"
#include "Forms.h"
#include "RtuMaster.h"
#include "ScriptedPrompts.h"
#include "SerialLine.h"
#include "SimBus.h"
#include "SimDetector.h"
#include "SimProtocol.h"
#include "TreeNodes.h"
#include "UnitLog.h"
#include "UnitMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

// Prompts that record as ScriptedPrompts do and note how deep the message
// boxes stack: a box raised while another is open is a stack. A box stays
// open a moment, the timers running, as a person's would; onMessage, when
// set, runs while it is open.
class StackPrompts : public ScriptedPrompts {
public:
    int open = 0;
    int deepest = 0;
    int openMs = 20;
    std::function<void(const QString&)> onMessage;

    void message(const QString& text) override {
        ++open;
        deepest = qMax(deepest, open);
        shown << QStringLiteral("message: ") + text;
        if (onMessage)
            onMessage(text);
        if (openMs > 0)
            QTest::qWait(openMs);
        --open;
    }
};

// One simulated bus for a whole suite, behind a symbolic link that an
// "adapter plugged back in" points at its new terminal, and a fresh main
// window over it for each case.
class FaultBench {
public:
    SimBus bus;
    QTemporaryDir dir;
    QString link;
    std::unique_ptr<StackPrompts> prompts;
    std::unique_ptr<TFormLog> logWindow;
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
        prompts = std::make_unique<StackPrompts>();
        logWindow = std::make_unique<TFormLog>();
        w = new TFormMain(prompts.get());
        w->SetLogWindow(logWindow.get());
        w->show();
        w->PreselectPort(link);
        finished = 0;
        QObject::connect(w->Exchange().Master(), &RtuMaster::Finished, w, [this] { ++finished; });
        // The waits on Timer5sec (the 20 mA trim's settling) end at once.
        hurry.setInterval(5);
        QObject::connect(&hurry, &QTimer::timeout, w, [this] {
            if (w->Timer5sec.isActive() && w->Timer5sec.interval() <= 10000)
                w->Timer5sec.stop();
        });
        hurry.start();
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
        hurry.stop();
        hurry.disconnect();
        delete w;
        w = nullptr;
        logWindow.reset();
        prompts.reset();
    }

    Ui::TFormMain* f() const { return w->Form(); }
    // Requests the window has sent whose end (reply or time-out) it has not
    // handled yet: the master delivers each end a moment after it.
    int pending() const { return w->TxCount - finished; }

    // Scans addresses 1 and 2 by hand, as TimerFind would; false when the
    // scan did not end.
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

    bool select(int address) {
        QTreeWidgetItem* node = DetectorNode(f()->DevTree, address);
        if (!node)
            return false;
        w->DevTreeMouseDown(Qt::LeftButton, LabelPos(f()->DevTree, node));
        return w->SelectedAddress() == address;
    }

    // A double click on the selected detector; true once its reply is in.
    bool readOnce() {
        const int replies = w->RxCount;
        w->DownNode = w->SelNode;
        w->Guard([this] { w->DevTreeDblClick(); });
        const bool in =
            QTest::qWaitFor([&] { return pending() == 0 && w->RxCount > replies; }, 10000);
        return in && f()->DevPanel->isEnabled() && w->PanelAddress == w->SelectedAddress();
    }

    // Runs act (outside the bus's own handler) when the tool has sent bytes
    // that contain these.
    void whenSent(const QByteArray& bytes, const std::function<void()>& act) {
        auto done = std::make_shared<bool>(false);
        QObject::connect(&bus, &SimBus::trafficLogged, w, [=](const SimTraffic& t) {
            if (*done || t.direction != SimTraffic::In || !t.bytes.contains(bytes))
                return;
            *done = true;
            QTimer::singleShot(0, w, act);
        });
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
    int finished = 0;
    QTimer hurry;
};
