/*
 * Checks the decoding of the detector's event log. FillLog turns a raw log into table rows, with a
 * header row first; the raw log is fixed-size blocks, each a preamble followed by two-byte (code,
 * parameter) slots. PutLogBlock places one RDLOG reply into its block of the raw buffer. The
 * helpers build raw logs slot by slot, so each test states only the events it needs. The tests pin
 * the name and information text of each code, how rows are numbered and padded to a minimum count,
 * and how raws and replies of the wrong length are cut rather than read past.
 */
#include "LogDecoder.h"

#include <QtTest>

using namespace kpx;

namespace {

// A raw log with the given (code, parameter) pairs in the first slots, in
// storage order across the blocks. The preambles hold code 1 so that reading
// them as slots would show up as extra events.
QByteArray rawLog(const QByteArray& pairs) {
    // Starts from zeros, so every slot not written below holds code 0, which FillLog skips as
    // empty (see numbering).
    QByteArray raw(RawLogSize, '\0');
    for (int block = 0; block < LogBlockCount; ++block) {
        // Overwrites each block's preamble in place; a replace of equal length keeps the buffer at
        // RawLogSize.
        raw.replace(block * LogBlockSize, LogBlockPreamble, QByteArray(LogBlockPreamble, '\x01'));
    }
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        // Byte i belongs to slot i / 2, as its code when i is even and its parameter when odd;
        // slots fill block 0 first and spill into the next block once LogSlotsPerBlock are used.
        const qsizetype slot = i / 2;
        const qsizetype block = slot / LogSlotsPerBlock;
        // Each block's slots start after its preamble. With the sizes the rawOfAnyLength rows
        // imply (an 8-byte preamble and two-byte slots), byte i = 5 is the parameter of slot 2 and
        // lands at 8 + 4 + 1 = 13 in block 0.
        raw[block * LogBlockSize + LogBlockPreamble + 2 * (slot % LogSlotsPerBlock) + i % 2] =
            pairs[i];
    }
    return raw;
}

// Puts a single event in slot 0; FillLog shows it as row 1, after the header row.
QByteArray oneEvent(int code, int p) {
    QByteArray pair(2, '\0');
    pair[0] = static_cast<char>(code);
    pair[1] = static_cast<char>(p);
    return rawLog(pair);
}

} // namespace

class TstLogDecoder : public QObject {
    Q_OBJECT

private slots:
    void eventNames_data();
    void eventNames();
    void infoCell_data();
    void infoCell();
    void gasNames_data();
    void gasNames();
    void numbering();
    void rowCount_data();
    void rowCount();
    void rawOfAnyLength_data();
    void rawOfAnyLength();
    void logBlocks_data();
    void logBlocks();

private:
    void checkInfoCell();
};

void TstLogDecoder::eventNames_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hasInfo");
    // Row names are the codes; hasInfo says whether FillLog writes an information cell for that
    // code at all, whatever the parameter.
    QTest::newRow("1") << 1 << "Включен" << false;
    QTest::newRow("2") << 2 << "Перезагрузка" << false;
    QTest::newRow("3") << 3 << "Неисправность" << true;
    QTest::newRow("4") << 4 << "Градуировка нуля" << false;
    QTest::newRow("5") << 5 << "Калибовка концентрации" << true;
    QTest::newRow("6") << 6 << "Градуировка концентрации" << true;
    QTest::newRow("7") << 7 << "Сброс показаний" << false;
    QTest::newRow("8") << 8 << "Превышение порога №1" << true;
    QTest::newRow("9") << 9 << "Превышение порога №2" << true;
    QTest::newRow("10") << 10 << "Превышение диапазона измерения" << true;
    QTest::newRow("11") << 11 << "Установка измеряемого газа" << true;
    QTest::newRow("12") << 12 << "Установка диапазона измерения" << true;
    QTest::newRow("13") << 13 << "Установка единицы измерения" << true;
    QTest::newRow("14") << 14 << "Установка значения порога №2" << true;
    QTest::newRow("15") << 15 << "Установка значения порога №1" << true;
    QTest::newRow("16") << 16 << "Установка величины нулевой зоны" << true;
    QTest::newRow("17") << 17 << "Установка величины гистерезиса" << true;
    QTest::newRow("18") << 18 << "Установка значения магнитной градуировки" << true;
    QTest::newRow("19") << 19 << "Изменён MODBUS адрес" << true;
    QTest::newRow("20") << 20 << "Изменены настройки интерфейса RS-485" << true;
    QTest::newRow("21") << 21 << "Изменены величины ЦАП токового выхода" << false;
    QTest::newRow("22") << 22 << "Изменены настройки реле" << true;
}

void TstLogDecoder::eventNames() {
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(bool, hasInfo);
    // at(1) skips the header row at index 0; the parameter 0x01 is arbitrary, since only the
    // presence of the info cell is checked here.
    const LogRow row = FillLog(oneEvent(code, 0x01)).at(1);
    QCOMPARE(row.cells[0], "1");
    QCOMPARE(row.cells[1], name);
    // The info cell is left-aligned exactly when it holds text; the number and name cells never
    // are.
    QCOMPARE(row.cells[2].isEmpty(), !hasInfo);
    QCOMPARE(row.leftAligned, (std::array<bool, 3>{false, false, hasInfo}));
}

void TstLogDecoder::infoCell_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("p");
    QTest::addColumn<QString>("cell");
    // Cells read [0xHH]: with the parameter in upper-case hex, then its meaning; for these codes
    // the meaning is the parameter as a decimal percentage, 0x32 as 50.
    QTest::newRow("threshold 1 exceeded") << 8 << 0x32 << "[0x32]: 50 % диапазона измерения";
    // Calibration with a zero parameter keeps the hex prefix but leaves the meaning empty, while
    // code 14 with zero still prints 0 %.
    QTest::newRow("calibration, no value") << 5 << 0x00 << "[0x00]: ";
    QTest::newRow("span, full scale") << 6 << 0xFF << "[0xFF]: 255 % диапазона измерения";
    QTest::newRow("threshold 2 set to 0") << 14 << 0x00 << "[0x00]: 0 % диапазона измерения";
    QTest::newRow("magnetic calibration") << 18 << 0x0A << "[0x0A]: 10 % диапазона измерения";
    // Only the low four bits of a fault parameter count, and the lowest set bit picks the text:
    // the lowest is bit 1 in 0x06, bit 0 in 0x0F, bit 2 in 0x0C and bit 3 in 0x08. When none of
    // them is set, the text is the generic hardware fault.
    QTest::newRow("fault, lowest bit wins") << 3 << 0x06 << "[0x06]: Отсутствует датчик";
    QTest::newRow("fault, power") << 3 << 0x0F << "[0x0F]: Питание понижено";
    QTest::newRow("fault, contamination") << 3 << 0x0C << "[0x0C]: Загрязнение датчика";
    QTest::newRow("fault, bus") << 3 << 0x08 << "[0x08]: Обрыв шины";
    QTest::newRow("fault, no bit") << 3 << 0x00 << "[0x00]: Аппаратная";
    QTest::newRow("fault, high bits ignored") << 3 << 0xF0 << "[0xF0]: Аппаратная";
    // Gas numbers past the catalogue's last row, 0x3F, leave the name empty rather than failing.
    QTest::newRow("gas beyond the catalogue") << 11 << 0x40 << "[0x40]: ";
    QTest::newRow("gas 255") << 11 << 0xFF << "[0xFF]: ";
    // Range and address print the raw parameter in decimal after an equals sign.
    QTest::newRow("range") << 12 << 0xFF << "[0xFF]: = 255";
    QTest::newRow("address") << 19 << 0x00 << "[0x00]: = 0";
    // Some units are given in decimal to show that the cell always prints the parameter in hex,
    // 149 as 0x95; a parameter matching no unit, such as 0, prints ?.
    QTest::newRow("unit %LEL") << 13 << 0xA1 << "[0xA1]: %НКПР";
    QTest::newRow("unit %vol") << 13 << 149 << "[0x95]: %об.";
    QTest::newRow("unit ppm") << 13 << 139 << "[0x8B]: млн-1";
    QTest::newRow("unit mg/m3") << 13 << 171 << "[0xAB]: мгм/м3";
    QTest::newRow("unit unknown") << 13 << 0x00 << "[0x00]: ?";
    // The row names tie the low nibble to the baud code. The top two bits give the stop field, so
    // 0x98 means code 8 and stop 2. Data bits always print 8, and baud codes 9 and 15 print ? for
    // the rate.
    QTest::newRow("line 9600 odd") << 20 << 0x54 << "[0x54]: 9600 / 8 - ODD - 1";
    QTest::newRow("line all zero") << 20 << 0x00 << "[0x00]: 0 / 8 - NONE - 0";
    QTest::newRow("line 19200 even") << 20 << 0x65 << "[0x65]: 19200 / 8 - EVEN - 1";
    QTest::newRow("line 115200") << 20 << 0x98 << "[0x98]: 115200 / 8 - ODD - 2";
    QTest::newRow("line baud code 9") << 20 << 0x39 << "[0x39]: ? / 8 - ? - 0";
    QTest::newRow("line baud code 15") << 20 << 0xFF << "[0xFF]: ? / 8 - ? - 3";
    // The three low bits stand for relays 1, 2 and diagnostics: a set bit prints НЗР and a clear
    // one НРР. In 0x05, relay 1 and diagnostics print НЗР; the high bits of 0xF8 are ignored.
    QTest::newRow("relays") << 22 << 0x05 << "[0x05]: НЗР1 / НРР2 / НЗР Диагностики";
    QTest::newRow("relays all open") << 22 << 0xF8 << "[0xF8]: НРР1 / НРР2 / НРР Диагностики";
    QTest::newRow("relays all closed") << 22 << 0x07 << "[0x07]: НЗР1 / НЗР2 / НЗР Диагностики";
    // Codes without information give an empty cell, and so no left alignment, whatever the
    // parameter.
    QTest::newRow("no parameter") << 1 << 0x5A << "";
    QTest::newRow("current output trimmed") << 21 << 0xFF << "";
}

// QFETCH reads the current test function's data, so this helper serves both infoCell and gasNames,
// whose tables have the same three columns.
void TstLogDecoder::checkInfoCell() {
    QFETCH(int, code);
    QFETCH(int, p);
    QFETCH(QString, cell);
    // Row 1 is the only event row; row 0 is the header.
    const LogRow row = FillLog(oneEvent(code, p)).at(1);
    QCOMPARE(row.cells[2], cell);
    QCOMPARE(row.leftAligned[2], !cell.isEmpty());
}

void TstLogDecoder::infoCell() {
    checkInfoCell();
}

// These rows take their names from the gas catalogue (edition B).
void TstLogDecoder::gasNames_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("p");
    QTest::addColumn<QString>("cell");
    // Gas cells show the catalogue name, then the parameter again in decimal after №.
    QTest::newRow("methane, vol") << 11 << 0x00 << "[0x00]: Метан / №0";
    QTest::newRow("methane, LEL") << 11 << 0x01 << "[0x01]: Метан / №1";
    // The expected name starts with a Latin B, as the row name says, so the comparison pins that
    // exact character.
    QTest::newRow("hydrogen, Latin B") << 11 << 0x20 << "[0x20]: Bодород / №32";
    QTest::newRow("methanol, edition B spelling") << 11 << 0x22 << "[0x22]: Метанол(ПДК) / №34";
    // 0x3F, number 63, is the catalogue's last row; 0x40 in infoCell gives no name.
    QTest::newRow("last row") << 11 << 0x3F << "[0x3F]: Газ? / №63";
}

void TstLogDecoder::gasNames() {
    checkInfoCell();
}

void TstLogDecoder::numbering() {
    // Pairs are code then parameter. Codes 1 and 2 are kept, while code 0 (even with parameter 1)
    // and the unknown codes 23 and 255 are dropped without using up a row number.
    QByteArray pairs = QByteArray::fromHex("0100 0001 1701 ff01 0200"); // 0, 23, 255 skipped
    // Zero pairs reach slot LogSlotsPerBlock - 2, so the next two pairs fall on the last slot of
    // block 0 and the first of block 1, on either side of a preamble.
    pairs.append(QByteArray(2 * (LogSlotsPerBlock - 6), '\0'));
    pairs.append(QByteArray::fromHex("0400 0700")); // last of block 0, first of 1
    // 3 * LogSlotsPerBlock - 2 empty slots bring the next pair to the last slot of block 3.
    pairs.append(QByteArray(2 * (3 * LogSlotsPerBlock - 2), '\0'));
    pairs.append(QByteArray::fromHex("1500")); // last slot of block 3
    // The pairs cover four blocks exactly, so the last pair is the final slot of the log.
    QCOMPARE(pairs.size(), 2 * 4 * LogSlotsPerBlock);

    const QVector<LogRow> rows = FillLog(rawLog(pairs));
    const QStringList names = {"Включен", "Перезагрузка", "Градуировка нуля", "Сброс показаний",
                               "Изменены величины ЦАП токового выхода"};
    // Five events stay under the minimum, so the table is padded to LogMinRowCount rows (21, going
    // by rowCount's empty log), numbered 1 to 5 with no gaps for skipped slots.
    QCOMPARE(rows.size(), LogMinRowCount);
    for (int r = 1; r <= names.size(); ++r) {
        QCOMPARE(rows[r].cells[0], QString::number(r));
        QCOMPARE(rows[r].cells[1], names[r - 1]);
    }
    for (qsizetype r = names.size() + 1; r < rows.size(); ++r) {
        // Padding rows are default LogRow values.
        QCOMPARE(rows[r], LogRow());
    }
}

void TstLogDecoder::rowCount_data() {
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("rowCount");
    // Row counts include the header: up to 20 events the table stays at 21 rows, then it grows by
    // one per event, up to 512 events in four blocks.
    QTest::newRow("empty log") << 0 << 21;
    QTest::newRow("3 events") << 3 << 21;
    QTest::newRow("20 events fill the window") << 20 << 21;
    QTest::newRow("21 events") << 21 << 22;
    QTest::newRow("every slot") << 512 << 513;
}

void TstLogDecoder::rowCount() {
    QFETCH(int, events);
    QFETCH(int, rowCount);
    // Code 7 with parameter 0 in each requested slot; fromHex gives the two bytes 0x07 0x00.
    const QVector<LogRow> rows = FillLog(rawLog(QByteArray::fromHex("0700").repeated(events)));
    QCOMPARE(rows.size(), rowCount);
    QCOMPARE(rows[0].cells, (std::array<QString, 3>{"№", "Событие", "Информация"}));
    // The header row is left-aligned in no cell.
    QCOMPARE(rows[0].leftAligned, (std::array<bool, 3>{}));
    for (int r = 1; r < rowCount; ++r) {
        const bool isEvent = r <= events;
        // Rows past the last event are padding, with empty number and name.
        QCOMPARE(rows[r].cells[0], isEvent ? QString::number(r) : QString());
        QCOMPARE(rows[r].cells[1], isEvent ? QString("Сброс показаний") : QString());
    }
}

// The service channel always delivers the whole log; anything else must
// neither read past the buffer nor invent events.
void TstLogDecoder::rawOfAnyLength_data() {
    // Every byte is 0x01, preambles included, so each whole slot reads as event code 1, and any
    // preamble byte taken for a slot would show up as an extra event.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("events");
    QTest::newRow("nothing") << 0 << 0;
    // The counts imply an 8-byte preamble and two-byte slots. 9 bytes hold half a slot and no
    // event, 10 hold one, and 264 hold a block of 128. One more preamble byte adds nothing, while
    // 274 = 264 + 8 + 2 adds one.
    QTest::newRow("preamble and half a slot") << 9 << 0;
    QTest::newRow("one slot") << 10 << 1;
    QTest::newRow("one block") << 264 << 128;
    QTest::newRow("block and a preamble byte") << 265 << 128;
    QTest::newRow("block and one slot") << 274 << 129;
    QTest::newRow("whole log") << RawLogSize << 512;
    // Bytes past four blocks are ignored, leaving 512 events.
    QTest::newRow("trailing bytes") << 2000 << 512;
}

void TstLogDecoder::rawOfAnyLength() {
    QFETCH(int, size);
    QFETCH(int, events);
    const QVector<LogRow> rows = FillLog(QByteArray(size, '\x01'));
    // The table has at least LogMinRowCount rows, otherwise one per event plus the header.
    QCOMPARE(rows.size(), qMax(events + 1, LogMinRowCount));
    // Row events is the last event, or the header (first cell №) when none was decoded.
    QCOMPARE(rows[events].cells[0], events ? QString::number(events) : QString("№"));
    // Only when padding exists does the row after the last event have to be empty, proving no
    // event was invented.
    if (events + 1 < rows.size()) {
        QCOMPARE(rows[events + 1], LogRow());
    }
}

// RDLOG replies go into their block's place: the first 264 bytes of each,
// whatever follows them or however short a reply falls.
void TstLogDecoder::logBlocks_data() {
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("replySize");
    QTest::addColumn<int>("taken");
    // taken is how many reply bytes land in raw: at most LogBlockSize, and none for a block
    // outside 0 to 3.
    QTest::newRow("first, exact") << 0 << LogBlockSize << LogBlockSize;
    QTest::newRow("last, bytes after it") << 3 << LogBlockSize + 9 << LogBlockSize;
    QTest::newRow("short reply") << 2 << 100 << 100;
    QTest::newRow("empty reply") << 1 << 0 << 0;
    QTest::newRow("no such block") << 4 << LogBlockSize << 0;
    QTest::newRow("negative block") << -1 << LogBlockSize << 0;
}

void TstLogDecoder::logBlocks() {
    QFETCH(int, block);
    QFETCH(int, replySize);
    QFETCH(int, taken);
    // A buffer of 0x01 bytes meets a reply of 0x02 bytes, so counting 0x02 afterwards gives the
    // number of bytes copied.
    QByteArray raw(RawLogSize, '\x01');
    QByteArray reply(replySize, '\x02');
    PutLogBlock(raw, block, reply);
    // The buffer keeps RawLogSize whatever the reply: a long reply never grows it and a short one
    // never truncates it.
    QCOMPARE(raw.size(), RawLogSize);
    QCOMPARE(raw.count('\x02'), taken);
    if (taken > 0)
        QCOMPARE(raw.indexOf('\x02'), block * LogBlockSize);

    QByteArray fresh; // an empty buffer grows to the whole log
    PutLogBlock(fresh, 0, QByteArray(LogBlockSize, '\x05'));
    // Only block 0's bytes carry the reply; the grown remainder holds none of them.
    QCOMPARE(fresh.size(), RawLogSize);
    QCOMPARE(fresh.count('\x05'), LogBlockSize);
}

QTEST_GUILESS_MAIN(TstLogDecoder)
#include "tst_logdecoder.moc"
