// Settings write: the parameters chain, the range write, the line-settings
// write, and the unit change on the panel that precedes them.
#include "UnitMain.h"

#include "Device.h"
#include "GasCatalogue.h"
#include "PanelBox.h"
#include "PanelRules.h"
#include "RegisterMap.h"
#include "Scaling.h"
#include "SettingsChain.h"
#include "UnitConversion.h"
#include "ui_UnitMain.h"

#include <QTreeWidgetItemIterator>

using namespace kpx;

namespace {
constexpr int kWriteTimeoutMs = 1500;

QString invalidValue() {
    return QStringLiteral("Неверное значение!");
}
} // namespace

void TFormMain::SetupSettings() {
    connect(ui->CBoxUnit, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { CBoxUnitChange(); });
    connect(ui->CBoxGas, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { CBoxGasChange(); });
    ui->EditURV->installEventFilter(this);
}

bool TFormMain::WriteRefused() const {
    // The service exchange holds the line without any write flag of its own.
    return Writing || Reading || ServiceRunning || !DetectorSelected();
}

PanelSettings TFormMain::ShownSettings() const {
    PanelSettings p;
    p.magnet = ui->EditMagnet->value();
    p.limit1 = ui->EditLimit1->value();
    p.limit2 = ui->EditLimit2->value();
    p.hysteresis = ui->EditHyster->value();
    p.zeroZone = ui->EditZeroZone->value();
    p.rangeShown = ui->EditURV->value();
    p.block = ui->CBoxBlock->isChecked();
    p.relay1 = ui->CBoxRelay1->currentIndex();
    p.relay2 = ui->CBoxRelay2->currentIndex();
    p.relayD = ui->CBoxRelayD->currentIndex();
    p.unitIndex = ui->CBoxUnit->currentIndex();
    p.unitEnabled = ui->CBoxUnit->isEnabled();
    p.gasIndex = ui->CBoxGas->currentIndex();
    p.gasEnabled = ui->CBoxGas->isEnabled();
    return p;
}

void TFormMain::ActWriteOptExecute() {
    if (WriteRefused() || !PanelShowsSelected())
        return;
    // A value typed beyond a box's bounds still stands in it while the focus
    // is elsewhere (the button does not take it): it is refused, never sent.
    for (const TFSpinEdit* box :
         {ui->EditMagnet, ui->EditLimit1, ui->EditLimit2, ui->EditHyster, ui->EditZeroZone}) {
        if (!box->valueInBounds()) {
            prompts->message(invalidValue());
            return;
        }
    }
    // Everything the chain writes is taken now, from what the panel shows;
    // nothing decoded or typed while it runs can change it.
    const int address = SelectedAddress();
    std::optional<ParametersWrite> chain =
        MakeParametersWrite(address, *Devices[size_t(address)], ShownSettings());
    if (!chain) {
        prompts->message(invalidValue());
        return;
    }
    StartParametersWrite(*chain);
}

bool TFormMain::StartParametersWrite(const ParametersWrite& chain) {
    // A prepared command goes only to the detector it was made for, while
    // that one is the selected detector the panel shows.
    if (WriteRefused() || chain.address != SelectedAddress() || !LineReady())
        return false;
    Limit1First = false;
    Modbus->SetTimeout(kWriteTimeoutMs);
    ParametersWrite started = chain;
    const ChainStep first = started.next(Reg::Line);
    Modbus->WriteRegister(chain.address, first.reg, started.valueOf(first.reg));
    WriteSent(first.reg);
    CmdNode = SelNode;
    Chain = started;
    SetStatusText(3, ChainStatusText(first.reg));
    JournalBegin(QStringLiteral("Запись параметров"), chain.address,
                 {{first.reg, started.valueOf(first.reg)}});
    return true;
}

StepResult TFormMain::SettingsStep(int reg) {
    if (reg >= RegisterCount)
        return StepResult::Nothing;
    const ChainStep trim = NextChainStep(reg, ChainState{false, false, false, CurrWriting});
    if (trim.kind == ChainStep::CurrentTrim)
        return CurrentTrimStep(reg);
    ChainStep step{ChainStep::Ignore};
    if (Chain) {
        if (!Devices[size_t(Chain->address)]) {
            // The detector left the list under the chain (a scan, a line
            // change): nothing is left to write to.
            Chain.reset();
            WriteEnded();
            SetStatusText(3, QString());
            JournalBook->Finish(QStringLiteral("Прибор удалён из списка"));
            return StepResult::Done;
        }
        step = Chain->next(reg);
        Limit1First = Chain->limit1First;
    } else if (reg == Reg::Range) {
        // The range write: its one echo ends it.
        step = NextChainStep(reg, ChainState{});
    }
    switch (step.kind) {
    case ChainStep::NotAStep:
        return StepResult::Nothing;
    case ChainStep::Ignore:
    case ChainStep::CurrentTrim:
        return StepResult::Done;
    case ChainStep::EndParameters:
    case ChainStep::EndRange: {
        const bool parameters = step.kind == ChainStep::EndParameters;
        const bool gasEnabled = Chain && Chain->gasEnabled;
        Chain.reset();
        WriteEnded();
        SetStatusText(3, QString());
        ShowMessage(parameters ? QStringLiteral("Параметры изменены!")
                               : QStringLiteral("Диапазон изменен!"));
        // A read shows what the detector made of the change, unless the
        // engineer has moved on to another detector meanwhile.
        const bool readAgain = (!parameters || gasEnabled) && SelNode == CmdNode;
        return readAgain ? StepResult::ReadAgain : StepResult::Done;
    }
    case ChainStep::Write:
        break;
    }
    if (step.reg == Reg::Gas)
        Modbus->SetTimeout(kWriteTimeoutMs);
    Modbus->WriteRegister(Chain->address, step.reg, Chain->valueOf(step.reg));
    WriteSent(step.reg);
    JournalBook->AddSent(step.reg, Chain->valueOf(step.reg));
    SetStatusText(3, ChainStatusText(step.reg));
    return StepResult::Done;
}

void TFormMain::EditURVKeyDown(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    if (WriteRefused() || !PanelShowsSelected())
        return;
    const int address = SelectedAddress();
    // A range of 0 or below would make every setting relative to it 0.
    const std::optional<uint16_t> range =
        ui->EditURV->valueInBounds()
            ? RangeRegister(*Devices[size_t(address)], ui->CBoxUnit->currentIndex(),
                            ui->EditURV->value())
            : std::nullopt;
    if (!range) {
        prompts->message(invalidValue());
        return;
    }
    StartRangeWrite(address, *range);
}

bool TFormMain::StartRangeWrite(int address, uint16_t range) {
    if (WriteRefused() || address != SelectedAddress() || !LineReady())
        return false;
    Modbus->WriteRegister(address, Reg::Range, range);
    WriteSent(Reg::Range);
    Chain.reset();
    CmdNode = SelNode;
    JournalBegin(QStringLiteral("Запись диапазона"), address, {{Reg::Range, range}});
    return true;
}

void TFormMain::ActWriteAddrExecute() {
    if (WriteRefused() || !PanelShowsSelected())
        return;
    const int address = int(ui->SEditAddr->value());
    // 0 is the broadcast address that every detector on the line obeys.
    if (!IsBusAddress(address)) {
        prompts->message(invalidValue());
        return;
    }
    const uint16_t word =
        EncodeLineWord({address, ui->CBoxBaud->currentIndex(), ui->CBoxPar->currentIndex(),
                        ui->CBoxStopBit->currentIndex()});
    StartLineWrite(SelectedAddress(), word);
}

bool TFormMain::StartLineWrite(int address, uint16_t word) {
    if (WriteRefused() || address != SelectedAddress())
        return false;
    const int moveTo = DecodeLineWord(word).address;
    if (!IsBusAddress(moveTo)) {
        prompts->message(invalidValue());
        return false;
    }
    for (QTreeWidgetItemIterator it(ui->DevTree); *it; ++it) {
        const int taken = (*it)->parent() ? (*it)->data(0, Qt::UserRole).toInt() : 0;
        if (taken > 0 && taken == moveTo && moveTo != address) {
            prompts->message(QStringLiteral("Адрес используется другим прибором!"));
            return false;
        }
    }
    if (word == Devices[size_t(address)]->Registers[Reg::Line]) {
        prompts->message(QStringLiteral("Настройки связи изменены."));
        return false;
    }
    if (!LineReady())
        return false;
    Modbus->WriteRegister(address, Reg::Line, word);
    CmdNode = SelNode;
    JournalBegin(QStringLiteral("Запись настроек связи"), address, {{Reg::Line, word}},
                 CommandJournal::Ends::AtEcho);
    return true;
}

void TFormMain::CBoxUnitChange() {
    const int chosen = ui->CBoxUnit->currentIndex();
    // The values converted are those of the detector the panel shows.
    const TDevice* device = PanelAddress > 0 ? Devices[size_t(PanelAddress)].get() : nullptr;
    if (Updating || chosen < 0 || chosen == LastUnitIndex || !device)
        return;
    const stGas& row = GasRow(GasTableFor(*device), device->Registers[Reg::Gas]);
    const PanelValues shown{ui->EditConc->text(),      ShownBox(ui->EditURV),
                            ShownBox(ui->EditLimit1),  ShownBox(ui->EditLimit2),
                            ShownBox(ui->EditMagnet),  ShownBox(ui->EditHyster),
                            ShownBox(ui->EditZeroZone)};
    const PanelValues converted = ConvertUnits(shown, row, chosen);

    const QString unit = ui->CBoxUnit->currentText();
    for (QLabel* label : {ui->LGasUnit, ui->LURVUnit, ui->LMagnetUnit, ui->LLimit1Unit,
                          ui->LLimit2Unit, ui->LHysterUnit, ui->LZeroZoneUnit})
        label->setText(unit);
    ui->EditConc->setText(converted.concentration);
    ShowBox(ui->EditURV, converted.range);
    ShowBox(ui->EditLimit1, converted.limit1);
    ShowBox(ui->EditLimit2, converted.limit2);
    ShowBox(ui->EditMagnet, converted.magnet);
    ShowBox(ui->EditHyster, converted.hysteresis);
    ShowBox(ui->EditZeroZone, converted.zeroZone);
    LastUnitIndex = uint8_t(chosen);
}

void TFormMain::CBoxGasChange() {
    // The gas goes to the detector with the parameters write; nothing on the
    // panel depends on it before then.
}
