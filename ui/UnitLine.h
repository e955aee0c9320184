#pragma once

#include "LineCapture.h"
#include "LineFrames.h"
#include "LineHealth.h"
#include "Prompts.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace Ui {
class TFormLine;
}

class LineFramesModel;
class LineHealthModel;
class QSortFilterProxyModel;
class RtuMaster;
class SerialLine;

// The line itself: every frame with its time, fate and meaning, and the
// line's health per detector. Created once at start-up and hidden, not
// destroyed, when closed; not modal. It keeps the frames from the start
// whether it is shown or not; the views catch up when it is shown.
class TFormLine : public QWidget {
    Q_OBJECT
public:
    // New frames are shown at most this often, each time just after a request has
    // gone out: the line then waits for the reply for at least the time request and
    // reply take on the wire, and drawing the list delays neither the reply's
    // handling nor the next request. With no request on the line (the service mode,
    // bytes on an idle line) they wait up to IdleRefreshMs.
    static constexpr int RefreshMs = 100;
    static constexpr int IdleRefreshMs = 250;

    // prompts: the seam the file dialog and the messages go through; null
    // means real ones, placed over this window.
    explicit TFormLine(Prompts* prompts = nullptr, QWidget* parent = nullptr);
    ~TFormLine() override;

    Ui::TFormLine* Form() const { return ui.get(); }

    // The line and the master whose frames are kept, from now on.
    void Watch(SerialLine* line, RtuMaster* master);

    kpx::LineFrameStore& Store() { return store; }
    const kpx::LineHealth& Health() const { return health; }
    LineCapture& Capture() { return capture; }
    LineFramesModel* Frames() const { return framesModel; }
    LineHealthModel* HealthRows() const { return healthModel; }
    QSortFilterProxyModel* HealthSorted() const { return healthSorted; }

    // Brings the views up to date at once (the timer does it otherwise).
    void Refresh();
    void BtSaveClick();
    void BtCopyClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onAppended();
    void applyFilter();
    void updateAddressList();
    void updateCount();

    std::unique_ptr<Ui::TFormLine> ui;
    std::unique_ptr<Prompts> ownPrompts;
    Prompts* prompts;
    kpx::LineFrameStore store;
    kpx::LineHealth health;
    LineCapture capture;
    LineFramesModel* framesModel;
    LineHealthModel* healthModel;
    QSortFilterProxyModel* healthSorted;
    QTimer refreshTimer;
    QElapsedTimer sinceRefresh;
    int listedAddresses = 0;
};
