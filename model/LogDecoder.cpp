/*
 * Turns the raw event log into grid rows. LogDecoder is a table indexed by event code, giving each
 * event its text and an optional decoder for the parameter byte. PutLogBlock copies read blocks
 * into a fixed-size raw buffer. FillLog walks that buffer slot by slot, and appendEvent adds one
 * row per non-empty code it can look up.
 */
#include "LogDecoder.h"

#include "GasCatalogue.h"

#include <algorithm>

namespace kpx {

namespace {

const QString PercentOfRange = QStringLiteral(" % диапазона измерения");

// Only the four low bits of the one-byte parameter carry faults, the lowest
// set one wins. The detector's 16-bit fault word has two more texts
// (sensor and display data) that never reach the log.
const std::array<QString, 4> FaultNames = {
    QStringLiteral("Питание понижено"),
    QStringLiteral("Отсутствует датчик"),
    QStringLiteral("Загрязнение датчика"),
    QStringLiteral("Обрыв шины"),
};
const QString HardwareFault = QStringLiteral("Аппаратная");

// Baud codes as register 0 uses them; code 8 is 115200. Codes 9..15 are not
// assigned and show as "?".
const std::array<int, 9> LogBauds = {0, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

const std::array<QString, 4> ParityNames = {
    QStringLiteral("NONE"),
    QStringLiteral("ODD"),
    QStringLiteral("EVEN"),
    QStringLiteral("?"),
};

const std::array<QString, 2> RelayKinds = {QStringLiteral("НРР"), QStringLiteral("НЗР")};

struct UnitName {
    quint8 code;
    const char16_t* text;
};

const UnitName UnitNames[] = {
    {149, u"%об."},
    {161, u"%НКПР"},
    {139, u"млн-1"},
    {171, u"мгм/м3"},
};

// Two uppercase hex digits: 10 gives "0A".
QString hexByte(quint8 p) {
    return QStringLiteral("%1").arg(p, 2, 16, QLatin1Char('0')).toUpper();
}

// For example "[0x0A]: " followed by the decoder's text.
QString infoCell(const stLogDecoder_Type& row, quint8 p) {
    return QStringLiteral("[0x") + hexByte(p) + QStringLiteral("]: ") + row.Decoder(p);
}

} // namespace

QString DecodeFault(quint8 p) {
    // The lowest set bit wins: 0x06 gives the bit-1 text. A byte with none of the four low bits
    // set, such as 0x10, gives HardwareFault.
    for (size_t bit = 0; bit < FaultNames.size(); ++bit) {
        if (p & (1u << bit)) {
            return FaultNames[bit];
        }
    }
    return HardwareFault;
}

QString DecodePercentOpt(quint8 p) {
    // A parameter of 0 shows no text.
    return p == 0 ? QString() : DecodePercent(p);
}

QString DecodePercent(quint8 p) {
    return QString::number(p) + PercentOfRange;
}

QString DecodeGas(quint8 p) {
    // Codes past the catalogue give empty text; the others give the name, " / №" and the code.
    if (p >= GasRowCount) {
        return QString();
    }
    return GasEditionB()[p].Name + QStringLiteral(" / №") + QString::number(p);
}

QString DecodeValue(quint8 p) {
    return QStringLiteral("= ") + QString::number(p);
}

QString DecodeUnit(quint8 p) {
    for (const UnitName& unit : UnitNames) {
        if (unit.code == p) {
            return QString::fromUtf16(unit.text);
        }
    }
    // Codes missing from UnitNames show as "?".
    return QStringLiteral("?");
}

QString DecodeLine(quint8 p) {
    // Bits 0-3 are the baud code, bits 4-5 the parity, and bits 6-7 the last number. For 0x54:
    // baud code 4 gives 9600, parity 1 gives ODD, and the top bits give 1, so the text is "9600 /
    // 8 - ODD - 1". Code 0 prints as 0, not "?".
    const size_t baudCode = p & 0x0F;
    const QString baud =
        baudCode < LogBauds.size() ? QString::number(LogBauds[baudCode]) : QStringLiteral("?");
    return baud + QStringLiteral(" / 8 - ") + ParityNames[(p >> 4) & 3] + QStringLiteral(" - ") +
           QString::number((p >> 6) & 3);
}

QString DecodeRelays(quint8 p) {
    // Bits 0, 1 and 2 each pick the kind for relay 1, relay 2 and diagnostics: 0x05 gives "НЗР1 /
    // НРР2 / НЗР Диагностики".
    return RelayKinds[p & 1] + QStringLiteral("1 / ") + RelayKinds[(p >> 1) & 1] +
           QStringLiteral("2 / ") + RelayKinds[(p >> 2) & 1] + QStringLiteral(" Диагностики");
}

const std::array<stLogDecoder_Type, LogDecoderRows>& LogDecoder() {
    // Built once; an entry's position is its event code, so the order must not change.
    static const std::array<stLogDecoder_Type, LogDecoderRows> rows = {{
        {QStringLiteral(" "), nullptr},
        {QStringLiteral("Включен"), nullptr},
        {QStringLiteral("Перезагрузка"), nullptr},
        {QStringLiteral("Неисправность"), DecodeFault},
        {QStringLiteral("Градуировка нуля"), nullptr},
        {QStringLiteral("Калибовка концентрации"), DecodePercentOpt},
        {QStringLiteral("Градуировка концентрации"), DecodePercentOpt},
        {QStringLiteral("Сброс показаний"), nullptr},
        {QStringLiteral("Превышение порога №1"), DecodePercentOpt},
        {QStringLiteral("Превышение порога №2"), DecodePercentOpt},
        {QStringLiteral("Превышение диапазона измерения"), DecodePercentOpt},
        {QStringLiteral("Установка измеряемого газа"), DecodeGas},
        {QStringLiteral("Установка диапазона измерения"), DecodeValue},
        {QStringLiteral("Установка единицы измерения"), DecodeUnit},
        {QStringLiteral("Установка значения порога №2"), DecodePercent},
        {QStringLiteral("Установка значения порога №1"), DecodePercent},
        {QStringLiteral("Установка величины нулевой зоны"), DecodePercent},
        {QStringLiteral("Установка величины гистерезиса"), DecodePercent},
        {QStringLiteral("Установка значения магнитной градуировки"), DecodePercent},
        {QStringLiteral("Изменён MODBUS адрес"), DecodeValue},
        {QStringLiteral("Изменены настройки интерфейса RS-485"), DecodeLine},
        {QStringLiteral("Изменены величины ЦАП токового выхода"), nullptr},
        {QStringLiteral("Изменены настройки реле"), DecodeRelays},
    }};
    return rows;
}

LogRow LogHeaderRow() {
    LogRow row;
    row.cells = {QStringLiteral("№"), QStringLiteral("Событие"), QStringLiteral("Информация")};
    return row;
}

namespace {

void appendEvent(QVector<LogRow>& rows, quint8 code, quint8 p) {
    // An empty slot (code 0) or a code past the table adds no row.
    if (code == 0 || code >= LogDecoderRows) {
        return;
    }
    const stLogDecoder_Type& event = LogDecoder()[code];
    LogRow row;
    // The header is row 0, so the first event is numbered 1.
    row.cells[0] = QString::number(rows.size());
    row.cells[1] = event.Text;
    if (event.Decoder) {
        row.cells[2] = infoCell(event, p);
        // Only a decoded parameter cell is left-aligned; the others stay centred.
        row.leftAligned[2] = true;
    }
    rows.append(row);
}

} // namespace

void PutLogBlock(QByteArray& raw, int n, const QByteArray& reply) {
    // A block number out of range is ignored and raw is left as it was.
    if (n < 0 || n >= LogBlockCount)
        return;
    if (raw.size() < RawLogSize)
        raw.resize(RawLogSize, '\0');
    const qsizetype count = qMin<qsizetype>(reply.size(), LogBlockSize);
    // Block n starts at n*264; a shorter reply leaves the rest of the block as it was.
    std::copy_n(reply.constData(), count, raw.data() + qsizetype(n) * LogBlockSize);
}

QVector<LogRow> FillLog(const QByteArray& raw) {
    QVector<LogRow> rows{LogHeaderRow()};
    const qsizetype size = qMin<qsizetype>(raw.size(), RawLogSize);
    for (qsizetype block = 0; block < size; block += LogBlockSize) {
        for (int slot = 0; slot < LogSlotsPerBlock; ++slot) {
            // Slot 127 takes bytes 262-263, the last two of its block.
            const qsizetype at = block + LogBlockPreamble + 2 * slot;
            // A slot whose parameter byte lies past the end stops this block, and every later
            // block starts past the end too.
            if (at + 1 >= size) {
                break;
            }
            appendEvent(rows, static_cast<quint8>(raw[at]), static_cast<quint8>(raw[at + 1]));
        }
    }
    if (rows.size() < LogMinRowCount) {
        // Padding rows are default LogRow values: empty cells, centred.
        rows.resize(LogMinRowCount);
    }
    return rows;
}

} // namespace kpx
