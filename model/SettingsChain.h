#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kpx {

// The parameters write is a chain of single-register writes, each sent on the
// echo of the one before. These are its rules: which register follows which
// echo, and what status panel 3 says meanwhile.

// What the window knows when an echo arrives.
struct ChainState {
    bool limit1First = false; // threshold 1 goes before threshold 2 in this chain
    bool unitEnabled = false; // the unit list may be written
    bool gasToWrite = false;  // the gas list is enabled and holds another gas
    bool currWriting = false; // the old-firmware 20 mA trim is running
};

struct ChainStep {
    enum Kind {
        Write,         // write reg next
        EndParameters, // the parameters chain is done
        EndRange,      // the range write is done
        CurrentTrim,   // an echo of the 20 mA trim, which goes on by its own rules
        Ignore,        // an echo below the block that no row claims
        NotAStep,      // past the block: not the chain's at all
    };
    Kind kind;
    int reg = -1;
};

// The step after the echo of `echoed`; 0 starts the chain. Orders:
// 11, 9, 10, 12, 13, 4 with threshold 1 first, else 11, 10, 9, 12, 13, 4;
// then 6 (unit) and 3 (gas) where they apply.
ChainStep NextChainStep(int echoed, const ChainState& state);

// Decided at the echo of 11: threshold 1 goes first when its new register
// value is below the detector's threshold 2, so that the detector never holds
// a threshold 1 above threshold 2 between the two writes.
bool Limit1GoesFirst(uint16_t newLimit1, uint16_t storedLimit2);

// Status panel 3 while reg is being written.
QString ChainStatusText(int reg);

// The unit index a write takes from the unit list: the first unit for no
// selection, the second for any index above 0.
int ChosenUnitIndex(int listIndex);

struct TDevice;

// The parameters section as the engineer saw it when pressing "Записать",
// in the units the panel shows.
struct PanelSettings {
    double magnet = 0, limit1 = 0, limit2 = 0, hysteresis = 0, zeroZone = 0;
    double rangeShown = 0;
    bool block = false;
    int relay1 = 0, relay2 = 0, relayD = 0;
    int unitIndex = 0; // the unit list's index
    bool unitEnabled = false;
    int gasIndex = 0; // the gas list's index
    bool gasEnabled = false;
};

// The parameters write, fixed when it starts: the target and every value it
// will write, in register units, computed with the target's own catalogue
// edition. Its steps take their registers from here and from nothing else.
struct ParametersWrite {
    int address = 0;
    uint16_t magnet = 0, limit1 = 0, limit2 = 0, hysteresis = 0, zeroZone = 0;
    uint16_t status = 0;
    std::optional<uint16_t> unit; // 0xFF00 + the unit's index, when the list may be written
    std::optional<uint16_t> gas;  // the new gas code, when the list holds another gas
    bool gasEnabled = false;      // a read follows the chain
    uint16_t storedLimit2 = 0;    // the target's threshold 2 before the chain
    bool limit1First = false;     // decided at the echo of 11

    // The step after the echo of `echoed` (0 starts the chain).
    ChainStep next(int echoed);
    // The value the chain writes to reg.
    uint16_t valueOf(int reg) const;
};

// Builds the command for the detector at address from its record and the
// panel; nothing when the panel's range and unit give no finite positive
// scale (a range of 0 would write every threshold as 0).
std::optional<ParametersWrite> MakeParametersWrite(int address, const TDevice& device,
                                                   const PanelSettings& panel);

// The range register for a range shown in the unit at the unit list's index,
// with the detector's own catalogue edition; nothing for a range that is not
// a finite positive number.
std::optional<uint16_t> RangeRegister(const TDevice& device, int unitListIndex, double rangeShown);

} // namespace kpx
