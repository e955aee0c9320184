// The trend: what the main window hands the trend window.
#include "UnitMain.h"

#include "MonotonicClock.h"
#include "UnitTrend.h"
#include "ui_UnitMain.h"

#include <QTreeWidgetItem>

using namespace kpx;

void TFormMain::SetTrendWindow(TFormTrend* form) {
    TrendWindow = form;
    if (!TrendWindow)
        return;
    TrendWindow->SetStore(&Trends);
    TrendFollowSelection();
}

void TFormMain::ActTrendExecute() {
    if (!TrendWindow)
        return;
    TrendFollowSelection();
    // Not modal: the main window stays usable; pressed again, it comes to the front.
    TrendWindow->show();
    TrendWindow->raise();
    TrendWindow->activateWindow();
}

void TFormMain::TrendReading(int address, const TrendInput& input) {
    const qint64 mono = TrendMonoMs ? TrendMonoMs() : MonotonicNs() / 1'000'000;
    const QDateTime wall = TrendWallClock ? TrendWallClock() : QDateTime::currentDateTime();
    if (input.state == TrendState::NoAnswer)
        Trends.AddMissing(address, mono, wall);
    else
        Trends.Add(address, input, mono, wall);
    if (TrendWindow)
        TrendWindow->SeriesChanged(address);
}

void TFormMain::BlockReadMissed(int address) {
    // Only detectors in the list have a series; a read of a detector removed
    // meanwhile leaves nothing behind.
    if (address < 0 || address >= int(Devices.size()) || !Devices[size_t(address)])
        return;
    TrendInput missed;
    missed.state = TrendState::NoAnswer;
    TrendReading(address, missed);
}

void TFormMain::TrendFollowSelection() {
    if (!TrendWindow)
        return;
    if (DetectorSelected())
        TrendWindow->ShowDetector(SelectedAddress(), SelNode->text(0));
    else
        TrendWindow->ShowDetector(-1, QString());
}

void TFormMain::TrendSeriesEnded(int address) {
    if (TrendWindow)
        TrendWindow->SeriesChanged(address);
}
