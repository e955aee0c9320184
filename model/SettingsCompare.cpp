/*
 * Compares saved detector settings with the detectors on the bus and plans a write-back.
 * MatchDetectors pairs file entries with bus entries, first by serial and then by address.
 * CompareSettings lists each setting's text on both sides and flags differences by raw register
 * value. PlanWriteBack keeps only the chosen settings that differ and refuses the whole plan on a
 * gas family mismatch or an out-of-bounds value. It then splits the remainder into a range write,
 * a line write and a parameters chain assembled the way the panel assembles it.
 */
#include "SettingsCompare.h"

#include "GasCatalogue.h"
#include "PanelRules.h"
#include "RegisterMap.h"
#include "Scaling.h"

namespace kpx {

namespace {

bool inParametersChain(Setting s) {
    // Range and Line have their own commands. Every other setting travels in the parameters chain.
    return s != Setting::Line && s != Setting::Range;
}

// Sensors of one family share the sensor type and the first unit: the
// combustible gases in %НКПР may replace one another, methane may not become
// oxygen or carbon dioxide.
bool SameFamily(const stGas& a, const stGas& b) {
    // Only the first unit is compared, so two gases whose second units differ still count as one
    // family.
    return a.SensorType == b.SensorType && a.Units[0] == b.Units[0];
}

QString familyText(const stGas& row) {
    return QStringLiteral("%1 (%2)").arg(row.Name, row.Formula);
}

} // namespace

QList<CompareRow> CompareSettings(const SavedDetector& file, const SavedDetector& now) {
    QList<CompareRow> rows;
    for (Setting s : AllSettings)
        rows << CompareRow{s, SettingText(file, s), SettingText(now, s),
                           file.value(s) != now.value(s)};
    return rows;
}

QList<DetectorPair> MatchDetectors(const QList<SavedDetector>& file,
                                   const QList<SavedDetector>& now) {
    QList<DetectorPair> pairs;
    QList<bool> fileTaken(file.size(), false);
    QList<bool> nowTaken(now.size(), false);
    // A replaced detector keeps its address but not its number: the number
    // decides first, so that a detector moved to another address is still found.
    for (qsizetype f = 0; f < file.size(); ++f) {
        for (qsizetype n = 0; n < now.size(); ++n) {
            // Each bus detector is taken at most once, so for duplicate serials only the first
            // untaken match on the bus pairs.
            if (!nowTaken[n] && file[f].serial == now[n].serial) {
                pairs << DetectorPair{int(f), int(n), true};
                fileTaken[f] = nowTaken[n] = true;
                break;
            }
        }
    }
    // The second pass sees only file entries the serial pass left unmatched. For example, if file
    // A (address 5, serial 100) already paired with bus C (address 7, serial 100), then bus B at
    // address 5 is not offered to A and ends up as a bus-only entry.
    for (qsizetype f = 0; f < file.size(); ++f) {
        if (fileTaken[f])
            continue;
        for (qsizetype n = 0; n < now.size(); ++n) {
            if (!nowTaken[n] && file[f].address == now[n].address) {
                pairs << DetectorPair{int(f), int(n), false};
                fileTaken[f] = nowTaken[n] = true;
                break;
            }
        }
        // A file entry that neither pass matched is still listed, with -1 for its bus side.
        if (!fileTaken[f])
            pairs << DetectorPair{int(f), -1, false};
    }
    for (qsizetype n = 0; n < now.size(); ++n) {
        if (!nowTaken[n])
            pairs << DetectorPair{-1, int(n), false};
    }
    return pairs;
}

WriteBackPlan PlanWriteBack(const SavedDetector& file, int address, const TDevice& device,
                            const QSet<Setting>& chosen) {
    WriteBackPlan plan;
    const SavedDetector now = SavedFromRecord(address, device);
    // This only informs the caller. A different serial does not stop the write.
    plan.serialDiffers = file.serial != device.SerialNumber;
    QSet<Setting> write;
    for (Setting s : chosen) {
        if (file.value(s) != now.value(s))
            write.insert(s);
    }
    // If nothing chosen differs, the plan stays empty with no refusal, and empty() reports true.
    if (write.isEmpty())
        return plan;

    const stGas* table = GasTableFor(device);
    const stGas& deviceRow = GasRow(table, device.Registers[Reg::Gas]);
    // The file's gas code is looked up in the detector's own catalogue edition, not in the edition
    // the file was saved with.
    const stGas& fileRow = GasRow(table, file.value(Setting::Gas));
    if (!SameFamily(deviceRow, fileRow)) {
        plan.refusal = QStringLiteral("Настройки в файле для другого датчика: в файле %1, прибор "
                                      "измеряет %2. Ничего не записано.")
                           .arg(familyText(fileRow), familyText(deviceRow));
        return plan;
    }

    // The bounds the panel's boxes would have for the file's gas and unit
    // over the detector's present range.
    const int unitIndex = file.value(Setting::Unit);
    // Relative settings are bounded in register units. For example, MaxPercent 100 gives
    // maxRelative 1000, and a magnet value below 100 is refused whatever the maximum.
    const uint16_t maxRelative = RegisterRound(double(fileRow.MaxPercent) * 10);
    for (Setting s : {Setting::Limit1, Setting::Limit2, Setting::Magnet, Setting::Hysteresis,
                      Setting::ZeroZone}) {
        if (!write.contains(s))
            continue;
        const uint16_t v = file.value(s);
        const uint16_t min = s == Setting::Magnet ? 100 : 0;
        if (v > maxRelative || v < min) {
            plan.refusal = QStringLiteral("%1 в файле (%2) вне пределов прибора. Ничего не "
                                          "записано.")
                               .arg(SettingLabel(s), SettingText(file, s));
            return plan;
        }
    }
    if (write.contains(Setting::Range)) {
        const NumberBox box = RangeBox(fileRow, unitIndex, device.Registers[Reg::Range]);
        // The register is turned back into the shown unit with the file's gas and unit, and then
        // compared with the box the panel would offer over the detector's present range.
        const float shown = float(file.value(Setting::Range)) / RangeScale(fileRow, unitIndex);
        // The box compares single-precision values; the margin keeps the
        // bound itself inside.
        const bool inBounds = file.value(Setting::Range) > 0 && shown <= box.max * 1.000001f &&
                              shown >= box.min * 0.999999f;
        if (!inBounds) {
            plan.refusal =
                QStringLiteral("%1 в файле (%2) вне пределов прибора. Ничего не "
                               "записано.")
                    .arg(SettingLabel(Setting::Range), SettingText(file, Setting::Range));
            return plan;
        }
        plan.range = file.value(Setting::Range);
    }
    if (write.contains(Setting::Line)) {
        const DetectorLineSettings line = DecodeLineWord(file.value(Setting::Line));
        // The address is decoded from the file's line word. Writing a word that does not hold a
        // bus address could lose the detector.
        if (!IsBusAddress(line.address)) {
            plan.refusal = QStringLiteral("Неверный адрес в файле. Ничего не записано.");
            return plan;
        }
        plan.line = file.value(Setting::Line);
    }

    bool chain = false;
    // This is true if any differing chosen setting is one of the chain's settings.
    for (Setting s : write)
        chain = chain || inParametersChain(s);
    if (!chain)
        return plan;

    // The chain as the panel builds it, its values taken from the file where
    // chosen and from the detector elsewhere.
    auto pick = [&](Setting s) { return write.contains(s) ? file.value(s) : now.value(s); };
    const GasListView gasList = GasListFor(table, device);
    const UnitListView unitList = UnitListFor(table, device);
    ParametersWrite w;
    w.address = address;
    w.magnet = pick(Setting::Magnet);
    w.limit1 = pick(Setting::Limit1);
    w.limit2 = pick(Setting::Limit2);
    w.hysteresis = pick(Setting::Hysteresis);
    w.zeroZone = pick(Setting::ZeroZone);
    const uint16_t relays = pick(Setting::Relays);
    // Status bits outside the relay settings are carried over from the detector, and only the
    // relay bits come from the pick.
    w.status = uint16_t((device.Registers[Reg::Status] & StatusBit::KeptBySettingsWrite) | relays);
    if (write.contains(Setting::Unit)) {
        // The unit is written only where the panel would allow it: with the unit list enabled and
        // the unit not locked by the gas.
        if (unitList.enabled && !gasList.unitLocked)
            w.unit = uint16_t(Command::SelectUnit + file.value(Setting::Unit));
        else
            plan.skipped << Setting::Unit;
    }
    if (write.contains(Setting::Gas)) {
        const int listIndex = GasListIndex(fileRow, gasList.hideMethane);
        const bool offered =
            gasList.gasEnabled && listIndex >= 0 &&
            GasCodeForListIndex(table, listIndex, gasList.hideMethane) == file.value(Setting::Gas);
        if (offered)
            w.gas = file.value(Setting::Gas);
        else
            plan.skipped << Setting::Gas;
    }
    w.gasEnabled = gasList.gasEnabled;
    // limit1First is left unset because ParametersWrite::next decides it at the magnet echo from
    // this stored threshold.
    w.storedLimit2 = device.Registers[Reg::Limit2];
    // Nothing left for the chain when all it was chosen for is skipped.
    bool needed = false;
    for (Setting s : write)
        needed = needed || (inParametersChain(s) && !plan.skipped.contains(s));
    if (needed)
        plan.parameters = w;
    return plan;
}

} // namespace kpx
