// Current-output trimming: the setup mode, the output points, the measured
// current, and the multi-step 20 mA trim of older firmware.
#include "UnitMain.h"

#include "CurrentTrim.h"
#include "Device.h"
#include "PanelRules.h"
#include "RegisterMap.h"
#include "ui_UnitMain.h"

#include <QScopeGuard>

using namespace kpx;

namespace {

constexpr int TrimTimeoutMs = 1500;
// Leaving the setup mode, the detector needs a while before its reading means anything.
constexpr int ReadAfterSetupMs = 15000;
// Old firmware takes the measured value only once its output has settled at 20 mA,
// and the final point a moment after the value.
constexpr int SettleAt20mAMs = 2000;
constexpr int FinalPointMs = 500;
// The first step fixes the output at 20 mA whatever the range.
constexpr quint16 Trim20StartCode = 1000;

// The decimal a single-precision bound stands for: 3.7f widened as it is lies
// above a typed 3.70, and the box would refuse its own bound.
double asWritten(float x) {
    return QString::number(double(x), 'g', 7).toDouble();
}

void showCurrentBox(TFSpinEdit* edit, const NumberBox& box) {
    edit->setDecimals(box.decimals);
    edit->setRange(asWritten(box.min), asWritten(box.max));
    edit->setSingleStep(asWritten(box.step));
    edit->setValue(asWritten(box.value));
}

} // namespace

void TFormMain::SetupCurrent() {
    // Clicks, not state changes: the decoding ticks the box and picks the
    // point itself, and that must neither write nor end its Updating. The
    // handlers run during a service exchange too: WriteCurrCmd refuses, and
    // the fix box shows the detector's mode again.
    connect(ui->ChBoxCurrFix, &QAbstractButton::clicked, this,
            [this] { Guard([this] { ChBoxCurrFixClick(); }); });
    connect(ui->RBt01mA, &QAbstractButton::clicked, this,
            [this] { Guard([this] { RBt01mAClick(); }); });
    connect(ui->RBt04mA, &QAbstractButton::clicked, this,
            [this] { Guard([this] { RBt04mAClick(); }); });
    connect(ui->RBt20mA, &QAbstractButton::clicked, this,
            [this] { Guard([this] { RBt20mAClick(); }); });
}

const TDevice* TFormMain::SelectedDevice() const {
    const int address = DetectorSelected() ? SelectedAddress() : -1;
    return address > 0 && address < int(Devices.size()) ? Devices[size_t(address)].get() : nullptr;
}

bool TFormMain::StillTarget(int address) const {
    return !closed && DetectorSelected() && SelectedAddress() == address &&
           PanelAddress == address && Devices[size_t(address)];
}

bool TFormMain::WriteCurrCmd(int reg, const std::function<quint16(const TDevice&)>& value,
                             const QString& text) {
    if (Searching || Writing || ServiceRunning || !DetectorSelected() || Updating) {
        UpdateEnded();
        return false;
    }
    // Register 4 goes back with the bits of the last reading, and the 20 mA
    // point follows its range: both must be the selected detector's own.
    if (!PanelShowsSelected())
        return false;
    const int target = SelectedAddress();
    const bool readTimerWas = TimerRead.isActive();
    TimerRead.stop();
    const auto resume = qScopeGuard([&] { ResumeReading(readTimerWas); });
    WaitWhileReading();
    // The value is computed from the target's record once the read that was
    // out has ended; a selection or panel that moved meanwhile refuses it.
    if (Searching || Writing || ServiceRunning || !StillTarget(target) || !LineReady())
        return false;
    const quint16 word = value(*Devices[size_t(target)]);
    Modbus->WriteRegister(target, reg, word);
    CmdNode = SelNode;
    SetStatusText(3, text);
    const QString command = reg == Reg::Status ? QStringLiteral("Фиксация токового выхода")
                            : reg == Reg::Current
                                ? QStringLiteral("Подстройка тока: ") + text.trimmed()
                                : QStringLiteral("Точка тока: ") + text.trimmed();
    JournalBegin(command, target, {{reg, word}}, CommandJournal::Ends::AtEcho);
    return true;
}

void TFormMain::ChBoxCurrFixClick() {
    const TDevice* device = SelectedDevice();
    const bool fix = ui->ChBoxCurrFix->isChecked();
    if (!device || fix == StatusViewFor(device->Registers[Reg::Status]).currentSetup)
        return;
    if (!WriteCurrCmd(
            Reg::Status,
            [fix](const TDevice& d) { return CurrentSetupWord(d.Registers[Reg::Status], fix); },
            QStringLiteral(" "))) {
        // Nothing was written: the box shows the detector's mode again.
        ui->ChBoxCurrFix->setChecked(!fix);
        return;
    }
    // The detector starts the setup mode at 4 mA. Choosing the button here
    // sends nothing, as only a click does.
    ui->RBt04mA->setChecked(true);
    showCurrentBox(ui->EditCurr, CurrentBox(CurrentPoint::Point4mA));
    CurrRepeats = 0;
    if (!fix) {
        Timer5sec.setInterval(ReadAfterSetupMs);
        Timer5sec.start();
    }
}

void TFormMain::RBt01mAClick() {
    ChoosePoint(CurrentPoint::Point1mA, QStringLiteral("Коррекция 1 мА"));
}

void TFormMain::RBt04mAClick() {
    ChoosePoint(CurrentPoint::Point4mA, QStringLiteral("Коррекция 4 мА"));
}

void TFormMain::RBt20mAClick() {
    ChoosePoint(CurrentPoint::Point20mA, QStringLiteral("Коррекция 20 мА"));
}

void TFormMain::ChoosePoint(CurrentPoint point, const QString& text) {
    showCurrentBox(ui->EditCurr, CurrentBox(point));
    CurrRepeats = 0;
    if (!SelectedDevice())
        return;
    WriteCurrCmd(
        Reg::Concentration,
        [point](const TDevice& d) {
            return PointCode(point, GasRow(GasTableFor(d), d.Registers[Reg::Gas]),
                             d.Registers[Reg::UnitAndFaults], d.Registers[Reg::Range]);
        },
        text);
}

void TFormMain::ActWriteCurrExecute() {
    CurrentPoint point = CurrentPoint::Point1mA;
    QString text = QStringLiteral("Коррекция 1 мА");
    if (ui->RBt04mA->isChecked()) {
        point = CurrentPoint::Point4mA;
        text = QStringLiteral("Коррекция 4 мА");
    } else if (ui->RBt20mA->isChecked()) {
        point = CurrentPoint::Point20mA;
        text = QStringLiteral("Коррекция 20 мА ");
    }
    if (Writing || !DetectorSelected())
        return;
    // Checked before the entry is counted, so that a refused press counts nothing.
    if (!PanelShowsSelected())
        return;

    const auto typed = float(ui->EditCurr->value());
    const MeasuredCurrent m = EnterMeasuredCurrent(point, typed, CurrLastValue, CurrRepeats);
    if (m.entered != typed)
        ui->EditCurr->setValue(asWritten(m.entered));
    if (m.settled) {
        ShowMessage(QStringLiteral("Коррекция - Ок"));
        return;
    }
    const TDevice* device = SelectedDevice();
    if (point == CurrentPoint::Point20mA && device &&
        FirmwareBelow(*device, Current20SequenceLimits))
        StartTrim20Sequence(text, m.shown);
    else
        WriteCurrCmd(
            Reg::Current, [v = m.registerValue](const TDevice&) { return v; }, text);
    ui->EditCurr->setValue(asWritten(m.shown));
}

void TFormMain::StartTrim20Sequence(const QString& text, float shownMilliamps) {
    const int target = SelectedAddress();
    // Automatic reading stays off after the sequence: the engineer restarts it.
    TimerRead.stop();
    WaitWhileReading();
    if (Writing || ServiceRunning || !StillTarget(target) || !LineReady())
        return;
    Trim = MakeTrim20Sequence(target, *Devices[size_t(target)], shownMilliamps);
    Curr20Done = false;
    auto forget = qScopeGuard([this] { Trim.reset(); });
    if (!SendTrimStep(Reg::Concentration, Trim20StartCode, true))
        return;
    forget.dismiss();
    CmdNode = SelNode;
    JournalBegin(QStringLiteral("Подстройка тока: ") + text.trimmed(), target,
                 {{Reg::Concentration, Trim20StartCode}});
    ui->SpBtSetCurr->setEnabled(false);
    ProgressText = text;
    TimerProgress.start();
}

StepResult TFormMain::CurrentTrimStep(int reg) {
    if (!CurrWriting || !Trim)
        return StepResult::Done;
    if (reg == Reg::Current) {
        Curr20Done = true;
        Delay(FinalPointMs);
        SendTrimStep(Reg::Concentration, Trim ? Trim->finalCode : 0, false);
    } else if (reg == Reg::Concentration && !Curr20Done) {
        Delay(SettleAt20mAMs);
        SendTrimStep(Reg::Current, Trim ? Trim->measured : 0, false);
    } else if (reg == Reg::Concentration) {
        EndTrim20Sequence();
        ShowMessage(QStringLiteral("Коррекция - Ок"));
    }
    return StepResult::Done;
}

bool TFormMain::SendTrimStep(int reg, quint16 value, bool first) {
    // The waits before a step let the window close, the line go, or a
    // time-out of a read end the sequence meanwhile. A send that fails
    // raises, and the exchange ends the sequence.
    if (!Trim || (!first && !CurrWriting))
        return false;
    if (closed || !LineReady()) {
        EndTrim20Sequence();
        return false;
    }
    Modbus->SetTimeout(TrimTimeoutMs);
    Modbus->WriteRegister(Trim->address, reg, value);
    if (first) {
        TrimSent(reg);
    } else {
        WriteSent(reg);
        JournalBook->AddSent(reg, value);
    }
    return true;
}

void TFormMain::EndTrim20Sequence() {
    TimerProgress.stop();
    Curr20Done = false;
    Trim.reset();
    WriteEnded();
    ui->SpBtSetCurr->setEnabled(true);
}
