/*
 * Decides the order of the parameters write, which sends one register at a time on each echo, and
 * fixes every value it will send before the first write. MakeParametersWrite turns the panel's
 * shown numbers into register units with one scale taken from the detector's gas row, unit and
 * range. ParametersWrite::next then asks NextChainStep for the register after each echo, and
 * valueOf supplies that register's value. The choice of threshold 1 or threshold 2 first is made
 * once, at the magnet echo, and kept in the struct for the later echoes. RangeRegister converts a
 * range on its own, outside the chain.
 */
#include "SettingsChain.h"

#include "Device.h"
#include "GasCatalogue.h"
#include "PanelRules.h"
#include "RegisterMap.h"
#include "Scaling.h"

#include <cmath>

namespace kpx {

ChainStep NextChainStep(int echoed, const ChainState& s) {
    // Any echo outside the register block belongs to another exchange, so the caller can tell it
    // apart from Ignore, which is an echo of this block with no chain step.
    if (echoed < 0 || echoed >= RegisterCount)
        return {ChainStep::NotAStep};
    switch (echoed) {
    case Reg::Line:
        return {ChainStep::Write, Reg::Magnet};
    case Reg::Magnet:
        // limit1First is read again at the Limit1 and Limit2 echoes, so both thresholds are
        // written exactly once in either order. For example, with it false the order is Magnet,
        // Limit2, Limit1, Hysteresis.
        return {ChainStep::Write, s.limit1First ? Reg::Limit1 : Reg::Limit2};
    case Reg::Limit1:
        return {ChainStep::Write, s.limit1First ? Reg::Limit2 : Reg::Hysteresis};
    case Reg::Limit2:
        return {ChainStep::Write, s.limit1First ? Reg::Hysteresis : Reg::Limit1};
    case Reg::Hysteresis:
        return {ChainStep::Write, Reg::ZeroZone};
    case Reg::ZeroZone:
        return {ChainStep::Write, Reg::Status};
    case Reg::Status:
        if (s.unitEnabled)
            return {ChainStep::Write, Reg::Concentration};
        // With no unit to write, the Status echo is handled as if the unit write had already
        // echoed. The trim flag is cleared, so this leads only to the gas write or to the end. For
        // example, with gasToWrite true the result is Write Gas.
        return NextChainStep(Reg::Concentration,
                             ChainState{s.limit1First, false, s.gasToWrite, false});
    case Reg::Concentration:
        // A 20 mA trim in progress takes over the Concentration echo before the gas write is
        // considered.
        if (s.currWriting)
            return {ChainStep::CurrentTrim};
        if (s.gasToWrite)
            return {ChainStep::Write, Reg::Gas};
        return {ChainStep::EndParameters};
    case Reg::Gas:
        return {ChainStep::EndParameters};
    case Reg::Range:
        return {ChainStep::EndRange};
    case Reg::Temperature:
    case Reg::Current:
        // These echoes belong to the trim and never end or continue the parameters chain.
        return {ChainStep::CurrentTrim};
    default:
        return {ChainStep::Ignore};
    }
}

bool Limit1GoesFirst(uint16_t newLimit1, uint16_t storedLimit2) {
    // The comparison is strict: for a new limit1 equal to the stored limit2, threshold 2 is
    // written first. For example, new 300 against stored 500 puts threshold 1 first, and 500
    // against 500 puts it second.
    return newLimit1 < storedLimit2;
}

QString ChainStatusText(int reg) {
    switch (reg) {
    case Reg::Magnet:
        return QStringLiteral("Запись для магнитной калибровки");
    case Reg::Limit1:
        return QStringLiteral("Запись порога №1");
    case Reg::Limit2:
        return QStringLiteral("Запись порога №2");
    case Reg::Hysteresis:
        return QStringLiteral("Запись гистерезиса");
    case Reg::ZeroZone:
        return QStringLiteral("Запись нулевой зоны");
    case Reg::Status:
        return QStringLiteral("Запись настроек реле");
    case Reg::Concentration:
        return QStringLiteral("Установка ед. измерения");
    case Reg::Gas:
        return QStringLiteral("Установка измеряемого газа");
    default:
        // Registers with no chain write, such as Line or Range, get an empty text.
        return QString();
    }
}

int ChosenUnitIndex(int listIndex) {
    // A list with no selection reports -1, and this maps it to the first unit as well.
    return listIndex > 0 ? 1 : 0;
}

ChainStep ParametersWrite::next(int echoed) {
    if (echoed == Reg::Magnet)
        limit1First = Limit1GoesFirst(limit1, storedLimit2);
    // The trim flag is always false here, so from this path a Concentration echo never yields
    // CurrentTrim. The presence of the optional unit and gas values alone decides whether those
    // steps run.
    return NextChainStep(echoed, ChainState{limit1First, unit.has_value(), gas.has_value(), false});
}

uint16_t ParametersWrite::valueOf(int reg) const {
    switch (reg) {
    case Reg::Magnet:
        return magnet;
    case Reg::Limit1:
        return limit1;
    case Reg::Limit2:
        return limit2;
    case Reg::Hysteresis:
        return hysteresis;
    case Reg::ZeroZone:
        return zeroZone;
    case Reg::Status:
        return status;
    case Reg::Concentration:
        // An absent unit or gas reads as 0, but next() never asks for them in that case.
        return unit.value_or(0);
    case Reg::Gas:
        return gas.value_or(0);
    default:
        return 0;
    }
}

std::optional<ParametersWrite> MakeParametersWrite(int address, const TDevice& device,
                                                   const PanelSettings& panel) {
    const stGas* table = GasTableFor(device);
    const stGas& row = GasRow(table, device.Registers[Reg::Gas]);
    const float s = ThresholdScale(row, ChosenUnitIndex(panel.unitIndex), float(panel.rangeShown),
                                   device.Registers[Reg::Range]);
    // The negated comparison also rejects NaN. A zero or negative scale would turn every threshold
    // into a meaningless register value.
    if (!std::isfinite(s) || !(s > 0))
        return std::nullopt;
    ParametersWrite w;
    w.address = address;
    w.magnet = ToRegister(float(panel.magnet), s);
    w.limit1 = ToRegister(float(panel.limit1), s);
    w.limit2 = ToRegister(float(panel.limit2), s);
    w.hysteresis = ToRegister(float(panel.hysteresis), s);
    w.zeroZone = ToRegister(float(panel.zeroZone), s);
    w.status = SettingsStatusWord(device.Registers[Reg::Status], panel.block, panel.relay1,
                                  panel.relay2, panel.relayD);
    if (panel.unitEnabled)
        w.unit = uint16_t(Command::SelectUnit + panel.unitIndex);
    if (panel.gasEnabled) {
        const int hideMethane = GasListFor(table, device).hideMethane;
        const int gas = GasCodeForListIndex(table, panel.gasIndex, hideMethane);
        // The gas is written only when it changes. An unchanged gas leaves gas empty, and the
        // chain ends after the unit step.
        if (gas != device.Registers[Reg::Gas])
            w.gas = uint16_t(gas);
    }
    // This is kept even when no gas write is needed, because it tells the caller that a read
    // follows the chain.
    w.gasEnabled = panel.gasEnabled;
    w.storedLimit2 = device.Registers[Reg::Limit2];
    return w;
}

std::optional<uint16_t> RangeRegister(const TDevice& device, int unitListIndex, double rangeShown) {
    // Checked before any scaling, so NaN, infinity, 0 or a negative range returns nothing.
    if (!std::isfinite(rangeShown) || !(rangeShown > 0))
        return std::nullopt;
    const stGas& row = GasRow(GasTableFor(device), device.Registers[Reg::Gas]);
    return ToRegister(float(rangeShown), RangeScale(row, ChosenUnitIndex(unitListIndex)));
}

} // namespace kpx
