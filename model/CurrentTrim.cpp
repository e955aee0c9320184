/*
 * Holds the arithmetic of trimming a detector's current output at its 1, 4 and 20 mA points: each
 * point's target and command code, the status word with the current-setup bit, and the register
 * value in hundredths of a milliamp. EnterMeasuredCurrent keeps its repeat count and last value in
 * the caller's variables across presses.
 */
#include "CurrentTrim.h"

#include "Device.h"
#include "PanelRules.h"
#include "RegisterMap.h"

#include <algorithm>

namespace kpx {

namespace {

// The entry the detector takes without clamping or counting.
bool isCentiMilliamp(float v) {
    // EnterMeasuredCurrent passes 0.01 mA through unclamped and leaves the repeat count as it is.
    return v > 0.009 && v < 0.011;
}

// Keeps a reading within 0.3 mA of the point: 4.5 typed at the 4 mA point becomes 4.3.
float clampedToPoint(CurrentPoint point, float v) {
    const float p = PointMilliamps(point);
    return std::clamp(v, p - 0.3f, p + 0.3f);
}

// Presses that write before the trim counts as settled.
constexpr int SettledAfterRepeats = 3;

} // namespace

uint16_t CurrentSetupWord(uint16_t stored, bool on) {
    return on ? static_cast<uint16_t>(stored | StatusBit::CurrentSetup)
              : static_cast<uint16_t>(stored & ~StatusBit::CurrentSetup);
}

float PointMilliamps(CurrentPoint point) {
    switch (point) {
    case CurrentPoint::Point1mA:
        return 1.0f;
    case CurrentPoint::Point4mA:
        return 4.0f;
    case CurrentPoint::Point20mA:
        break;
    }
    return 20.0f;
}

uint16_t PointCode(CurrentPoint point, const stGas& row, uint16_t unitWord, uint16_t range) {
    switch (point) {
    case CurrentPoint::Point1mA:
        return Command::Point1mA;
    case CurrentPoint::Point4mA:
        return Command::Point4mA;
    case CurrentPoint::Point20mA:
        break;
    }
    return Point20Code(row, unitWord, range);
}

// Hundredths of a milliamp: 4.3 mA is scaled to 430 before RegisterRound.
uint16_t TrimRegisterValue(float milliamps) {
    return RegisterRound(double(milliamps) * 100.0);
}

MeasuredCurrent EnterMeasuredCurrent(CurrentPoint point, float typed, float& lastValue,
                                     int& repeats) {
    MeasuredCurrent m;
    m.entered = typed;
    if (!isCentiMilliamp(typed)) {
        // After one differing entry, the same clamped value pressed three more times counts 1, 2
        // and 3, and is settled on the third repeat.
        m.entered = clampedToPoint(point, typed);
        repeats = m.entered == lastValue ? repeats + 1 : 0;
        lastValue = m.entered;
    }
    m.settled = repeats >= SettledAfterRepeats;
    m.registerValue = TrimRegisterValue(m.entered);
    // shown is clamped even for 0.01 mA, which shows as 3.7 at the 4 mA point.
    m.shown = clampedToPoint(point, m.entered);
    return m;
}

Trim20Sequence MakeTrim20Sequence(int address, const TDevice& device, float shownMilliamps) {
    const stGas& row = GasRow(GasTableFor(device), device.Registers[Reg::Gas]);
    return Trim20Sequence{
        address, TrimRegisterValue(shownMilliamps),
        Point20FinalCode(row, device.Registers[Reg::UnitAndFaults], device.Registers[Reg::Range])};
}

} // namespace kpx
