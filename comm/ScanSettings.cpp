/*
 * Checks scan settings, parses the scan's command-line options, and builds the line settings the
 * finder tries along with each one's reply time-out. ScanSettingsProblem gives the message the
 * settings dialog shows. The option parsers share parseBounded and change the settings only after
 * the whole text has passed, so a bad option leaves them as they were. FinderCombinations sets the
 * order the finder walks, and FinderTimeoutMs adds the wire time at each rate to a probe's wait.
 */
#include "ScanSettings.h"

#include <cmath>

namespace {

QString rangeText(const char* what, int low, int high) {
    return QStringLiteral("%1 должен быть от %2 до %3.")
        .arg(QString::fromUtf8(what))
        .arg(low)
        .arg(high);
}

// A whole decimal number within [low, high], or the reason it is not one.
QString parseBounded(const QString& text, int low, int high, const char* option, int* value) {
    bool ok = false;
    // toInt reads base 10 and fails on empty or non-numeric text, so " 42 " gives 42 while "4x" or
    // "" is refused.
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < low || n > high)
        return QStringLiteral("%1: expected a whole number from %2 to %3, got \"%4\"")
            .arg(QString::fromLatin1(option))
            .arg(low)
            .arg(high)
            .arg(text);
    *value = n;
    // *value is written only here, so a refused text leaves the caller's field as it was.
    return QString();
}

} // namespace

QString ScanSettingsProblem(const ScanSettings& s) {
    using S = ScanSettings;
    // The first failing check is the only message returned, so a time-out problem hides any
    // address problem.
    if (s.timeoutMs < S::MinTimeoutMs || s.timeoutMs > S::MaxTimeoutMs)
        return rangeText("Тайм-аут ответа, мс,", S::MinTimeoutMs, S::MaxTimeoutMs);
    if (s.pauseMs < S::MinPauseMs || s.pauseMs > S::MaxPauseMs)
        return QStringLiteral("Пауза между запросами, мс, должна быть от %1 до %2.")
            .arg(S::MinPauseMs)
            .arg(S::MaxPauseMs);
    if (s.first < S::FirstAddress || s.first > S::LastAddress)
        return rangeText("Первый адрес", S::FirstAddress, S::LastAddress);
    if (s.last < S::FirstAddress || s.last > S::LastAddress)
        return rangeText("Последний адрес", S::FirstAddress, S::LastAddress);
    if (s.first > s.last)
        return QStringLiteral("Первый адрес больше последнего.");
    if (s.stopAfter < 0 || s.stopAfter > S::LastAddress)
        return QStringLiteral("Число приборов должно быть от 0 (без ограничения) до %1.")
            .arg(S::LastAddress);
    return QString();
}

QString ParseScanTimeout(const QString& text, ScanSettings& settings) {
    return parseBounded(text, ScanSettings::MinTimeoutMs, ScanSettings::MaxTimeoutMs,
                        "--scan-timeout", &settings.timeoutMs);
}

QString ParseScanPause(const QString& text, ScanSettings& settings) {
    return parseBounded(text, ScanSettings::MinPauseMs, ScanSettings::MaxPauseMs, "--scan-pause",
                        &settings.pauseMs);
}

QString ParseScanStop(const QString& text, ScanSettings& settings) {
    return parseBounded(text, 0, ScanSettings::LastAddress, "--scan-stop", &settings.stopAfter);
}

QString ParseScanRange(const QString& text, ScanSettings& settings) {
    // Splitting on '-' makes "5" one part (the range 5-5) and "3-10" two parts; "-5" gives an
    // empty first part, which parseBounded refuses.
    const QStringList parts = text.split(QLatin1Char('-'));
    int first = 0;
    int last = 0;
    const auto bad = [&text] {
        return QStringLiteral("--scan-range: expected FIRST-LAST with addresses from %1 to %2 "
                              "and FIRST not above LAST (or one address), got \"%3\"")
            .arg(ScanSettings::FirstAddress)
            .arg(ScanSettings::LastAddress)
            .arg(text);
    };
    if (parts.size() > 2)
        return bad();
    // The option name is empty and the detail is dropped because every failure is reported through
    // bad(), which quotes the whole text.
    if (!parseBounded(parts[0], ScanSettings::FirstAddress, ScanSettings::LastAddress, "", &first)
             .isEmpty())
        return bad();
    last = first;
    if (parts.size() == 2 &&
        !parseBounded(parts[1], ScanSettings::FirstAddress, ScanSettings::LastAddress, "", &last)
             .isEmpty())
        return bad();
    if (first > last)
        return bad();
    settings.first = first;
    settings.last = last;
    return QString();
}

QList<LineSettings> FinderCombinations() {
    // Rates by how often they are met on such lines.
    static const qint32 bauds[] = {19200, 9600, 38400, 57600, 115200, 4800, 2400, 1200};
    struct Framing {
        QSerialPort::Parity parity;
        QSerialPort::StopBits stopBits;
    };
    // The two framings Modbus RTU names first (even parity, or none), then none with two
    // stop bits (what the standard asks when there is no parity bit), then odd parity,
    // then the rare parity with two stop bits.
    static const QList<QList<Framing>> groups = {
        {{QSerialPort::EvenParity, QSerialPort::OneStop},
         {QSerialPort::NoParity, QSerialPort::OneStop}},
        {{QSerialPort::NoParity, QSerialPort::TwoStop}},
        {{QSerialPort::OddParity, QSerialPort::OneStop}},
        {{QSerialPort::EvenParity, QSerialPort::TwoStop},
         {QSerialPort::OddParity, QSerialPort::TwoStop}},
    };
    QList<LineSettings> all;
    // Each group's baud rates come in order, and each rate takes every framing of the group: 19200
    // 8E1, 19200 8N1, 9600 8E1, 9600 8N1 and so on. The groups give 16, 8, 8 and 16 entries.
    for (const QList<Framing>& group : groups) {
        for (qint32 baud : bauds) {
            for (const Framing& f : group)
                all.append(LineSettings{baud, QSerialPort::Data8, f.parity, f.stopBits});
        }
    }
    // 9600 8N1 is as common as the tool's own settings: it goes second.
    const LineSettings n1{9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop};
    // 9600 8N1 comes out of the loops at index 3; moving it to 1 gives 19200 8E1, 9600 8N1, 19200
    // 8N1, 9600 8E1, …
    all.move(all.indexOf(n1), 1);
    return all;
}

int FinderTimeoutMs(const LineSettings& s, int probeTimeoutMs) {
    constexpr int kRequestBytes = 8;
    constexpr int kReplyBytes = 9;
    const int bits = 1 + int(s.dataBits) + (s.parity == QSerialPort::NoParity ? 0 : 1) +
                     (s.stopBits == QSerialPort::TwoStop ? 2 : 1);
    // Bits per character are start plus data plus parity plus stop, and only TwoStop counts as two
    // stop bits. At 19200 8E1, 17 bytes × 11 bits is about 9.74 ms, so a 500 ms probe waits 510
    // ms. qMax keeps a zero baud rate from dividing by zero.
    const double wireMs = (kRequestBytes + kReplyBytes) * bits * 1000.0 / qMax(1, s.baudRate);
    return probeTimeoutMs + int(std::ceil(wireMs));
}

QString LineSettingsShort(const LineSettings& s) {
    // OneAndHalfStop is spelled out because its enum value would print as 3.
    return QStringLiteral("%1 %2%3%4")
        .arg(s.baudRate)
        .arg(int(s.dataBits))
        .arg(ParityName(s.parity).left(1))
        .arg(s.stopBits == QSerialPort::OneAndHalfStop ? QStringLiteral("1.5")
                                                       : QString::number(int(s.stopBits)));
}
