/*
 * Saves detector settings to a JSON settings file, reads them back, and turns each setting into
 * the text shown to the engineer. Writing stores the raw register value of each setting together
 * with a readable form. Reading checks every field, range and cross-consistency and uses only the
 * raw registers and the identity fields. The reading helpers throw Fail with the user-facing
 * message, and ReadSettingsFile is the only place that catches it, so the first problem found ends
 * the read. SavedDetector::record rebuilds a partial device record from saved values, so that gas
 * catalogue and scaling code written for live devices can format and check saved ones.
 */
#include "SettingsFile.h"

#include "DeviceTexts.h"
#include "GasCatalogue.h"
#include "NumberFormat.h"
#include "PanelRules.h"
#include "RegisterMap.h"
#include "Scaling.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

#ifndef KPX_PROGRAM_VERSION
#error "KPX_PROGRAM_VERSION comes from the project's version in CMake"
#endif

namespace kpx {

namespace {

// Written as the "format" field and required on read. A file without this exact text is refused
// before any other check.
const char* const FormatName = "KPX Tool settings";

struct SettingInfo {
    const char* key;
    const char* label;
};

// In the order of Setting.
const SettingInfo Settings[SettingCount] = {
    {"line", "Адрес и настройки связи"},
    {"gas", "Газ"},
    {"unit", "Единица измерения"},
    {"range", "Диапазон измерения"},
    {"threshold1", "Порог №1"},
    {"threshold2", "Порог №2"},
    {"magnet", "Концентрация для магнитной калибровки"},
    {"hysteresis", "Гистерезис"},
    {"zeroZone", "Нулевая зона"},
    {"relays", "Реле и блокировка"},
};

// Indexed by the decoded line word. lineText checks the indices against these counts (8 and 3)
// before using them.
const char* const Bauds[] = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
const char* const Parities[] = {"Нет", "Нечет", "Чет"};

bool isRelative(Setting s) {
    return s == Setting::Limit1 || s == Setting::Limit2 || s == Setting::Magnet ||
           s == Setting::Hysteresis || s == Setting::ZeroZone;
}

RelativeSetting relativeOf(Setting s) {
    // Any setting that is not relative falls to ZeroZone, so callers pass only the five relative
    // settings.
    switch (s) {
    case Setting::Limit1:
        return RelativeSetting::Limit1;
    case Setting::Limit2:
        return RelativeSetting::Limit2;
    case Setting::Magnet:
        return RelativeSetting::Magnet;
    case Setting::Hysteresis:
        return RelativeSetting::Hysteresis;
    default:
        return RelativeSetting::ZeroZone;
    }
}

// A shown number with the row's decimals and the given separator.
QString number(double v, int decimals, QChar separator) {
    // For example, 12.5 with 1 decimal and ',' gives "12,5".
    QString text = QString::number(v, 'f', decimals);
    text.replace(QLatin1Char('.'), separator);
    return text;
}

// The physical value of a numeric setting, and its unit's text.
struct Physical {
    double value;
    int decimals;
    QString unit;
};

Physical physical(const SavedDetector& d, Setting s) {
    // The detector's firmware and kind choose the catalogue edition, through the rebuilt record.
    const TDevice rec = d.record();
    const stGas& row = GasRow(GasTableFor(rec), d.value(Setting::Gas));
    const int unitIndex = d.value(Setting::Unit);
    const QString unit = UnitText(UnitCodeAt(row, unitIndex));
    const uint16_t range = d.value(Setting::Range);
    if (s == Setting::Range) {
        const NumberBox box = RangeBox(row, unitIndex, range);
        return {box.value, box.decimals, unit};
    }
    // Not through the box, which would pull a value beyond its bounds to
    // them: a file's value is shown as it is.
    const NumberBox box = RelativeBox(row, unitIndex, range, relativeOf(s), d.value(s));
    // The value is the register times the relative step. For example, register 250 with a step of
    // 0.1 shows as 25.0. Only the decimals are taken from the box.
    return {double(d.value(s)) * double(RelativeStep(row, unitIndex, range)), box.decimals, unit};
}

QString relayText(uint16_t bits) {
    auto state = [bits](uint16_t bit) {
        // A set bit shows as normally closed (НЗ), and a clear bit as normally open (НР).
        return (bits & bit) != 0 ? QStringLiteral("НЗ") : QStringLiteral("НР");
    };
    return QStringLiteral("блокировка %1; реле 1 %2, реле 2 %3, диагн. %4")
        .arg((bits & StatusBit::BlockReadings) != 0 ? QStringLiteral("да") : QStringLiteral("нет"),
             state(StatusBit::Relay1Closed), state(StatusBit::Relay2Closed),
             state(StatusBit::RelayDClosed));
}

QString lineText(uint16_t word) {
    const DetectorLineSettings l = DecodeLineWord(word);
    const bool known = l.baudIndex >= 0 && l.baudIndex < 8 && l.parityIndex >= 0 &&
                       l.parityIndex < 3 && l.stopBitsIndex >= 0 && l.stopBitsIndex < 2;
    if (!known)
        return QStringLiteral("адрес %1, код 0x%2")
            .arg(l.address)
            .arg(word, 4, 16, QLatin1Char('0'));
    return QStringLiteral("адрес %1, %2 бод, чётность «%3», стоп-бит %4")
        .arg(l.address)
        .arg(QString::fromLatin1(Bauds[l.baudIndex]), QString::fromUtf8(Parities[l.parityIndex]))
        .arg(l.stopBitsIndex + 1);
}

// --- reading ---------------------------------------------------------------

struct Fail {
    // Thrown by every reading helper and caught only in ReadSettingsFile.
    QString text;
};

QString tooLarge() {
    return QStringLiteral("Файл слишком велик для файла настроек (больше %1 МБ). Файл не открыт.")
        .arg(MaxSettingsFileBytes / (1024 * 1024));
}

QString damaged(const QString& what) {
    return QStringLiteral("Файл настроек повреждён: %1. Файл не открыт.").arg(what);
}

// An integer field within [lo, hi], or a Fail naming it.
qint64 integer(const QJsonObject& o, const QString& key, qint64 lo, qint64 hi,
               const QString& where) {
    const QJsonValue v = o.value(key);
    // The name includes the path to the field, such as "detectors[0].registers.gas", so the
    // message points at the exact field.
    const QString name = where.isEmpty() ? key : where + QLatin1Char('.') + key;
    if (v.isUndefined())
        throw Fail{damaged(QStringLiteral("нет поля «%1»").arg(name))};
    // A non-number reads as NaN, but isDouble is checked as well, so strings, booleans and null
    // fail the same way.
    const double d = v.toDouble(std::nan(""));
    // JSON numbers arrive as doubles, so 2.5 or infinity is rejected here before any range check.
    if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d))
        throw Fail{damaged(QStringLiteral("поле «%1» должно быть целым числом").arg(name))};
    if (d < double(lo) || d > double(hi))
        // Shown as the number it is: one far beyond 64 bits has no integer to convert to.
        throw Fail{damaged(QStringLiteral("поле «%1» = %2 вне пределов %3..%4")
                               .arg(name)
                               .arg(QString::number(d, 'g', 15))
                               .arg(lo)
                               .arg(hi))};
    // This is safe to convert because the value is integral and lies within [lo, hi].
    return qint64(d);
}

QString text(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        throw Fail{damaged(QStringLiteral("нет поля «%1»").arg(key))};
    if (!v.isString())
        throw Fail{damaged(QStringLiteral("поле «%1» должно быть строкой").arg(key))};
    // An empty string is accepted.
    return v.toString();
}

SavedDetector readDetector(const QJsonValue& value, int index) {
    const QString where = QStringLiteral("detectors[%1]").arg(index);
    if (!value.isObject())
        throw Fail{damaged(QStringLiteral("«%1» должен быть объектом").arg(where))};
    const QJsonObject o = value.toObject();
    SavedDetector d;
    // Addresses 1 to 247 are accepted, so a broadcast address 0 cannot be saved.
    d.address = int(integer(o, QStringLiteral("address"), 1, 247, where));
    d.serial = int32_t(integer(o, QStringLiteral("serial"), 0, 9699999, where));
    d.kind = int(integer(o, QStringLiteral("kind"), 0, 3, where));
    // The kind must agree with the serial number, so a file edited by hand cannot pair a serial
    // with another device kind.
    if (KindFromSerial(d.serial) != d.kind)
        throw Fail{damaged(QStringLiteral("%1: вид прибора %2 не соответствует номеру %3")
                               .arg(where)
                               .arg(d.kind)
                               .arg(d.serial))};
    d.firmware = uint16_t(integer(o, QStringLiteral("firmware"), 0, 0xFFFF, where));
    const QJsonValue edition = o.value(QStringLiteral("edition"));
    // A missing or non-string edition converts to an empty string and fails here too. The expected
    // letter is derived from the kind and firmware just read.
    if (edition.toString() != QString(QLatin1Char(d.edition())))
        throw Fail{damaged(QStringLiteral("%1: поле «edition» должно быть \"%2\" для этой "
                                          "версии прошивки")
                               .arg(where)
                               .arg(QLatin1Char(d.edition())))};
    const QJsonValue regs = o.value(QStringLiteral("registers"));
    if (!regs.isObject())
        throw Fail{damaged(QStringLiteral("%1: нет объекта «registers»").arg(where))};
    const QString regsWhere = where + QStringLiteral(".registers");
    for (Setting s : AllSettings) {
        qint64 hi = 0xFFFF;
        // The gas code must index the catalogue, and the unit is 0 or 1. Every other register may
        // be any 16-bit value.
        if (s == Setting::Gas)
            hi = GasRowCount - 1;
        else if (s == Setting::Unit)
            hi = 1;
        d.value(s) = uint16_t(integer(regs.toObject(), SettingKey(s), 0, hi, regsWhere));
    }
    // Relays may carry only the relay and blocking bits, the same mask SavedFromRecord applies.
    if ((d.value(Setting::Relays) & ~RelayBits) != 0)
        throw Fail{damaged(QStringLiteral("%1.relays: биты вне 0x1D00").arg(regsWhere))};
    const DetectorLineSettings line = DecodeLineWord(d.value(Setting::Line));
    // The line word must decode to this detector's own address and to known speed, parity and
    // stop-bit choices.
    if (line.address != d.address || line.baudIndex < 0 || line.baudIndex > 7 ||
        line.parityIndex > 2 || line.stopBitsIndex < 0 || line.stopBitsIndex > 1)
        throw Fail{damaged(QStringLiteral("%1.line: слово настроек связи 0x%2 не подходит "
                                          "прибору с адресом %3")
                               .arg(regsWhere)
                               .arg(d.value(Setting::Line), 4, 16, QLatin1Char('0'))
                               .arg(d.address))};
    return d;
}

SettingsFile readFile(const QByteArray& bytes) {
    // A file larger than the limit is refused before parsing.
    if (bytes.size() > MaxSettingsFileBytes)
        throw Fail{tooLarge()};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // The parse offset is added to the message only for a real syntax error. Valid JSON that is
    // not an object gets no position.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Fail{QStringLiteral("Файл не является файлом настроек KPX Tool (не JSON-объект"
                                  "%1). Файл не открыт.")
                       .arg(error.error != QJsonParseError::NoError
                                ? QStringLiteral(", ошибка в позиции %1").arg(error.offset)
                                : QString())};
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != QLatin1String(FormatName))
        throw Fail{QStringLiteral("Файл не является файлом настроек KPX Tool (нет поля «format»: "
                                  "\"%1\"). Файл не открыт.")
                       .arg(QLatin1String(FormatName))};
    SettingsFile file;
    file.formatVersion = int(integer(o, QStringLiteral("formatVersion"), 1, 1000000, QString()));
    // Older formats are accepted, but a newer format is refused.
    if (file.formatVersion > SettingsFile::CurrentFormat)
        throw Fail{QStringLiteral("Файл записан более новой версией программы (формат %1, эта "
                                  "версия читает формат %2). Файл не открыт.")
                       .arg(file.formatVersion)
                       .arg(SettingsFile::CurrentFormat)};
    file.program = text(o, QStringLiteral("program"));
    file.saved = text(o, QStringLiteral("saved"));
    const QString kind = text(o, QStringLiteral("kind"));
    if (kind != QLatin1String("detector") && kind != QLatin1String("site"))
        throw Fail{damaged(QStringLiteral("неизвестный вид файла «%1»").arg(kind))};
    file.site = kind == QLatin1String("site");
    const QJsonValue list = o.value(QStringLiteral("detectors"));
    if (!list.isArray())
        throw Fail{damaged(QStringLiteral("нет списка «detectors»"))};
    const QJsonArray detectors = list.toArray();
    // A site file needs at least one detector, and a detector file exactly one.
    if (detectors.isEmpty() || (!file.site && detectors.size() != 1))
        throw Fail{damaged(file.site ? QStringLiteral("в файле нет ни одного прибора")
                                     : QStringLiteral("в файле одного прибора должен быть "
                                                      "ровно один прибор"))};
    QSet<int> addresses;
    QSet<int32_t> serials;
    for (qsizetype i = 0; i < detectors.size(); ++i) {
        const SavedDetector d = readDetector(detectors.at(i), int(i));
        // Each address and each serial may appear only once in a file. The first repeat found
        // stops the read.
        if (addresses.contains(d.address) || serials.contains(d.serial))
            throw Fail{damaged(
                QStringLiteral("прибор #%1 : 0%2 записан дважды").arg(d.address).arg(d.serial))};
        addresses.insert(d.address);
        serials.insert(d.serial);
        // File order is kept, and MatchDetectors reports its indices in that order.
        file.detectors << d;
    }
    return file;
}

} // namespace

QString SettingKey(Setting s) {
    return QString::fromLatin1(Settings[size_t(s)].key);
}

QString SettingLabel(Setting s) {
    return QString::fromUtf8(Settings[size_t(s)].label);
}

TDevice SavedDetector::record() const {
    // Only the registers the saved settings cover are filled. That is enough for catalogue choice,
    // scaling and text.
    TDevice rec;
    rec.Kind = kind;
    rec.SerialNumber = serial;
    rec.Registers[Reg::Line] = value(Setting::Line);
    // The serial is split into two 16-bit halves. For example, 1234567 (0x12D687) gives high
    // 0x0012 and low 0xD687.
    rec.Registers[Reg::SerialHigh] = uint16_t(uint32_t(serial) >> 16);
    rec.Registers[Reg::SerialLow] = uint16_t(serial & 0xFFFF);
    rec.Registers[Reg::Gas] = value(Setting::Gas);
    rec.Registers[Reg::Status] = value(Setting::Relays);
    // The saved unit index is encoded back as the second-unit bit only.
    rec.Registers[Reg::UnitAndFaults] = value(Setting::Unit) != 0 ? UnitBit::SecondUnit : 0;
    rec.Registers[Reg::Range] = value(Setting::Range);
    rec.Registers[Reg::Limit1] = value(Setting::Limit1);
    rec.Registers[Reg::Limit2] = value(Setting::Limit2);
    rec.Registers[Reg::Magnet] = value(Setting::Magnet);
    rec.Registers[Reg::Hysteresis] = value(Setting::Hysteresis);
    rec.Registers[Reg::ZeroZone] = value(Setting::ZeroZone);
    rec.Registers[Reg::Version] = firmware;
    return rec;
}

char SavedDetector::edition() const {
    // Anything that is not edition A is reported as 'B'.
    return GasTableFor(record()) == GasEditionA() ? 'A' : 'B';
}

SavedDetector SavedFromRecord(int address, const TDevice& device) {
    SavedDetector d;
    // The address is passed in separately because the record does not carry one.
    d.address = address;
    d.kind = device.Kind;
    d.serial = device.SerialNumber;
    d.firmware = device.Registers[Reg::Version];
    d.value(Setting::Line) = device.Registers[Reg::Line];
    d.value(Setting::Gas) = device.Registers[Reg::Gas];
    d.value(Setting::Unit) = uint16_t(UnitIndex(device.Registers[Reg::UnitAndFaults]));
    d.value(Setting::Range) = device.Registers[Reg::Range];
    d.value(Setting::Limit1) = device.Registers[Reg::Limit1];
    d.value(Setting::Limit2) = device.Registers[Reg::Limit2];
    d.value(Setting::Magnet) = device.Registers[Reg::Magnet];
    d.value(Setting::Hysteresis) = device.Registers[Reg::Hysteresis];
    d.value(Setting::ZeroZone) = device.Registers[Reg::ZeroZone];
    // Only the relay bits are saved, so the other status bits never enter a file or a comparison.
    d.value(Setting::Relays) = device.Registers[Reg::Status] & RelayBits;
    return d;
}

QString ProgramVersionText() {
    return QStringLiteral("KPX Tool " KPX_PROGRAM_VERSION);
}

QByteArray WriteSettingsFile(const SettingsFile& file) {
    QJsonArray detectors;
    for (const SavedDetector& d : file.detectors) {
        QJsonObject regs;
        QJsonObject values;
        for (Setting s : AllSettings) {
            // The raw register is what reading uses. The entries in values below are written for
            // people and are not read back.
            regs.insert(SettingKey(s), d.value(s));
            if (s == Setting::Range || isRelative(s)) {
                const Physical p = physical(d, s);
                values.insert(
                    SettingKey(s),
                    QJsonObject{{QStringLiteral("value"),
                                 number(p.value, p.decimals, QLatin1Char('.')).toDouble()},
                                {QStringLiteral("unit"), p.unit}});
            } else {
                values.insert(SettingKey(s), SettingText(d, s));
            }
        }
        QJsonObject o{{QStringLiteral("address"), d.address},
                      {QStringLiteral("kind"), d.kind},
                      {QStringLiteral("kindName"), KindCaption(d.kind)},
                      {QStringLiteral("serial"), d.serial},
                      {QStringLiteral("firmware"), d.firmware},
                      {QStringLiteral("firmwareText"), VersionText(d.firmware).mid(3).chopped(1)},
                      {QStringLiteral("edition"), QString(QLatin1Char(d.edition()))},
                      {QStringLiteral("registers"), regs},
                      {QStringLiteral("values"), values}};
        detectors.append(o);
    }
    const QJsonObject root{
        {QStringLiteral("format"), QLatin1String(FormatName)},
        {QStringLiteral("formatVersion"), file.formatVersion},
        {QStringLiteral("program"), file.program},
        {QStringLiteral("saved"), file.saved},
        {QStringLiteral("kind"), file.site ? QStringLiteral("site") : QStringLiteral("detector")},
        {QStringLiteral("detectors"), detectors}};
    // Indented output keeps the file readable by hand.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

SettingsReadResult ReadSettingsFile(const QByteArray& bytes) {
    SettingsReadResult r;
    try {
        r.file = readFile(bytes);
        // ok becomes true only after the whole file has parsed and passed every check.
        r.ok = true;
    } catch (const Fail& f) {
        r.error = f.text;
    }
    return r;
}

SettingsReadResult ReadSettingsFileAt(const QString& path) {
    SettingsReadResult r;
    const QFileInfo info(path);
    // The size is checked on disk first, so an oversized file is refused without being read.
    if (info.size() > MaxSettingsFileBytes) {
        // Refused unread: a file of this size is no settings file.
        r.error = tooLarge();
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = QStringLiteral("Не удалось открыть файл %1: %2").arg(path, file.errorString());
        return r;
    }
    // Reading one byte past the limit lets readFile catch a file that grew after the size check.
    return ReadSettingsFile(file.read(MaxSettingsFileBytes + 1));
}

QString SettingText(const SavedDetector& d, Setting s) {
    const TDevice rec = d.record();
    // Every setting is formatted with the gas row chosen by the saved detector's own edition.
    const stGas& row = GasRow(GasTableFor(rec), d.value(Setting::Gas));
    switch (s) {
    case Setting::Line:
        return lineText(d.value(s));
    case Setting::Gas:
        return QStringLiteral("%1 (%2)").arg(row.Name, row.Formula);
    case Setting::Unit:
        return UnitText(UnitCodeAt(row, d.value(s)));
    case Setting::Relays:
        return relayText(d.value(s));
    default: {
        const Physical p = physical(d, s);
        // The shown number uses the program's decimal separator, while WriteSettingsFile always
        // uses '.'.
        return number(p.value, p.decimals, DecimalSeparator()) + QLatin1Char(' ') + p.unit;
    }
    }
}

} // namespace kpx
