// Settings files: what the main window lends the settings window, which
// saves, compares and writes back through the window's own commands.
#include "UnitMain.h"

#include "PanelRules.h"
#include "RtuMaster.h"
#include "UnitSettings.h"
#include "ui_UnitMain.h"

#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>
#include <algorithm>

using namespace kpx;

void TFormMain::SetSettingsWindow(TFormSettings* form) {
    SettingsWindow = form;
    if (SettingsWindow)
        SettingsWindow->SetMainWindow(this);
}

void TFormMain::ActSettingsExecute() {
    if (!SettingsWindow)
        return;
    // Not modal: the tree stays usable for choosing the detector.
    SettingsWindow->show();
    SettingsWindow->raise();
    SettingsWindow->activateWindow();
}

bool TFormMain::LineIdle() const {
    return !closed && !Searching && !Reading && !Writing && !CmdPending && !ServiceRunning &&
           Modbus->Master()->Pending() == 0 && Modbus->Master()->Undelivered() == 0 &&
           !TimerReadOnes.isActive() && !Timer5sec.isActive();
}

bool TFormMain::SelectDetector(int address) {
    for (QTreeWidgetItemIterator it(ui->DevTree); *it; ++it) {
        if ((*it)->parent() && (*it)->data(0, Qt::UserRole).toInt() == address) {
            SelNode = *it;
            ShowSelNode();
            TrendFollowSelection();
            return true;
        }
    }
    return false;
}

bool TFormMain::ReadOnce(int address) {
    if (!SelectDetector(address))
        return false;
    const int sent = TxCount;
    // As a double click on its node reads it.
    DownNode = SelNode;
    DevTreeDblClick();
    return TxCount > sent || Modbus->Master()->Pending() > 0;
}

const TDevice* TFormMain::Record(int address) const {
    if (!IsBusAddress(address))
        return nullptr;
    return Devices[size_t(address)].get();
}

QList<int> TFormMain::ListedAddresses() const {
    QList<int> addresses;
    for (QTreeWidgetItemIterator it(ui->DevTree); *it; ++it) {
        const int a = (*it)->parent() ? (*it)->data(0, Qt::UserRole).toInt() : 0;
        if (a > 0 && Record(a))
            addresses << a;
    }
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}
