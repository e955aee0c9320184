#include "NumberFormat.h"
#include "RegisterMap.h"
#include "Trend.h"

#include <QtTest>

using namespace kpx;

namespace {

constexpr int Methane = 1;   // %НКПР
constexpr int CO = 24;       // млн-1 / мгм/м3, factor 1.1644, no decimals
constexpr int Hydrogen = 32; // %об. / %НКПР, factor 25, 2 decimals

// Moscow time: the stamps carry the offset they were taken with.
QDateTime wallAt(qint64 ms) {
    return QDateTime(QDate(2026, 12, 11), QTime(18, 20), Qt::OffsetFromUTC, 3 * 3600).addMSecs(ms);
}

TrendScale scaleOf(int gas, int unitIndex, const QString& unit, float factor, int digits) {
    TrendScale s;
    s.gas = gas;
    s.unitIndex = unitIndex;
    s.unit = unit;
    s.unitFactor = factor;
    s.digits = digits;
    s.range = 100;
    s.limit1 = 20;
    s.limit2 = 40;
    return s;
}

TrendInput methaneReading(uint16_t conc, TrendState state = TrendState::Reading,
                          const QString& status = QStringLiteral("Рабочий режим")) {
    TrendInput in;
    in.state = state;
    in.concentration = conc;
    in.temperature = 2345;
    in.current = 400;
    in.scale = scaleOf(Methane, 0, QStringLiteral("%НКПР"), 1, 1);
    in.status = status;
    return in;
}

// A script of what happens to one detector: "R@0" a reading, "F@2000" a
// reading with the fault bit, "S@..." one in current-output setup mode,
// "T@..." a time-out, "G@..." a reading of another gas (the detector was
// switched to it), "C@..." a reading of carbon monoxide.
void play(TrendSeries& s, const QString& script) {
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar kind = step.at(0);
        const qint64 ms = step.mid(2).toLongLong();
        if (kind == u'T') {
            s.AddMissing(ms, wallAt(ms));
            continue;
        }
        TrendInput in = methaneReading(uint16_t(100 + ms / 1000));
        if (kind == u'F')
            in = methaneReading(0, TrendState::NoConcentration,
                                QStringLiteral("Ошибка  :  Обрыв шины"));
        else if (kind == u'S')
            in = methaneReading(1000, TrendState::NoConcentration,
                                QStringLiteral("Режим настройки ТВ"));
        else if (kind == u'G')
            in.scale = scaleOf(CO, 0, QStringLiteral("млн-1"), 1.1644f, 0);
        s.Add(in, ms, wallAt(ms));
    }
}

// Runs as text: the x of each point in seconds, runs separated by '|'.
QString runsText(const QVector<QVector<QPointF>>& runs) {
    QStringList parts;
    for (const QVector<QPointF>& run : runs) {
        QStringList xs;
        for (const QPointF& p : run)
            xs << QString::number(p.x() / 1000);
        parts << xs.join(QLatin1Char(','));
    }
    return parts.join(QLatin1Char('|'));
}

} // namespace

Q_DECLARE_METATYPE(TrendQuantity)

class TstTrend : public QObject {
    Q_OBJECT
private slots:
    void init();
    void gaps_data();
    void gaps();
    void unitChange_data();
    void unitChange();
    void inputFromRecord_data();
    void inputFromRecord();
    void detectorsKeepTheirOwnSeries();
    void boundedLength();
    void storeBound();
    void thinningKeepsPeaks();
    void wallClockChangeDoesNotBendTheAxis();
    void cursorLookup();
    void csvBytes();
    void timeText_data();
    void timeText();
};

void TstTrend::init() {
    SetDecimalSeparator(QLatin1Char('.'));
}

void TstTrend::gaps_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<TrendQuantity>("quantity");
    QTest::addColumn<QString>("runs");
    const auto conc = TrendQuantity::Concentration;
    const auto temp = TrendQuantity::Temperature;
    const auto curr = TrendQuantity::Current;
    QTest::newRow("steady cycle") << "R@0 R@2000 R@4000" << conc << "0,2,4";
    QTest::newRow("fault bit is a gap in the concentration")
        << "R@0 R@2000 F@4000 R@6000 R@8000" << conc << "0,2|6,8";
    QTest::newRow("fault bit keeps temperature") << "R@0 R@2000 F@4000 R@6000" << temp << "0,2,4,6";
    QTest::newRow("setup mode is a gap in the concentration")
        << "R@0 S@2000 S@4000 R@6000" << conc << "0|6";
    QTest::newRow("setup mode keeps the output current") << "R@0 S@2000 R@4000" << curr << "0,2,4";
    QTest::newRow("time-out is a gap in every curve")
        << "R@0 R@2000 T@4000 R@6000" << temp << "0,2|6";
    QTest::newRow("time-outs only") << "T@0 T@2000" << conc << "";
    QTest::newRow("one skipped tick is joined") << "R@0 R@4000 R@6000" << conc << "0,4,6";
    QTest::newRow("a stopped cycle is not joined")
        << "R@0 R@2000 R@60000 R@62000" << conc << "0,2|60,62";
    QTest::newRow("single reads stand alone") << "R@0 R@30000 R@90000" << conc << "0|30|90";
    QTest::newRow("another gas hides the earlier concentration")
        << "R@0 R@2000 G@4000 G@6000" << conc << "4,6";
    QTest::newRow("another gas keeps the earlier temperature") << "R@0 G@2000" << temp << "0,2";
}

// Readings the plot must not join: no concentration, no answer, or too far
// apart in time.
void TstTrend::gaps() {
    QFETCH(QString, script);
    QFETCH(TrendQuantity, quantity);
    QFETCH(QString, runs);
    TrendSeries s;
    play(s, script);
    QCOMPARE(runsText(s.Runs(quantity, 0, 2000)), runs);
}

void TstTrend::unitChange_data() {
    QTest::addColumn<int>("gas");
    QTest::addColumn<float>("factor");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<int>("before");     // register 6 in the first unit
    QTest::addColumn<int>("after");      // register 6 in the second unit
    QTest::addColumn<double>("earlier"); // the first reading, drawn in the second unit
    QTest::addColumn<QString>("earlierText");
    QTest::newRow("hydrogen %об. to %НКПР")
        << Hydrogen << 25.0f << 2 << QStringList{"%об.", "%НКПР"} << 200 << 500 << 50.0 << "2.00";
    QTest::newRow("carbon monoxide млн-1 to мгм/м3")
        << CO << 1.1644f << 0 << QStringList{"млн-1", "мгм/м3"} << 100 << 116 << 116.44 << "100";
}

// The plot shows the earlier readings in the unit of the newest one; the
// record keeps each reading in the unit it was read in.
void TstTrend::unitChange() {
    QFETCH(int, gas);
    QFETCH(float, factor);
    QFETCH(int, digits);
    QFETCH(QStringList, units);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(double, earlier);
    QFETCH(QString, earlierText);

    TrendSeries s;
    TrendInput in;
    in.concentration = uint16_t(before);
    in.scale = scaleOf(gas, 0, units[0], factor, digits);
    s.Add(in, 0, wallAt(0));
    QCOMPARE(*s.Value(TrendQuantity::Concentration, 0), before / std::pow(10.0, digits));

    in.concentration = uint16_t(after);
    in.scale = scaleOf(gas, 1, units[1], factor, gas == Hydrogen ? 1 : digits);
    s.Add(in, 2000, wallAt(2000));
    QCOMPARE(s.Scale().unit, units[1]);
    QVERIFY(qAbs(*s.Value(TrendQuantity::Concentration, 0) - earlier) < 1e-3);
    QCOMPARE(s.Unit(0), units[0]);
    QCOMPARE(s.ValueText(TrendQuantity::Concentration, 0), earlierText);
    QCOMPARE(s.Unit(1), units[1]);
    // Still one line: the same gas, converted.
    QCOMPARE(s.Runs(TrendQuantity::Concentration, 0, 100).size(), 1);

    // And back to the first unit: the earlier readings follow again.
    in.concentration = uint16_t(before);
    in.scale = scaleOf(gas, 0, units[0], factor, digits);
    s.Add(in, 4000, wallAt(4000));
    // 50 %НКПР of hydrogen is 2 %об.; 116 мгм/м3 of CO is 99.6 млн-1.
    const double afterShown = gas == Hydrogen ? after / 10.0 : after;
    QVERIFY(qAbs(*s.Value(TrendQuantity::Concentration, 1) - afterShown / factor) < 1e-3);
    QCOMPARE(*s.Value(TrendQuantity::Concentration, 0), before / std::pow(10.0, digits));
}

void TstTrend::inputFromRecord_data() {
    QTest::addColumn<int>("gas");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("unitWord");
    QTest::addColumn<int>("conc");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("limit1");
    QTest::addColumn<double>("range");
    const int reading = int(TrendState::Reading);
    const int none = int(TrendState::NoConcentration);
    // Range 440 of methane is 100 %НКПР; threshold register 200 is 20.0.
    QTest::newRow("methane") << Methane << 0 << 0 << 235 << reading << "%НКПР" << 23.5 << 20.0
                             << 100.0;
    QTest::newRow("methane, threshold 1 exceeded")
        << Methane << 0x0002 << 0 << 235 << reading << "%НКПР" << 23.5 << 20.0 << 100.0;
    QTest::newRow("fault bit") << Methane << 0x0001 << 0x0008 << 235 << none << "%НКПР" << 0.0
                               << 20.0 << 100.0;
    QTest::newRow("current-output setup mode")
        << Methane << 0x0200 << 0 << 0 << none << "%НКПР" << 0.0 << 20.0 << 100.0;
    // Range 200 ppm, threshold register 100 is half of it.
    QTest::newRow("carbon monoxide in мгм/м3")
        << CO << 0 << 0x8000 << 17 << reading << "мгм/м3" << 17.0 << 20.0 << 200.0;
}

// What the panel shows after a full read is what the trend takes.
void TstTrend::inputFromRecord() {
    QFETCH(int, gas);
    QFETCH(int, status);
    QFETCH(int, unitWord);
    QFETCH(int, conc);
    QFETCH(int, state);
    QFETCH(QString, unit);
    QFETCH(double, value);
    QFETCH(double, limit1);
    QFETCH(double, range);

    TDevice d;
    d.Kind = 1;
    d.StatusText = QStringLiteral("Рабочий режим");
    d.Registers[Reg::Gas] = uint16_t(gas);
    d.Registers[Reg::Status] = uint16_t(status);
    d.Registers[Reg::UnitAndFaults] = uint16_t(unitWord);
    d.Registers[Reg::Concentration] = uint16_t(conc);
    d.Registers[Reg::Temperature] = 0xFF38; // -2 °C
    d.Registers[Reg::Range] = gas == CO ? 200 : 440;
    d.Registers[Reg::Limit1] = gas == CO ? 100 : 200;
    d.Registers[Reg::Limit2] = 400;
    d.Registers[Reg::Current] = 2005;
    d.Registers[Reg::Version] = 0x0840;

    const TrendInput in = TrendInputFor(GasEditionB(), d);
    QCOMPARE(int(in.state), state);
    QCOMPARE(in.scale.unit, unit);
    QCOMPARE(in.scale.limit1, float(limit1));
    QCOMPARE(in.scale.range, float(range));

    TrendSeries s;
    s.Add(in, 0, wallAt(0));
    if (state == int(TrendState::Reading))
        QCOMPARE(*s.Value(TrendQuantity::Concentration, 0), value);
    else
        QVERIFY(!s.Value(TrendQuantity::Concentration, 0));
    QCOMPARE(*s.Value(TrendQuantity::Temperature, 0), -2.0);
    QCOMPARE(*s.Value(TrendQuantity::Current, 0), 20.05);
    QCOMPARE(s.ValueText(TrendQuantity::Current, 0), QStringLiteral("20.05"));
}

// Readings of another detector go to its own series; a removal or a new
// scan ends a series, an address change moves it.
void TstTrend::detectorsKeepTheirOwnSeries() {
    TrendStore store;
    for (int t = 0; t < 6; ++t)
        store.Add(t % 2 ? 5 : 1, methaneReading(uint16_t(t)), t * 2000, wallAt(t * 2000));
    store.AddMissing(5, 12000, wallAt(12000));
    QCOMPARE(store.Find(1)->size(), 3);
    QCOMPARE(store.Find(5)->size(), 4);
    QCOMPARE(*store.Find(1)->Value(TrendQuantity::Concentration, 1), 0.2);
    QCOMPARE(*store.Find(5)->Value(TrendQuantity::Concentration, 1), 0.3);
    QVERIFY(!store.Find(2));

    store.Move(5, 7);
    QVERIFY(!store.Find(5));
    QCOMPARE(store.Find(7)->size(), 4);
    store.Remove(1);
    QVERIFY(!store.Find(1));
    QCOMPARE(store.TotalPoints(), 4);
    store.Clear();
    QVERIFY(!store.Find(7));
    QCOMPARE(store.TotalPoints(), 0);
}

// A day at two seconds; the oldest readings leave as new ones come.
void TstTrend::boundedLength() {
    TrendSeries s;
    const int extra = 10;
    for (int i = 0; i < TrendSeries::MaxPoints + extra; ++i)
        s.Add(methaneReading(uint16_t(i % 1000)), qint64(i) * 2000, wallAt(qint64(i) * 2000));
    QCOMPARE(s.size(), TrendSeries::MaxPoints);
    QCOMPARE(s.dropped(), qint64(extra));
    QCOMPARE(s.MonoMs(0), qint64(extra) * 2000);
    // The texts are shared, not kept once per reading.
    QCOMPARE(s.Status(s.size() - 1), QStringLiteral("Рабочий режим"));
}

// Over all detectors the store keeps two days; the oldest reading goes first,
// whichever detector it belongs to.
void TstTrend::storeBound() {
    TrendStore store;
    const int perDetector = TrendSeries::MaxPoints;
    qint64 t = 0;
    for (int address : {1, 2, 3}) {
        for (int i = 0; i < perDetector; ++i, t += 2000)
            store.Add(address, methaneReading(1), t, wallAt(t));
    }
    QCOMPARE(store.TotalPoints(), TrendStore::MaxPoints);
    QVERIFY(!store.Find(1) || store.Find(1)->isEmpty());
    QCOMPARE(store.Find(2)->size(), perDetector);
    QCOMPARE(store.Find(3)->size(), perDetector);
}

// The whole session drawn in fewer points keeps the lowest and highest reading
// of every slice: a short peak stays visible.
void TstTrend::thinningKeepsPeaks() {
    TrendSeries s;
    const int n = 20000;
    for (int i = 0; i < n; ++i)
        s.Add(methaneReading(i == 12345 ? 900 : 100), qint64(i) * 2000, wallAt(qint64(i) * 2000));
    const auto runs = s.Runs(TrendQuantity::Concentration, 0, 1000);
    QCOMPARE(runs.size(), 1);
    QVERIFY(runs[0].size() <= 1000);
    QVERIFY(runs[0].size() >= 500);
    double peak = 0;
    for (const QPointF& p : runs[0])
        peak = std::max(peak, p.y());
    QCOMPARE(peak, 90.0);
    QCOMPARE(runs[0].first().x(), 0.0);
    QCOMPARE(runs[0].last().x(), double(n - 1) * 2000);
    // x never goes back.
    for (int i = 1; i < runs[0].size(); ++i)
        QVERIFY(runs[0][i].x() >= runs[0][i - 1].x());
}

// The PC's clock is set back an hour between two readings: the plot keeps its
// even spacing, the record keeps the stamps as they were taken.
void TstTrend::wallClockChangeDoesNotBendTheAxis() {
    TrendSeries s;
    s.Add(methaneReading(100), 0, wallAt(0));
    s.Add(methaneReading(101), 2000, wallAt(2000 - 3600 * 1000));
    s.Add(methaneReading(102), 4000, wallAt(4000 - 3600 * 1000));
    QCOMPARE(runsText(s.Runs(TrendQuantity::Concentration, 0, 100)), QStringLiteral("0,2,4"));
    QCOMPARE(s.TimeText(0), QStringLiteral("2026-12-11T18:20:00.000+03:00"));
    QCOMPARE(s.TimeText(1), QStringLiteral("2026-12-11T17:20:02.000+03:00"));
}

// The reading under the cursor: the newest at or before its time.
void TstTrend::cursorLookup() {
    TrendSeries s;
    play(s, "R@0 R@2000 T@4000 R@6000");
    QCOMPARE(s.IndexAt(-1), -1);
    QCOMPARE(s.IndexAt(0), 0);
    QCOMPARE(s.IndexAt(3999), 1);
    QCOMPARE(s.IndexAt(5000), 2);
    QCOMPARE(s.IndexAt(100000), 3);
    QCOMPARE(s.FirstFrom(1), 1);
    QCOMPARE(s.FirstFrom(7000), 4);
    QCOMPARE(runsText(s.Runs(TrendQuantity::Concentration, 1000, 100)), QStringLiteral("2|6"));
    // A paused plot draws up to the moment it was paused.
    QCOMPARE(runsText(s.Runs(TrendQuantity::Concentration, 0, 100, 4000)), QStringLiteral("0,2"));
    QCOMPARE(runsText(s.Runs(TrendQuantity::Concentration, 0, 100, -1)), QString());
}

// The record, byte for byte: the event-log files' conventions, one line per
// reading, a gap's concentration left empty and a missed read named.
void TstTrend::csvBytes() {
    TrendSeries s;
    s.Add(methaneReading(235), 0, wallAt(123));
    s.Add(methaneReading(0, TrendState::NoConcentration, QStringLiteral("Ошибка  :  Обрыв шины")),
          2000, wallAt(2123));
    s.AddMissing(4000, wallAt(4123));
    TrendInput setup =
        methaneReading(0, TrendState::NoConcentration, QStringLiteral("Режим настройки ТВ"));
    setup.current = 2000;
    setup.temperature = -250;
    s.Add(setup, 6000, wallAt(6123));

    const QByteArray expected =
        QByteArray::fromHex("efbbbf") +
        QStringLiteral("Время;Концентрация;Единица;Температура, С;Ток, мА;Состояние\r\n"
                       "2026-12-11T18:20:00.123+03:00;23.5;%НКПР;23.45;4;Рабочий режим\r\n"
                       "2026-12-11T18:20:02.123+03:00;\"\";%НКПР;23.45;4;Ошибка  :  Обрыв шины\r\n"
                       "2026-12-11T18:20:04.123+03:00;\"\";\"\";\"\";\"\";Нет ответа\r\n"
                       "2026-12-11T18:20:06.123+03:00;\"\";%НКПР;-2.5;20;Режим настройки ТВ\r\n")
            .toUtf8();
    QCOMPARE(s.Csv(), expected);

    SetDecimalSeparator(QLatin1Char(','));
    QVERIFY(s.Csv().contains(";23,5;%НКПР;23,45;4;"));
}

void TstTrend::timeText_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");
    QTest::newRow("UTC") << 0 << "2026-12-11T15:20:00.007Z";
    QTest::newRow("Moscow") << 3 * 3600 << "2026-12-11T18:20:00.007+03:00";
    QTest::newRow("west") << -5 * 3600 << "2026-12-11T10:20:00.007-05:00";
}

void TstTrend::timeText() {
    QFETCH(int, offset);
    QFETCH(QString, text);
    const qint64 ms = QDateTime(QDate(2026, 12, 11), QTime(15, 20), Qt::UTC).toMSecsSinceEpoch();
    QCOMPARE(TrendTimeText(ms + 7, offset), text);
}

QTEST_GUILESS_MAIN(TstTrend)
#include "tst_trend.moc"
