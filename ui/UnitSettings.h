#pragma once

#include "Prompts.h"
#include "SettingsCompare.h"
#include "SettingsFile.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TFormSettings;
}

class QTreeWidgetItem;
class TFormMain;

// Settings files: saves the selected detector's or every listed detector's
// settings, compares a file with the detectors and writes the differences
// the engineer ticks back through the main window's own write commands.
// Created once at start-up and hidden, not destroyed, when closed.
//
// Everything that goes on the line is a queue of steps, each started once
// the line is idle (no request outstanding, no write, no read due); the
// window never waits inside a handler.
class TFormSettings : public QWidget {
    Q_OBJECT
public:
    explicit TFormSettings(Prompts* prompts = nullptr, QWidget* parent = nullptr);
    ~TFormSettings() override;

    Ui::TFormSettings* Form() const { return ui.get(); }
    void SetMainWindow(TFormMain* main);

    void BtSaveSelectedClick();
    void BtSaveAllClick();
    void BtOpenClick();
    void BtWriteClick();
    void BtStopClick();

    // A queue of reads or writes is under way.
    bool Busy() const { return active; }
    const kpx::SettingsFile& File() const { return file; }
    bool FileOpen() const { return fileOpen; }
    // The comparison as shown: one pair per detector, in the table's order.
    const QList<kpx::DetectorPair>& Pairs() const { return pairs; }
    const QList<kpx::SavedDetector>& Now() const { return now; }
    // The table's row of a setting of the pair at index, for ticking it.
    QTreeWidgetItem* Row(int pairIndex, kpx::Setting setting) const;

private:
    using Step = std::function<void()>;
    void run(const QList<Step>& queue, const QString& what);
    void pump();
    void finish();
    void setBusy(bool busy);

    // Steps: select the detector and read it once; after the read (the line
    // idle again), keep its settings if the read reached the panel.
    QList<Step> readSteps(int address);
    void compare();
    void showComparison();
    QString detectorTitle(const kpx::SavedDetector& d) const;
    bool lineFree();

    std::unique_ptr<Ui::TFormSettings> ui;
    std::unique_ptr<Prompts> ownPrompts;
    Prompts* prompts;
    QPointer<TFormMain> main;

    kpx::SettingsFile file;
    bool fileOpen = false;
    QString filePath;
    // Settings of the detectors as read during the last queue, by address.
    QMap<int, kpx::SavedDetector> fresh;
    QList<int> unanswered;
    QList<kpx::SavedDetector> now;
    QList<kpx::DetectorPair> pairs;

    QList<Step> steps;
    QTimer pumpTimer;
    // From the start of a queue until what follows it has been done.
    bool active = false;
    bool stopped = false;
    int total = 0;
    // What to do once the queue is done (not when stopped).
    std::function<void()> onDone;
};
