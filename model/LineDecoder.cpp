/*
 * Turns bytes seen on the serial line into display text: hex dumps, direction and outcome labels,
 * Modbus request and reply decoding, and decoding of the text-based service-mode traffic.
 * LineDecodedText picks a decoder by the frame's fate. Requests and replies go straight to the
 * Modbus decoders, stray bytes are first searched for a whole CRC-valid frame, and service traffic
 * goes to DecodeServiceText. RegisterValueText names and interprets each register value, drawing
 * on the gas catalogue, status, fault and version texts. LineCsvRows builds an export table from a
 * frame store with one row per requested frame.
 */
#include "LineDecoder.h"

#include "DeviceTexts.h"
#include "GasCatalogue.h"
#include "ModbusCrc.h"
#include "RegisterMap.h"
#include "ServiceCommands.h"

#include <algorithm>
#include <iterator>

namespace kpx {

namespace {

// Modbus function codes. A reply whose function byte has 0x80 set is an exception reply.
constexpr int kReadHolding = 0x03;
constexpr int kWriteSingle = 0x06;
constexpr int kExceptionFlag = 0x80;

// Big-endian word at i; the caller must make sure that i + 1 is inside the view.
quint16 word(QByteArrayView b, qsizetype i) {
    return quint16(quint8(b[i]) << 8 | quint8(b[i + 1]));
}

QString hex4(quint16 v) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// Describes the line-settings word. An index outside the tables prints "?" instead of indexing
// past them.
QString lineWordText(quint16 v) {
    static const int bauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    static const char* const parities[] = {"Нет", "Нечет", "Чет"};
    const DetectorLineSettings s = DecodeLineWord(v);
    const QString baud = s.baudIndex >= 0 && s.baudIndex < 8 ? QString::number(bauds[s.baudIndex])
                                                             : QStringLiteral("?");
    const QString parity = s.parityIndex >= 0 && s.parityIndex < 3
                               ? QString::fromUtf8(parities[s.parityIndex])
                               : QStringLiteral("?");
    const QString stop = s.stopBitsIndex >= 0 && s.stopBitsIndex < 2
                             ? QString::number(s.stopBitsIndex + 1)
                             : QStringLiteral("?");
    return QStringLiteral("адрес %1, %2 бод, чётность %3, стоп-бит %4")
        .arg(s.address)
        .arg(baud, parity, stop);
}

// Known command values are checked first. A high byte equal to SelectUnit means unit selection,
// with the low byte as the unit number. Any other value is read as a calibration concentration.
QString commandText(quint16 v) {
    switch (v) {
    case Command::Zero:
        return QStringLiteral("установка нуля");
    case Command::ResetCalibration:
        return QStringLiteral("сброс градуировки");
    case Command::Point1mA:
        return QStringLiteral("точка 1 мА токового выхода");
    default:
        break;
    }
    if ((v & 0xFF00) == Command::SelectUnit)
        return QStringLiteral("выбор единицы измерения %1").arg(v & 0xFF);
    return QStringLiteral("градуировка по концентрации %1").arg(v);
}

// Printable ASCII only, 0x20 to 0x7E.
bool printable(char c) {
    return c >= 0x20 && c < 0x7F;
}

// Printable characters as they are, a CR as "\r", anything else as "\xNN".
QString asciiText(QByteArrayView b) {
    QString out;
    for (const char c : b) {
        if (printable(c))
            out += QLatin1Char(c);
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else
            out += QStringLiteral("\\x%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Each of the two bytes counts as its distance from '0' and must be under 16. For example, "12"
// gives 1 * 16 + 2 = 18, while fewer than two bytes or any out-of-range byte gives -1.
int logAddress(QByteArrayView b, qsizetype at) {
    if (b.size() < at + 2)
        return -1;
    const int hi = quint8(b[at]) - 0x30;
    const int lo = quint8(b[at + 1]) - 0x30;
    return hi >= 0 && hi < 16 && lo >= 0 && lo < 16 ? hi * 16 + lo : -1;
}

QString bytesCount(qsizetype n) {
    return QStringLiteral("%1 байт").arg(n);
}

} // namespace

// Uppercase digit pairs separated by single spaces. Three characters per byte are reserved, enough
// for the pair and its separator.
QString HexText(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size() * 3);
    static const char digits[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(' ');
        const quint8 b = quint8(bytes[i]);
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0x0F]);
    }
    return out;
}

// Timeout, PortSettings and any value not listed fall through to "Событие".
QString LineDirectionText(LineFate fate) {
    switch (fate) {
    case LineFate::Request:
    case LineFate::ServiceSent:
        return QStringLiteral("Запрос");
    case LineFate::Answered:
    case LineFate::Exception:
    case LineFate::BadCrc:
    case LineFate::OtherSlave:
    case LineFate::Unsolicited:
    case LineFate::ServiceReceived:
        return QStringLiteral("Ответ");
    case LineFate::Noise:
        return QStringLiteral("Не кадр");
    case LineFate::Timeout:
    case LineFate::PortSettings:
        break;
    }
    return QStringLiteral("Событие");
}

QString LineFateText(const LineFrame& f) {
    switch (f.fate) {
    case LineFate::Request:
        return QStringLiteral("Отправлен");
    case LineFate::Answered:
        // A negative responseUs means the reply time is unknown. Otherwise microseconds are shown
        // as milliseconds with two decimals, e.g. 1500 becomes "1.50".
        if (f.responseUs < 0)
            return QStringLiteral("Ответ");
        return QStringLiteral("Ответ, %1 мс").arg(QString::number(f.responseUs / 1000.0, 'f', 2));
    case LineFate::Exception:
        // The exception code is the third byte as two uppercase hex digits, or 00 when the frame
        // is shorter.
        return QStringLiteral("Исключение ") +
               QStringLiteral("%1")
                   .arg(f.bytes.size() > 2 ? quint8(f.bytes[2]) : 0, 2, 16, QLatin1Char('0'))
                   .toUpper();
    case LineFate::Timeout:
        return QStringLiteral("Тайм-аут");
    case LineFate::BadCrc:
        return QStringLiteral("Неверная CRC");
    case LineFate::Noise:
        return QStringLiteral("Шум, отброшен");
    case LineFate::OtherSlave:
        return QStringLiteral("Кадр другого прибора");
    case LineFate::Unsolicited:
        return QStringLiteral("Ответ без запроса");
    case LineFate::ServiceSent:
    case LineFate::ServiceReceived:
        return QStringLiteral("Сервисный режим");
    case LineFate::PortSettings:
        return QStringLiteral("Настройки порта");
    }
    return QString();
}

bool LineFateIsError(LineFate fate) {
    switch (fate) {
    case LineFate::Exception:
    case LineFate::Timeout:
    case LineFate::BadCrc:
    case LineFate::Noise:
    case LineFate::OtherSlave:
    case LineFate::Unsolicited:
        return true;
    default:
        return false;
    }
}

// Registers 0 to 18 take their names by table position, and ServiceMode has its own name. Any
// other number gets a generic name.
QString RegisterName(int reg) {
    static const char* const names[] = {
        "Настройки связи",
        "Номер (ст.)",
        "Номер (мл.)",
        "Газ",
        "Состояние",
        "Единица и неисправности",
        "Концентрация",
        "Температура",
        "Диапазон измерения",
        "Порог №1",
        "Порог №2",
        "Концентрация для магнитной градуировки",
        "Гистерезис",
        "Нулевая зона",
        "Резерв",
        "Резерв",
        "Версия",
        "Резерв",
        "I токового выхода",
    };
    if (reg >= 0 && reg < int(std::size(names)))
        return QString::fromUtf8(names[reg]);
    if (reg == Reg::ServiceMode)
        return QStringLiteral("Сервисный режим");
    return QStringLiteral("Регистр %1").arg(reg);
}

// gasCode is passed on to StatusText when a status word is interpreted. A concentration word is a
// command only when written; when read, it falls through to the plain decimal at the end.
QString RegisterValueText(int reg, quint16 v, bool written, unsigned gasCode) {
    const QString head = QStringLiteral("%1 %2 = ").arg(reg).arg(RegisterName(reg));
    switch (reg) {
    case Reg::Line:
        return head + hex4(v) + QStringLiteral(" (") + lineWordText(v) + QLatin1Char(')');
    case Reg::Gas: {
        if (v >= GasRowCount)
            return head + QStringLiteral("%1 (нет в каталоге)").arg(v);
        const stGas& row = GasRow(GasEditionB(), v);
        return head + QStringLiteral("%1 (%2, %3)").arg(v).arg(row.Name, row.Formula);
    }
    case Reg::Status:
        return head + hex4(v) + QStringLiteral(" (") + StatusText(v, gasCode) + QLatin1Char(')');
    case Reg::UnitAndFaults: {
        // The unit index is shown counting from 1. The fault detail is added only when a bit of
        // 0x030F is set.
        QString text = head + hex4(v) + QStringLiteral(" (единица %1").arg(UnitIndex(v) + 1);
        if (v & UnitBit::HideMethane)
            text += QStringLiteral(", без метана");
        if (v & 0x030F)
            text += QStringLiteral(", ") + FaultDetail(v);
        return text + QLatin1Char(')');
    }
    case Reg::Concentration:
        if (written)
            return head + hex4(v) + QStringLiteral(" (") + commandText(v) + QLatin1Char(')');
        break;
    case Reg::Temperature:
        // The word is signed hundredths of a degree, e.g. 0xFF38 is -200, which is shown as -2.00
        // °C.
        return head +
               QStringLiteral("%1 (%2 °C)").arg(v).arg(QString::number(qint16(v) / 100.0, 'f', 2));
    case Reg::Version:
        // The version text is trimmed and stripped of its first and last character before it goes
        // into the parentheses.
        return head + hex4(v) + QStringLiteral(" (") + VersionText(v).trimmed().mid(1).chopped(1) +
               QLatin1Char(')');
    case Reg::ServiceMode:
        return head + hex4(v) +
               (v == Command::EnterServiceMode ? QStringLiteral(" (переход в сервисный режим)")
                                               : QString());
    default:
        break;
    }
    return head + QString::number(v);
}

QString ModbusExceptionName(int code) {
    static const struct {
        int code;
        const char* name;
    } names[] = {
        {0x01, "Illegal function"},
        {0x02, "Illegal data address"},
        {0x03, "Illegal data value"},
        {0x04, "Server device failure"},
        {0x05, "Acknowledge"},
        {0x06, "Server device busy"},
        {0x08, "Memory parity error"},
        {0x0A, "Gateway path unavailable"},
        {0x0B, "Gateway target device failed to respond"},
    };
    // Known codes print their name followed by the code as two uppercase hex digits and "h"; any
    // other code is reported as unknown.
    const QString h = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    for (const auto& n : names) {
        if (n.code == code)
            return QString::fromLatin1(n.name) + QStringLiteral(" (") + h + QStringLiteral("h)");
    }
    return QStringLiteral("Unknown modbus exception: ") + h;
}

// Tries every offset with at least four bytes after it and guesses candidate lengths from the
// function byte. Read-holding may be an 8-byte request or a reply of 5 plus its byte count (a
// count of 4 gives 9). Write-single is 8 bytes and an exception is 5. The first offset where a
// candidate passes the CRC wins. When none does, the default WholeFrame is returned, whose offset
// LineDecodedText tests as negative.
WholeFrame FindWholeFrame(QByteArrayView b) {
    for (qsizetype o = 0; o + 4 <= b.size(); ++o) {
        const int f = quint8(b[o + 1]);
        int lengths[2] = {0, 0};
        if (f == kReadHolding) {
            lengths[0] = 8;
            if (o + 2 < b.size())
                lengths[1] = 5 + quint8(b[o + 2]);
        } else if (f == kWriteSingle) {
            lengths[0] = 8;
        } else if (f & kExceptionFlag) {
            lengths[0] = 5;
        }
        for (const int length : lengths) {
            if (length > 0 && o + length <= b.size() && ModbusCrcValid(b.sliced(o, length)))
                return WholeFrame{int(o), length};
        }
    }
    return {};
}

// Only an exact 8-byte frame with a valid CRC is decoded. For a read, the second word is the
// register count: register 3 with count 4 gives "регистры 3..6 (4)".
QString DecodeModbusRequest(QByteArrayView b) {
    if (b.size() != 8 || !ModbusCrcValid(b))
        return QString();
    const int function = quint8(b[1]);
    const int reg = word(b, 2);
    const quint16 value = word(b, 4);
    if (function == kReadHolding) {
        if (value == 1)
            return QStringLiteral("Чтение: регистр %1 %2").arg(reg).arg(RegisterName(reg));
        return QStringLiteral("Чтение: регистры %1..%2 (%3)")
            .arg(reg)
            .arg(reg + value - 1)
            .arg(value);
    }
    if (function == kWriteSingle)
        return QStringLiteral("Запись: ") + RegisterValueText(reg, value, true);
    return QStringLiteral("Функция %1").arg(function);
}

// start is the first register the matching request asked for. When it is negative, values are
// listed by position only.
QString DecodeModbusReply(QByteArrayView b, int start) {
    if (b.size() < 5 || !ModbusCrcValid(b))
        return QString();
    const int function = quint8(b[1]);
    if (function & kExceptionFlag) {
        return QStringLiteral("Отказ на функцию %1: %2")
            .arg(function & ~kExceptionFlag, 2, 10, QLatin1Char('0'))
            .arg(ModbusExceptionName(quint8(b[2])));
    }
    if (function == kWriteSingle && b.size() == 8)
        return QStringLiteral("Эхо записи: ") + RegisterValueText(word(b, 2), word(b, 4), true);
    // A length that disagrees with the byte count ends in "Функция N"; LineDecodedText relies on
    // that prefix.
    if (function != kReadHolding || b.size() != 5 + quint8(b[2]))
        return QStringLiteral("Функция %1").arg(function);
    const int count = quint8(b[2]) / 2;
    QStringList parts;
    unsigned gas = 0;
    // The gas code is the low byte of the Gas register when the reply covers it, so status texts
    // in the same reply can depend on it.
    if (start >= 0 && start <= Reg::Gas && start + count > Reg::Gas)
        gas = word(b, 3 + 2 * (Reg::Gas - start)) & 0xFF;
    for (int i = 0; i < count; ++i) {
        const quint16 v = word(b, 3 + 2 * i);
        if (start < 0)
            parts << QStringLiteral("[%1] %2").arg(i).arg(v);
        else
            parts << RegisterValueText(start + i, v, false, gas);
    }
    // The identification number is both halves of it.
    if (start >= 0 && start <= Reg::SerialHigh && start + count > Reg::SerialLow) {
        const quint32 id = quint32(word(b, 3 + 2 * (Reg::SerialHigh - start))) << 16 |
                           word(b, 3 + 2 * (Reg::SerialLow - start));
        parts << QStringLiteral("номер %1").arg(id, 8, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1 рег.: ").arg(count) + parts.join(QStringLiteral("; "));
}

// Sent commands are matched by their text: '#', two address characters, then a keyword. The
// WRTOXIC command and the LOG and TOXIC replies return early with their own texts. Everything else
// falls through to the generic text, with its meaning appended.
QString DecodeServiceText(QByteArrayView b, bool sent) {
    if (b.isEmpty())
        return QString();
    QString what;
    if (sent) {
        if (b.size() >= 9 && b[0] == '#' && b.sliced(3, 5) == "RDLOG") {
            what = QStringLiteral("чтение лога событий прибора %1, блок %2")
                       .arg(logAddress(b, 1))
                       .arg(QLatin1Char(b[8]));
        } else if (b.size() >= 8 && b[0] == '#' && b.sliced(3, 5) == "WRLOG") {
            what = QStringLiteral("стирание лога событий прибора %1").arg(logAddress(b, 1));
        } else if (b.startsWith("MODBUS")) {
            what = QStringLiteral("возврат в Modbus");
        } else if (b.startsWith("RDTOXIC")) {
            what = QStringLiteral("чтение параметров токсичного датчика");
        } else if (b.startsWith("CONC?")) {
            what = QStringLiteral("чтение концентрации");
        } else if (b.size() >= 10 && b[0] == '#' && b.sliced(3, 7) == "WRTOXIC") {
            // The block is binary: its sum says more than its bytes.
            const QByteArray bytes = b.toByteArray();
            bool ok = false;
            // Unlike logAddress, the WRTOXIC address is parsed as hex text, and -1 is printed when
            // it fails.
            const int address = bytes.mid(1, 2).toInt(&ok, 16);
            QString sum;
            // The checksum is checked only when the parameter block and its two checksum bytes are
            // all present.
            if (b.size() >= 10 + ToxicBlockSize + 2) {
                const quint16 given = word(b, 10 + ToxicBlockSize);
                const bool right = given == ParamChecksum(b.data() + 10);
                sum = QStringLiteral(", сумма %1 %2")
                          .arg(hex4(given),
                               right ? QStringLiteral("верна") : QStringLiteral("неверна"));
            }
            return QStringLiteral("#%1WRTOXIC [%2] — запись параметров токсичного датчика "
                                  "прибора %3%4")
                .arg(QString::fromLatin1(bytes.mid(1, 2)), bytesCount(b.size()))
                .arg(ok ? address : -1)
                .arg(sum);
        }
    } else {
        if (b.size() >= 8 && b[0] == '#' && b.sliced(3, 3) == "LOG") {
            // Binary slots follow the header.
            return QStringLiteral("%1 [%2] — блок %3 лога событий прибора %4")
                .arg(asciiText(b.first(std::min<qsizetype>(b.size(), 8))), bytesCount(b.size()))
                .arg(QLatin1Char(b[6]))
                .arg(logAddress(b, 1));
        }
        if (b.startsWith("TOXIC")) {
            QString sum;
            if (b.size() >= 5 + ToxicBlockSize + 2) {
                const bool right = word(b, 5 + ToxicBlockSize) == ParamChecksum(b.data() + 5);
                sum = right ? QStringLiteral(", сумма верна") : QStringLiteral(", сумма неверна");
            }
            return QStringLiteral("TOXIC [%1] — параметры токсичного датчика%2")
                .arg(bytesCount(b.size()), sum);
        }
        int conc = 0;
        // A concentration reply is recognised only at exactly ConcReplyBytes bytes.
        if (b.size() == ConcReplyBytes && ConcFromReply(b.toByteArray(), &conc))
            what = QStringLiteral("концентрация %1").arg(conc);
    }
    // Text with at most a few control bytes is shown whole; anything else by its start.
    int odd = 0;
    for (const char c : b)
        odd += printable(c) || c == '\r' ? 0 : 1;
    // A frame is shown whole when at most a quarter of its bytes are control bytes. For example, a
    // 12-byte frame with 3 such bytes is shown whole, but with 4 only its first eight bytes and
    // its length are shown.
    QString text = odd * 4 <= b.size()
                       ? asciiText(b)
                       : asciiText(b.first(std::min<qsizetype>(b.size(), 8))) +
                             QStringLiteral(" [") + bytesCount(b.size()) + QLatin1Char(']');
    if (!what.isEmpty())
        text += QStringLiteral(" — ") + what;
    return text;
}

// WRTOXIC frames carry the address as hex text, and other '#' frames go through logAddress.
// Anything shorter than three bytes or not starting with '#' gives -1.
int ServiceFrameAddress(QByteArrayView b) {
    if (b.size() < 3 || b[0] != '#')
        return -1;
    if (b.size() >= 10 && b.sliced(3, 7) == "WRTOXIC") {
        bool ok = false;
        const int address = b.sliced(1, 2).toByteArray().toInt(&ok, 16);
        return ok ? address : -1;
    }
    return logAddress(b, 1);
}

QString LineDecodedText(const LineFrame& f) {
    const QByteArrayView b(f.bytes);
    switch (f.fate) {
    case LineFate::Request:
        return DecodeModbusRequest(b);
    case LineFate::Answered:
    case LineFate::Exception:
        return DecodeModbusReply(b, f.start);
    case LineFate::Timeout:
        return QStringLiteral("Нет ответа");
    case LineFate::BadCrc:
    case LineFate::Noise:
        return QString();
    case LineFate::OtherSlave:
    case LineFate::Unsolicited: {
        const WholeFrame w = FindWholeFrame(b);
        if (w.offset < 0)
            return QString();
        const QByteArrayView frame = b.sliced(w.offset, w.length);
        // Text starts with the slave address from the frame's first byte. Noise before the frame
        // and bytes after it are counted in the text.
        QString text = QStringLiteral("#%1: ").arg(quint8(frame[0]));
        if (w.offset > 0)
            text = QStringLiteral("%1 байт шума, затем ").arg(w.offset) + text;
        // A reply without its request reads by position, unless it is known.
        const QString reply = DecodeModbusReply(frame, f.start);
        // An 8-byte read-holding frame that the reply decoder cannot place is really a request, so
        // it is decoded as one.
        text += quint8(frame[1]) == kReadHolding && w.length == 8 && reply.startsWith(u"Функция")
                    ? DecodeModbusRequest(frame)
                    : reply;
        if (w.offset + w.length < b.size())
            text += QStringLiteral("; затем %1 байт").arg(b.size() - w.offset - w.length);
        return text;
    }
    case LineFate::ServiceSent:
        return DecodeServiceText(b, true);
    case LineFate::ServiceReceived:
        return DecodeServiceText(b, false);
    case LineFate::PortSettings:
        return QStringLiteral("Порт: ") + QString::fromLatin1(f.bytes);
    }
    return QString();
}

QString LineTimeText(const QDateTime& wall) {
    return wall.toString(Qt::ISODateWithMs);
}

// Starts with the header row, then adds one row per serial the store still holds; serials it no
// longer holds are skipped.
QVector<QStringList> LineCsvRows(const LineFrameStore& store, const QVector<quint64>& serials) {
    QVector<QStringList> rows;
    rows.reserve(serials.size() + 1);
    rows.append({QStringLiteral("Время"), QStringLiteral("Направление"), QStringLiteral("Адрес"),
                 QStringLiteral("Байт"), QStringLiteral("Кадр"), QStringLiteral("Итог"),
                 QStringLiteral("Расшифровка")});
    for (const quint64 s : serials) {
        if (!store.Holds(s))
            continue;
        const LineFrame f = store.At(s);
        // Timeouts and port-settings events carry no frame, so their byte count and hex columns
        // stay empty.
        const bool event = f.fate == LineFate::Timeout || f.fate == LineFate::PortSettings;
        rows.append({LineTimeText(store.Wall(s)), LineDirectionText(f.fate),
                     f.address >= 0 ? QString::number(f.address) : QString(),
                     event ? QString() : QString::number(f.bytes.size()),
                     event ? QString() : HexText(f.bytes), LineFateText(f), LineDecodedText(f)});
    }
    return rows;
}

} // namespace kpx
