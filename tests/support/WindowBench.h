#pragma once

#include "FakeDetectors.h"
#include "Forms.h"
#include "MainStateForcer.h"
#include "PtyResponder.h"
#include "ScriptedPrompts.h"
#include "SimBus.h"
#include "UnitDlg.h"
#include "UnitLog.h"
#include "UnitMain.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

class QTreeWidgetItem;
class TFSpinEdit;

// Prompts that let a test look at the window the moment a question is asked, and
// note how deep the message boxes stack: a box raised while another is open is a
// stack. A box stays open messageOpenMs, the timers running, as a person's would;
// onMessage, when set, runs while it is open.
class WatchedPrompts : public ScriptedPrompts {
public:
    std::function<void()> onConfirm;
    std::function<void(const QString&)> onMessage;
    int open = 0;
    int deepest = 0;

    bool confirm(const QString& text) override;
    void message(const QString& text) override;
};

// The main window over the line a suite chooses, with its prompts, its test-gas
// dialog and the steps the suites share. Timers the tests would wait for are driven
// by hand. The one place where a test forces a mode flag.
class WindowBench {
public:
    enum class Line {
        None,      // no line: the window alone, the port never opened
        Responder, // a pseudo-terminal answered by the suite's own script
        Detectors, // FakeDetectors on a pseudo-terminal
        Simulator, // the simulated bus (kpx-sim's) on a pseudo-terminal; load it first
    };

    // What the bench does with the window at once; Later leaves it to openWindow().
    enum class Start { Shown, Hidden, Later };

    explicit WindowBench(Line line = Line::None, Start start = Start::Shown);
    ~WindowBench();
    WindowBench(const WindowBench&) = delete;
    WindowBench& operator=(const WindowBench&) = delete;

    // The line: the terminal of a responder or of the fake detectors, the detectors,
    // the simulated bus; each only when the bench runs on it.
    PtyResponder* pty() const;
    FakeDetectors& detectors() const { return *detectors_; }
    SimBus* bus() const { return bus_.get(); }
    QString portPath() const;

    WatchedPrompts prompts;
    TFormMain* w = nullptr;
    TFormDlg* dlg = nullptr;
    TFormLog* logWindow = nullptr;

    // A new window on port (the line's own when empty), shown unless told not to.
    // A window already open is closed first. withLog attaches an event-log window.
    void openWindow(const QString& port = {}, bool withLog = false, bool show = true);
    void closeWindow();

    Ui::TFormMain* f() const;
    Ui::TFormDlg* d() const;

    // Sets a mode flag of the window as if its command had, through MainStateForcer.
    void force(ModeFlag flag, bool on);

    // Requests the window has sent, and those the master holds: queued or on the line.
    int sendCount() const;
    int queued() const;
    // Requests sent whose end (reply or time-out) the window has not handled yet: the
    // master delivers each end a moment after it.
    int unanswered() const;

    // Scans addresses 1 to last, all of which must answer.
    bool scan(int last);
    // Scans the given addresses, each of which must answer; the others are skipped.
    bool scan(const QList<int>& addresses);

    QTreeWidgetItem* nodeOf(int address) const;
    // A point on the node's label, where a press selects it.
    QPoint labelPos(const QTreeWidgetItem* node) const;
    bool select(int address);
    // One block read of the selected detector, as a double click sends it; true once
    // its reply is in and the panel shows that detector.
    bool readOnce();
    // The detectors found and the first one read.
    bool ready(int detectors = 1) { return scan(detectors) && select(1) && readOnce(); }
    bool startCycle();

    // Types into a number box as a user does, the focus staying in it.
    static void type(TFSpinEdit* box, const QString& text);

    QList<FakeDetectors::Write> writes() const { return detectors_->writes(); }

    // Runs act, outside the sender's own handler, once the tool has sent bytes that
    // contain these: on the simulated bus any bytes (the service mode's too), on
    // other lines a Modbus request.
    void whenSent(const QByteArray& bytes, const std::function<void()>& act);

    // The delays on Timer5sec end at once; their lengths are noted, and atWait, when
    // set, runs instead at the start of each.
    QList<int> waits;
    std::function<void(int interval)> atWait;
    void hurryWaits();

private:
    std::unique_ptr<PtyResponder> pty_;
    std::unique_ptr<FakeDetectors> detectors_;
    std::unique_ptr<SimBus> bus_;
    QTimer watcher_;
    bool inWait_ = false;
    int finished_ = 0;
};

inline char* toString(const FakeDetectors::Write& wr) {
    return QTest::toString(
        QStringLiteral("%1: %2 = %3").arg(wr.address).arg(wr.reg).arg(wr.value, 0, 16));
}
