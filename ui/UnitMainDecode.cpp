// Register block decoding: a block read from the selected detector, or the
// echo of a write that no chain claimed, becomes its record and its panel.
#include "UnitMain.h"

#include <QDateTime>

#include "Device.h"
#include "DeviceTexts.h"
#include "Icons.h"
#include "PanelBox.h"
#include "PanelRules.h"
#include "RegisterMap.h"
#include "Scaling.h"
#include "ui_UnitMain.h"

#include <algorithm>
#include <iterator>
#include <utility>

using namespace kpx;

// One register of a decoding pass. device refers to the record in Devices, so handlers write into
// it directly. After RemoveDetector resets that slot the reference dangles, which is why removal
// ends the pass. A move only hands the owning pointer to another slot, so the record the reference
// names survives a move.
struct TFormMain::DecodeStep {
    int function;
    int address;
    int reg;
    quint16 value;
    TDevice& device;
};

namespace {

// Ties a register to the setting RelativeBox scales it by, and to the spin box that shows it. The
// spin box is named as a pointer to a member of the generated UI class and reached through ui at
// decode time.
struct RelativeField {
    int reg;
    RelativeSetting setting;
    TFSpinEdit* Ui_TFormMain::*edit;
};

// These five registers are exactly the cases DecodeRegister sends to ApplyRelative, and
// ApplyRelative dereferences its find_if result unchecked. A register added to that case list
// needs its row here as well.
const RelativeField RelativeFields[] = {
    {Reg::Limit1, RelativeSetting::Limit1, &Ui_TFormMain::EditLimit1},
    {Reg::Limit2, RelativeSetting::Limit2, &Ui_TFormMain::EditLimit2},
    {Reg::Magnet, RelativeSetting::Magnet, &Ui_TFormMain::EditMagnet},
    {Reg::Hysteresis, RelativeSetting::Hysteresis, &Ui_TFormMain::EditHyster},
    {Reg::ZeroZone, RelativeSetting::ZeroZone, &Ui_TFormMain::EditZeroZone},
};

// The row of the detector's gas. A code past the catalogue gives the
// placeholder row, so the whole register is passed on.
const stGas& gasRow(const stGas* table, const TDevice& device) {
    return GasRow(table, device.Registers[Reg::Gas]);
}

void enableAll(std::initializer_list<QWidget*> widgets, bool enabled) {
    for (QWidget* w : widgets)
        w->setEnabled(enabled);
}

void showAll(std::initializer_list<QWidget*> widgets, bool visible) {
    for (QWidget* w : widgets)
        w->setVisible(visible);
}

} // namespace

// Decodes only a block from the selected detector whose range BlockAccepted passes. Each register
// from first to last goes through DecodeRegister in turn. The result is Rejected when nothing was
// decoded, EndedAtEcho when a status echo stopped the pass, and Shown otherwise, including after a
// removal.
DecodeResult TFormMain::DecodeBlock(int function, int address, const RegisterBlock& block,
                                    int first, int last) {
    // The bounds check comes first, so a negative or oversized address never indexes Devices and
    // ends as Rejected.
    const bool selected =
        address >= 0 && address < int(Devices.size()) && address == SelectedAddress();
    TDevice* device = selected ? Devices[size_t(address)].get() : nullptr;
    if (!BlockAccepted(first, last) || !device)
        return DecodeResult::Rejected;
    // A message box or the stop of the reading cycle inside the pass
    // processes events, and a reply arriving then refills the exchange's
    // buffer: keep the values this pass was called with.
    const RegisterBlock values = block;

    // Only a full read claims the panel for this address and stamps the read time. A partial block
    // or an echo updates fields without changing PanelAddress.
    ui->DevPanel->show();
    if (IsFullRead(function, first, last)) {
        PanelAddress = address;
        device->ReadAtMs = QDateTime::currentMSecsSinceEpoch();
    }
    // Unless this block carries the version register, the pass decodes against edition B rather
    // than the record's own table.
    GasTable = GasEditionB();
    if (ReadsVersion(function, first, last)) {
        // The version is stored before the loop so that GasTableFor picks the table by this
        // reply's version, whichever register of the block a handler decodes.
        device->Registers[Reg::Version] = values[Reg::Version];
        GasTable = GasTableFor(*device);
    }
    // values is indexed by absolute register number, not by offset from first.
    for (int reg = first; reg <= last; ++reg) {
        const quint16 value = values[size_t(reg)];
        // Registers KeptFromReply refuses reach their handler only as step.value, and the record
        // keeps its old word. ApplyLineWord relies on this to compare the old line word with the
        // echoed one.
        if (KeptFromReply(function, reg))
            device->Registers[size_t(reg)] = value;
        // A handler that ends the pass also skips the trend update below, which only a complete
        // full read reaches.
        switch (DecodeRegister({function, address, reg, value, *device})) {
        case PassGoes::On:
            break;
        case PassGoes::EndsAfterEcho:
            return DecodeResult::EndedAtEcho;
        case PassGoes::EndsWithoutRecord:
            return DecodeResult::Shown;
        }
    }
    if (IsFullRead(function, first, last))
        TrendReading(address, TrendInputFor(GasTable, *device));
    return DecodeResult::Shown;
}

// Only the line-word and status handlers can end a pass; every other register lets it go on.
TFormMain::PassGoes TFormMain::DecodeRegister(const DecodeStep& step) {
    switch (step.reg) {
    case Reg::Line:
        return ApplyLineWord(step);
    case Reg::Gas:
        ApplyGas(step);
        break;
    case Reg::Status:
        return ApplyStatus(step);
    case Reg::UnitAndFaults:
        ApplyUnit(step);
        break;
    case Reg::Concentration:
        ApplyConcentration(step);
        break;
    case Reg::Temperature:
        ui->EditTemp->setText(TemperatureText(step.value));
        break;
    case Reg::Range:
        ApplyRange(step);
        break;
    case Reg::Limit1:
    case Reg::Limit2:
    case Reg::Magnet:
    case Reg::Hysteresis:
    case Reg::ZeroZone:
        ApplyRelative(step);
        break;
    case Reg::Version:
        ApplyVersion(step);
        break;
    case Reg::Current:
        ApplyCurrent(step);
        break;
    default: // the identification number and reserved words are kept, not shown
        break;
    }
    return PassGoes::On;
}

// Address, baud, parity and stop bits are shown for reads and echoes alike. Only a write echo goes
// on to move, keep or remove the record.
TFormMain::PassGoes TFormMain::ApplyLineWord(const DecodeStep& step) {
    const DetectorLineSettings line = DecodeLineWord(step.value);
    ui->SEditAddr->setValue(line.address);
    ui->CBoxBaud->setCurrentIndex(line.baudIndex);
    ui->CBoxPar->setCurrentIndex(line.parityIndex);
    ui->CBoxStopBit->setCurrentIndex(line.stopBitsIndex);
    if (step.function != Function::Write)
        return PassGoes::On;

    // The detector confirms a line-settings write.
    TDevice& device = step.device;
    QTreeWidgetItem* node = EchoNode(step.address);
    const LineEcho action = LineEchoAction(device.Registers[Reg::Line], step.value);
    // Another record at the new address, or an address the table has no
    // slot for, leaves the record where it is.
    const bool slotFree =
        action != LineEcho::Move || (IsBusAddress(line.address) && !Devices[size_t(line.address)]);
    // The label is renamed before the message box, which processes events.
    if (node && slotFree)
        node->setText(0, NodeLabel(line.address, device.SerialNumber));
    ShowMessage(QStringLiteral("Настройки связи изменены."));
    // Removal returns before the word is stored, because the record step.device refers to is gone.
    if (action == LineEcho::Remove) {
        RemoveDetector(step.address, node);
        return PassGoes::EndsWithoutRecord;
    }
    // Stored before the move, so the record carries its new line word into its new slot.
    device.Registers[Reg::Line] = step.value;
    if (action == LineEcho::Move) {
        if (slotFree)
            MoveDetector(step.address, line.address, node);
        else
            ShowMessage(QStringLiteral("Критическая ошибка"));
    }
    return PassGoes::On;
}

QTreeWidgetItem* TFormMain::EchoNode(int address) const {
    // The write went to CmdNode; should a later command have pointed CmdNode
    // elsewhere, the echo still belongs to the selected detector.
    if (CmdNode && CmdNode->data(0, Qt::UserRole).toInt() == address)
        return CmdNode;
    return SelNode;
}

// Moves the record, its trend data, the panel claim and the node's stored address to newAddress.
// The caller must have checked that the new slot is empty, or the record there would be dropped.
// The caption is refreshed only when the node is selected.
void TFormMain::MoveDetector(int address, int newAddress, QTreeWidgetItem* node) {
    Devices[size_t(newAddress)] = std::move(Devices[size_t(address)]);
    Trends.Move(address, newAddress);
    const TDevice* device = Devices[size_t(newAddress)].get();
    if (PanelAddress == address)
        PanelAddress = newAddress;
    if (!node)
        return;
    node->setData(0, Qt::UserRole, newAddress);
    if (node == SelNode)
        ui->DevPanelCaption->setText(PanelCaption(node->text(0), device->StatusText));
    TrendFollowSelection();
}

// Does nothing when the slot is empty or out of range, when the serial gives no kind, or when that
// kind has no group node. Otherwise it drops the record, its trends and the panel claim, and only
// then the tree nodes.
void TFormMain::RemoveDetector(int address, QTreeWidgetItem* node) {
    if (address < 0 || address >= int(Devices.size()) || !Devices[size_t(address)])
        return;
    const std::optional<int> kind = KindFromSerial(Devices[size_t(address)]->SerialNumber);
    if (!kind || !KindNode[size_t(*kind)])
        return;
    Devices[size_t(address)].reset();
    Trends.Remove(address);
    TrendSeriesEnded(address);
    if (PanelAddress == address)
        PanelAddress = -1;

    // Worked out while node is still alive, since node is deleted below.
    const bool selected = node && node == SelNode;
    // The cycle reads whatever is selected; with nothing selected it would
    // ask the user for a detector at every tick.
    const bool stopCycle = selected && TimerRead.isActive();
    if (selected)
        ui->DevPanel->hide();
    if (node) {
        ForgetNode(node);
        delete node;
    }
    QTreeWidgetItem*& group = KindNode[size_t(*kind)];
    // The group node goes with its last child. Nulling the KindNode entry means a later detector
    // of that kind starts a new group rather than using a deleted one.
    if (group->childCount() == 0) {
        ForgetNode(group);
        delete std::exchange(group, nullptr);
    }
    // Last: the stop waits for an outstanding read, and replies may arrive
    // meanwhile; nothing may refer to the deleted nodes by then.
    if (stopCycle)
        Execute(ui->ActReadStop);
}

// Every node pointer the form keeps is cleared before the node is deleted, so nothing refers to
// freed memory.
void TFormMain::ForgetNode(const QTreeWidgetItem* node) {
    for (QTreeWidgetItem** ref : {&SelNode, &DownNode, &CmdNode}) {
        if (*ref == node)
            *ref = nullptr;
    }
    ShowSelNode();
}

void TFormMain::ApplyGas(const DecodeStep& step) {
    ui->SecGas->setTitle(GasCaption(GasRow(GasTable, step.value)));
}

// The status text joins this status word with the gas register held in the record. In
// current-setup mode the concentration is hidden and zero, calibration and reset are disabled,
// while the current controls follow the fix box.
TFormMain::PassGoes TFormMain::ApplyStatus(const DecodeStep& step) {
    TDevice& device = step.device;
    device.StatusText = kpx::StatusText(step.value, device.Registers[Reg::Gas]);
    ui->DevPanelCaption->setText(
        PanelCaption(SelNode->text(0), device.Registers[Reg::Version], device.StatusText));

    const StatusView view = StatusViewFor(step.value);
    ui->CBoxBlock->setChecked(view.blockReadings);
    ui->CBoxRelay1->setCurrentIndex(view.relay1);
    ui->CBoxRelay2->setCurrentIndex(view.relay2);
    ui->CBoxRelayD->setCurrentIndex(view.relayD);
    showAll({ui->Label6, ui->LGasUnit, ui->EditConc}, !view.currentSetup);
    for (QAction* a : {ui->ActZero, ui->ActZero2, ui->ActCalb, ui->ActInit})
        a->setEnabled(!view.currentSetup);
    ui->ChBoxCurrFix->setChecked(view.currentSetup);
    enableAll({ui->RBt01mA, ui->RBt04mA, ui->RBt20mA, ui->LabelEditCurr, ui->EditCurr, ui->Label15,
               ui->SpBtSetCurr},
              ui->ChBoxCurrFix->isChecked());

    // A status echo outside a read ends the pass as EndedAtEcho; during a read the remaining
    // registers are still decoded.
    if (step.function == Function::Write && !Reading)
        return PassGoes::EndsAfterEcho;
    return PassGoes::On;
}

// The unit list is rebuilt on every pass and LastUnitIndex remembers the choice. A faulty record
// gets the fault text in place of the status text, and a caption without the version.
void TFormMain::ApplyUnit(const DecodeStep& step) {
    TDevice& device = step.device;
    const UnitListView units = UnitListFor(GasTable, device);
    ui->CBoxUnit->clear();
    ui->CBoxUnit->addItems(units.entries);
    ui->CBoxUnit->setCurrentIndex(units.selected);
    LastUnitIndex = uint8_t(units.selected);
    enableAll({ui->CBoxUnit, ui->LabelUnit}, units.enabled);

    if (!IsFaulty(device)) {
        SelNode->setIcon(0, TreeIcon(TreeImageServiceable));
        return;
    }
    SelNode->setIcon(0, TreeIcon(TreeImageFaulty));
    device.StatusText = FaultStatusText(step.value);
    ui->DevPanelCaption->setText(PanelCaption(SelNode->text(0), device.StatusText));
}

// The concentration text and unit labels take the unit box as it stands at this point of the pass.
void TFormMain::ApplyConcentration(const DecodeStep& step) {
    TDevice& device = step.device;
    ui->EditConc->setText(
        ConcentrationText(gasRow(GasTable, device), ui->CBoxUnit->currentIndex(), step.value));
    const QString unit = ui->CBoxUnit->currentText();
    for (QLabel* label : {ui->LGasUnit, ui->LURVUnit, ui->LMagnetUnit, ui->LLimit1Unit,
                          ui->LLimit2Unit, ui->LHysterUnit, ui->LZeroZoneUnit})
        label->setText(unit);

    // In current-output setup mode the register holds the point the output is fixed at.
    uint16_t& status = device.Registers[Reg::Status];
    if (!StatusViewFor(status).currentSetup)
        return;
    CurrentPoint point = CurrentPoint::Point4mA;
    if (step.function == Function::Write) {
        // An echo yields both the point and a new status word, and the new word is written back
        // into the record.
        const PointEcho echo = PointFromEcho(status, step.value);
        point = echo.point;
        status = echo.statusWord;
    } else {
        point = PointFromRead(status, step.value);
    }
    // Indexed by int(point), so this array must follow the order of CurrentPoint's values.
    QRadioButton* const buttons[] = {ui->RBt01mA, ui->RBt04mA, ui->RBt20mA};
    buttons[int(point)]->setChecked(true);
    ShowBox(ui->EditCurr, CurrentBox(point));
    ui->EditI->setText(PointText(point));
}

// The upper range can be edited only where the gas row's RangeEditable is nonzero.
void TFormMain::ApplyRange(const DecodeStep& step) {
    const stGas& row = gasRow(GasTable, step.device);
    ui->EditURV->setEnabled(row.RangeEditable != 0);
    ui->EditURV->setToolTip(RangeHint(row));
    ShowBox(ui->EditURV, RangeBox(row, ui->CBoxUnit->currentIndex(), step.value));
    ui->LURVUnit->setText(ui->CBoxUnit->currentText());
}

void TFormMain::ApplyRelative(const DecodeStep& step) {
    const RelativeField& field =
        *std::find_if(std::begin(RelativeFields), std::end(RelativeFields),
                      [&](const RelativeField& f) { return f.reg == step.reg; });
    // Relative settings scale against the range held in the record, which this block updates only
    // if KeptFromReply stored it.
    const uint16_t range = step.device.Registers[Reg::Range];
    ShowBox(ui.get()->*field.edit,
            RelativeBox(gasRow(GasTable, step.device), ui->CBoxUnit->currentIndex(), range,
                        field.setting, step.value));
}

// HideMethane is kept for later use. The tooltip changes only for a selectable gas. A locked unit
// disables the unit box here, and only ApplyUnit enables it again.
void TFormMain::ApplyVersion(const DecodeStep& step) {
    const GasListView gases = GasListFor(GasTable, step.device);
    HideMethane = uint8_t(gases.hideMethane);
    ui->CBoxGas->clear();
    ui->CBoxGas->addItems(gases.entries);
    ui->CBoxGas->setCurrentIndex(gases.selected);
    // A gas that cannot be chosen leaves the hint of the last one that could.
    if (gases.selectable)
        ui->CBoxGas->setToolTip(gases.hint);
    enableAll({ui->LabelGas, ui->CBoxGas}, gases.gasEnabled);
    if (gases.unitLocked)
        enableAll({ui->LabelUnit, ui->CBoxUnit}, false);
}

void TFormMain::ApplyCurrent(const DecodeStep& step) {
    // An echo here confirms a trimming write of the measured current.
    if (step.function == Function::Write)
        ShowMessage(QStringLiteral("Коррекция - Ок"));
    else
        ui->EditI->setText(CurrentText(step.value));
}
