#pragma once

#include "Device.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>

namespace kpx {

// A settings file: one detector's settings, or every detector of a site, as
// the detectors held them when saved. JSON in UTF-8; the registers are what
// is written back, the physical values beside them are for people reading or
// diffing the file and are never read back.

// The settings a file keeps, in the order a comparison lists them.
enum class Setting { Line, Gas, Unit, Range, Limit1, Limit2, Magnet, Hysteresis, ZeroZone, Relays };
constexpr int SettingCount = 10;
constexpr std::array<Setting, SettingCount> AllSettings{
    Setting::Line,   Setting::Gas,    Setting::Unit,       Setting::Range,    Setting::Limit1,
    Setting::Limit2, Setting::Magnet, Setting::Hysteresis, Setting::ZeroZone, Setting::Relays};

// The key of a setting in the file, and its name in the comparison.
QString SettingKey(Setting s);
QString SettingLabel(Setting s);

// Register 4 bits a file keeps: the block and relay settings; the others are
// the detector's state, not its settings.
constexpr uint16_t RelayBits = 0x1D00;

struct SavedDetector {
    int address = 0;
    int kind = 0;
    int32_t serial = 0;
    uint16_t firmware = 0;
    // Register values by Setting; Unit is the unit index 0 or 1, Relays the
    // bits of RelayBits.
    std::array<uint16_t, SettingCount> values{};

    uint16_t value(Setting s) const { return values[size_t(s)]; }
    uint16_t& value(Setting s) { return values[size_t(s)]; }
    // The record these settings describe: enough of it for the catalogue
    // edition, the scaling and the texts.
    TDevice record() const;
    // 'A' or 'B': the catalogue edition of the firmware.
    char edition() const;
    bool operator==(const SavedDetector& o) const {
        return address == o.address && kind == o.kind && serial == o.serial &&
               firmware == o.firmware && values == o.values;
    }
};

// A detector's settings from its record as last read.
SavedDetector SavedFromRecord(int address, const TDevice& device);

struct SettingsFile {
    static constexpr int CurrentFormat = 1;
    int formatVersion = CurrentFormat;
    QString program; // the program and version that wrote it
    QString saved;   // when, ISO 8601 with the UTC offset
    bool site = false;
    QList<SavedDetector> detectors;
    bool operator==(const SettingsFile& o) const {
        return formatVersion == o.formatVersion && program == o.program && saved == o.saved &&
               site == o.site && detectors == o.detectors;
    }
};

// The program's name and version, as a file records its writer.
QString ProgramVersionText();

// A file is refused by its size before anything of it is parsed: a site of
// 247 detectors takes about 400 KB.
constexpr qint64 MaxSettingsFileBytes = 4 * 1024 * 1024;

QByteArray WriteSettingsFile(const SettingsFile& file);

struct SettingsReadResult {
    bool ok = false;
    QString error; // Russian, for the engineer
    SettingsFile file;
};
SettingsReadResult ReadSettingsFile(const QByteArray& bytes);
// Reads the file at path, refusing one that is too large without reading it.
SettingsReadResult ReadSettingsFileAt(const QString& path);

// A setting as a person reads it, with its unit: "20.0 %НКПР", "Метан (CH4)".
QString SettingText(const SavedDetector& d, Setting s);

} // namespace kpx
