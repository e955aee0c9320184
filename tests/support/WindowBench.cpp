/*
 * Drives a TFormMain in tests. The constructor builds the chosen line (a pty responder, fake
 * detectors or a simulated bus) and may open the window at once. openWindow and closeWindow
 * rebuild the window, its test-gas dialog and the optional log window around that line. The
 * helpers act on the live window by calling its handlers and timer slots directly, then wait with
 * QTest::qWaitFor on its RxCount, TxCount and flags. finished_ counts the master's Finished
 * signals for the current window, and watcher_ polls Timer5sec for hurryWaits; closeWindow stops
 * watcher_ before the window it reads is deleted.
 */
#include "WindowBench.h"

#include "NumberFormat.h"
#include "RtuMaster.h"
#include "UnitDlg.h"
#include "UnitLog.h"
#include "UnitMain.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <memory>

// The test's hook runs before the scripted answer is taken, so it sees the window exactly as it
// stood when the question was asked.
bool WatchedPrompts::confirm(const QString& text) {
    if (onConfirm)
        onConfirm();
    return ScriptedPrompts::confirm(text);
}

void WatchedPrompts::message(const QString& text) {
    // open counts calls currently inside message(). A second message raised from the nested event
    // loop below makes it 2, and deepest keeps the highest count ever reached.
    ++open;
    deepest = qMax(deepest, open);
    shown << QStringLiteral("message: ") + text;
    if (onMessage)
        onMessage(text);
    // The local event loop keeps timers and signals running while the box counts as open, which is
    // what lets a second message arrive before this one returns.
    if (messageOpenMs > 0) {
        QEventLoop box;
        QTimer::singleShot(messageOpenMs, &box, &QEventLoop::quit);
        box.exec();
    }
    --open;
}

WindowBench::WindowBench(Line line, Start start) {
    // Set before any window is built, so every form the bench creates uses '.' as the separator.
    kpx::SetDecimalSeparator(QLatin1Char('.'));
    switch (line) {
    case Line::None:
        break;
    case Line::Responder:
        pty_ = std::make_unique<PtyResponder>();
        break;
    case Line::Detectors:
        detectors_ = std::make_unique<FakeDetectors>();
        break;
    case Line::Simulator:
        bus_ = std::make_unique<SimBus>();
        // The simulator's pseudo-terminal is opened here so that portPath() already has a path
        // when openWindow preselects it.
        bus_->openPty();
        break;
    }
    // Later builds no window; the test calls openWindow itself, for example to pass withLog or
    // another port.
    if (start != Start::Later)
        openWindow({}, false, start == Start::Shown);
}

WindowBench::~WindowBench() {
    closeWindow();
}

PtyResponder* WindowBench::pty() const {
    // The fake detectors own their pseudo-terminal, so pty_ is empty for that line; for None and
    // Simulator both are empty and the result is nullptr.
    return detectors_ ? &detectors_->pty() : pty_.get();
}

QString WindowBench::portPath() const {
    if (bus_)
        return bus_->portPath();
    // An empty path (Line::None) makes openWindow preselect no port.
    return pty() ? pty()->slavePath() : QString();
}

void WindowBench::openWindow(const QString& port, bool withLog, bool show) {
    // Any earlier window is deleted first, so w, dlg and logWindow always belong to the latest
    // call.
    closeWindow();
    w = new TFormMain(&prompts);
    dlg = new TFormDlg(w);
    w->SetGasDialog(dlg);
    if (withLog) {
        logWindow = new TFormLog;
        w->SetLogWindow(logWindow);
    }
    if (show)
        w->show();
    const QString path = port.isEmpty() ? portPath() : port;
    if (!path.isEmpty())
        w->PreselectPort(path);
    // Reset with each new window because unanswered() subtracts it from that window's TxCount.
    finished_ = 0;
    waits.clear();
    // w is the connection's context, so the counter stops when closeWindow deletes the window.
    QObject::connect(w->Exchange().Master(), &RtuMaster::Finished, w, [this] { ++finished_; });
}

void WindowBench::closeWindow() {
    // The watcher is stopped and its timeout connections dropped before w is deleted, since the
    // hurryWaits lambda dereferences w.
    watcher_.stop();
    watcher_.disconnect();
    inWait_ = false;
    delete w; // the dialog with it
    w = nullptr;
    dlg = nullptr;
    // The log window is created without a parent, so it is deleted here rather than with w.
    delete logWindow;
    logWindow = nullptr;
}

Ui::TFormMain* WindowBench::f() const {
    return w->Form();
}

Ui::TFormDlg* WindowBench::d() const {
    return dlg->Form();
}

void WindowBench::force(ModeFlag flag, bool on) {
    MainStateForcer::Force(*w, flag, on);
}

int WindowBench::sendCount() const {
    return w->TxCount;
}

int WindowBench::queued() const {
    return w->Exchange().Master()->Pending();
}

int WindowBench::unanswered() const {
    // For example, TxCount 5 after 4 Finished signals gives 1: one request still on the line or
    // whose end has not been delivered yet.
    return w->TxCount - finished_;
}

bool WindowBench::scan(int last) {
    QList<int> addresses;
    // A last of 0 or less gives an empty list; the scan then only starts the search and ends it.
    for (int a = 1; a <= last; ++a)
        addresses << a;
    return scan(addresses);
}

// One probe a tick: the others are skipped, and the tick past the last address
// ends the scan.
bool WindowBench::scan(const QList<int>& addresses) {
    w->Execute(f()->ActFind);
    // If the action did not set Searching, the search never started and there is nothing to scan.
    if (!w->Searching)
        return false;
    // The find timer is stopped so that only the calls below advance the scan, one address per
    // tick.
    w->TimerFind.stop();
    for (const int a : addresses) {
        const int replies = w->RxCount;
        // Set one below the wanted address so that the tick's probe lands on a.
        w->ScanAddr = uint8_t(a - 1);
        w->TimerFindTimer();
        // Every probe must bring a new reply within 5 s; one silent address fails the whole scan.
        if (!QTest::qWaitFor([&] { return w->RxCount > replies; }, 5000))
            return false;
    }
    // 247 is the top of the address range (SEditAddr runs 1 to 247), so the following tick has no
    // address left.
    w->ScanAddr = 247;
    w->TimerFindTimer();
    return !w->Searching;
}

QTreeWidgetItem* WindowBench::nodeOf(int address) const {
    for (QTreeWidgetItemIterator it(f()->DevTree); *it; ++it) {
        // Top-level items carry no detector and are skipped; a detector's address is read from
        // Qt::UserRole of column 0.
        if ((*it)->parent() && (*it)->data(0, Qt::UserRole).toInt() == address)
            return *it;
    }
    return nullptr;
}

QPoint WindowBench::labelPos(const QTreeWidgetItem* node) const {
    // The offset of 10, 5 puts the press inside the row's rectangle rather than on its corner.
    return f()->DevTree->visualItemRect(node).topLeft() + QPoint(10, 5);
}

bool WindowBench::select(int address) {
    QTreeWidgetItem* node = nodeOf(address);
    if (!node)
        return false;
    w->DevTreeMouseDown(Qt::LeftButton, labelPos(node));
    // The press counts only if the window now reports that address as selected.
    return w->SelectedAddress() == address;
}

bool WindowBench::readOnce() {
    const int replies = w->RxCount;
    // The double-click handler is given the selected node as the pressed one.
    w->DownNode = w->SelNode;
    w->Guard([this] { w->DevTreeDblClick(); });
    const bool in =
        QTest::qWaitFor([&] { return unanswered() == 0 && w->RxCount > replies; }, 10000);
    return in && f()->DevPanel->isEnabled() && w->PanelAddress == w->SelectedAddress();
}

bool WindowBench::startCycle() {
    w->Execute(f()->ActRenew);
    // ActRenew must have started the read timer, and the first pass must then end, with Reading
    // false, within 5 s.
    return w->TimerRead.isActive() && QTest::qWaitFor([&] { return !w->Reading; }, 5000);
}

void WindowBench::type(TFSpinEdit* box, const QString& text) {
    // The text goes to the spin box's inner QLineEdit instead of setting its value, so the box
    // parses it as it would a user's input.
    box->findChild<QLineEdit*>()->setText(text);
}

void WindowBench::whenSent(const QByteArray& bytes, const std::function<void()>& act) {
    // The lambdas copy this shared flag, so act fires once even though the connection is never
    // removed.
    auto done = std::make_shared<bool>(false);
    if (bus_) {
        // Only traffic marked In is matched, and any bytes containing the pattern count.
        QObject::connect(bus_.get(), &SimBus::trafficLogged, w, [=](const SimTraffic& t) {
            if (*done || t.direction != SimTraffic::In || !t.bytes.contains(bytes))
                return;
            *done = true;
            QTimer::singleShot(0, w, act);
        });
        return;
    }
    QObject::connect(
        w->Exchange().Master(), &RtuMaster::FrameLogged, w, [=](const RtuRawFrame& frame) {
            if (*done || frame.fate != RtuRawFrame::Sent || !frame.bytes.contains(bytes))
                return;
            *done = true;
            // The queued call has w as its context, so it is dropped if the window is deleted
            // first.
            QTimer::singleShot(0, w, act);
        });
}

void WindowBench::hurryWaits() {
    // A 5 ms poll catches each start of Timer5sec well before a wait of normal length could end.
    watcher_.setInterval(5);
    QObject::connect(&watcher_, &QTimer::timeout, [this] {
        // A stopped timer, or one set beyond 10 s, is not a wait; it also ends the current wait,
        // so the next start is taken as a new one.
        if (!w->Timer5sec.isActive() || w->Timer5sec.interval() > 10000) {
            inWait_ = false;
            return;
        }
        // Stopped at once, a wait seen running is always a new one, even when the
        // next wait began within one poll of the last; a wait left running by
        // atWait is the same one until the timer is seen stopped.
        if (!atWait) {
            // The length is recorded, then the timer is stopped so the window's wait never
            // elapses.
            waits << w->Timer5sec.interval();
            w->Timer5sec.stop();
            return;
        }
        // One atWait call per wait: while it is still running, later polls return here.
        if (inWait_)
            return;
        inWait_ = true;
        waits << w->Timer5sec.interval();
        atWait(waits.last());
    });
    watcher_.start();
}
