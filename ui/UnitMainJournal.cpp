// The service journal: what the main window hands it when a command starts
// and ends, and the window "Журнал" opens.
#include "UnitMain.h"

#include "LogDecoder.h"
#include "UnitJournal.h"

using namespace kpx;

bool TFormMain::OpenJournal(const QString& path) {
    return JournalBook->Open(path);
}

// With a null form this returns before touching Added, so an earlier Added stays set; its lambda
// checks JournalWindow and then does nothing.
void TFormMain::SetJournalWindow(TFormJournal* form) {
    JournalWindow = form;
    if (!JournalWindow)
        return;
    JournalWindow->SetJournal(&JournalBook->Store());
    // The journal asks for the selected device's serial through this callback; 0 stands for no
    // device selected.
    JournalWindow->SelectedSerial = [this] {
        const TDevice* device = SelectedDevice();
        return device ? device->SerialNumber : 0;
    };
    // Each addition refreshes only a visible window, so a hidden one falls behind until
    // ActJournalExecute refreshes it.
    JournalBook->Added = [this] {
        if (JournalWindow && JournalWindow->isVisible())
            JournalWindow->Refresh();
    };
}

void TFormMain::ActJournalExecute() {
    if (!JournalWindow)
        return;
    // Refreshed before showing because Added skipped it while hidden.
    JournalWindow->Refresh();
    JournalWindow->show();
    JournalWindow->raise();
    JournalWindow->activateWindow();
}

void TFormMain::JournalBegin(const QString& command, int address,
                             const CommandJournal::RegisterWrites& sent, CommandJournal::Ends ends,
                             const JournalValues& extraSent) {
    // Devices is indexed by bus address: address 0 or one past its end gives a null device, not an
    // out-of-range read.
    const TDevice* device =
        address > 0 && address < int(Devices.size()) ? Devices[size_t(address)].get() : nullptr;
    JournalBook->Begin(command, address, device, sent, ends, extraSent);
}

void TFormMain::JournalLogRead() {
    QVector<QStringList> rows;
    // Rows whose cells are all blank are dropped: cells {" ", ""} join to " ", which trims to
    // empty.
    for (const LogRow& row : FillLog(RawLog)) {
        QStringList cells(row.cells.begin(), row.cells.end());
        if (!cells.join(QString()).trimmed().isEmpty())
            rows.append(cells);
    }
    JournalBook->Finish(CommandJournal::DoneText(), rows);
}

void TFormMain::WriteAnswered(int address, int reg, std::optional<quint16> echoed,
                              const QString& failure) {
    JournalBook->WriteAnswered(address, reg, echoed, failure);
}

void TFormMain::WriteRouted() {
    JournalBook->WriteRouted();
}
