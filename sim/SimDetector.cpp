/*
 * Simulates one gas detector that answers Modbus reads and single-register writes as well as a
 * text service protocol, keeping its settings in a register array, a calibration block of floats
 * and a ring event log. handleModbus sends a write through the writeRoutes table to a per-register
 * handler, which validates the value, changes registers, logs an event and recomputes the alarms.
 * Changes that must wait until the echo has left (new address or line settings, entering or
 * leaving service mode) are stored in m_afterSent and handed back with the reply for the caller to
 * run after sending. A reading is derived from the test gas, sensitivity, zero error and noise,
 * then the block's zero offset and span gain; tick drifts noise and temperature. Alarm bits are
 * latched with hysteresis in m_alarms, and each rising edge is logged.
 */
#include "SimDetector.h"

#include "SimEventLog.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace SimProtocol;

namespace {

// Gas codes compared with the gas register: oxygen's first alarm trips on a falling level, and
// hydrogen's second unit depends on firmware.
constexpr int Oxygen = 23;
constexpr int Hydrogen = 32;
// The only value the service register accepts; any other value is refused with an illegal-value
// exception.
constexpr quint16 ServiceKey = 0x7E19;
constexpr quint16 ZeroCommand = 0xAAAA;
constexpr quint16 ResetCommand = 0xBBBB;
// Any command word whose high byte is all ones selects a unit by its low byte.
constexpr quint16 UnitCommand = 0xFF00;
// Upper bound for registers 9 to 13 in writeRelative.
constexpr quint16 MaxRelative = 1000;             // 100 % of the range in thousandths
constexpr int PointNominal[3] = {100, 400, 2000}; // 1, 4 and 20 mA in 0.01 mA
constexpr int PlausibleTrim = 100; // a measured value further off is not a measurement

double powerOfTen(int digits) {
    return std::pow(10.0, digits);
}

// Rounds to the nearest integer and saturates to 0..65535, so a negative reading shows as 0 rather
// than wrapping.
quint16 toWord(double value) {
    return quint16(std::clamp(std::round(value), 0.0, 65535.0));
}

// The frame must hold both bytes at offset and offset + 1.
quint16 wordAt(const QByteArray& frame, int offset) {
    return quint16((quint8(frame[offset]) << 8) | quint8(frame[offset + 1]));
}

QByteArray bigEndianWord(quint16 value) {
    QByteArray bytes;
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
    return bytes;
}

// A non-combustible sensor can only be set to its own gas; a combustible one accepts every
// combustible code, in code order. Used only when the config lists no gases.
QList<int> sensorGases(int gas) {
    if (!simGasIsCombustible(gas))
        return {gas};
    QList<int> gases;
    for (int code = 0; code < SimGasCount; ++code)
        if (simGasIsCombustible(code))
            gases << code;
    return gases;
}

// Word 1, word 2, then floats 1..17. Float 3 is the zero offset and float 4 the span
// gain; the others are the sensor's characterisation, carried unchanged.
QByteArray defaultToxicBlock(int gas, quint32 id) {
    QByteArray block;
    block += bigEndianWord(quint16(gas));
    // Only the low 16 bits of the id fit in word 2.
    block += bigEndianWord(quint16(id & 0xFFFF));
    const float floats[17] = {0.070f, 0.0025f, 0.0f, 1.0f, 20.0f, 1.0f, -0.002f, 0.00001f, 0.0f,
                              0.0f,   0.0f,    0.0f, 0.0f, 0.0f,  1.0f, 50.0f,   -40.0f};
    // Each float goes in as its bit pattern, high word first, so the block is 2 + 2 + 17 × 4 = 72
    // bytes.
    for (const float value : floats) {
        quint32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        block += bigEndianWord(quint16(bits >> 16));
        block += bigEndianWord(quint16(bits & 0xFFFF));
    }
    return block;
}

// Slots are two bytes, code then parameter, and a zero code marks a free slot. With no free slot
// the result is 0, so writing restarts at the first slot.
int firstFreeSlot(const QByteArray& log) {
    for (int slot = 0; slot < SimDetector::LogSlots; ++slot)
        if (log[2 * slot] == 0)
            return slot;
    return 0;
}

} // namespace

// writeSingle takes the first range here that contains the register. Registers 9 to 13 share
// writeRelative, which uses reg - 9 to pick its event.
const SimDetector::WriteRoute SimDetector::writeRoutes[] = {
    {0, 0, &SimDetector::writeLine},   {3, 3, &SimDetector::writeGas},
    {4, 4, &SimDetector::writeStatus}, {6, 6, &SimDetector::writeCommand},
    {8, 8, &SimDetector::writeRange},  {9, 13, &SimDetector::writeRelative},
    {18, 18, &SimDetector::writeTrim}, {99, 99, &SimDetector::writeService},
};

// The random generator is seeded from the id and the address, so for a given id and address the
// noise and temperature drift repeat from run to run.
SimDetector::SimDetector(const SimDetectorConfig& c, QObject* parent)
    : QObject(parent), m_gases(c.gases.isEmpty() ? sensorGases(c.gas) : c.gases),
      m_faults(c.faults), m_testGas(c.testGas), m_zeroError(c.zeroError),
      m_sensitivity(c.sensitivity), m_noiseAmplitude(c.noise), m_temperature(c.temperature),
      m_nominalTemperature(c.temperature), m_currentError(c.currentError),
      m_toxic(defaultToxicBlock(c.gas, c.id)),
      m_random(quint32(c.id ^ (quint32(c.address) << 24))) {
    // The high byte of the line word is the address and the low byte the line settings, as
    // writeLine's event checks compare them.
    m_regs[Line] = encodeLine(c.address, c.line);
    // Registers 1 and 2 hold the high and low halves of the 32-bit id.
    m_regs[1] = quint16(c.id >> 16);
    m_regs[2] = quint16(c.id & 0xFFFF);
    m_regs[Gas] = quint16(c.gas);
    // Fault details also raise the fault bit, so a nonzero detail code in the unit register comes
    // with a faulty status.
    m_regs[Status] = quint16((c.faulty || c.faultDetails ? FaultBit : 0) |
                             (c.warmup ? WarmupBit : 0) | (c.special ? SpecialBit : 0) |
                             (c.block ? BlockBit : 0) | (c.setupMode ? SetupBit : 0));
    for (int relay = 0; relay < 3; ++relay)
        if (c.relayClosed[relay])
            m_regs[Status] |= quint16(1 << (RelayShift + relay));
    m_regs[Unit] = quint16((c.unit ? SecondUnitBit : 0) | (c.hideMethane ? HideMethaneBit : 0) |
                           c.faultDetails);
    // Register 16 holds the firmware version that span and the simFirmwareBelow checks compare
    // against.
    m_regs[16] = c.firmware;
    // A zero range in the config falls back to the gas's full scale.
    m_regs[Range] = c.range ? c.range : gas().fullScale;
    // Registers 9 to 13 are relative settings in steps of relativeStep(): thresholds 1 and 2,
    // magnet, hysteresis and zero zone.
    m_regs[9] = c.threshold1;
    m_regs[10] = c.threshold2;
    m_regs[11] = c.magnet;
    m_regs[12] = c.hysteresis;
    m_regs[13] = c.zeroZone;
    // The spare registers are stored but have no write route, so a tool cannot change them.
    m_regs[14] = c.spare[0];
    m_regs[15] = c.spare[1];
    m_regs[17] = c.spare[2];
    // Unless emptyLog is set, the log is prefilled from the address, the line byte, the gas, the
    // current unit and the relay bits.
    m_log = c.emptyLog ? QByteArray(2 * LogSlots, '\0')
                       : simRealisticLog({c.address, quint8(m_regs[Line] & 0xFF), c.gas,
                                          gas().units[c.unit ? 1 : 0],
                                          quint8((m_regs[Status] >> RelayShift) & 7)});
    // Writing resumes after the last used slot.
    m_logNext = firstFreeSlot(m_log);
    m_alarms = alarmState(); // a detector that starts in alarm has no history of it
}

SimLine SimDetector::line() const {
    int address = 0;
    SimLine line;
    if (!decodeLine(m_regs[Line], &address, &line))
        line.baud = 0; // a word no detector would accept: it hears nothing
    return line;
}

quint16 SimDetector::readRegister(int reg) const {
    switch (reg) {
    case Status: {
        // Latched alarm bits are added on read and never stored in m_regs[Status].
        quint16 value = m_regs[Status] | m_alarms;
        if (setupMode()) // bit 4 tells the 1 mA point while the output is fixed
            value = quint16((value & ~WarmupBit) | (m_point == OnemAPoint ? WarmupBit : 0));
        return value;
    }
    case Conc:
        return concentrationRegister();
    case Temp:
        // Hundredths of a degree as a signed word: -12.34 becomes -1234, read as 0xFB2E.
        return quint16(qint16(std::lround(m_temperature * 100)));
    case 18:
        return currentRegister();
    default:
        return reg >= 0 && reg < RegisterCount ? m_regs[reg] : 0;
    }
}

// A bench setter: unlike writeSingle it skips validation and event logging, and computed registers
// are set by adjusting the inputs they are derived from.
bool SimDetector::setRegister(int reg, quint16 value) {
    if (reg < 0 || reg >= RegisterCount)
        return false;
    switch (reg) {
    case Conc:
        if (setupMode()) {
            m_point = value;
        } else if (gain() != 0 && unitFactor() != 0 && m_sensitivity != 0) {
            const double firstUnit = value / powerOfTen(unitDigits(unitIndex())) / unitFactor();
            const double raw = firstUnit / gain() - zeroOffset();
            m_testGas = (raw - m_zeroError - m_noise) / m_sensitivity;
        }
        break;
    case Temp:
        // Both are set so tick drifts around the new value.
        m_temperature = m_nominalTemperature = qint16(value) / 100.0;
        break;
    case 18: {
        // Shifting every point error by the same amount moves the interpolated output by that
        // amount too. Example: the register reads 1200 and 1210 is written, so each error grows by
        // 10.
        const int shift = int(value) - int(currentRegister());
        for (int& error : m_currentError)
            error += shift;
        break;
    }
    default:
        m_regs[reg] = value;
    }
    // Every change re-evaluates the alarms, so crossing a threshold is logged at once.
    updateAlarms();
    return true;
}

void SimDetector::applyTestGas(double value) {
    m_testGas = value;
    updateAlarms();
}

// The result is in the first unit, the same quantity setRegister and span start from.
double SimDetector::reading() const {
    return (rawSignal() + zeroOffset()) * gain();
}

// Only service mode and the event log change; registers and calibration are kept.
void SimDetector::restart() {
    m_service = false;
    logEvent(SimEvent::PowerOn, 0);
    emit stateChanged(QStringLiteral("restarted"));
}

void SimDetector::setEventLog(const QByteArray& records) {
    // Truncating or zero-padding to exactly 2 × LogSlots bytes keeps every slot index in bounds.
    m_log = records.left(2 * LogSlots).leftJustified(2 * LogSlots, '\0');
    m_logNext = firstFreeSlot(m_log);
}

void SimDetector::logEvent(quint8 code, quint8 parameter) {
    // The log is a ring: when it is full the oldest slot is overwritten.
    m_log[2 * m_logNext] = char(code);
    m_log[2 * m_logNext + 1] = char(parameter);
    // m_logNext stays within 0..LogSlots-1.
    m_logNext = (m_logNext + 1) % LogSlots;
}

SimReply SimDetector::handleModbus(const QByteArray& frame) {
    const quint8 function = quint8(frame[1]);
    if (function == ReadHolding)
        return readHolding(frame);
    if (function == WriteSingle)
        return writeSingle(frame);
    // Any function other than read holding and write single gets an illegal-function exception.
    return {exceptionReply(quint8(address()), function, IllegalFunction), {}};
}

namespace {
bool isRegister(int reg) {
    return (reg >= 0 && reg < SimDetector::RegisterCount) || reg == SimDetector::ServiceRegister;
}
} // namespace

// A negative exceptionRegister turns the fault off; otherwise any request whose range covers that
// register gets the configured exception code instead of data.
bool SimDetector::touchesFaultRegister(int first, int count) const {
    const int reg = m_faults.exceptionRegister;
    return reg >= 0 && reg >= first && reg < first + count;
}

// The start is at bytes 2–3 and the count at bytes 4–5. The count is checked first, then every
// address, then the injected fault.
SimReply SimDetector::readHolding(const QByteArray& frame) {
    const int start = wordAt(frame, 2);
    const int count = wordAt(frame, 4);
    const auto refuse = [&](quint8 code) {
        return SimReply{exceptionReply(quint8(address()), ReadHolding, code), {}};
    };
    if (count < 1 || count > 125)
        return refuse(IllegalValue);
    for (int reg = start; reg < start + count; ++reg)
        if (!isRegister(reg))
            return refuse(IllegalAddress);
    if (touchesFaultRegister(start, count))
        return refuse(quint8(m_faults.exceptionCode));
    // Alarms are refreshed before reading, so the status bits agree with the concentration read in
    // the same reply.
    updateAlarms();
    QList<quint16> values;
    for (int reg = start; reg < start + count; ++reg)
        values << readRegister(reg);
    return {readReply(quint8(address()), values), {}};
}

// A successful write echoes the request frame unchanged, together with any deferred action; an
// exception clears m_afterSent, so nothing a handler set runs after a refused write.
SimReply SimDetector::writeSingle(const QByteArray& frame) {
    const int reg = wordAt(frame, 2);
    const quint16 value = wordAt(frame, 4);
    quint8 code = 0;
    if (!isRegister(reg)) {
        code = IllegalAddress;
    } else if (touchesFaultRegister(reg, 1)) {
        code = quint8(m_faults.exceptionCode);
    } else {
        const auto route =
            std::find_if(std::begin(writeRoutes), std::end(writeRoutes),
                         [reg](const WriteRoute& r) { return reg >= r.first && reg <= r.last; });
        // Registers without a route are the detector's own readings and identity.
        code = route == std::end(writeRoutes) ? IllegalValue : (this->*route->apply)(reg, value);
    }
    if (code != 0) {
        m_afterSent = nullptr;
        return {exceptionReply(quint8(address()), WriteSingle, code), {}};
    }
    return {frame, std::exchange(m_afterSent, nullptr)};
}

quint8 SimDetector::writeLine(int, quint16 value) {
    int newAddress = 0;
    SimLine newLine;
    if (!decodeLine(value, &newAddress, &newLine))
        return IllegalValue;
    // The echo still goes out at the old address and settings.
    m_afterSent = [this, value] {
        // The old word is read when the action runs, after the echo has left, so the events
        // compare against the word current at that moment.
        const quint16 old = m_regs[Line];
        m_regs[Line] = value;
        if ((old >> 8) != (value >> 8))
            logEvent(SimEvent::AddressSet, quint8(value >> 8));
        if ((old & 0xFF) != (value & 0xFF))
            logEvent(SimEvent::LineSet, quint8(value & 0xFF));
        emit stateChanged(QStringLiteral("now address %1 at %2").arg(address()).arg(line().text()));
    };
    return 0;
}

quint8 SimDetector::writeGas(int, quint16 value) {
    // Only gases the sensor supports are accepted; rewriting the current gas succeeds without
    // resetting unit or range.
    if (!m_gases.contains(int(value)))
        return IllegalValue;
    if (value == m_regs[Gas])
        return 0;
    // A new gas starts from its own full scale in its first unit.
    m_regs[Gas] = value;
    m_regs[Unit] &= quint16(~SecondUnitBit);
    m_regs[Range] = gas().fullScale;
    logEvent(SimEvent::GasSet, quint8(value));
    updateAlarms();
    return 0;
}

quint8 SimDetector::writeStatus(int, quint16 value) {
    const quint16 old = m_regs[Status];
    // Bits outside WritableSettings keep their stored values whatever the tool writes.
    const quint16 now = quint16((old & ~WritableSettings) | (value & WritableSettings));
    m_regs[Status] = now;
    // Only a rising edge of setup mode resets the output point.
    if (!(old & SetupBit) && (now & SetupBit))
        m_point = 0; // the output is fixed at 4 mA first
    if (((old ^ now) >> RelayShift) & 7)
        logEvent(SimEvent::RelaysSet, quint8((now >> RelayShift) & 7));
    updateAlarms();
    return 0;
}

quint8 SimDetector::writeCommand(int, quint16 value) {
    if (setupMode()) { // every value picks an output point: 0xF111 1 mA, 0 4 mA, others 20 mA
        m_point = value;
        return 0;
    }
    // Outside setup mode the zero and reset codes are checked first, then any unit command, and
    // every other value is a span target in the current unit's digits.
    if (value == ZeroCommand)
        return zero();
    if (value == ResetCommand)
        return resetCalibration();
    if ((value & UnitCommand) == UnitCommand)
        return selectUnit(value & 0xFF);
    return span(value);
}

quint8 SimDetector::zero() {
    // With the offset set to the negated raw signal, (raw + offset) × gain is zero for the gas now
    // at the sensor.
    setToxicFloat(3, float(-rawSignal()));
    logEvent(SimEvent::Zero, 0);
    updateAlarms();
    return 0;
}

quint8 SimDetector::resetCalibration() {
    // Offset 0 and gain 1 make the reading equal to the raw signal.
    setToxicFloat(3, 0.0f);
    setToxicFloat(4, 1.0f);
    logEvent(SimEvent::CalibrationReset, 0);
    updateAlarms();
    return 0;
}

quint8 SimDetector::selectUnit(int index) {
    const SimGas g = gas();
    // Only index 0 or 1 is valid, and 1 only when the gas has two different units.
    if (index > 1 || (index == 1 && g.units[0] == g.units[1]))
        return IllegalValue;
    // Older firmware keeps hydrogen in %vol.
    if (index == 1 && m_regs[Gas] == Hydrogen &&
        simFirmwareBelow(kind(), m_regs[16], 0x0630, 0x0820))
        return IllegalValue;
    if (index == unitIndex())
        return 0;
    // Between %vol and %LEL the range register holds a volume concentration either way.
    if (g.units[0] != SimUnit::Lel && g.units[1] != SimUnit::Lel) {
        // Example with a factor of 10: a range word of 50 becomes 500 on the way to the second
        // unit, then 50 on the way back; the result is at least 1.
        const double factor = index ? double(g.factor) : 1.0 / double(g.factor);
        m_regs[Range] = std::max<quint16>(1, toWord(m_regs[Range] * factor));
    }
    m_regs[Unit] = quint16((m_regs[Unit] & ~SecondUnitBit) | (index ? SecondUnitBit : 0));
    logEvent(SimEvent::UnitSet, g.units[index]);
    updateAlarms();
    return 0;
}

quint8 SimDetector::span(quint16 value) {
    // Firmware before 6.10 took the test gas in the first unit whatever unit was selected.
    const int index = unitIndex() == 1 && m_regs[16] < 0x0610 ? 0 : unitIndex();
    // Example with one digit and the first unit: writing 500 targets 50.0; with a signal of 40 the
    // new gain is 1.25 and is accepted, while a signal of 5 gives 10 and is refused.
    const double target =
        value / powerOfTen(unitDigits(index)) / (index ? double(gas().factor) : 1.0);
    const double signal = rawSignal() + zeroOffset();
    if (value == 0 || signal <= 0)
        return IllegalValue; // no test gas at the sensor: nothing to calibrate against
    const double newGain = target / signal;
    if (newGain < 0.2 || newGain > 5.0)
        return IllegalValue; // a sensor that far off is worn out, not calibrated
    setToxicFloat(4, float(newGain));
    logEvent(SimEvent::Span, percentOfRange(target));
    updateAlarms();
    return 0;
}

quint8 SimDetector::writeRange(int, quint16 value) {
    if (value == 0)
        return IllegalValue;
    if (value == m_regs[Range])
        return 0;
    m_regs[Range] = value;
    // The event parameter is the range as a percent of the gas's full scale, capped at 255: a full
    // scale of 1000 and a range of 500 give 50.
    logEvent(SimEvent::RangeSet,
             quint8(std::min(255, value * 100 / std::max<int>(1, gas().fullScale))));
    updateAlarms();
    return 0;
}

quint8 SimDetector::writeRelative(int reg, quint16 value) {
    static const quint8 events[] = {SimEvent::Threshold1Set, SimEvent::Threshold2Set,
                                    SimEvent::MagnetSet, SimEvent::HysteresisSet,
                                    SimEvent::ZeroZoneSet};
    if (value > MaxRelative)
        return IllegalValue;
    if (m_regs[reg] != value)
        logEvent(events[reg - 9], quint8(value / 10));
    m_regs[reg] = value;
    updateAlarms();
    return 0;
}

quint8 SimDetector::writeTrim(int, quint16 value) {
    if (!setupMode())
        return IllegalValue; // trimming needs the output fixed at a point
    const int point = pointIndex();
    // The tool writes the current it measured in 0.01 mA. Example at the 4 mA point with an error
    // of +5: the register reads 405, writing 405 gives a measured offset of 5, and the error
    // returns to 0. A value more than PlausibleTrim off is acknowledged but changes nothing.
    const int measured = int(value) - PointNominal[point];
    if (std::abs(measured) <= PlausibleTrim) {
        m_currentError[point] -= measured;
        logEvent(SimEvent::CurrentTrim, 0);
    }
    return 0;
}

quint8 SimDetector::writeService(int, quint16 value) {
    if (value != ServiceKey)
        return IllegalValue;
    // The detector switches to service mode only after the echo has left.
    m_afterSent = [this] {
        m_service = true;
        emit stateChanged(QStringLiteral("service mode"));
    };
    return 0;
}

SimReply SimDetector::handleService(ServiceCommand command, const QByteArray& frame) {
    switch (command) {
    case ServiceCommand::ReadLog:
        return readLogBlock(frame);
    case ServiceCommand::EraseLog:
        return eraseLog(frame);
    case ServiceCommand::BackToModbus:
        return backToModbus();
    case ServiceCommand::ReadToxic:
        return readToxic();
    case ServiceCommand::ReadConc:
        return readConcentration();
    case ServiceCommand::WriteToxic:
        return writeToxic(frame);
    }
    // An empty reply for any command value outside the listed cases.
    return {};
}

SimReply SimDetector::readLogBlock(const QByteArray& frame) {
    // Frame byte 8 carries the block number as an ASCII digit.
    const int block = frame[8] - '0';
    if (frame.mid(1, 2) != logAddress(address()) || block < 0 || block >= LogBlockCount ||
        m_faults.missingLogBlock == block)
        return {};
    // The reply header "#", two address bytes, "LOG", the digit and ":" take 8 bytes, and the rest
    // of a block holds two-byte slots.
    const int slotsPerBlock = (LogBlockSize - 8) / 2;
    QByteArray reply = "#" + logAddress(address()) + "LOG" + char('0' + block) + ':';
    reply += m_log.mid(block * slotsPerBlock * 2, slotsPerBlock * 2);
    if (m_faults.shortLogBlock == block)
        reply.truncate(LogBlockSize / 2);
    return {reply, {}};
}

SimReply SimDetector::eraseLog(const QByteArray& frame) {
    if (frame.mid(1, 2) != logAddress(address()))
        return {};
    m_log.fill('\0');
    m_logNext = 0;
    return {"#" + logAddress(address()) + "OK\r", {}, m_faults.eraseAckMs};
}

SimReply SimDetector::backToModbus() {
    // The noModbusAck fault sends nothing back; stayInService acknowledges but the detector stays
    // in service mode.
    const QByteArray ack = m_faults.noModbusAck ? QByteArray() : QByteArray("OK\r");
    if (m_faults.stayInService)
        return {ack, {}};
    return {ack, [this] {
                m_service = false;
                emit stateChanged(QStringLiteral("back to Modbus"));
            }};
}

SimReply SimDetector::readToxic() {
    if (gas().sensorType == 0)
        return {}; // only toxic and other electrochemical sensors carry the block
    // The checksum is the byte sum of the block; the badToxicSum fault adds one so the tool sees a
    // mismatch.
    const quint16 sum = quint16(byteSum(m_toxic) + (m_faults.badToxicSum ? 1 : 0));
    return {"TOXIC" + m_toxic + bigEndianWord(sum), {}};
}

SimReply SimDetector::readConcentration() {
    if (gas().sensorType == 0)
        return {};
    // The raw signal before the zero offset, in units of the gas's last decimal.
    const long raw =
        std::lround(std::clamp(rawSignal() * powerOfTen(gas().digits), -9999.0, 99999.0));
    const QByteArray head = QString::asprintf("T=%+06.2f ZERO=%+010.4f GAIN=%06.4f", m_temperature,
                                              zeroOffset(), gain())
                                .toLatin1();
    const QByteArray field = m_faults.badConc
                                 ? QByteArray(" ERR ")
                                 : QByteArray::number(qlonglong(raw)).rightJustified(5, ' ');
    // The head is padded or cut to exactly 36 characters, so the value field always starts at the
    // same column.
    return {head.leftJustified(36, ' ', true) + field + "\r", {}};
}

SimReply SimDetector::writeToxic(const QByteArray& frame) {
    // The address is compared with hexAddress at bytes 1–2; the block starts at byte 10 and its
    // checksum word follows it.
    if (frame.mid(1, 2) != hexAddress(address()) || gas().sensorType == 0)
        return {};
    const QByteArray block = frame.mid(10, ToxicBlockSize);
    if (byteSum(block) != wordAt(frame, 10 + ToxicBlockSize))
        return {}; // a damaged block is not taken, and not acknowledged
    // The whole block is replaced, zero offset and span gain included, and is logged as a zero
    // event.
    m_toxic = block;
    logEvent(SimEvent::Zero, 0);
    updateAlarms();
    if (m_faults.shortToxicAck)
        return {"OK\r", {}};
    return {"#" + hexAddress(address()) + "OK\r", {}};
}

void SimDetector::tick() {
    if (m_noiseAmplitude <= 0)
        return;
    // A random walk: each tick moves the noise by at most 0.2 × amplitude and keeps it within
    // ±amplitude; temperature moves at most 0.02 per tick within 0.5 of nominal.
    const double step = (m_random.generateDouble() - 0.5) * 0.4 * m_noiseAmplitude;
    m_noise = std::clamp(m_noise + step, -m_noiseAmplitude, m_noiseAmplitude);
    const double warmth = (m_random.generateDouble() - 0.5) * 0.04;
    m_temperature =
        std::clamp(m_temperature + warmth, m_nominalTemperature - 0.5, m_nominalTemperature + 0.5);
    updateAlarms();
}

bool SimDetector::editionA() const {
    return simFirmwareBelow(kind(), m_regs[16], 0x0630, 0x0690);
}

int SimDetector::unitDigits(int index) const {
    const SimGas g = gas();
    // %LEL is shown with one decimal, every other unit with the gas's digits.
    return g.units[index] == SimUnit::Lel ? 1 : g.digits;
}

double SimDetector::rawSignal() const {
    return m_testGas * m_sensitivity + m_zeroError + m_noise;
}

double SimDetector::rangeInUnit() const {
    const SimGas g = gas();
    if (unitCode() == SimUnit::Lel)
        return g.fullScale ? m_regs[Range] * 100.0 / g.fullScale : 0.0;
    return m_regs[Range] / powerOfTen(g.digits);
}

double SimDetector::relativeStep() const {
    const SimGas g = gas();
    if (unitCode() == SimUnit::Lel)
        return 0.1;
    // A step is a thousandth of the range, or of the full scale when a volume range is below it.
    // Example with a full scale of 1000 and one digit: a step is 0.1, so a threshold word of 200
    // means 20.0.
    const quint16 base =
        unitCode() == SimUnit::Volume && m_regs[Range] < g.fullScale ? g.fullScale : m_regs[Range];
    return base / powerOfTen(g.digits) / 1000.0;
}

double SimDetector::shownInUnit() const {
    const double value = readingInUnit();
    // A zero-zone word of 5 with steps of 0.1 shows any value within ±0.5 as 0.
    return std::abs(value) < m_regs[13] * relativeStep()
               ? 0.0
               : value; // the zero zone shows a clean zero
}

quint16 SimDetector::concentrationRegister() const {
    return setupMode() ? m_point : toWord(shownInUnit() * powerOfTen(unitDigits(unitIndex())));
}

// OnemAPoint maps to 0 (1 mA), 0 to 1 (4 mA) and every other value to 2 (20 mA).
int SimDetector::pointIndex() const {
    if (m_point == OnemAPoint)
        return 0;
    return m_point == 0 ? 1 : 2;
}

quint16 SimDetector::currentRegister() const {
    if (setupMode())
        return toWord(PointNominal[pointIndex()] + m_currentError[pointIndex()]);
    if (m_regs[Status] & FaultBit)
        return 200; // a faulty detector drives 2 mA, below the live zero
    const double range = rangeInUnit();
    // The ratio is capped at 1.03125, so the output tops out at 400 + 1650 = 2050, i.e. 20.5 mA.
    // Example: half of the range with no errors gives 1200, i.e. 12 mA.
    const double ratio = range > 0 ? std::clamp(shownInUnit() / range, 0.0, 1.03125) : 0.0;
    // The error is interpolated between the 4 mA and 20 mA point errors along the ratio.
    const double error = m_currentError[1] + (m_currentError[2] - m_currentError[1]) * ratio;
    return toWord(400 + 1600 * ratio + error);
}

quint8 SimDetector::percentOfRange(double firstUnit) const {
    const double range = rangeInUnit();
    return range > 0
               ? quint8(std::clamp(std::round(firstUnit * unitFactor() / range * 100), 0.0, 255.0))
               : 0;
}

quint16 SimDetector::alarmState() const {
    // A faulty detector or one in setup mode reports no alarms.
    if ((m_regs[Status] & FaultBit) || setupMode())
        return 0;
    const double value = readingInUnit();
    const double step = relativeStep();
    const double limit1 = m_regs[9] * step;
    const double limit2 = m_regs[10] * step;
    const double hysteresis = m_regs[12] * step;
    const double range = rangeInUnit();
    // A set bit stays until its release condition holds; a clear bit is set when its raise
    // condition holds. Example: threshold 20 and hysteresis 2 raise at 20 and release below 18.
    const auto latch = [this](quint16 bit, bool raise, bool release) {
        return ((m_alarms & bit) ? !release : raise) ? bit : quint16(0);
    };
    // Oxygen raises its first alarm when the level falls below the threshold.
    const bool falling = m_regs[Gas] == Oxygen;
    // A threshold word of 0 disables that alarm; the over-range bit has no hysteresis.
    return latch(0x2, limit1 > 0 && (falling ? value < limit1 : value >= limit1),
                 falling ? value >= limit1 + hysteresis : value < limit1 - hysteresis) |
           latch(0x4, limit2 > 0 && value >= limit2, value < limit2 - hysteresis) |
           latch(0x8, range > 0 && value > range, value <= range);
}

void SimDetector::updateAlarms() {
    const quint16 alarms = alarmState();
    // Only newly risen bits are logged, each with the reading as a percent of the range.
    const quint16 risen = alarms & ~m_alarms;
    const quint8 events[] = {SimEvent::Threshold1, SimEvent::Threshold2, SimEvent::RangeExceeded};
    for (int i = 0; i < 3; ++i)
        if (risen & (0x2 << i))
            logEvent(events[i], percentOfRange(reading()));
    m_alarms = alarms;
}

float SimDetector::toxicFloat(int index) const {
    // Index 1 is the first float, after the two header words, so float 3 sits at bytes 12 to 15.
    const quint32 bits = qFromBigEndian<quint32>(m_toxic.constData() + 4 + (index - 1) * 4);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void SimDetector::setToxicFloat(int index, float value) {
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToBigEndian(bits, m_toxic.data() + 4 + (index - 1) * 4);
}
