/*
 * Tests the settings files. SavedFromRecord turns a device record into a SavedDetector, and
 * WriteSettingsFile and ReadSettingsFile (or ReadSettingsFileAt for a path) turn a SettingsFile
 * into JSON bytes and back, refusing bad input with a Russian reason. CompareSettings lists one
 * row per setting for two saved detectors, MatchDetectors pairs the detectors of a file with those
 * on the bus, and PlanWriteBack turns the chosen settings into chain, range and line writes or
 * into a refusal. The helpers build device records and derive each broken file by editing a single
 * JSON field of a file that reads without error. The decimal separator is set to '.' before any
 * test runs, because the expected texts contain formatted numbers.
 */
#include "NumberFormat.h"
#include "RegisterMap.h"
#include "SettingsCompare.h"
#include "SettingsFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace kpx;

// Registering SavedDetector as a metatype lets it serve as a data column in roundTrip_data.
Q_DECLARE_METATYPE(kpx::SavedDetector)

namespace {

// A detector as a read leaves its record: gas, unit index, range and the
// five relative settings; relays NC on relay 2, blocking on.
TDevice record(int32_t serial, uint16_t firmware, uint16_t gas, int unit, uint16_t range,
               int address = 1) {
    TDevice d;
    d.SerialNumber = serial;
    // A serial that maps to no kind gives Kind 0.
    d.Kind = KindFromSerial(serial).value_or(0);
    // The address goes in the high byte of the line word, so address 7 gives 0x0755.
    d.Registers[Reg::Line] = uint16_t(address << 8 | 0x55);
    d.Registers[Reg::Gas] = gas;
    // The status word also carries the low bits 0x0003, and roundTrip checks that the saved relays
    // setting keeps only the blocking and relay bits.
    d.Registers[Reg::Status] = StatusBit::BlockReadings | StatusBit::Relay2Closed | 0x0003;
    // The second-unit bit is set only for a non-zero unit.
    d.Registers[Reg::UnitAndFaults] = unit ? UnitBit::SecondUnit : 0;
    d.Registers[Reg::Range] = range;
    d.Registers[Reg::Limit1] = 200;
    d.Registers[Reg::Limit2] = 400;
    d.Registers[Reg::Magnet] = 500;
    d.Registers[Reg::Hysteresis] = 50;
    d.Registers[Reg::ZeroZone] = 20;
    d.Registers[Reg::Version] = firmware;
    return d;
}

// The saved stamp is fixed, so two files built from the same detector are equal and write the same
// bytes.
SettingsFile oneDetector(const SavedDetector& d) {
    SettingsFile f;
    f.program = ProgramVersionText();
    f.saved = QStringLiteral("2026-12-13T10:00:00.000+03:00");
    f.detectors << d;
    return f;
}

// The methane detector's file with one field of its detector changed.
QByteArray withDetectorField(const QString& key, const QJsonValue& value) {
    // The base file holds the methane detector with serial 9400101 at address 1, firmware word
    // 0x0840, gas 1 and range 440.
    const SavedDetector d = SavedFromRecord(1, record(9400101, 0x0840, 1, 0, 440));
    QJsonObject root = QJsonDocument::fromJson(WriteSettingsFile(oneDetector(d))).object();
    QJsonArray list = root.value("detectors").toArray();
    QJsonObject o = list.at(0).toObject();
    // Keys with the "registers." prefix edit the nested object, and mid(10) strips that
    // 10-character prefix.
    if (key.startsWith("registers.")) {
        QJsonObject regs = o.value("registers").toObject();
        // Only an undefined value removes a field, so a JSON null is inserted as a value, which
        // the "threshold null" row relies on.
        if (value.isUndefined())
            regs.remove(key.mid(10));
        else
            regs.insert(key.mid(10), value);
        o.insert("registers", regs);
    } else if (value.isUndefined()) {
        o.remove(key);
    } else {
        o.insert(key, value);
    }
    // The edited copies must be put back into the list and then into the root, or the returned
    // bytes would stay unchanged.
    list.replace(0, o);
    root.insert("detectors", list);
    return QJsonDocument(root).toJson();
}

// This works like withDetectorField but edits a field at the top level of the same base file.
QByteArray withRootField(const QString& key, const QJsonValue& value) {
    const SavedDetector d = SavedFromRecord(1, record(9400101, 0x0840, 1, 0, 440));
    QJsonObject root = QJsonDocument::fromJson(WriteSettingsFile(oneDetector(d))).object();
    if (value.isUndefined())
        root.remove(key);
    else
        root.insert(key, value);
    return QJsonDocument(root).toJson();
}

} // namespace

// Settings files: what goes in comes back, bad files are refused with a
// reason, and a file against the bus gives the comparison and the writes.
class TstSettingsFile : public QObject {
    Q_OBJECT
private slots:
    // initTestCase runs once before the first test, and texts such as "20.0 %НКПР" depend on this
    // separator.
    void initTestCase() { SetDecimalSeparator(QLatin1Char('.')); }

    void roundTrip_data();
    void roundTrip();
    void siteRoundTrip();
    void badFiles_data();
    void badFiles();
    void hugeFileRefusedUnread();
    void compareRows_data();
    void compareRows();
    void matching();
    void plan_data();
    void plan();
    void planValues();
};

void TstSettingsFile::roundTrip_data() {
    QTest::addColumn<SavedDetector>("detector");
    QTest::addColumn<char>("edition");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("limit1");
    struct Case {
        const char* name;
        int32_t serial;
        uint16_t firmware, gas;
        int unit;
        uint16_t range;
        char edition;
        const char* unitText;
        const char* limit1;
    };
    // Rows with 0x0840 expect edition B, while rows with 0x0625 or firmware 0 expect A; each
    // threshold text comes from Limit1 register 200.
    const Case cases[] = {
        {"methane %НКПР, edition B", 9400101, 0x0840, 1, 0, 440, 'B', "%НКПР", "20.0 %НКПР"},
        {"methane %НКПР, edition A", 9400101, 0x0625, 1, 0, 440, 'A', "%НКПР", "20.0 %НКПР"},
        {"CO2 %об., edition B", 9500102, 0x0840, 3, 0, 500, 'B', "%об.", "1.00 %об."},
        {"CO млн-1, edition B", 9400103, 0x0840, 24, 0, 200, 'B', "млн-1", "40 млн-1"},
        {"CO мгм/м3, edition A", 9400103, 0x0625, 24, 1, 233, 'A', "мгм/м3", "47 мгм/м3"},
        {"hydrogen %НКПР, edition B", 9600104, 0x0840, 32, 1, 200, 'B', "%НКПР", "20.00 %НКПР"},
        {"kind 3, no version", 2301045, 0, 1, 0, 440, 'A', "%НКПР", "20.0 %НКПР"},
    };
    // Every row saves at address 7 with a line word for address 7, so the line stays consistent
    // with the address.
    for (const Case& c : cases)
        QTest::newRow(c.name) << SavedFromRecord(
                                     7, record(c.serial, c.firmware, c.gas, c.unit, c.range, 7))
                              << c.edition << QString::fromUtf8(c.unitText)
                              << QString::fromUtf8(c.limit1);
}

void TstSettingsFile::roundTrip() {
    QFETCH(SavedDetector, detector);
    QFETCH(char, edition);
    QFETCH(QString, unit);
    QFETCH(QString, limit1);
    // The edition is derived from the firmware word of the record.
    QCOMPARE(detector.edition(), edition);
    const SettingsFile file = oneDetector(detector);
    const QByteArray bytes = WriteSettingsFile(file);
    const SettingsReadResult read = ReadSettingsFile(bytes);
    QVERIFY2(read.ok, qPrintable(read.error));
    // Equal structures plus identical bytes on a second write show that writing is deterministic
    // and loses nothing that reading restores.
    QVERIFY(read.file == file);
    QCOMPARE(WriteSettingsFile(read.file), bytes);
    // Registers only the file's writer reads; the relays keep their bits
    // and leave the detector's state behind.
    QCOMPARE(read.file.detectors[0].value(Setting::Relays),
             uint16_t(StatusBit::BlockReadings | StatusBit::Relay2Closed));
    // People read the values with their units.
    const QJsonObject values =
        QJsonDocument::fromJson(bytes).object()["detectors"][0]["values"].toObject();
    // The JSON values object carries the unit text with each threshold, for people reading the
    // file.
    QCOMPARE(values["threshold1"]["unit"].toString(), unit);
    QCOMPARE(SettingText(detector, Setting::Limit1), limit1);
    QCOMPARE(SettingText(detector, Setting::Unit), unit);
}

void TstSettingsFile::siteRoundTrip() {
    // A site file may hold several detectors, and here the second one has another gas, unit,
    // firmware and address.
    SettingsFile site = oneDetector(SavedFromRecord(1, record(9400101, 0x0840, 1, 0, 440, 1)));
    site.site = true;
    site.detectors << SavedFromRecord(5, record(9500105, 0x0625, 24, 1, 233, 5));
    const QByteArray bytes = WriteSettingsFile(site);
    const SettingsReadResult read = ReadSettingsFile(bytes);
    QVERIFY2(read.ok, qPrintable(read.error));
    QVERIFY(read.file == site);
    QVERIFY(read.file.site);
    QCOMPARE(WriteSettingsFile(read.file), bytes);
}

void TstSettingsFile::badFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // Empty bytes are refused with the same "not a JSON object" reason as an array.
    QTest::newRow("empty") << QByteArray() << "не JSON-объект";
    QTest::newRow("not JSON") << QByteArray("address;serial\n1;9400101\n") << "ошибка в позиции";
    QTest::newRow("JSON array") << QByteArray("[1, 2]") << "не JSON-объект";
    QTest::newRow("another JSON") << QByteArray(R"({"detectors": []})") << "нет поля «format»";
    // A formatVersion above the reader's own is refused as written by a newer program.
    QTest::newRow("newer format") << withRootField("formatVersion", 2)
                                  << "более новой версией программы (формат 2";
    QTest::newRow("format as text")
        << withRootField("formatVersion", "1") << "«formatVersion» должно быть целым";
    QTest::newRow("unknown file kind") << withRootField("kind", "bus") << "неизвестный вид файла";
    QTest::newRow("no detectors") << withRootField("detectors", QJsonValue::Undefined)
                                  << "нет списка «detectors»";
    // The base file is not a site file, so an empty detectors list is refused with "exactly one
    // device".
    QTest::newRow("detectors empty")
        << withRootField("detectors", QJsonArray()) << "ровно один прибор";
    QTest::newRow("detector a number")
        << withRootField("detectors", QJsonArray{5}) << "«detectors[0]» должен быть объектом";
    QTest::newRow("address missing")
        << withDetectorField("address", QJsonValue::Undefined) << "нет поля «detectors[0].address»";
    // Addresses must lie in 1..247, and 248 is named in the message with its value.
    QTest::newRow("address 248") << withDetectorField("address", 248)
                                 << "«detectors[0].address» = 248 вне пределов 1..247";
    QTest::newRow("address fraction") << withDetectorField("address", 1.5) << "целым числом";
    // Beyond any 64-bit integer: told as the number it is.
    QTest::newRow("address 6e60") << withDetectorField("address", 6e60) << "= 6e+60 вне пределов";
    QTest::newRow("serial as text") << withDetectorField("serial", "9400101") << "целым числом";
    QTest::newRow("serial of no kind") << withDetectorField("serial", 9700000) << "вне пределов";
    // The kind must be the one that the serial maps to.
    QTest::newRow("kind not the serial's") << withDetectorField("kind", 1) << "не соответствует";
    // The base file's firmware gives edition B, so a stored "A" is refused.
    QTest::newRow("edition wrong") << withDetectorField("edition", "A") << "«edition»";
    QTest::newRow("registers missing")
        << withDetectorField("registers", QJsonValue::Undefined) << "нет объекта «registers»";
    QTest::newRow("range missing") << withDetectorField("registers.range", QJsonValue::Undefined)
                                   << "нет поля «detectors[0].registers.range»";
    QTest::newRow("range negative") << withDetectorField("registers.range", -1) << "вне пределов";
    QTest::newRow("threshold past 16 bits")
        << withDetectorField("registers.threshold1", 65536) << "вне пределов 0..65535";
    QTest::newRow("gas past the catalogue")
        << withDetectorField("registers.gas", 64) << "вне пределов 0..63";
    QTest::newRow("unit 2") << withDetectorField("registers.unit", 2) << "вне пределов 0..1";
    // Relays may only carry bits inside 0x1D00, and 0x0101 has bits outside that mask.
    QTest::newRow("relays with state bits")
        << withDetectorField("registers.relays", 0x0101) << "биты вне 0x1D00";
    // The high byte of the line word must equal the detector's address, and 0x0255 names address 2
    // for a detector at 1.
    QTest::newRow("line of another address")
        << withDetectorField("registers.line", 0x0255) << "не подходит прибору с адресом 1";
    // This word has the right address byte, yet its low byte is still refused.
    QTest::newRow("line baud code 9")
        << withDetectorField("registers.line", 0x0159) << "не подходит";
    QTest::newRow("threshold null")
        << withDetectorField("registers.threshold2", QJsonValue()) << "целым числом";
    // A site file in which the same detector appears twice is refused as written twice.
    SettingsFile twice = oneDetector(SavedFromRecord(1, record(9400101, 0x0840, 1, 0, 440, 1)));
    twice.site = true;
    twice.detectors << twice.detectors[0];
    QTest::newRow("one detector twice") << WriteSettingsFile(twice) << "записан дважды";
    // Cutting the same bytes after 200 characters breaks the JSON, so the parser's position error
    // comes back.
    QTest::newRow("truncated") << WriteSettingsFile(twice).left(200) << "ошибка в позиции";
}

void TstSettingsFile::badFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const SettingsReadResult read = ReadSettingsFile(bytes);
    // Every refusal ends with "Файл не открыт." and leaves the result with no detectors.
    QVERIFY(!read.ok);
    QVERIFY2(read.error.contains(error), qPrintable(read.error));
    QVERIFY(read.error.endsWith(QStringLiteral("Файл не открыт.")));
    QVERIFY(read.file.detectors.isEmpty());
}

void TstSettingsFile::hugeFileRefusedUnread() {
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.json");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(100LL * 1024 * 1024)); // sparse: no 100 MB written
    f.close();
    // The sparse 100 MB file is refused by its size, with "Файл слишком велик" at the start of the
    // reason.
    const SettingsReadResult read = ReadSettingsFileAt(path);
    QVERIFY(!read.ok);
    QVERIFY2(read.error.startsWith("Файл слишком велик"), qPrintable(read.error));
    // The same bytes handed over in memory are refused by their size too.
    QVERIFY(ReadSettingsFile(QByteArray(MaxSettingsFileBytes + 1, ' '))
                .error.startsWith("Файл слишком велик"));
    // A path that does not exist also fails to read.
    QVERIFY(!ReadSettingsFileAt(dir.filePath("absent.json")).ok);
}

void TstSettingsFile::compareRows_data() {
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("changedSetting");
    QTest::addColumn<QString>("now");
    // A reg of -1 leaves the record unchanged, and a changedSetting of -1 expects no row to
    // differ.
    QTest::newRow("equal") << -1 << 0 << -1 << QString();
    QTest::newRow("threshold 1") << Reg::Limit1 << 250 << int(Setting::Limit1) << "25.0 %НКПР";
    QTest::newRow("relay 1 closed")
        << Reg::Status
        << int(StatusBit::BlockReadings | StatusBit::Relay2Closed | StatusBit::Relay1Closed)
        << int(Setting::Relays) << "блокировка да; реле 1 НЗ, реле 2 НЗ, диагн. НР";
    // 0x0913 changes only bits of the status word that the relays setting does not keep, so no row
    // differs.
    QTest::newRow("state bits alone are no change") << Reg::Status << 0x0913 << -1 << QString();
    QTest::newRow("gas") << Reg::Gas << 2 << int(Setting::Gas) << "Пропан (C3H8)";
    // The line word 0x0955 puts address 9 in the high byte, as the now text shows.
    QTest::newRow("address") << Reg::Line << 0x0955 << int(Setting::Line)
                             << "адрес 9, 19200 бод, чётность «Нечет», стоп-бит 1";
}

void TstSettingsFile::compareRows() {
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(int, changedSetting);
    QFETCH(QString, now);
    const TDevice before = record(9400101, 0x0840, 1, 0, 440);
    TDevice after = before;
    if (reg >= 0)
        after.Registers[size_t(reg)] = uint16_t(value);
    const QList<CompareRow> rows =
        CompareSettings(SavedFromRecord(1, before), SavedFromRecord(1, after));
    // CompareSettings always returns one row per setting, whether or not anything differs.
    QCOMPARE(rows.size(), SettingCount);
    for (const CompareRow& row : rows) {
        const bool changed = int(row.setting) == changedSetting;
        QCOMPARE(row.differs, changed);
        // Only the changed setting differs; when the gas changes, the other rows may show their
        // values differently, so their now text is not checked.
        if (changed)
            QCOMPARE(row.now, now);
        else if (changedSetting != int(Setting::Gas)) // another gas shows the rest otherwise
            QCOMPARE(row.now, row.inFile);
    }
}

void TstSettingsFile::matching() {
    // In the file: A at 1, B at 2, C at 3, D at 4. On the bus: A moved to 9,
    // a replacement at 2, nothing at 3, D at 4, and E at 5 the file lacks.
    auto det = [](int address, int32_t serial) {
        // Each detector's line word carries its own address, so moving it also changes the line.
        return SavedFromRecord(address, record(serial, 0x0840, 1, 0, 440, address));
    };
    const QList<SavedDetector> file{det(1, 9400001), det(2, 9400002), det(3, 9400003),
                                    det(4, 9400004)};
    const QList<SavedDetector> now{det(9, 9400001), det(2, 9400222), det(4, 9400004),
                                   det(5, 9400005)};
    const QList<DetectorPair> pairs = MatchDetectors(file, now);
    // Expected: A and D paired by serial across the move, then the replacement paired with B by
    // address, then C with no bus partner, then E with no file partner.
    const QList<DetectorPair> expected{
        {0, 0, true}, {3, 2, true}, {1, 1, false}, {2, -1, false}, {-1, 3, false}};
    QCOMPARE(pairs.size(), expected.size());
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        QCOMPARE(pairs[i].fileIndex, expected[i].fileIndex);
        QCOMPARE(pairs[i].nowIndex, expected[i].nowIndex);
        QCOMPARE(pairs[i].bySerial, expected[i].bySerial);
    }
}

void TstSettingsFile::plan_data() {
    QTest::addColumn<int>("fileGas");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("chain");
    QTest::addColumn<bool>("range");
    // The detector measures methane in %НКПР, range 440 (100 %НКПР).
    QTest::newRow("threshold 1 changed") << 1 << Reg::Limit1 << 300 << QString() << true << false;
    // A gas of another family is refused, and the reason names the detector's gas or the file's
    // gas depending on the row.
    QTest::newRow("oxygen file") << 23 << -1 << 0 << "прибор измеряет Метан (CH4)" << false
                                 << false;
    QTest::newRow("CO2 file") << 3 << -1 << 0 << "в файле Диоксид углерода" << false << false;
    QTest::newRow("propane file: same family") << 2 << -1 << 0 << QString() << true << false;
    // 1001 in tenths is 100.1 %НКПР, above the 100 % ceiling, whereas 1000 is still accepted.
    QTest::newRow("threshold above 100 %НКПР")
        << 1 << Reg::Limit2 << 1001 << "Порог №2 в файле (100.1 %НКПР) вне пределов" << false
        << false;
    QTest::newRow("threshold at 100 %НКПР")
        << 1 << Reg::Limit2 << 1000 << QString() << true << false;
    QTest::newRow("magnet below 10 %")
        << 1 << Reg::Magnet << 99 << "вне пределов" << false << false;
    // Range 220 is half of 440, that is 50 %НКПР, so it takes a range write and no chain.
    QTest::newRow("range 50 %НКПР") << 1 << Reg::Range << 220 << QString() << false << true;
    QTest::newRow("range 0") << 1 << Reg::Range << 0 << "Диапазон измерения в файле" << false
                             << false;
    QTest::newRow("range past 100 %НКПР")
        << 1 << Reg::Range << 441 << "вне пределов" << false << false;
}

void TstSettingsFile::plan() {
    QFETCH(int, fileGas);
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(QString, refusal);
    QFETCH(bool, chain);
    QFETCH(bool, range);
    const TDevice device = record(9400101, 0x0840, 1, 0, 440);
    TDevice inFile = device;
    inFile.Registers[Reg::Gas] = uint16_t(fileGas);
    if (reg >= 0)
        inFile.Registers[size_t(reg)] = uint16_t(value);
    // Every setting is chosen, so any difference in the file leads to a write or a refusal.
    QSet<Setting> all(AllSettings.begin(), AllSettings.end());
    const WriteBackPlan p = PlanWriteBack(SavedFromRecord(1, inFile), 1, device, all);
    QVERIFY2(p.refusal.contains(refusal), qPrintable(p.refusal));
    // The refusal text is empty exactly when the row expects none, and a refusal always leaves the
    // plan empty.
    QCOMPARE(p.refusal.isEmpty(), refusal.isEmpty());
    if (!refusal.isEmpty())
        QVERIFY(p.empty());
    QCOMPARE(p.parameters.has_value(), chain);
    QCOMPARE(p.range.has_value(), range);
    // The file copies the device's serial and line word, so neither a line write nor a serial
    // mismatch comes up.
    QVERIFY(!p.line);
    QVERIFY(!p.serialDiffers);
}

void TstSettingsFile::planValues() {
    TDevice device = record(9400101, 0x0840, 1, 0, 440);
    // The device is warming up, so its status has a state bit that the file does not have.
    device.Registers[Reg::Status] |= StatusBit::WarmUp;
    // The file's detector has another serial, gas 2 and address 4.
    TDevice inFile = record(9400999, 0x0840, 2, 0, 440, 4);
    inFile.Registers[Reg::Limit1] = 150;
    inFile.Registers[Reg::Limit2] = 350;
    inFile.Registers[Reg::Hysteresis] = 40;
    inFile.Registers[Reg::Status] = StatusBit::Relay1Closed;
    const SavedDetector file = SavedFromRecord(4, inFile);

    // Threshold 1 and the relays chosen: the rest of the chain keeps the
    // detector's values; the status word keeps its state bits.
    WriteBackPlan p = PlanWriteBack(file, 1, device, {Setting::Limit1, Setting::Relays});
    QVERIFY(p.refusal.isEmpty());
    QVERIFY(p.serialDiffers);
    QVERIFY(p.parameters);
    // The chain goes to bus address 1 as passed in, not to the file's address 4.
    QCOMPARE(p.parameters->address, 1);
    QCOMPARE(p.parameters->limit1, uint16_t(150));
    QCOMPARE(p.parameters->limit2, uint16_t(400));
    QCOMPARE(p.parameters->hysteresis, uint16_t(50));
    QCOMPARE(p.parameters->status, uint16_t(0x0013 | StatusBit::Relay1Closed));
    QVERIFY(!p.parameters->gas);
    QVERIFY(!p.parameters->unit);
    QVERIFY(!p.line);

    // Everything chosen: the gas goes in the chain, the line word alone.
    QSet<Setting> all(AllSettings.begin(), AllSettings.end());
    // With everything chosen, the file's gas, limit 2 of 350 and line word 0x0455 for address 4
    // are all planned, and nothing is skipped.
    p = PlanWriteBack(file, 1, device, all);
    QCOMPARE(p.parameters->gas, std::optional<uint16_t>(2));
    QCOMPARE(p.parameters->limit2, uint16_t(350));
    QCOMPARE(p.line, std::optional<uint16_t>(0x0455));
    QVERIFY(p.skipped.isEmpty());

    // On firmware whose gas list is locked the gas is left as it is, and a
    // chain chosen for the gas alone is not sent.
    device.Registers[Reg::Version] = 0x0625;
    p = PlanWriteBack(file, 1, device, {Setting::Gas});
    QCOMPARE(p.skipped, QList<Setting>{Setting::Gas});
    QVERIFY(p.empty());

    // Nothing differs: nothing to send.
    QVERIFY(PlanWriteBack(SavedFromRecord(1, device), 1, device, all).empty());
}

// As with the other test, this runs without a GUI, and the moc include belongs to the test class.
QTEST_GUILESS_MAIN(TstSettingsFile)
#include "tst_settingsfile.moc"
