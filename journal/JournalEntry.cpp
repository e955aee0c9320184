/*
 * Turns detector state and journal entries into text. Lists of names and values are joined into
 * one column string and split back again. The detector's identity and settings are read from its
 * registers through the gas catalogue and scaling rules, and written registers are named and shown
 * in the detector's scale. A list of entries becomes CSV for export. FillIdentity, DetectorValues
 * and RegisterValues all take the gas row from the Gas register and the unit from the unit
 * register of the same TDevice, so they describe the detector as its last read left it.
 */
#include "JournalEntry.h"

#include "Csv.h"
#include "Device.h"
#include "GasCatalogue.h"
#include "PanelRules.h"
#include "RegisterMap.h"
#include "Scaling.h"
#include "Trend.h"

#include <QProcessEnvironment>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace kpx {

namespace {
const QString kPairSeparator = QStringLiteral("; ");
} // namespace

// Each pair becomes name=value; an empty list gives an empty string.
QString JournalValuesText(const JournalValues& values) {
    QStringList parts;
    parts.reserve(values.size());
    for (const auto& [name, value] : values)
        parts.append(name + QLatin1Char('=') + value);
    return parts.join(kPairSeparator);
}

JournalValues JournalValuesFrom(const QString& text) {
    JournalValues values;
    // Needed because splitting an empty string yields one empty part, which would come back as one
    // pair with an empty name.
    if (text.isEmpty())
        return values;
    for (const QString& part : text.split(kPairSeparator)) {
        // Splits at the first '=', so a value may hold '=' but a name may not. A part without '='
        // keeps its text as the name, with an empty value.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            values.append({part, QString()});
        else
            values.append({part.left(eq), part.mid(eq + 1)});
    }
    return values;
}

// With duplicate names the first pair wins.
QString JournalValue(const JournalValues& values, const QString& name) {
    for (const auto& [n, v] : values) {
        if (n == name)
            return v;
    }
    return QString();
}

QString JournalEntry::localTimeText() const {
    return TrendTimeText(utc.toMSecsSinceEpoch(), utcOffset);
}

// USER and LOGNAME are the Unix-like variables and USERNAME the Windows one, and the first
// non-empty one wins. The result is empty when neither these nor the password database give a
// name.
QString CurrentUserName() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"USER", "LOGNAME", "USERNAME"}) {
        const QString user = env.value(QString::fromLatin1(name));
        if (!user.isEmpty())
            return user;
    }
#ifdef Q_OS_UNIX
    // Started from a desktop menu or a service, the environment may say nothing.
    if (const passwd* pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
#endif
    return QString();
}

// The firmware is the version word as four upper-case hex digits, so 0x06a0 becomes 06A0. The
// before values and their time are filled only when ReadAtMs shows a full read happened; otherwise
// before stays empty and beforeRead invalid, which Journal stores as an empty time.
void FillIdentity(JournalEntry& entry, int address, const TDevice& device) {
    const stGas& row = GasRow(GasTableFor(device), device.Registers[Reg::Gas]);
    const int unitIndex = UnitIndex(device.Registers[Reg::UnitAndFaults]);
    entry.address = address;
    entry.kind = device.Kind;
    entry.serial = device.SerialNumber;
    entry.firmware =
        QStringLiteral("%1").arg(device.Registers[Reg::Version], 4, 16, QLatin1Char('0')).toUpper();
    entry.gas = row.Name;
    entry.unit = UnitText(UnitCodeAt(row, unitIndex));
    if (device.ReadAtMs > 0) {
        entry.before = DetectorValues(device);
        entry.beforeRead = QDateTime::fromMSecsSinceEpoch(device.ReadAtMs, Qt::UTC);
    }
}

// Ten named values in a fixed order. The five relative settings are scaled by RelativeBox against
// the range register and printed with the box's decimals, and the status word is printed as four
// hex digits.
JournalValues DetectorValues(const TDevice& device) {
    const stGas& row = GasRow(GasTableFor(device), device.Registers[Reg::Gas]);
    const int unit = UnitIndex(device.Registers[Reg::UnitAndFaults]);
    const auto& r = device.Registers;
    const auto relative = [&](RelativeSetting setting, int reg) {
        const NumberBox box = RelativeBox(row, unit, r[Reg::Range], setting, r[size_t(reg)]);
        return QString::number(double(box.value), 'f', box.decimals);
    };
    const NumberBox range = RangeBox(row, unit, r[Reg::Range]);
    return {
        {QStringLiteral("Концентрация"), ConcentrationText(row, unit, r[Reg::Concentration])},
        {QStringLiteral("Диапазон"), QString::number(double(range.value), 'f', range.decimals)},
        {QStringLiteral("Порог 1"), relative(RelativeSetting::Limit1, Reg::Limit1)},
        {QStringLiteral("Порог 2"), relative(RelativeSetting::Limit2, Reg::Limit2)},
        {QStringLiteral("Магнит"), relative(RelativeSetting::Magnet, Reg::Magnet)},
        {QStringLiteral("Гистерезис"), relative(RelativeSetting::Hysteresis, Reg::Hysteresis)},
        {QStringLiteral("Зона нуля"), relative(RelativeSetting::ZeroZone, Reg::ZeroZone)},
        {QStringLiteral("Ток, мА"), CurrentText(r[Reg::Current])},
        {QStringLiteral("Температура, С"), TemperatureText(r[Reg::Temperature])},
        {QStringLiteral("Состояние"),
         QStringLiteral("%1").arg(r[Reg::Status], 4, 16, QLatin1Char('0')).toUpper()},
    };
}

// Without a device, every register is shown by its number with its raw decimal value. With one,
// the gas row, unit and range come from the device's stored registers, so a relative setting
// written in the same list as a new range is still scaled by the stored range.
JournalValues RegisterValues(const TDevice* device, const QVector<QPair<int, quint16>>& regs) {
    JournalValues out;
    const auto hex = [](quint16 v) {
        return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
    };
    for (const auto& written : regs) {
        const int reg = written.first;
        const quint16 value = written.second;
        if (!device) {
            out.append({QStringLiteral("Рег. %1").arg(reg), QString::number(value)});
            continue;
        }
        const stGas& row = GasRow(GasTableFor(*device), device->Registers[Reg::Gas]);
        const int unit = UnitIndex(device->Registers[Reg::UnitAndFaults]);
        const uint16_t range = device->Registers[Reg::Range];
        const auto relative = [&](RelativeSetting setting) {
            const NumberBox box = RelativeBox(row, unit, range, setting, value);
            return QString::number(double(box.value), 'f', box.decimals);
        };
        QString name;
        QString text;
        switch (reg) {
        // Baud and parity indexes are checked against the tables' sizes, and one out of range is
        // shown as ?. The stop-bit index is shown plus one, so index 0 reads as 1 stop bit.
        case Reg::Line: {
            const DetectorLineSettings line = DecodeLineWord(value);
            static const char* const bauds[] = {"1200",  "2400",  "4800",  "9600",
                                                "19200", "38400", "57600", "115200"};
            static const char* const parities[] = {"нет", "нечёт", "чёт"};
            name = QStringLiteral("Связь");
            text = QStringLiteral("адрес %1, %2, чётность %3, стоп-битов %4")
                       .arg(line.address)
                       .arg(line.baudIndex >= 0 && line.baudIndex < 8
                                ? QString::fromLatin1(bauds[line.baudIndex])
                                : QStringLiteral("?"))
                       .arg(line.parityIndex >= 0 && line.parityIndex < 3
                                ? QString::fromUtf8(parities[line.parityIndex])
                                : QStringLiteral("?"))
                       .arg(line.stopBitsIndex + 1);
            break;
        }
        case Reg::Gas:
            name = QStringLiteral("Газ");
            // The written gas code is named from the table for this device, not from the gas now
            // stored.
            text = GasRow(GasTableFor(*device), value).Name;
            break;
        case Reg::Status:
            name = QStringLiteral("Состояние");
            text = hex(value);
            break;
        // The concentration register also takes commands. The zero and reset codes are named as
        // commands, and any value from SelectUnit up picks a unit by its offset from SelectUnit.
        // Any other value is left raw.
        case Reg::Concentration:
            if (value == Command::Zero) {
                name = QStringLiteral("Команда");
                text = QStringLiteral("установка 0");
            } else if (value == Command::ResetCalibration) {
                name = QStringLiteral("Команда");
                text = QStringLiteral("сброс градуировки");
            } else if (value >= Command::SelectUnit) {
                name = QStringLiteral("Единица");
                text = UnitText(UnitCodeAt(row, value - Command::SelectUnit));
            } else {
                name = QStringLiteral("Рег. 6");
                text = QString::number(value);
            }
            break;
        case Reg::Range: {
            const NumberBox box = RangeBox(row, unit, value);
            name = QStringLiteral("Диапазон");
            text = QString::number(double(box.value), 'f', box.decimals);
            break;
        }
        case Reg::Limit1:
            name = QStringLiteral("Порог 1");
            text = relative(RelativeSetting::Limit1);
            break;
        case Reg::Limit2:
            name = QStringLiteral("Порог 2");
            text = relative(RelativeSetting::Limit2);
            break;
        case Reg::Magnet:
            name = QStringLiteral("Магнит");
            text = relative(RelativeSetting::Magnet);
            break;
        case Reg::Hysteresis:
            name = QStringLiteral("Гистерезис");
            text = relative(RelativeSetting::Hysteresis);
            break;
        case Reg::ZeroZone:
            name = QStringLiteral("Зона нуля");
            text = relative(RelativeSetting::ZeroZone);
            break;
        case Reg::Current:
            name = QStringLiteral("Ток, мА");
            text = CurrentText(value);
            break;
        case Reg::ServiceMode:
            name = QStringLiteral("Сервисный режим");
            text = hex(value);
            break;
        // Registers without a case keep their number as the name and their raw decimal value.
        default:
            name = QStringLiteral("Рег. %1").arg(reg);
            text = QString::number(value);
            break;
        }
        out.append({name, text});
    }
    return out;
}

// The header and each row have fourteen columns in the same order; id and logRows are not
// exported. Both times use the offset stored in the entry, and the before-read time stays blank
// when there was none.
QByteArray JournalCsv(const QVector<JournalEntry>& entries) {
    QVector<QStringList> rows;
    rows.reserve(entries.size() + 1);
    rows.append({QStringLiteral("Время"), QStringLiteral("Пользователь"), QStringLiteral("Адрес"),
                 QStringLiteral("Серийный номер"), QStringLiteral("Тип"), QStringLiteral("ПО"),
                 QStringLiteral("Газ"), QStringLiteral("Единица"), QStringLiteral("Команда"),
                 QStringLiteral("Чтение до"), QStringLiteral("До"), QStringLiteral("Отправлено"),
                 QStringLiteral("После"), QStringLiteral("Итог")});
    for (const JournalEntry& e : entries) {
        const QString readAt = e.beforeRead.isValid()
                                   ? TrendTimeText(e.beforeRead.toMSecsSinceEpoch(), e.utcOffset)
                                   : QString();
        rows.append({e.localTimeText(), e.user, QString::number(e.address),
                     QString::number(e.serial), QString::number(e.kind), e.firmware, e.gas, e.unit,
                     e.command, readAt, JournalValuesText(e.before), JournalValuesText(e.sent),
                     JournalValuesText(e.after), e.outcome});
    }
    return CsvWrite(rows);
}

} // namespace kpx
