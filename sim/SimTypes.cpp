/*
 * Formats line settings and traffic-log entries as text, and gives name-based access to the
 * switches of SimFaults. A single table of rows drives the three fault functions: each row holds a
 * name, a member pointer to either a bool or an int field of SimFaults, and the allowed range.
 * Setting, listing and describing faults all walk those same rows in the same order. Describing a
 * set of faults compares each field against a default-constructed SimFaults, so only the switches
 * that differ from a healthy detector are shown.
 */
#include "SimTypes.h"

#include <QDateTime>

// The parity enum's value indexes the letter array, so the array must follow the order None, Odd,
// Even. For example, 19200 baud with even parity and one stop bit gives "19200 E 1", or "19200 ?
// 1" when the parity cannot be seen.
QString SimLine::text(bool withParity) const {
    static const char* const parityLetters[] = {"N", "O", "E"};
    const QString parityText =
        withParity ? QString::fromLatin1(parityLetters[int(parity)]) : QStringLiteral("?");
    return QStringLiteral("%1 %2 %3").arg(baud).arg(parityText).arg(stopBits);
}

namespace {

// One row per fault: exactly one of the two members is set.
struct FaultField {
    const char* name;
    // fieldValue reads whichever member pointer is not null. min and max bound the int that
    // simSetFault accepts, which is 0..1 for a flag.
    bool SimFaults::*flag;
    int SimFaults::*number;
    int min;
    int max;
};

// Row order sets the order of simFaultNames and of simDescribeFaults. A SimFaults member without a
// row here cannot be set or shown by name.
const FaultField faultFields[] = {
    {"silent", &SimFaults::silent, nullptr, 0, 1},
    {"slowMs", nullptr, &SimFaults::slowMs, 0, 60000},
    {"badCrc", &SimFaults::badCrc, nullptr, 0, 1},
    {"truncate", nullptr, &SimFaults::truncate, 0, 300},
    {"exceptionRegister", nullptr, &SimFaults::exceptionRegister, -1, 99},
    {"exceptionCode", nullptr, &SimFaults::exceptionCode, 1, 255},
    {"dropEvery", nullptr, &SimFaults::dropEvery, 0, 1000},
    {"stayInService", &SimFaults::stayInService, nullptr, 0, 1},
    {"shortLogBlock", nullptr, &SimFaults::shortLogBlock, -1, 3},
    {"missingLogBlock", nullptr, &SimFaults::missingLogBlock, -1, 3},
    {"noModbusAck", &SimFaults::noModbusAck, nullptr, 0, 1},
    {"noiseBytes", nullptr, &SimFaults::noiseBytes, 0, 256},
    {"noiseValue", nullptr, &SimFaults::noiseValue, -1, 255},
    {"noiseGapMs", nullptr, &SimFaults::noiseGapMs, 0, 10000},
    {"badToxicSum", &SimFaults::badToxicSum, nullptr, 0, 1},
    {"badConc", &SimFaults::badConc, nullptr, 0, 1},
    {"shortToxicAck", &SimFaults::shortToxicAck, nullptr, 0, 1},
    {"eraseAckMs", nullptr, &SimFaults::eraseAckMs, 0, 60000},
};

int fieldValue(const FaultField& field, const SimFaults& faults) {
    // A flag reads as 0 or 1, so both kinds of field compare as plain ints.
    return field.flag ? int(faults.*field.flag) : faults.*field.number;
}

} // namespace

bool simSetFault(SimFaults& faults, const QString& name, int value, QString* error) {
    for (const FaultField& field : faultFields) {
        if (name != QLatin1String(field.name))
            continue;
        // The range is checked before anything is written, so a refused value leaves faults
        // unchanged. For example, "truncate" with 301 fails with "fault truncate takes 0..300, not
        // 301".
        if (value < field.min || value > field.max) {
            if (error)
                *error = QStringLiteral("fault %1 takes %2..%3, not %4")
                             .arg(name)
                             .arg(field.min)
                             .arg(field.max)
                             .arg(value);
            return false;
        }
        if (field.flag)
            faults.*field.flag = value != 0;
        else
            faults.*field.number = value;
        return true;
    }
    if (error)
        *error = QStringLiteral("unknown fault \"%1\" (known: %2)")
                     .arg(name, simFaultNames().join(QStringLiteral(", ")));
    return false;
}

QStringList simFaultNames() {
    QStringList names;
    for (const FaultField& field : faultFields)
        names << QLatin1String(field.name);
    return names;
}

QString simDescribeFaults(const SimFaults& faults) {
    // Fields still at their defaults are skipped. For example, badCrc on and slowMs 100 give
    // "slowMs=100 badCrc=1", in table order.
    const SimFaults healthy;
    QStringList parts;
    for (const FaultField& field : faultFields) {
        const int value = fieldValue(field, faults);
        if (value != fieldValue(field, healthy))
            parts << QStringLiteral("%1=%2").arg(QLatin1String(field.name)).arg(value);
    }
    return parts.join(QLatin1Char(' '));
}

// The time prints as local HH:mm:ss.zzz. The direction indexes the marks, so In, Out and Event
// show as RX, TX and "--". Bytes follow as space-separated uppercase hex, and a note goes in
// brackets after two spaces.
QString SimTraffic::text() const {
    static const char* const marks[] = {"RX", "TX", "--"};
    QString line =
        QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).toString(QStringLiteral("HH:mm:ss.zzz")) +
        QLatin1Char(' ') + QLatin1String(marks[direction]);
    if (!bytes.isEmpty())
        line += QLatin1Char(' ') + QString::fromLatin1(bytes.toHex(' ').toUpper());
    if (!note.isEmpty())
        line += QStringLiteral("  [") + note + QLatin1Char(']');
    return line;
}
