/*
 * Builds what one overview row shows from a detector's registers. OverviewFieldsFor looks up the
 * gas in the detector's catalogue table and fills the status, formula, unit, thresholds and
 * version. Only when the trend input says the detector is reading does it add the concentration
 * and the alarm level. OverviewMarkFor then ranks the row from those fields and whether the
 * detector fell silent.
 */
#include "Overview.h"

#include "DeviceTexts.h"
#include "NumberFormat.h"
#include "PanelRules.h"
#include "RegisterMap.h"
#include "Scaling.h"

#include <algorithm>
#include <cmath>

namespace kpx {

namespace {

constexpr unsigned OxygenCode = 23;

// Whether the concentration has reached a threshold, both taken as the panel
// shows them (each rounded to its decimals), so that a row marks exactly
// when its two numbers say so. A threshold of 0 is no threshold.
bool reached(double concentration, int concentrationDigits, double limit, int limitDigits,
             bool falling) {
    // The negated test also rejects NaN.
    if (!(limit > 0))
        return false;
    // Both values are compared as integers at the finer of the two precisions. For a concentration
    // of 20.46 (2 digits) and a limit of 20.5 (1 digit): e is 2, c is 2046 and l is 2050. That is
    // not reached rising, but reached falling.
    const int e = std::max(concentrationDigits, limitDigits);
    const long long c = std::llround(concentration * std::pow(10.0, e));
    const long long l = std::llround(std::round(limit * std::pow(10.0, limitDigits)) *
                                     std::pow(10.0, e - limitDigits));
    return falling ? c <= l : c >= l;
}

} // namespace

QString MarkText(OverviewMark mark) {
    switch (mark) {
    case OverviewMark::None:
        return {};
    case OverviewMark::Silent:
        return NoAnswerText();
    case OverviewMark::Fault:
        return QStringLiteral("Ошибка");
    case OverviewMark::Limit1:
        return QStringLiteral("Порог №1");
    case OverviewMark::Limit2:
        return QStringLiteral("Порог №2");
    }
    return {};
}

OverviewFields OverviewFieldsFor(const TDevice& read) {
    // A copy, because StatusText is written into it.
    TDevice device = read;
    const auto& regs = device.Registers;
    const stGas* table = GasTableFor(device);
    const stGas& row = GasRow(table, regs[Reg::Gas]);

    OverviewFields f;
    f.faulty = IsFaulty(device);
    device.StatusText = f.faulty ? FaultStatusText(regs[Reg::UnitAndFaults])
                                 : StatusText(regs[Reg::Status], regs[Reg::Gas]);
    f.status = device.StatusText;
    f.trend = TrendInputFor(table, device);
    const TrendScale& s = f.trend.scale;
    f.gas = row.Formula;
    f.unit = s.unit;
    f.limit1 = fixed(s.limit1, row.Digits);
    f.limit2 = fixed(s.limit2, row.Digits);
    // The version text is trimmed, then its first and last characters are dropped.
    f.version = VersionText(regs[Reg::Version]).trimmed().mid(1).chopped(1);
    if (f.trend.state != TrendState::Reading)
        return f;

    f.concentration = ConcentrationText(row, s.unitIndex, regs[Reg::Concentration]);
    // The raw register scaled by the decimals: 1234 with 2 digits gives 12.34.
    const double c = regs[Reg::Concentration] / std::pow(10.0, s.digits);
    const bool falling = regs[Reg::Gas] == OxygenCode;
    if (reached(c, s.digits, s.limit1, row.Digits, falling))
        f.alarm = 1;
    if (reached(c, s.digits, s.limit2, row.Digits, falling))
        f.alarm = 2;
    // The detector's own bits can only raise the level: bit 1 never lowers a 2.
    if ((regs[Reg::Status] & StatusBit::Threshold1) != 0)
        f.alarm = std::max(f.alarm, 1);
    if ((regs[Reg::Status] & StatusBit::Threshold2) != 0)
        f.alarm = 2;
    return f;
}

OverviewMark OverviewMarkFor(const OverviewFields& fields, bool silent) {
    // Silence is checked first, so it outranks any stale alarm or fault.
    if (silent)
        return OverviewMark::Silent;
    if (fields.alarm >= 2)
        return OverviewMark::Limit2;
    if (fields.alarm == 1)
        return OverviewMark::Limit1;
    if (fields.faulty)
        return OverviewMark::Fault;
    return OverviewMark::None;
}

} // namespace kpx
