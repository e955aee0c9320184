#pragma once

#include "FakeDetectors.h"

#include <cstdint>

// The detectors the command suites put on the line.
namespace cmd {

using Regs = FakeDetectors::Regs;

constexpr uint32_t Kind0 = 9400000; // "КРХ-21"
constexpr uint32_t Kind1 = 9500000; // "КРХ-22"
constexpr uint32_t Kind3 = 2301045; // "КРХ-20", older than every firmware limit

// A serviceable methane detector in %НКПР, range 440 (100 %НКПР), reading
// 23.5 %НКПР, on firmware 8.40.
inline const Regs Methane = {{0, 0x0155}, {3, 1},   {4, 0},       {5, 0},    {6, 235},
                             {7, 2200},   {8, 440}, {9, 200},     {10, 400}, {11, 500},
                             {12, 50},    {13, 20}, {16, 0x0840}, {18, 400}};

inline Regs with(Regs regs, const Regs& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it)
        regs[it.key()] = it.value();
    return regs;
}

} // namespace cmd
