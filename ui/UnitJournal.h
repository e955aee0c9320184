#pragma once

#include "CalibrationRecord.h"
#include "Journal.h"

#include <QWidget>
#include <functional>
#include <memory>

class Prompts;

namespace Ui {
class TFormJournal;
}

// The service journal's window: the entries newest first, filtered by serial
// number and by date; "Сохранить" exports the rows shown as CSV, "Протокол"
// and "Печать" make the calibration record of the selected row's visit, or
// of the detector selected in the main window. Created once at start-up and
// hidden, not destroyed, when closed.
class TFormJournal : public QWidget {
    Q_OBJECT
public:
    explicit TFormJournal(Prompts* prompts = nullptr, QWidget* parent = nullptr);
    ~TFormJournal() override;

    Ui::TFormJournal* Form() const { return ui.get(); }

    // Null, or closed, while the journal is off: the window says so.
    void SetJournal(kpx::Journal* journal);
    // The serial number of the detector selected in the main window, 0 for none.
    std::function<qint32()> SelectedSerial;

    // Reads the entries again with the filter as it stands.
    void Refresh();
    const QVector<kpx::JournalEntry>& Shown() const { return shown; }

    void BtSaveClick();
    void BtRecordClick();
    void BtPrintClick();

private:
    kpx::JournalFilter filter() const;
    // The record of the selected row's visit, or of the selected detector's
    // newest one; nothing (and the engineer told why) when there is none.
    std::optional<CalibrationRecord> record();

    std::unique_ptr<Ui::TFormJournal> ui;
    std::unique_ptr<Prompts> ownPrompts;
    Prompts* prompts;
    kpx::Journal* journal = nullptr;
    QVector<kpx::JournalEntry> shown;
};
