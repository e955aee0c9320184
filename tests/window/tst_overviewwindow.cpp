#include "FileBytes.h"
#include "Forms.h"
#include "NumberFormat.h"
#include "RtuMaster.h"
#include "ScriptedPrompts.h"
#include "SimBus.h"
#include "SimDetector.h"
#include "UnitMain.h"
#include "UnitOverview.h"
#include "WindowBench.h"

#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>

using namespace kpx;

namespace {
// Methane below its thresholds at 1, carbon monoxide above threshold 2 at 2, a
// detector with a broken bus at 3, methane that falls silent after the scan at
// 4, and methane above threshold 1 at 5. Thresholds: 20.0 and 40.0 %НКПР for
// methane, 20 and 50 млн-1 for carbon monoxide.
const char* const kBus = R"({"detectors": [
  {"address": 1, "id": 9400101, "firmware": "0x0840", "gas": 1, "range": 440,
   "threshold1": 200, "threshold2": 400, "testGas": 12.5},
  {"address": 2, "id": 9500102, "firmware": "0x0840", "gas": 24, "range": 200,
   "threshold1": 100, "threshold2": 250, "testGas": 60},
  {"address": 3, "id": 9500103, "firmware": "0x0840", "gas": 1, "range": 440,
   "fault": "busBreak"},
  {"address": 4, "id": 9400104, "firmware": "0x0840", "gas": 1, "range": 440},
  {"address": 5, "id": 9600105, "firmware": "0x0850", "gas": 1, "range": 440,
   "threshold1": 200, "threshold2": 400, "testGas": 25}
]})";
constexpr int kSilent = 4;
} // namespace

// The bus overview against the simulated bus over a pseudo-terminal: real
// frames, the overview's reads beside the window's own.
class TstOverviewWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rowsMarksAndRetries();
    void leavesTheWindowAlone();
    void pausesWhileTheLineIsHeld_data();
    void pausesWhileTheLineIsHeld();
    void readingCycleAndScanTakeTheLine();
    void doubleClickShowsThePanel();
    void saveWritesTheSnapshot();
    void saveFailureLosesNothing();
    void screenshot();

private:
    SimBus* bus = nullptr;
    ScriptedPrompts* prompts = nullptr;
    WindowBench* bench = nullptr;
    TFormMain* w = nullptr;
    TFormOverview* ov = nullptr;
    // Block reads that reached the bus, by address.
    QMap<int, int> reads;

    Ui::TFormMain* f() const { return w->Form(); }
    const OverviewRow* row(int address) const;
    QString cell(int address, int column) const;
    // Opens the overview and waits until every detector has had n reads.
    void openAndPoll(int rounds);
    int overviewReads() const;
};

void TstOverviewWindow::init() {
    SetDecimalSeparator(QLatin1Char('.'));
    bench = new WindowBench(WindowBench::Line::Simulator, WindowBench::Start::Later);
    bus = bench->bus();
    QString error;
    QVERIFY2(bus->loadJson(kBus, &error), qPrintable(error));
    QVERIFY(!bench->portPath().isEmpty());
    reads.clear();
    connect(bus, &SimBus::trafficLogged, this, [this](const SimTraffic& t) {
        if (t.direction == SimTraffic::In && t.bytes.size() == 8 && t.bytes[1] == 3 &&
            t.bytes[5] == 19)
            ++reads[quint8(t.bytes[0])];
    });
    bench->openWindow();
    w = bench->w;
    prompts = &bench->prompts;
    ov = new TFormOverview(prompts, w);
    ov->setWindowFlag(Qt::Window);
    w->SetOverviewWindow(ov);
    QVERIFY(bench->scan(QList<int>{1, 2, 3, 4, 5}));
    bus->detector(kSilent)->faults().silent = true;
}

void TstOverviewWindow::cleanup() {
    delete ov;
    ov = nullptr;
    delete bench;
    bench = nullptr;
}

const OverviewRow* TstOverviewWindow::row(int address) const {
    const int r = ov->Table().RowOf(address);
    return r < 0 ? nullptr : &ov->Table().Rows()[r];
}

QString TstOverviewWindow::cell(int address, int column) const {
    const OverviewRow* r = row(address);
    return r ? ov->Table().Text(*r, column) : QStringLiteral("<no row>");
}

int TstOverviewWindow::overviewReads() const {
    int n = 0;
    for (const int count : reads)
        n += count;
    return n;
}

void TstOverviewWindow::openAndPoll(int rounds) {
    w->Execute(f()->ActOverview);
    QVERIFY(ov->isVisible());
    QCOMPARE(ov->Table().rowCount(), 5);
    QTRY_VERIFY_WITH_TIMEOUT(row(kSilent)->errors >= rounds, 10000);
    for (const int a : {1, 2, 3, 5})
        QTRY_VERIFY_WITH_TIMEOUT(reads.value(a) >= rounds && row(a)->read, 10000);
}

// Every detector's row as the panel would show it, each marked in words, the
// worst first; the silent one retried every round, the others read meanwhile.
void TstOverviewWindow::rowsMarksAndRetries() {
    openAndPoll(3);
    QCOMPARE(cell(1, OverviewTable::ColKind), QStringLiteral("КРХ-21"));
    QCOMPARE(cell(1, OverviewTable::ColSerial), QStringLiteral("09400101"));
    QCOMPARE(cell(1, OverviewTable::ColGas), QStringLiteral("CH4"));
    QCOMPARE(cell(1, OverviewTable::ColConcentration), QStringLiteral("12.5"));
    QCOMPARE(cell(1, OverviewTable::ColUnit), QStringLiteral("%НКПР"));
    QCOMPARE(cell(1, OverviewTable::ColLimit1), QStringLiteral("20.0"));
    QCOMPARE(cell(1, OverviewTable::ColLimit2), QStringLiteral("40.0"));
    QCOMPARE(cell(1, OverviewTable::ColMark), QString());
    QCOMPARE(cell(1, OverviewTable::ColStatus), QStringLiteral("Рабочий режим"));
    QCOMPARE(cell(1, OverviewTable::ColVersion), QStringLiteral("v8.40"));
    QCOMPARE(cell(1, OverviewTable::ColErrors), QStringLiteral("0"));
    QVERIFY(cell(1, OverviewTable::ColResponse).toDouble() > 0);

    QCOMPARE(cell(2, OverviewTable::ColConcentration), QStringLiteral("60"));
    QCOMPARE(cell(2, OverviewTable::ColUnit), QStringLiteral("млн-1"));
    QCOMPARE(cell(2, OverviewTable::ColLimit2), QStringLiteral("50"));
    QCOMPARE(cell(2, OverviewTable::ColMark), QStringLiteral("Порог №2"));
    QCOMPARE(cell(5, OverviewTable::ColConcentration), QStringLiteral("25.0"));
    QCOMPARE(cell(5, OverviewTable::ColMark), QStringLiteral("Порог №1"));
    QCOMPARE(cell(3, OverviewTable::ColConcentration), QString());
    QCOMPARE(cell(3, OverviewTable::ColStatus), QStringLiteral("Ошибка  :  Обрыв шины"));
    QCOMPARE(cell(3, OverviewTable::ColMark), QStringLiteral("Ошибка"));
    QCOMPARE(cell(kSilent, OverviewTable::ColMark), QStringLiteral("Нет ответа"));
    QCOMPARE(cell(kSilent, OverviewTable::ColStatus), QStringLiteral("Нет ответа"));
    QCOMPARE(cell(kSilent, OverviewTable::ColResponse), QString());

    // Each silent round was a read on the wire, counted as an error.
    QVERIFY(row(kSilent)->errors >= 3);
    QVERIFY(reads.value(kSilent) >= row(kSilent)->errors);

    // Worst first; the view says it in words as well as in colour.
    const QSortFilterProxyModel& view = ov->Sorted();
    QList<int> order;
    for (int r = 0; r < view.rowCount(); ++r)
        order << view.index(r, 0).data(OverviewTable::AddressRole).toInt();
    QCOMPARE(order, (QList<int>{2, 5, 3, kSilent, 1}));
    for (int r = 0; r < 4; ++r) {
        QVERIFY(!view.index(r, OverviewTable::ColMark).data().toString().isEmpty());
        QVERIFY(view.index(r, OverviewTable::ColMark).data(Qt::BackgroundRole).isValid());
    }
    QVERIFY(!view.index(4, OverviewTable::ColMark).data(Qt::BackgroundRole).isValid());

    // The detector that answers again loses its mark at once.
    bus->detector(kSilent)->faults().silent = false;
    QTRY_COMPARE_WITH_TIMEOUT(cell(kSilent, OverviewTable::ColMark), QString(), 5000);
    QCOMPARE(cell(kSilent, OverviewTable::ColStatus), QStringLiteral("Рабочий режим"));
}

// The overview's reads change nothing of the window: no counter, no log line,
// no selection, no panel; only the trend takes them.
void TstOverviewWindow::leavesTheWindowAlone() {
    const int tx = w->TxCount;
    const int rx = w->RxCount;
    const qint64 logLines = w->ExchangeLogEntries().byteCount();
    openAndPoll(2);
    QCOMPARE(w->TxCount, tx);
    QCOMPARE(w->RxCount, rx);
    QCOMPARE(w->ExchangeLogEntries().byteCount(), logLines);
    QVERIFY(!w->SelNode);
    QVERIFY(!f()->DevPanel->isEnabled());
    QVERIFY(!w->Reading);
    QCOMPARE(w->Devices[2]->Registers[6], quint16(0)); // the record was never read
    QVERIFY(w->Trends.Find(2) && w->Trends.Find(2)->size() >= 2);
    const TrendSeries* silent = w->Trends.Find(kSilent);
    QVERIFY(silent && silent->size() >= 2);
    QCOMPARE(silent->State(silent->size() - 1), TrendState::NoAnswer);
    QVERIFY(prompts->shown.isEmpty());
}

void TstOverviewWindow::pausesWhileTheLineIsHeld_data() {
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a calibration command") << int(ModeFlag::CmdPending) << "выполняется команда";
    QTest::newRow("a settings write") << int(ModeFlag::Writing) << "идет запись в прибор";
    QTest::newRow("a service exchange")
        << int(ModeFlag::ServiceRunning) << "прибор в сервисном режиме";
    QTest::newRow("a read of the window")
        << int(ModeFlag::Reading) << "идет чтение выбранного прибора";
}

// While anything of the window holds the line the overview sends nothing and
// says why; once the line is free it goes on by itself.
void TstOverviewWindow::pausesWhileTheLineIsHeld() {
    QFETCH(int, flag);
    QFETCH(QString, reason);
    openAndPoll(1);
    bench->force(ModeFlag(flag), true);
    // The read on the line when the mode began still ends; none follows it.
    QTRY_VERIFY_WITH_TIMEOUT(!ov->PollerBusy(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ov->Form()->LabelState->text(),
                              QStringLiteral("Опрос приостановлен: ") + reason + '.', 2000);
    const int sent = overviewReads();
    // The checks it makes while paused, each a chance to send: nothing queued.
    for (int i = 0; i < 3; ++i) {
        ov->Poller()->Kick();
        QVERIFY(!ov->PollerBusy());
        QCOMPARE(w->Exchange().Master()->Pending(), 0);
    }

    bench->force(ModeFlag(flag), false);
    QTRY_VERIFY_WITH_TIMEOUT(overviewReads() >= sent + 5, 5000);
    QVERIFY(ov->Form()->LabelState->text().startsWith(QStringLiteral("Опрос: приборов 5")));
}

// The reading cycle and a scan start at once while the overview polls; the
// overview waits for them and resumes when they end.
void TstOverviewWindow::readingCycleAndScanTakeTheLine() {
    openAndPoll(1);
    QVERIFY(bench->select(1));
    const int rx = w->RxCount;
    w->Execute(f()->ActRenew);
    QVERIFY(w->TimerRead.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > rx && f()->DevPanel->isEnabled(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!ov->PollerBusy(), 5000);
    QCOMPARE(ov->Form()->LabelState->text(),
             QStringLiteral("Опрос приостановлен: идет чтение выбранного прибора."));
    const int sent = overviewReads() - reads.value(1);
    // The cycle's ticks, hurried: each read goes out and is answered at once.
    for (int i = 0; i < 3; ++i) {
        const int before = w->RxCount;
        w->TimerReadTimer();
        QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > before, 5000);
    }
    QCOMPARE(overviewReads() - reads.value(1), sent);
    QVERIFY(prompts->shown.isEmpty());
    w->Execute(f()->ActReadStop);
    QTRY_VERIFY_WITH_TIMEOUT(overviewReads() - reads.value(1) >= sent + 4, 5000);

    // A scan starts at once; its new list is what the overview reads after it.
    QVERIFY(bench->scan(QList<int>{1, 2, 5}));
    QTRY_COMPARE_WITH_TIMEOUT(ov->Table().rowCount(), 3, 5000);
    QVERIFY(prompts->shown.isEmpty());
}

// A double click on a row selects its detector and reads it into the panel,
// as a double click on its node does.
void TstOverviewWindow::doubleClickShowsThePanel() {
    openAndPoll(1);
    const QSortFilterProxyModel& view = ov->Sorted();
    QModelIndex index;
    for (int r = 0; r < view.rowCount(); ++r) {
        if (view.index(r, 0).data(OverviewTable::AddressRole).toInt() == 5)
            index = view.index(r, OverviewTable::ColConcentration);
    }
    QVERIFY(index.isValid());
    const int rx = w->RxCount;
    ov->GridDblClick(index);
    QCOMPARE(w->SelectedAddress(), 5);
    QCOMPARE(w->SelNode, bench->nodeOf(5));
    QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > rx && f()->DevPanel->isEnabled(), 5000);
    QVERIFY(f()->DevPanelCaption->text().startsWith(QStringLiteral("#5 : 09600105")));
    QCOMPARE(f()->EditConc->text(), QStringLiteral("25.0"));
}

// The snapshot: one line per detector, the time of each reading, the event-log
// files' conventions.
void TstOverviewWindow::saveWritesTheSnapshot() {
    OverviewTable& t = ov->Table();
    t.Sync({{1, 0, 9400101}, {4, 0, 9400104}, {7, 1, 9500107}});
    QList<QPair<int, quint16>> regs;
    const QMap<int, int> values = {{3, 1},   {6, 235},  {7, 2200},   {8, 440},
                                   {9, 200}, {10, 400}, {16, 0x0840}};
    for (int r = 0; r < RegisterCount; ++r)
        regs.append({r, quint16(values.value(r))});
    const QDateTime wall(QDate(2026, 12, 11), QTime(18, 20, 1, 123), Qt::OffsetFromUTC, 3 * 3600);
    t.Answered(0, regs, 27'340'000, 0, wall);
    regs[6].second = 412;
    t.Answered(1, regs, 31'000'000, 0, wall.addMSecs(250));
    t.Missed(1);
    t.Missed(2);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bus.csv"));
    prompts->fileNames << path;
    ov->BtSaveClick();
    QCOMPARE(prompts->shown, QStringList{QStringLiteral("save: KPX overview file (*.csv)|*.CSV")});
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "Адрес;Тип;Номер;Газ;Концентрация;Ед. изм.;Порог 1;Порог 2;Тревога;Статус;Версия ПО;"
        "Ответ, мс;Ошибки;Время показания\r\n"
        "1;КРХ-21;09400101;CH4;23.5;%НКПР;20.0;40.0;Порог №1;Рабочий режим;v8.40;27.3;0;"
        "2026-12-11T18:20:01.123+03:00\r\n"
        "4;КРХ-21;09400104;CH4;41.2;%НКПР;20.0;40.0;Нет ответа;Рабочий режим;v8.40;\"\";1;"
        "2026-12-11T18:20:01.373+03:00\r\n"
        "7;КРХ-22;09500107;\"\";\"\";\"\";\"\";\"\";Нет ответа;Нет ответа;\"\";\"\";1;\"\"\r\n";
    QCOMPARE(readAll(path), expected);
}

void TstOverviewWindow::saveFailureLosesNothing() {
    QTemporaryDir dir;
    ov->BtSaveClick();
    QCOMPARE(prompts->shown, QStringList{QStringLiteral("message: Нет приборов для сохранения.")});

    ov->Table().Sync({{1, 0, 9400101}});
    const QString path = dir.filePath(QStringLiteral("bus.csv"));
    writeAll(path, "kept");
    prompts->shown.clear();
    ov->BtSaveClick(); // cancelled
    QCOMPARE(readAll(path), QByteArray("kept"));
    prompts->fileNames << dir.filePath(QStringLiteral("missing/bus.csv"));
    ov->BtSaveClick();
    QCOMPARE(prompts->shown.size(), 3);
    QVERIFY(prompts->shown[2].startsWith(QStringLiteral("error: Не удалось записать файл")));
    QCOMPARE(ov->Table().rowCount(), 1);
}

// Not a check: with KPX_OVERVIEW_SCREENSHOT=file.png (under Xvfb), the window after a
// few rounds over this bus, for the README.
void TstOverviewWindow::screenshot() {
    const QString out = qEnvironmentVariable("KPX_OVERVIEW_SCREENSHOT");
    if (out.isEmpty()) {
        // QSKIP without a second argument trips clang's pedantic warnings.
        QTest::qSkip("KPX_OVERVIEW_SCREENSHOT is not set", __FILE__, __LINE__);
        return;
    }
    openAndPoll(3);
    ov->resize(1180, 300);
    QTest::qWait(1500);
    ov->Table().Tick();
    QVERIFY(ov->grab().save(out));
}

QTEST_MAIN(TstOverviewWindow)
#include "tst_overviewwindow.moc"
