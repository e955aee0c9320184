/*
 * Tests how frames recorded on the line are described. LineDecodedText renders Modbus requests,
 * replies, exceptions and service-mode commands; LineFateText, LineDirectionText and
 * LineFateIsError give the fate and direction columns. FindWholeFrame locates a valid Modbus frame
 * in raw bytes, and ServiceFrameAddress and DecodeServiceText read service frames. A store of
 * frames is also exported as CSV and checked byte for byte. Frames are built from hex bodies with
 * the Modbus CRC appended, and make() fills a LineFrame with its fate, bytes, first register and
 * response time.
 */
#include "Csv.h"
#include "LineDecoder.h"
#include "ModbusCrc.h"
#include "ServiceCommands.h"

#include <QtTest>

using namespace kpx;

// Needed so LineFate can be a QTest data column and go through QFETCH.
Q_DECLARE_METATYPE(kpx::LineFate)

namespace {

QByteArray frame(const char* hex) {
    return WithModbusCrc(QByteArray::fromHex(hex));
}

// A value of -1 means unknown. With start -1 a reply's registers are shown by index ([0], [1])
// rather than by name.
LineFrame make(LineFate fate, const QByteArray& bytes, int start = -1, int responseUs = -1) {
    LineFrame f;
    f.fate = fate;
    f.bytes = bytes;
    f.start = start;
    f.responseUs = responseUs;
    return f;
}

// A block read reply of registers 0..18 of a methane detector at 5, firmware 6.30.
QByteArray blockReply() {
    // Address 5, function 03 and byte count 0x26 = 38, which is 19 registers of two bytes each.
    QByteArray body = QByteArray::fromHex("050326");
    // Registers 1 and 2 (143 and 28475) combine to 143 × 65536 + 28475 = 9400123. 0xFF38 is shown
    // both as 65336 and as -200 read signed, i.e. -2.00 °C. 0x0630 is shown as v6.30.
    const quint16 regs[19] = {0x0555, 0x008F, 0x6F3B, 1,  0x0000, 0x0000, 125,    0xFF38, 440, 200,
                              400,    500,    50,     20, 0,      0,      0x0630, 0,      800};
    for (const quint16 r : regs) {
        // Each register is written high byte first.
        body += char(r >> 8);
        body += char(r & 0xFF);
    }
    return WithModbusCrc(body);
}

} // namespace

// What the line window says of a frame: its meaning for this register map and
// the service mode, its fate and its direction.
class TstLineDecoder : public QObject {
    Q_OBJECT
private slots:
    void decoded_data();
    void decoded();
    void blockReplyNamesEveryRegister_data();
    void blockReplyNamesEveryRegister();
    void fateAndDirection_data();
    void fateAndDirection();
    void wholeFrameFound_data();
    void wholeFrameFound();
    void serviceAddress_data();
    void serviceAddress();
    void hexText();
    void csvBytes();
};

void TstLineDecoder::decoded_data() {
    QTest::addColumn<LineFate>("fate");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("text");

    // Start 0 with count 0x13 = 19 covers registers 0..18.
    QTest::newRow("block read request")
        << LineFate::Request << frame("050300000013") << -1 << "Чтение: регистры 0..18 (19)";
    QTest::newRow("probe") << LineFate::Request << frame("050300010002") << -1
                           << "Чтение: регистры 1..2 (2)";
    QTest::newRow("read of one register")
        << LineFate::Request << frame("050300100001") << -1 << "Чтение: регистр 16 Версия";
    // Register 0x000A = 10 receives 0x0190 = 400.
    QTest::newRow("write of threshold 2")
        << LineFate::Request << frame("0506000A0190") << -1 << "Запись: 10 Порог №2 = 400";
    // In a write to register 6, the values 0xAAAA and 0xFF01 are named as commands, and a plain
    // value such as 0x0032 = 50 is read as a span target.
    QTest::newRow("zero command") << LineFate::Request << frame("05060006AAAA") << -1
                                  << "Запись: 6 Концентрация = 0xAAAA (установка нуля)";
    QTest::newRow("unit command") << LineFate::Request << frame("05060006FF01") << -1
                                  << "Запись: 6 Концентрация = 0xFF01 (выбор единицы измерения 1)";
    QTest::newRow("span") << LineFate::Request << frame("050600060032") << -1
                          << "Запись: 6 Концентрация = 0x0032 (градуировка по концентрации 50)";
    // Register 0x63 = 99 with value 0x7E19 is named as the switch to service mode.
    QTest::newRow("service mode")
        << LineFate::Request << frame("050600637E19") << -1
        << "Запись: 99 Сервисный режим = 0x7E19 (переход в сервисный режим)";
    QTest::newRow("line settings")
        << LineFate::Request << frame("050600000555") << -1
        << "Запись: 0 Настройки связи = 0x0555 (адрес 5, 19200 бод, чётность Нечет, стоп-бит 1)";
    QTest::newRow("status write") << LineFate::Request << frame("050600040500") << -1
                                  << "Запись: 4 Состояние = 0x0500 (Рабочий режим)";
    // An echo given start 10 names its register as the request did.
    QTest::newRow("write echo") << LineFate::Answered << frame("0506000A0190") << 10
                                << "Эхо записи: 10 Порог №2 = 400";
    // start 1 names registers 1 and 2 and joins them into the number 09400123.
    QTest::newRow("probe reply") << LineFate::Answered << frame("050304008F6F3B") << 1
                                 << "2 рег.: 1 Номер (ст.) = 143; 2 Номер (мл.) = 28475; "
                                    "номер 09400123";
    // Function byte 0x83 is 03 with the high bit set; code 02 has a name.
    QTest::newRow("exception") << LineFate::Exception << frame("058302") << 0
                               << "Отказ на функцию 03: Illegal data address (02h)";
    // Code 0C has no name, so it is shown by its number.
    QTest::newRow("unknown exception") << LineFate::Exception << frame("05860C") << 0
                                       << "Отказ на функцию 06: Unknown modbus exception: 0C";
    // With no known request, the slave address is prefixed and registers are shown by index.
    QTest::newRow("reply of another slave, its request unknown")
        << LineFate::OtherSlave << frame("070304008F6F3B") << -1
        << "#7: 2 рег.: [0] 143; [1] 28475";
    // The two bytes ahead of the frame are counted as noise before the reply is decoded.
    QTest::newRow("late reply after noise")
        << LineFate::Unsolicited << QByteArray::fromHex("00ff") + frame("0506000A0190") << -1
        << "2 байт шума, затем #5: Эхо записи: 10 Порог №2 = 400";
    QTest::newRow("request of another master")
        << LineFate::OtherSlave << frame("070300000013") << -1 << "#7: Чтение: регистры 0..18 (19)";
    QTest::newRow("noise") << LineFate::Noise << QByteArray::fromHex("00ff13") << -1 << "";
    // The last two bytes replace the CRC, so nothing is decoded.
    QTest::newRow("bad CRC") << LineFate::BadCrc << QByteArray::fromHex("050304008F6F3B0000") << 1
                             << "";
    QTest::newRow("timeout") << LineFate::Timeout << QByteArray() << 0 << "Нет ответа";
    QTest::newRow("port settings")
        << LineFate::PortSettings << QByteArray("9600 8N1") << -1 << "Порт: 9600 8N1";

    // Service frames are shown as text with the CR escaped as \r, followed by their meaning.
    QTest::newRow("log read") << LineFate::ServiceSent << ReadLogRequest(1, 0) << -1
                              << "#01RDLOG0\\r — чтение лога событий прибора 1, блок 0";
    QTest::newRow("log read at 26") << LineFate::ServiceSent << ReadLogRequest(26, 3) << -1
                                    << "#1:RDLOG3\\r — чтение лога событий прибора 26, блок 3";
    QTest::newRow("log erase") << LineFate::ServiceSent << EraseLogRequest(5) << -1
                               << "#05WRLOG\\r — стирание лога событий прибора 5";
    QTest::newRow("back to Modbus")
        << LineFate::ServiceSent << BackToModbusRequest() << -1 << "MODBUS\\r — возврат в Modbus";
    QTest::newRow("its acknowledgement")
        << LineFate::ServiceReceived << QByteArray("OK\r") << -1 << "OK\\r";
    // The eight-byte header plus 256 data bytes gives 264.
    QTest::newRow("log block") << LineFate::ServiceReceived
                               << QByteArray("#01LOG2:") + QByteArray(256, '\x01') << -1
                               << "#01LOG2: [264 байт] — блок 2 лога событий прибора 1";
    QTest::newRow("toxic read") << LineFate::ServiceSent << ReadToxicRequest() << -1
                                << "RDTOXIC\\r — чтение параметров токсичного датчика";
    QTest::newRow("concentration read")
        << LineFate::ServiceSent << ReadConcRequest() << -1 << "CONC?\\r — чтение концентрации";
    // 42 bytes: 36 spaces, "   -3" at 36..40 and CR at 41. The expected text is the first 41
    // characters followed by the escaped CR and the value.
    QByteArray conc(42, ' ');
    conc.replace(36, 5, "   -3");
    conc[41] = '\r';
    QTest::newRow("concentration reply")
        << LineFate::ServiceReceived << conc << -1
        << QString(36 + 5, QLatin1Char(' ')).replace(36, 5, QStringLiteral("   -3")) +
               QStringLiteral("\\r — концентрация -3");
    // Non-text bytes show the first eight as escapes, followed by the full length.
    QTest::newRow("binary reply") << LineFate::ServiceReceived
                                  << QByteArray::fromHex("0102030405060708090a") << -1
                                  << "\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08 [10 байт]";
}

void TstLineDecoder::decoded() {
    QFETCH(LineFate, fate);
    QFETCH(QByteArray, bytes);
    QFETCH(int, start);
    QFETCH(QString, text);
    QCOMPARE(LineDecodedText(make(fate, bytes, start)), text);
}

void TstLineDecoder::blockReplyNamesEveryRegister_data() {
    QTest::addColumn<QString>("part");
    QTest::newRow("count") << "19 рег.: 0 Настройки связи = 0x0555 (адрес 5, 19200 бод, "
                              "чётность Нечет, стоп-бит 1); ";
    QTest::newRow("identification") << "; номер 09400123";
    QTest::newRow("gas") << "; 3 Газ = 1 (Метан, CH4); ";
    QTest::newRow("status") << "; 4 Состояние = 0x0000 (Рабочий режим); ";
    QTest::newRow("unit") << "; 5 Единица и неисправности = 0x0000 (единица 1); ";
    QTest::newRow("concentration") << "; 6 Концентрация = 125; ";
    QTest::newRow("temperature") << "; 7 Температура = 65336 (-2.00 °C); ";
    QTest::newRow("range") << "; 8 Диапазон измерения = 440; ";
    QTest::newRow("thresholds") << "; 9 Порог №1 = 200; 10 Порог №2 = 400; ";
    QTest::newRow("magnet") << "; 11 Концентрация для магнитной градуировки = 500; ";
    QTest::newRow("hysteresis and zero zone") << "; 12 Гистерезис = 50; 13 Нулевая зона = 20; ";
    QTest::newRow("version") << "; 16 Версия = 0x0630 (v6.30); ";
    QTest::newRow("current") << "; 18 I токового выхода = 800; ";
}

void TstLineDecoder::blockReplyNamesEveryRegister() {
    QFETCH(QString, part);
    // start 0 names registers 0..18.
    const QString text = LineDecodedText(make(LineFate::Answered, blockReply(), 0));
    QVERIFY2(text.contains(part), qPrintable(text));
    // 18 separators lie between the 19 registers and one more comes before the number; each part
    // above carries its own separators, so it matches inside the text.
    QCOMPARE(text.count(QStringLiteral("; ")), 19); // 19 registers and the number
}

void TstLineDecoder::fateAndDirection_data() {
    QTest::addColumn<LineFate>("fate");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("responseUs");
    QTest::addColumn<QString>("fateText");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<bool>("error");
    QTest::newRow("request") << LineFate::Request << frame("050300000013") << -1 << "Отправлен"
                             << "Запрос" << false;
    // 4250 µs is shown as 4.25 ms.
    QTest::newRow("answered") << LineFate::Answered << frame("0506000A0190") << 4250
                              << "Ответ, 4.25 мс"
                              << "Ответ" << false;
    QTest::newRow("exception") << LineFate::Exception << frame("058302") << -1 << "Исключение 02"
                               << "Ответ" << true;
    QTest::newRow("exception 0x0C")
        << LineFate::Exception << frame("05830C") << -1 << "Исключение 0C"
        << "Ответ" << true;
    QTest::newRow("timeout") << LineFate::Timeout << QByteArray() << -1 << "Тайм-аут"
                             << "Событие" << true;
    // Two bytes with a bad CRC still count as a reply.
    QTest::newRow("bad CRC") << LineFate::BadCrc << QByteArray("\x05\x03", 2) << -1
                             << "Неверная CRC"
                             << "Ответ" << true;
    QTest::newRow("noise") << LineFate::Noise << QByteArray(3, '\0') << -1 << "Шум, отброшен"
                           << "Не кадр" << true;
    QTest::newRow("other slave") << LineFate::OtherSlave << frame("0506000A0190") << -1
                                 << "Кадр другого прибора"
                                 << "Ответ" << true;
    QTest::newRow("unsolicited") << LineFate::Unsolicited << frame("0506000A0190") << -1
                                 << "Ответ без запроса"
                                 << "Ответ" << true;
    QTest::newRow("service sent") << LineFate::ServiceSent << QByteArray("MODBUS\r") << -1
                                  << "Сервисный режим"
                                  << "Запрос" << false;
    QTest::newRow("service read") << LineFate::ServiceReceived << QByteArray("OK\r") << -1
                                  << "Сервисный режим"
                                  << "Ответ" << false;
    QTest::newRow("settings") << LineFate::PortSettings << QByteArray("9600 8N1") << -1
                              << "Настройки порта"
                              << "Событие" << false;
}

void TstLineDecoder::fateAndDirection() {
    QFETCH(LineFate, fate);
    QFETCH(QByteArray, bytes);
    QFETCH(int, responseUs);
    QFETCH(QString, fateText);
    QFETCH(QString, direction);
    QFETCH(bool, error);
    QCOMPARE(LineFateText(make(fate, bytes, -1, responseUs)), fateText);
    // The direction depends on the fate alone.
    QCOMPARE(LineDirectionText(fate), direction);
    QCOMPARE(LineFateIsError(fate), error);
}

void TstLineDecoder::wholeFrameFound_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    // A request takes 6 + 2 = 8 bytes, a reply found after 3 noise bytes takes 7 + 2 = 9, and an
    // exception after one 0xFF takes 3 + 2 = 5. A wrong CRC, a frame cut to 7 of its 9 bytes, or
    // no bytes give offset -1 and length 0.
    QTest::newRow("request") << frame("050300000013") << 0 << 8;
    QTest::newRow("reply behind noise") << QByteArray(3, '\0') + frame("050304008F6F3B") << 3 << 9;
    QTest::newRow("exception") << QByteArray("\xff", 1) + frame("058302") << 1 << 5;
    QTest::newRow("wrong CRC") << QByteArray::fromHex("050304008F6F3B0000") << -1 << 0;
    QTest::newRow("cut short") << frame("050304008F6F3B").left(7) << -1 << 0;
    QTest::newRow("nothing") << QByteArray() << -1 << 0;
}

void TstLineDecoder::wholeFrameFound() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, offset);
    QFETCH(int, length);
    const WholeFrame w = FindWholeFrame(bytes);
    QCOMPARE(w.offset, offset);
    QCOMPARE(w.length, length);
}

void TstLineDecoder::serviceAddress_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("address");
    QTest::newRow("log read") << ReadLogRequest(1, 0) << 1;
    QTest::newRow("log read at 26") << ReadLogRequest(26, 0) << 26;
    // An acknowledgement carries its address too.
    QTest::newRow("erase ack") << QByteArray("#05OK\r") << 5;
    ToxicParamBlock block;
    QTest::newRow("WRTOXIC at 26") << WriteToxicFrame(26, block) << 26;
    QTest::newRow("no address") << BackToModbusRequest() << -1;
    // Two bytes cannot hold the address.
    QTest::newRow("too short") << QByteArray("#0") << -1;
}

void TstLineDecoder::serviceAddress() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, address);
    QCOMPARE(ServiceFrameAddress(bytes), address);
}

void TstLineDecoder::hexText() {
    // Each byte is shown as two upper-case hex digits with spaces between; no bytes give an empty
    // string.
    QCOMPARE(HexText(QByteArray::fromHex("0103000000130407")),
             QStringLiteral("01 03 00 00 00 13 04 07"));
    QCOMPARE(HexText(QByteArray::fromHex("ff")), QStringLiteral("FF"));
    QCOMPARE(HexText(QByteArray()), QString());
    // The 85-byte WRTOXIC frame is told by its sum, not shown byte by byte.
    ToxicParamBlock block;
    block.floats[2] = 1.5f;
    QByteArray wrtoxic = WriteToxicFrame(1, block);
    QCOMPARE(wrtoxic.size(), 85);
    const QString text = DecodeServiceText(wrtoxic, true);
    QVERIFY2(text.startsWith(QStringLiteral("#01WRTOXIC [85 байт] — запись параметров токсичного "
                                            "датчика прибора 1, сумма 0x")),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral(" верна")), qPrintable(text));
    // Flipping one bit of a payload byte must make the sum check report it wrong.
    wrtoxic[20] = char(wrtoxic[20] ^ 1);
    QVERIFY(DecodeServiceText(wrtoxic, true).endsWith(QStringLiteral(" неверна")));
}

// The saved file byte for byte: UTF-8 with its mark, ';', CR LF, the time in
// ISO 8601 with milliseconds and the offset.
void TstLineDecoder::csvBytes() {
    LineFrameStore store;
    // The wall clock reads 18:00 at +03:00 when the monotonic clock is at 1e9 ns. The request at
    // 1e9 ns is shown as .000, the reply at 12.345678 ms later as .012, and the timeout at 2.5e9
    // ns, 1.5 s later, as 01.500.
    store.SetWallAnchor(QDateTime(QDate(2026, 12, 11), QTime(18, 0), Qt::OffsetFromUTC, 3 * 3600),
                        1'000'000'000);
    LineFrame request = make(LineFate::Request, frame("010300010002"));
    request.monoNs = 1'000'000'000;
    request.address = 1;
    LineFrame reply = make(LineFate::Answered, frame("010304008F6F3B"), 1, 2500);
    reply.monoNs = 1'012'345'678;
    reply.address = 1;
    LineFrame timeout = make(LineFate::Timeout, {}, 1);
    timeout.monoNs = 2'500'000'000;
    timeout.address = 1;
    QVector<quint64> serials;
    // Append returns each frame's serial, and the CSV rows are taken by these serials.
    for (const LineFrame& f : {request, reply, timeout})
        serials << store.Append(f);
    // The reply's decoded text contains ';', so it is quoted. The timeout has no bytes, so its
    // count and frame fields are written as "".
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "Время;Направление;Адрес;Байт;Кадр;Итог;Расшифровка\r\n"
        "2026-12-11T18:00:00.000+03:00;Запрос;1;8;01 03 00 01 00 02 95 CB;Отправлен;"
        "Чтение: регистры 1..2 (2)\r\n"
        "2026-12-11T18:00:00.012+03:00;Ответ;1;9;01 03 04 00 8F 6F 3B A7 FB;Ответ, 2.50 мс;"
        "\"2 рег.: 1 Номер (ст.) = 143; 2 Номер (мл.) = 28475; номер 09400123\"\r\n"
        "2026-12-11T18:00:01.500+03:00;Событие;1;\"\";\"\";Тайм-аут;Нет ответа\r\n";
    // LineCsvRows turns the frames into rows and CsvWrite makes the bytes: a byte order mark, a
    // header, ';' separators and CRLF line ends.
    const QByteArray bytes = CsvWrite(LineCsvRows(store, serials));
    QCOMPARE(bytes, expected);
}

QTEST_GUILESS_MAIN(TstLineDecoder)
#include "tst_linedecoder.moc"
