/*
 * Checks how one detector's registers become its overview row. OverviewFieldsFor turns a TDevice
 * into a formatted concentration, unit, thresholds, alarm level and status text. OverviewMarkFor
 * and MarkText then pick the row's mark from those fields and from whether the detector is silent.
 * Each data row builds a device from a gas preset, overridden registers and one of two firmware
 * versions, the editions A and B, which scale the same registers differently. The decimal
 * separator is fixed to a dot first, and a last test pins the order of the marks for sorting.
 */
#include "NumberFormat.h"
#include "Overview.h"
#include "RegisterMap.h"

#include <QtTest>

using namespace kpx;

namespace {

using Regs = QMap<int, int>;

// Writes the version first and then each listed register, cut to 16 bits, so a map entry for the
// version register would win.
TDevice deviceOf(int kind, uint16_t version, const Regs& regs) {
    TDevice d;
    d.Kind = kind;
    d.Registers[Reg::Version] = version;
    for (auto it = regs.begin(); it != regs.end(); ++it)
        d.Registers[size_t(it.key())] = uint16_t(it.value());
    return d;
}

// Methane in %НКПР, range 100 %НКПР, thresholds 20.0 and 40.0.
const Regs Methane = {{Reg::Gas, 1}, {Reg::Range, 440}, {Reg::Limit1, 200}, {Reg::Limit2, 400}};
// Oxygen in %об., range 25.00, thresholds 18.00 and 15.00 (a lack of oxygen).
const Regs Oxygen = {{Reg::Gas, 23}, {Reg::Range, 2500}, {Reg::Limit1, 600}, {Reg::Limit2, 500}};
// Carbon monoxide, range 200, thresholds 20 and 50.
const Regs CO = {{Reg::Gas, 24}, {Reg::Range, 200}, {Reg::Limit1, 100}, {Reg::Limit2, 250}};
// Hydrogen in its second unit: %НКПР in edition B, %об. again in edition A.
const Regs Hydrogen = {{Reg::Gas, 32},     {Reg::UnitAndFaults, 0x8000}, {Reg::Range, 200},
                       {Reg::Limit1, 200}, {Reg::Limit2, 400},           {Reg::Concentration, 150}};
// Carbon dioxide, range 2.50 %об.: its thresholds scale by the edition's full scale.
const Regs CO2 = {{Reg::Gas, 3},
                  {Reg::Range, 250},
                  {Reg::Limit1, 200},
                  {Reg::Limit2, 400},
                  {Reg::Concentration, 75}};

// Takes the preset by value, so the shared preset stays unchanged while changes add or replace
// registers in the copy.
Regs with(Regs regs, const Regs& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it)
        regs[it.key()] = it.value();
    return regs;
}

constexpr uint16_t New = 0x0840; // edition B
constexpr uint16_t Old = 0x0625; // edition A for kind 0

} // namespace

class TstOverview : public QObject {
    Q_OBJECT
private slots:
    // A dot makes expected decimals such as 19.9 independent of the system locale.
    void initTestCase() { SetDecimalSeparator(QLatin1Char('.')); }
    void fields_data();
    void fields();
    void marksSortWorstLast();
};

void TstOverview::fields_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<Regs>("regs");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("concentration");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("limits");
    QTest::addColumn<int>("alarm");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("mark");

    // Returns std::ref so the caller gets the row's QTestData by reference rather than an
    // auto-deduced copy; the wrapper converts back for the remaining columns, which follow the
    // addColumn order above.
    const auto row = [](const char* name, uint16_t version, const Regs& regs) {
        return std::ref(QTest::newRow(name) << int(version) << regs);
    };
    // Methane shows one decimal, 199 as 19.9, and a threshold counts as reached at equality: 199
    // stays at alarm 0, 200 gives 1, 399 keeps 1 and 400 gives 2.
    row("methane just below threshold 1", New, with(Methane, {{Reg::Concentration, 199}}))
        << false << "19.9"
        << "%НКПР"
        << "20.0 40.0" << 0 << "Рабочий режим"
        << "";
    row("methane at threshold 1", New, with(Methane, {{Reg::Concentration, 200}}))
        << false << "20.0"
        << "%НКПР"
        << "20.0 40.0" << 1 << "Рабочий режим"
        << "Порог №1";
    row("methane just below threshold 2", New, with(Methane, {{Reg::Concentration, 399}}))
        << false << "39.9"
        << "%НКПР"
        << "20.0 40.0" << 1 << "Рабочий режим"
        << "Порог №1";
    row("methane at threshold 2", New, with(Methane, {{Reg::Concentration, 400}}))
        << false << "40.0"
        << "%НКПР"
        << "20.0 40.0" << 2 << "Рабочий режим"
        << "Порог №2";
    // The detector's own threshold bits in Status raise the alarm and change the status text even
    // though the concentration, 10.0, is below both thresholds; 0x0004 gives level 2 and 0x0002
    // level 1.
    row("the detector's own threshold 2 bit", New,
        with(Methane, {{Reg::Concentration, 100}, {Reg::Status, 0x0004}}))
        << false << "10.0"
        << "%НКПР"
        << "20.0 40.0" << 2 << "Превышен порог №2"
        << "Порог №2";
    row("the detector's own threshold 1 bit", New,
        with(Methane, {{Reg::Concentration, 100}, {Reg::Status, 0x0002}}))
        << false << "10.0"
        << "%НКПР"
        << "20.0 40.0" << 1 << "Превышен порог №1"
        << "Порог №1";
    // Zero thresholds mean none set: a reading of 0 against limits of 0 raises no alarm.
    row("no threshold set", New, with(Methane, {{Reg::Limit1, 0}, {Reg::Limit2, 0}}))
        << false << "0.0"
        << "%НКПР"
        << "0.0 0.0" << 0 << "Рабочий режим"
        << "";
    // Oxygen shows two decimals and alarms when falling: 20.90 is normal, 18.00 meets threshold 1
    // and 15.00 threshold 2.
    row("oxygen in air", New, with(Oxygen, {{Reg::Concentration, 2090}}))
        << false << "20.90"
        << "%об."
        << "18.00 15.00" << 0 << "Рабочий режим"
        << "";
    row("oxygen at threshold 1", New, with(Oxygen, {{Reg::Concentration, 1800}}))
        << false << "18.00"
        << "%об."
        << "18.00 15.00" << 1 << "Рабочий режим"
        << "Порог №1";
    row("oxygen at threshold 2", New, with(Oxygen, {{Reg::Concentration, 1500}}))
        << false << "15.00"
        << "%об."
        << "18.00 15.00" << 2 << "Рабочий режим"
        << "Порог №2";
    // For oxygen the same Status bit reads as concentration below threshold 1.
    row("oxygen, the detector's own bit", New,
        with(Oxygen, {{Reg::Concentration, 2090}, {Reg::Status, 0x0002}}))
        << false << "20.90"
        << "%об."
        << "18.00 15.00" << 1 << "Концентрация ниже порога №1"
        << "Порог №1";
    // A fault hides the concentration and the alarm even with 50.0 above threshold 2. The fault
    // bits in UnitAndFaults choose the text after the error prefix, and the mark is Ошибка rather
    // than a threshold.
    row("faulty: no concentration, no alarm", New,
        with(Methane,
             {{Reg::Concentration, 500}, {Reg::Status, 0x0005}, {Reg::UnitAndFaults, 0x0008}}))
        << false << ""
        << "%НКПР"
        << "20.0 40.0" << 0 << "Ошибка  :  Обрыв шины"
        << "Ошибка";
    // Status 0x0200 likewise blanks the concentration and the alarm, but sets no mark.
    row("current-output setup mode", New,
        with(Methane, {{Reg::Concentration, 500}, {Reg::Status, 0x0200}}))
        << false << ""
        << "%НКПР"
        << "20.0 40.0" << 0 << "Режим настройки ТВ"
        << "";
    // A silent detector keeps its last reading and alarm level, but its mark is Нет ответа instead
    // of Порог №2.
    row("silent, its last reading above threshold 2", New,
        with(Methane, {{Reg::Concentration, 500}}))
        << true << "50.0"
        << "%НКПР"
        << "20.0 40.0" << 2 << "Рабочий режим"
        << "Нет ответа";
    // CO shows whole numbers in млн-1; its thresholds display as 20 and 50, not as the register
    // values 100 and 250.
    row("CO in ppm", New, with(CO, {{Reg::Concentration, 17}})) << false << "17"
                                                                << "млн-1"
                                                                << "20 50" << 0 << "Рабочий режим"
                                                                << "";
    // Bit 0x8000 of UnitAndFaults selects the gas's second unit, here мгм/м3; the threshold test
    // is unchanged, 20 reaching 20.
    row("CO in mg/m3 at threshold 1", New,
        with(CO, {{Reg::Concentration, 20}, {Reg::UnitAndFaults, 0x8000}}))
        << false << "20"
        << "мгм/м3"
        << "20 50" << 1 << "Рабочий режим"
        << "Порог №1";
    // The same hydrogen registers read differently per edition. In B they show 15.0 %НКПР against
    // 20.00 and 40.00, with no alarm. In A they show 1.50 %об. against 0.40 and 0.80, which is
    // alarm 2.
    row("hydrogen, second unit, edition B", New, Hydrogen) << false << "15.0"
                                                           << "%НКПР"
                                                           << "20.00 40.00" << 0 << "Рабочий режим"
                                                           << "";
    row("hydrogen, second unit, edition A", Old, Hydrogen) << false << "1.50"
                                                           << "%об."
                                                           << "0.40 0.80" << 2 << "Рабочий режим"
                                                           << "Порог №2";
    // CO2 keeps its reading of 0.75, but its thresholds halve in edition A, so 0.75 crosses
    // threshold 1 there and not in B.
    row("CO2, edition B", New, CO2) << false << "0.75"
                                    << "%об."
                                    << "1.00 2.00" << 0 << "Рабочий режим"
                                    << "";
    row("CO2, edition A", Old, CO2) << false << "0.75"
                                    << "%об."
                                    << "0.50 1.00" << 1 << "Рабочий режим"
                                    << "Порог №1";
}

void TstOverview::fields() {
    QFETCH(int, version);
    QFETCH(Regs, regs);
    QFETCH(bool, silent);
    // Every row uses device kind 0, the kind the Old version is given for.
    const OverviewFields f = OverviewFieldsFor(deviceOf(0, uint16_t(version), regs));
    QTEST(f.concentration, "concentration");
    QTEST(f.unit, "unit");
    // QTEST compares against the column of the same name; the two thresholds are joined by a space
    // to match one column.
    QTEST(f.limit1 + QLatin1Char(' ') + f.limit2, "limits");
    QTEST(f.alarm, "alarm");
    QTEST(f.status, "status");
    QTEST(MarkText(OverviewMarkFor(f, silent)), "mark");
    // Only New and Old are used in the rows, so anything but New must print as v6.25.
    QCOMPARE(f.version, version == New ? QStringLiteral("v8.40") : QStringLiteral("v6.25"));
    // The trend carries the row's own unit and status.
    QCOMPARE(f.trend.scale.unit, f.unit);
    QCOMPARE(f.trend.status, f.status);
}

// The worst rows come first when sorted by their mark, highest first.
void TstOverview::marksSortWorstLast() {
    // Listed worst first. Sorting descending must return the same order, so the enum has to
    // compare Limit2 highest down to None lowest.
    QList<OverviewMark> marks = {OverviewMark::Limit2, OverviewMark::Limit1, OverviewMark::Fault,
                                 OverviewMark::Silent, OverviewMark::None};
    QList<OverviewMark> sorted = marks;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    QCOMPARE(sorted, marks);
}

QTEST_GUILESS_MAIN(TstOverview)
#include "tst_overview.moc"
