/*
 * Tests the settings chain, in which NextChainStep takes the register the detector last echoed
 * plus a ChainState and returns either the next register to write or a step kind that ends or sits
 * outside the chain. The helper walk plays a whole chain by feeding each written register back as
 * the next echo, so a data row can list a complete write order. ChainState is built in the order
 * limit1First, unit, gas, currWriting. Further tests cover the threshold-order and unit-index
 * helpers, the status texts, and MakeParametersWrite and RangeRegister, which turn shown values
 * into register values or refuse them.
 */
#include "Device.h"
#include "PanelRules.h"
#include "RegisterMap.h"
#include "SettingsChain.h"

#include <QTest>
#include <cmath>

using namespace kpx;

// The slots come in data/test pairs, where each *_data slot fills rows that the slot of the same
// name fetches.
class TstSettingsChain : public QObject {
    Q_OBJECT
private slots:
    void orders_data();
    void orders();
    void endsAndOthers_data();
    void endsAndOthers();
    void limit1First();
    void statusTexts();
    void parametersWrite_data();
    void parametersWrite();
    void rangeRegister_data();
    void rangeRegister();
};

namespace {
// Follows the chain from its start as the echoes would, one write a step.
QList<int> walk(ChainState state) {
    QList<int> written;
    int echoed = Reg::Line;
    // The cap of 20 steps means a chain that never ends still returns, and the list then has no
    // negative end marker, so the row comparison fails instead of the test hanging.
    for (int guard = 0; guard < 20; ++guard) {
        // The walk starts from the Line echo, and each step's register becomes the next echo, just
        // as the detector would answer a write.
        const ChainStep step = NextChainStep(echoed, state);
        if (step.kind != ChainStep::Write)
            return written << -step.kind; // the end, as a negative marker
        written << step.reg;
        echoed = step.reg;
    }
    return written;
}
} // namespace

void TstSettingsChain::orders_data() {
    QTest::addColumn<bool>("limit1First");
    QTest::addColumn<bool>("unit");
    QTest::addColumn<bool>("gas");
    QTest::addColumn<QList<int>>("written");
    // The end kind is negated the same way walk negates it, so expected lists close with it, and
    // it cannot clash with a register number.
    const int end = -ChainStep::EndParameters;
    // Traced: after Line come 11 (magnet), then 9 before 10 because threshold 1 goes first, then
    // 12, 13, 4 (relays), 6 (unit), 3 (gas) and the end.
    QTest::newRow("threshold 1 first, unit and gas")
        << true << true << true << QList<int>{11, 9, 10, 12, 13, 4, 6, 3, end};
    QTest::newRow("threshold 2 first, unit and gas")
        << false << true << true << QList<int>{11, 10, 9, 12, 13, 4, 6, 3, end};
    // Without the unit flag, register 6 is left out and the gas write 3 comes straight after the
    // relays write 4.
    QTest::newRow("no unit: the gas follows the relays")
        << true << false << true << QList<int>{11, 9, 10, 12, 13, 4, 3, end};
    QTest::newRow("unit, same gas")
        << false << true << false << QList<int>{11, 10, 9, 12, 13, 4, 6, end};
    QTest::newRow("neither: ends at the relays")
        << true << false << false << QList<int>{11, 9, 10, 12, 13, 4, end};
}

void TstSettingsChain::orders() {
    QFETCH(bool, limit1First);
    QFETCH(bool, unit);
    QFETCH(bool, gas);
    // currWriting is false here, so register 6 counts as the unit step and not as part of the
    // current trim.
    QTEST(walk(ChainState{limit1First, unit, gas, false}), "written");
}

void TstSettingsChain::endsAndOthers_data() {
    QTest::addColumn<int>("echoed");
    QTest::addColumn<bool>("currWriting");
    QTest::addColumn<int>("kind");
    QTest::newRow("range write ends at its echo") << 8 << false << int(ChainStep::EndRange);
    QTest::newRow("20 mA trim: measured current") << 7 << false << int(ChainStep::CurrentTrim);
    QTest::newRow("20 mA trim: trim value") << 18 << false << int(ChainStep::CurrentTrim);
    // With currWriting set, an echo of 6 is claimed by the 20 mA trim, although in the orders rows
    // it continues the parameters chain.
    QTest::newRow("20 mA trim: the point echo") << 6 << true << int(ChainStep::CurrentTrim);
    // Inside the block, an echo that no step claims is ignored, while 19 and 99 fall outside the
    // block and are not chain steps at all.
    QTest::newRow("unclaimed echo in the block") << 16 << false << int(ChainStep::Ignore);
    QTest::newRow("past the block") << 19 << false << int(ChainStep::NotAStep);
    QTest::newRow("service-mode switch") << 99 << false << int(ChainStep::NotAStep);
}

void TstSettingsChain::endsAndOthers() {
    QFETCH(int, echoed);
    QFETCH(bool, currWriting);
    // All three chain flags are set, so in these rows only currWriting changes which kind an echo
    // maps to.
    QTEST(int(NextChainStep(echoed, ChainState{true, true, true, currWriting}).kind), "kind");
}

void TstSettingsChain::limit1First() {
    // Threshold 1 goes first only when its value is strictly below threshold 2, which is why equal
    // values put threshold 2 first.
    QVERIFY(Limit1GoesFirst(399, 400));
    QVERIFY(!Limit1GoesFirst(400, 400)); // equal: threshold 2 first
    QVERIFY(!Limit1GoesFirst(401, 400));
    QVERIFY(!Limit1GoesFirst(0xFFFF, 400)); // compared as unsigned
    // A negative unit index falls back to 0, while 0 and 1 pass through unchanged.
    QCOMPARE(ChosenUnitIndex(-1), 0);
    QCOMPARE(ChosenUnitIndex(0), 0);
    QCOMPARE(ChosenUnitIndex(1), 1);
}

void TstSettingsChain::statusTexts() {
    const QList<QPair<int, QString>> texts = {
        {11, "Запись для магнитной калибровки"},
        {9, "Запись порога №1"},
        {10, "Запись порога №2"},
        {12, "Запись гистерезиса"},
        {13, "Запись нулевой зоны"},
        {4, "Запись настроек реле"},
        {6, "Установка ед. измерения"},
        {3, "Установка измеряемого газа"},
    };
    // Every register written in the orders rows has its own status text.
    for (const auto& [reg, text] : texts)
        QCOMPARE(ChainStatusText(reg), text);
}

namespace {
// The detector gets Kind 0, the given gas, version and range, and a fixed Limit2 of 300, so that
// storedLimit2 can be checked against the device record.
TDevice detector(int gas, uint16_t version, uint16_t range) {
    TDevice d;
    d.Kind = 0;
    d.Registers[Reg::Gas] = uint16_t(gas);
    d.Registers[Reg::Version] = version;
    d.Registers[Reg::Range] = range;
    d.Registers[Reg::Limit2] = 300;
    return d;
}
} // namespace

// The values a chain takes when it starts: scaled with the detector's own
// catalogue edition, and refused when the range shown gives no scale.
void TstSettingsChain::parametersWrite_data() {
    QTest::addColumn<int>("gas");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("range");
    QTest::addColumn<double>("rangeShown");
    QTest::addColumn<int>("limit1"); // register for 1.00 shown, -1: refused

    // Carbon dioxide: full scale 250 in the old edition, 500 in the new.
    QTest::newRow("CO2, old edition") << 3 << 0x0603 << 250 << 2.5 << 400;
    // The same 1.00 shown against range 2.5 gives 400 with the old version word but 200 with
    // 0x0840, because the full scale of the new edition is double.
    QTest::newRow("CO2, new edition") << 3 << 0x0840 << 250 << 2.5 << 200;
    // The range shown must be a positive number, so 0, a negative value and NaN each make
    // MakeParametersWrite return no value.
    QTest::newRow("range 0") << 3 << 0x0840 << 250 << 0.0 << -1;
    QTest::newRow("range below 0") << 3 << 0x0840 << 250 << -2.5 << -1;
    QTest::newRow("range not a number") << 3 << 0x0840 << 250 << double(NAN) << -1;
    QTest::newRow("ppm, range 0") << 24 << 0x0840 << 200 << 0.0 << -1;
    // Tenths of %НКПР, whatever the range.
    QTest::newRow("%НКПР") << 1 << 0x0840 << 440 << 0.0 << 10;
}

void TstSettingsChain::parametersWrite() {
    QFETCH(int, gas);
    QFETCH(int, version);
    QFETCH(int, range);
    QFETCH(double, rangeShown);
    QFETCH(int, limit1);
    const TDevice d = detector(gas, uint16_t(version), uint16_t(range));
    PanelSettings panel;
    panel.limit1 = 1.0;
    panel.rangeShown = rangeShown;
    const std::optional<ParametersWrite> w = MakeParametersWrite(7, d, panel);
    // A write exists exactly when the row expects a register value, and -1 marks a refusal.
    QCOMPARE(w.has_value(), limit1 >= 0);
    if (!w)
        return;
    // The address argument 7 is passed through unchanged.
    QCOMPARE(w->address, 7);
    QCOMPARE(int(w->limit1), limit1);
    // Limit2 was never set on the panel, so storedLimit2 keeps the device's register value of 300.
    QCOMPARE(int(w->storedLimit2), 300);
    // Only the thresholds are built from the panel here, so neither the unit nor the gas is part
    // of the write.
    QVERIFY(!w->unit && !w->gas);
}

void TstSettingsChain::rangeRegister_data() {
    QTest::addColumn<int>("gas");
    QTest::addColumn<int>("unitIndex");
    QTest::addColumn<double>("shown");
    QTest::addColumn<int>("written"); // -1: refused
    // Hydrogen: hundredths of %об., or the full scale of 400 as 100 %НКПР.
    QTest::newRow("H2 in %об.") << 32 << 0 << 2.0 << 200;
    // In %НКПР, the full scale of 400 stands for 100 %, so 50.0 shown becomes 400 × 50 / 100 =
    // 200.
    QTest::newRow("H2 in %НКПР") << 32 << 1 << 50.0 << 200;
    QTest::newRow("range 0") << 32 << 0 << 0.0 << -1;
    QTest::newRow("not a number") << 32 << 1 << double(NAN) << -1;
}

void TstSettingsChain::rangeRegister() {
    QFETCH(int, gas);
    QFETCH(int, unitIndex);
    QFETCH(double, shown);
    QFETCH(int, written);
    // Every row uses version word 0x0840 and range register 400, so only the gas, the unit index
    // and the shown value change.
    const std::optional<uint16_t> r = RangeRegister(detector(gas, 0x0840, 400), unitIndex, shown);
    QCOMPARE(r ? int(*r) : -1, written);
}

// The test runs without a GUI application object, and the included moc file supplies the Q_OBJECT
// code of this file's class.
QTEST_GUILESS_MAIN(TstSettingsChain)
#include "tst_settingschain.moc"
