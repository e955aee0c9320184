#include "Forms.h"
#include "NumberFormat.h"
#include "SimBus.h"
#include "SimDetector.h"
#include "UnitMain.h"
#include "UnitTrend.h"
#include "WindowBench.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <cmath>

using namespace kpx;

namespace {
// Methane at 1 (thresholds 20.0 and 40.0 %НКПР of a 100 %НКПР range), carbon
// monoxide at 5 (thresholds 20 and 80 млн-1 of a 200 млн-1 range).
const char* const kBus = R"({"detectors": [
  {"address": 1, "id": 9400101, "firmware": "0x0840", "gas": 1, "range": 440,
   "threshold1": 200, "threshold2": 400, "testGas": 12.5},
  {"address": 5, "id": 9500105, "firmware": "0x0840", "gas": 24, "range": 200,
   "threshold1": 100, "threshold2": 400, "testGas": 7}
]})";
constexpr int kCycleMs = 2000;
} // namespace

// The trend window fed by the reading cycle against the simulated bus over a
// pseudo-terminal. The trend's clocks are the test's: each tick of the cycle
// is two seconds later without waiting for them.
class TstTrendWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void chartMadeOnFirstShow();
    void readingCycleFeedsTheTrend();
    void faultSetupModeAndTimeoutAreGaps();
    void switchingDetectorsSwitchesTheTrend();
    void scanAndRemovalEndTheSeries();
    void pauseHoldsThePlot();
    void cursorShowsTheReading();
    void saveWritesCsvAndPng();
    void saveFailureLosesNothing();
    void screenshot();

private:
    WindowBench* bench = nullptr;
    SimBus* bus = nullptr;
    WatchedPrompts* prompts = nullptr;
    TFormMain* w = nullptr;
    TFormTrend* trend = nullptr;
    qint64 clockMs = 1000000;
    const QDateTime wallBase{QDate(2026, 12, 11), QTime(18, 0), Qt::OffsetFromUTC, 3 * 3600};

    Ui::TFormMain* f() const { return w->Form(); }
    void select(int address) { QVERIFY(bench->select(address)); }
    // Starts the cycle on the selected detector, then runs ticks more ticks,
    // each two seconds after the last; every read is answered (or timed out).
    void readCycle(int ticks);
    void tick();
    const TrendSeries* series(int address) const { return w->Trends.Find(address); }
};

void TstTrendWindow::init() {
    SetDecimalSeparator(QLatin1Char('.'));
    clockMs = 1000000;
    bench = new WindowBench(WindowBench::Line::Simulator, WindowBench::Start::Later);
    bus = bench->bus();
    QString error;
    QVERIFY2(bus->loadJson(kBus, &error), qPrintable(error));
    QVERIFY(!bench->portPath().isEmpty());
    bench->openWindow({}, false, false);
    w = bench->w;
    prompts = &bench->prompts;
    trend = new TFormTrend(prompts, w);
    trend->setWindowFlag(Qt::Window);
    w->SetTrendWindow(trend);
    w->TrendMonoMs = [this] { return clockMs; };
    w->TrendWallClock = [this] { return wallBase.addMSecs(clockMs - 1000000); };
    w->show();
    QVERIFY(bench->scan({1, 5}));
}

void TstTrendWindow::cleanup() {
    delete trend;
    delete bench;
    trend = nullptr;
}

void TstTrendWindow::tick() {
    clockMs += kCycleMs;
    w->TimerReadTimer();
    QVERIFY(w->Reading);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Reading, 5000);
}

void TstTrendWindow::readCycle(int ticks) {
    w->Execute(f()->ActRenew);
    QVERIFY(w->TimerRead.isActive());
    // The window's own timer would add reads at real times; the test ticks.
    w->TimerRead.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Reading, 5000);
    for (int i = 0; i < ticks; ++i)
        tick();
}

// A session that never opens the window pays nothing for the chart.
void TstTrendWindow::chartMadeOnFirstShow() {
    select(1);
    readCycle(1);
    QVERIFY(!trend->Chart());
    QCOMPARE(series(1)->size(), 2);
    w->Execute(f()->ActTrend);
    QVERIFY(trend->isVisible());
    QVERIFY(trend->Chart());
    QCOMPARE(trend->windowTitle(), QStringLiteral("#1 : 09400101.  Тренд"));
    // Closed, it is only hidden, and keeps its chart.
    trend->close();
    QVERIFY(!trend->isVisible());
    QChart* chart = trend->Chart();
    w->Execute(f()->ActTrend);
    QCOMPARE(trend->Chart(), chart);
}

// Every reading of the cycle is a point, two seconds apart, in the panel's
// unit; the thresholds and the range are the panel's.
void TstTrendWindow::readingCycleFeedsTheTrend() {
    select(1);
    w->Execute(f()->ActTrend);
    readCycle(5);
    QCOMPARE(series(1)->size(), 6);
    const auto runs = trend->ConcentrationRuns();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].size(), 6);
    for (int i = 1; i < 6; ++i)
        QCOMPARE(runs[0][i].x() - runs[0][i - 1].x(), double(kCycleMs));
    // The newest point is the concentration the panel shows.
    QCOMPARE(QString::number(runs[0].last().y(), 'f', 1), f()->EditConc->text());
    QCOMPARE(runs[0].last().y(), 12.5);
    // The x axis carries the wall clock of the readings.
    QCOMPARE(qint64(runs[0].last().x()), wallBase.addMSecs(clockMs - 1000000).toMSecsSinceEpoch());

    QCOMPARE(trend->Limit1Line()->count(), 2);
    QCOMPARE(trend->Limit1Line()->at(0).y(), f()->EditLimit1->value());
    QCOMPARE(trend->Limit2Line()->at(1).y(), f()->EditLimit2->value());
    QCOMPARE(trend->AxisY()->max(), f()->EditURV->value());
    QCOMPARE(trend->AxisY()->min(), 0.0);
    QVERIFY(trend->AxisY()->titleText().endsWith(f()->LGasUnit->text()));
    // Five minutes back from the newest reading.
    QCOMPARE(trend->AxisX()->max().toMSecsSinceEpoch() - trend->AxisX()->min().toMSecsSinceEpoch(),
             qint64(5 * 60000));
    QVERIFY(trend->Form()->LabelValue->text().contains(QStringLiteral("12.5 %НКПР")));

    // The second axis: off at first, then the temperature and the current.
    QVERIFY(!trend->AxisY2()->isVisible());
    QVERIFY(trend->SecondRuns().isEmpty());
    trend->Form()->CBoxAxis2->setCurrentIndex(2);
    QVERIFY(trend->AxisY2()->isVisible());
    QCOMPARE(trend->SecondRuns().size(), 1);
    QCOMPARE(QString::number(trend->SecondRuns()[0].last().y()), f()->EditI->text());
    trend->Form()->CBoxAxis2->setCurrentIndex(1);
    QCOMPARE(QString::number(trend->SecondRuns()[0].last().y()), f()->EditTemp->text());

    // The whole session spans at least a minute; the hour has its own window.
    trend->Form()->CBoxWindow->setCurrentIndex(3);
    QCOMPARE(trend->AxisX()->max().toMSecsSinceEpoch() - trend->AxisX()->min().toMSecsSinceEpoch(),
             qint64(60000));
    trend->Form()->CBoxWindow->setCurrentIndex(2);
    QCOMPARE(trend->AxisX()->max().toMSecsSinceEpoch() - trend->AxisX()->min().toMSecsSinceEpoch(),
             qint64(60 * 60000));
}

// The fault bit and the current-output setup mode leave the concentration
// out; a read that times out leaves a gap in every curve.
void TstTrendWindow::faultSetupModeAndTimeoutAreGaps() {
    select(1);
    w->Execute(f()->ActTrend);
    trend->Form()->CBoxAxis2->setCurrentIndex(1);
    readCycle(0);
    SimDetector* det = bus->detector(1);
    const quint16 status = det->readRegister(4);
    QVERIFY(det->setRegister(4, status | 0x0001));
    tick();
    QVERIFY(!f()->EditConc->isHidden());
    QVERIFY(det->setRegister(4, status | 0x0200));
    tick();
    QVERIFY(det->setRegister(4, status));
    tick();
    tick();
    det->faults().silent = true;
    tick();
    QVERIFY(w->Form()->Log->toPlainText().endsWith(QStringLiteral("Timeout!")));
    det->faults().silent = false;
    tick();

    const TrendSeries* s = series(1);
    QCOMPARE(s->size(), 7);
    QCOMPARE(s->State(1), TrendState::NoConcentration);
    QCOMPARE(s->State(2), TrendState::NoConcentration);
    QCOMPARE(s->Status(2), QStringLiteral("Режим настройки ТВ"));
    QCOMPARE(s->State(5), TrendState::NoAnswer);
    // Readings 0 | 3, 4 | 6 as lines and dots.
    const auto conc = trend->ConcentrationRuns();
    QCOMPARE(conc.size(), 3);
    QCOMPARE(conc[0].size(), 2); // the line of readings 3 and 4 comes first
    // The temperature goes on through the fault and the setup mode.
    const auto temp = trend->SecondRuns();
    QCOMPARE(temp.size(), 2);
    QCOMPARE(temp[0].size(), 5);
    QVERIFY(s->Csv().contains(";\"\";\"\";\"\";\"\";Нет ответа\r\n"));
}

// Readings of another detector go to its own series, and the window follows
// the selection.
void TstTrendWindow::switchingDetectorsSwitchesTheTrend() {
    select(1);
    w->Execute(f()->ActTrend);
    readCycle(3);
    QCOMPARE(trend->Address(), 1);
    select(5);
    QCOMPARE(trend->Address(), 5);
    QCOMPARE(trend->windowTitle(), QStringLiteral("#5 : 09500105.  Тренд"));
    QVERIFY(trend->ConcentrationRuns().isEmpty());
    QCOMPARE(trend->Form()->LabelValue->text(), QStringLiteral("Нет показаний"));
    // The cycle moves to the newly selected detector at its next tick.
    tick();
    tick();
    QCOMPARE(series(1)->size(), 4);
    QCOMPARE(series(5)->size(), 2);
    QCOMPARE(trend->ConcentrationRuns().size(), 1);
    QCOMPARE(trend->ConcentrationRuns()[0].last().y(), 7.0);
    QCOMPARE(trend->AxisY()->max(), f()->EditURV->value());
    QCOMPARE(trend->Limit2Line()->at(0).y(), f()->EditLimit2->value());
    QVERIFY(trend->Form()->LabelValue->text().contains(QStringLiteral("7 млн-1")));

    select(1);
    QCOMPARE(trend->ConcentrationRuns()[0].size(), 4);
    QCOMPARE(trend->ConcentrationRuns()[0].last().y(), 12.5);
}

// A new scan ends every series; a detector leaving the list ends its own.
void TstTrendWindow::scanAndRemovalEndTheSeries() {
    select(1);
    w->Execute(f()->ActTrend);
    readCycle(2);
    w->Execute(f()->ActReadStop);
    select(5);
    readCycle(1);
    w->Execute(f()->ActReadStop);
    select(1);
    QVERIFY(series(5));

    w->RemoveDetector(5, bench->nodeOf(5));
    QVERIFY(!series(5));
    QVERIFY(series(1));
    QCOMPARE(trend->Address(), 1);

    w->Execute(f()->ActFind);
    w->Execute(f()->ActStop);
    QVERIFY(!series(1));
    QCOMPARE(trend->Address(), -1);
    QVERIFY(trend->ConcentrationRuns().isEmpty());
    QCOMPARE(trend->Form()->LabelValue->text(), QStringLiteral("Прибор не выбран"));
    QCOMPARE(trend->windowTitle(), QStringLiteral("Тренд"));
}

// Paused, the plot stands still while the readings are still kept.
void TstTrendWindow::pauseHoldsThePlot() {
    select(1);
    w->Execute(f()->ActTrend);
    readCycle(2);
    trend->Form()->BtPause->setChecked(true);
    const auto held = trend->ConcentrationRuns();
    const QDateTime right = trend->AxisX()->max();
    tick();
    tick();
    QCOMPARE(series(1)->size(), 5);
    QCOMPARE(trend->ConcentrationRuns(), held);
    QCOMPARE(trend->AxisX()->max(), right);
    // Another time window or second axis redraws what was there, no more.
    trend->Form()->CBoxWindow->setCurrentIndex(1);
    trend->Form()->CBoxAxis2->setCurrentIndex(1);
    QCOMPARE(trend->ConcentrationRuns(), held);
    QCOMPARE(trend->SecondRuns()[0].size(), 3);
    QCOMPARE(trend->AxisX()->max(), right);
    trend->Form()->BtPause->setChecked(false);
    QCOMPARE(trend->ConcentrationRuns()[0].size(), 5);
}

// Under the cursor: the reading at or before the cursor's time.
void TstTrendWindow::cursorShowsTheReading() {
    select(1);
    w->Execute(f()->ActTrend);
    readCycle(3);
    const TrendSeries* s = series(1);
    trend->ShowCursorAt(trend->AxisMs(s->MonoMs(1) + 500));
    QCOMPARE(trend->Form()->LabelValue->text(),
             QStringLiteral("Под курсором: 18:00:02.000   Концентрация: 12.5 %НКПР   "
                            "Температура: %1 С   Ток: %2 мА   Рабочий режим")
                 .arg(f()->EditTemp->text(), f()->EditI->text()));
    trend->ShowCursorAt(std::nullopt);
    QVERIFY(trend->Form()->LabelValue->text().startsWith(
        QStringLiteral("Последнее показание: 18:00:06.000")));
}

// "Сохранить": the record as CSV and the plot as PNG beside it.
void TstTrendWindow::saveWritesCsvAndPng() {
    select(1);
    w->Execute(f()->ActTrend);
    readCycle(3);
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("trend.csv"));
    prompts->fileNames << csvPath;
    trend->BtSaveClick();
    QVERIFY2(!prompts->shown.join(' ').contains("error"), qPrintable(prompts->shown.join('\n')));
    QCOMPARE(prompts->fileDialogStarts, QStringList{"*.csv .csv"});

    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    QCOMPARE(bytes, series(1)->Csv());
    QVERIFY(bytes.startsWith(QByteArray::fromHex("efbbbf") +
                             QStringLiteral("Время;Концентрация;Единица;Температура, С;Ток, "
                                            "мА;Состояние\r\n2026-12-11T18:00:00.000+03:00;12.5;%"
                                            "НКПР;")
                                 .toUtf8()));
    QCOMPARE(bytes.count("\r\n"), 5);

    const QImage png(dir.filePath(QStringLiteral("trend.png")));
    QVERIFY(!png.isNull());
    QCOMPARE(png.size(), trend->View()->size() * trend->View()->devicePixelRatio());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    // Nothing read yet: nothing to save, and no dialog.
    select(5);
    prompts->shown.clear();
    trend->BtSaveClick();
    QCOMPARE(prompts->shown, QStringList{"message: Нет показаний для сохранения."});
}

// A save that fails says why and loses nothing: the readings stay, an earlier
// file keeps its contents, and the next save works.
void TstTrendWindow::saveFailureLosesNothing() {
    select(1);
    w->Execute(f()->ActTrend);
    readCycle(2);
    QTemporaryDir dir;
    prompts->fileNames << dir.filePath(QStringLiteral("missing/trend.csv"));
    trend->BtSaveClick();
    QCOMPARE(prompts->shown.size(), 2);
    QVERIFY(prompts->shown[1].startsWith(QStringLiteral("error: Не удалось записать файл")));
    QVERIFY(prompts->shown[1].contains(QStringLiteral("trend.csv")));
    QCOMPARE(series(1)->size(), 3);

    // The picture cannot be written (a folder has its name): the CSV is
    // written, the error names the picture.
    const QString csvPath = dir.filePath(QStringLiteral("t.csv"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("t.png")));
    prompts->shown.clear();
    prompts->fileNames << csvPath;
    trend->BtSaveClick();
    QCOMPARE(prompts->shown.size(), 2);
    QVERIFY(prompts->shown[1].startsWith(QStringLiteral("error: Не удалось записать файл")));
    QVERIFY(prompts->shown[1].contains(QStringLiteral("t.png")));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll(), series(1)->Csv());
    csv.close();
    QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("t.png")));

    // A folder that takes no new file: the file, which may be written, is
    // written over in place (root writes anywhere and replaces it whole).
    tick();
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    prompts->shown.clear();
    prompts->fileNames << csvPath;
    trend->BtSaveClick();
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Without root the picture beside it, a new file, cannot be made.
    QVERIFY(prompts->shown.size() == 1 || prompts->shown.value(1).contains("t.png"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll(), series(1)->Csv());
    QCOMPARE(series(1)->size(), 4);
}

// Not a check: with KPX_TREND_SCREENSHOT=file.png, a minute and a half of real
// reading of the built-in bus's methane detector, test gas applied after 20 s,
// and the window saved as a picture for the documentation.
void TstTrendWindow::screenshot() {
    const QString out = qEnvironmentVariable("KPX_TREND_SCREENSHOT");
    if (out.isEmpty()) {
        // QSKIP without a second argument trips clang's pedantic warnings.
        QTest::qSkip("KPX_TREND_SCREENSHOT is not set", __FILE__, __LINE__);
        return;
    }
    const int seconds = qEnvironmentVariableIntValue("KPX_TREND_SCREENSHOT_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("KPX_TREND_SCREENSHOT_SECONDS")
                            : 90;
    delete trend;
    delete bench;
    bench = new WindowBench(WindowBench::Line::Simulator, WindowBench::Start::Later);
    bus = bench->bus();
    bus->loadDefault();
    bus->setLive(true);
    QVERIFY(!bench->portPath().isEmpty());
    bench->openWindow({}, false, false);
    w = bench->w;
    prompts = &bench->prompts;
    trend = new TFormTrend(prompts, w);
    trend->setWindowFlag(Qt::Window);
    w->SetTrendWindow(trend);
    w->show();
    QVERIFY(bench->scan(1));
    select(1);
    w->Execute(f()->ActRenew);
    w->Execute(f()->ActTrend);
    trend->resize(820, 500);
    trend->Form()->CBoxAxis2->setCurrentIndex(1);
    // The gas reaches the sensor as it does through a calibration cap.
    QElapsedTimer clock;
    clock.start();
    QTimer gas;
    connect(&gas, &QTimer::timeout, this, [&] {
        const double t = clock.elapsed() / 1000.0 - 20;
        if (t > 0)
            bus->detector(1)->applyTestGas(30 * (1 - std::exp(-t / 12)));
    });
    gas.start(500);
    QTest::qWait(seconds * 1000);
    gas.stop();
    trend->ShowCursorAt(std::nullopt);
    QVERIFY(trend->grab().save(out, "PNG"));
}

QTEST_MAIN(TstTrendWindow)
#include "tst_trendwindow.moc"
