#include "Csv.h"
#include "FileBytes.h"
#include "Forms.h"
#include "LineDecoder.h"
#include "LineModels.h"
#include "ModbusCrc.h"
#include "RtuMaster.h"
#include "ScriptedPrompts.h"
#include "SimBus.h"
#include "SimDetector.h"
#include "UnitLine.h"
#include "UnitMain.h"
#include "WindowBench.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>

using namespace kpx;

namespace {
const char* const kBus = R"({"detectors": [
  {"address": 1, "id": 9400101, "firmware": "0x0840", "gas": 1, "range": 440},
  {"address": 5, "id": 9500105, "firmware": "0x0840", "gas": 24, "range": 200}
]})";
// Short enough for a quick test, long enough for the slow replies below to tell.
constexpr int kTimeoutMs = 300;
} // namespace

// The line window over the simulated bus on a pseudo-terminal: every fate once,
// what the window shows of them, its filter, pause, copy and save.
class TstLineWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void openedFromTheToolbarWithTheFramesBefore();
    void everyFateOnce();
    void listDrawnWhileTheLineWaits();
    void filterPauseAndCopy();
    void filterOfAHundredThousandFrames();
    void serviceModeAsText();
    void saveWritesTheRowsShown();
    void saveFailureLosesNothing();
    void screenshot();

private:
    WindowBench* bench = nullptr;
    SimBus* bus = nullptr;
    ScriptedPrompts* prompts = nullptr;
    TFormMain* w = nullptr;
    TFormLine* line = nullptr;

    Ui::TFormMain* f() const { return w->Form(); }
    int count(LineFate fate) const;
    // A block read of the detector, as the window sends it but with the test's
    // time-out, which ends with the fate given appearing.
    void read(int address, LineFate until);
    void send(int address);
    QStringList column(int col) const;
    // The window on the bench's simulated bus, loaded with json (the built-in bus
    // when empty), with the line window attached.
    void openOn(const QString& json, bool wireTiming);
};

void TstLineWindow::openOn(const QString& json, bool wireTiming) {
    delete line;
    line = nullptr;
    delete bench;
    bench = new WindowBench(WindowBench::Line::Simulator, WindowBench::Start::Later);
    bus = bench->bus();
    if (json.isEmpty()) {
        bus->loadDefault();
    } else {
        QString error;
        QVERIFY2(bus->loadJson(json.toUtf8(), &error), qPrintable(error));
    }
    bus->setWireTiming(wireTiming);
    QVERIFY(!bench->portPath().isEmpty());
    bench->openWindow();
    w = bench->w;
    prompts = &bench->prompts;
    line = new TFormLine(prompts, w);
    line->setWindowFlag(Qt::Window);
    w->SetLineWindow(line);
}

void TstLineWindow::init() {
    openOn(QString::fromUtf8(kBus), false);
    QVERIFY(bench->scan(QList<int>{1, 5}));
}

void TstLineWindow::cleanup() {
    delete line;
    line = nullptr;
    delete bench;
    bench = nullptr;
}

int TstLineWindow::count(LineFate fate) const {
    int n = 0;
    const LineFrameStore& store = line->Store();
    for (quint64 s = store.FirstSerial(); s < store.EndSerial(); ++s)
        n += store.Fate(s) == fate ? 1 : 0;
    return n;
}

void TstLineWindow::read(int address, LineFate until) {
    const int before = count(until);
    send(address);
    QTRY_VERIFY_WITH_TIMEOUT(count(until) > before, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(w->Exchange().Master()->Pending(), 0, 5000);
}

void TstLineWindow::send(int address) {
    RtuMaster* master = w->Exchange().Master();
    master->SetTimeout(kTimeoutMs);
    QVERIFY(master->Send(RtuRequest{address, Rtu::ReadHolding, 0, 19}));
}

QStringList TstLineWindow::column(int col) const {
    QStringList out;
    const LineFramesModel* m = line->Frames();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->data(m->index(r, col), Qt::DisplayRole).toString();
    return out;
}

// Closed, the window is only hidden; frames from before it was first opened are there.
void TstLineWindow::openedFromTheToolbarWithTheFramesBefore() {
    QCOMPARE(f()->BtLine->defaultAction(), f()->ActLine);
    QVERIFY(!line->isVisible());
    QCOMPARE(line->Store().size(), 4); // the two probes and their replies
    QCOMPARE(line->Frames()->rowCount(), 0);
    w->Execute(f()->ActLine);
    QVERIFY(line->isVisible());
    QCOMPARE(line->windowTitle(), QStringLiteral("Линия"));
    QCOMPARE(column(LineFramesModel::ColFate).mid(0, 2),
             (QStringList{QStringLiteral("Отправлен"), column(LineFramesModel::ColFate)[1]}));
    QVERIFY(column(LineFramesModel::ColFate)[1].startsWith(QStringLiteral("Ответ, ")));
    QCOMPARE(column(LineFramesModel::ColDecoded)[0], QStringLiteral("Чтение: регистры 1..2 (2)"));
    QCOMPARE(column(LineFramesModel::ColBytes)[0],
             HexText(line->Store().Bytes(line->Store().FirstSerial())));
    line->close();
    QVERIFY(!line->isVisible());
    // Hidden, it keeps every frame.
    read(1, LineFate::Answered);
    QCOMPARE(line->Store().size(), 6);
    w->Execute(f()->ActLine);
    QCOMPARE(line->Frames()->rowCount(), 6);
    QCOMPARE(column(LineFramesModel::ColDecoded)[4], QStringLiteral("Чтение: регистры 0..18 (19)"));
    QVERIFY(column(LineFramesModel::ColDecoded)[5].startsWith(QStringLiteral("19 рег.: 0 Настройки "
                                                                             "связи = 0x01")));
    // The list shows the start of a long text; the whole of it is kept for copy and save.
    const QModelIndex block = line->Frames()->index(5, LineFramesModel::ColDecoded);
    QVERIFY(block.data(Qt::DisplayRole).toString().endsWith(QChar(0x2026)));
    QVERIFY(
        block.data(LineFramesModel::FullTextRole).toString().contains(u"; 18 I токового выхода"));
    QVERIFY(line->Frames()->RowText(5).contains(u"; 18 I токового выхода"));
}

// Each of the simulator's faults makes its fate, once, and the line's health
// counts each failed request once.
void TstLineWindow::everyFateOnce() {
    w->Execute(f()->ActLine);
    const LineHealthRow before = *line->Health().Row(1);
    SimDetector* one = bus->detector(1);
    SimDetector* five = bus->detector(5);

    read(1, LineFate::Answered);

    one->faults().noiseBytes = 2;
    one->faults().noiseValue = 0xFF;
    read(1, LineFate::Noise);
    one->faults().noiseBytes = 0;

    one->faults().badCrc = true;
    read(1, LineFate::Timeout);
    one->faults().badCrc = false;

    one->faults().silent = true;
    read(1, LineFate::Timeout);
    one->faults().silent = false;

    one->faults().exceptionRegister = 5;
    read(1, LineFate::Exception);
    one->faults().exceptionRegister = -1;

    // Its reply comes after its time-out, with nothing on the line.
    one->faults().slowMs = kTimeoutMs + 150;
    read(1, LineFate::Unsolicited);
    one->faults().slowMs = 0;

    // Detector 5 answers late, while detector 1's request is on the line.
    five->faults().slowMs = kTimeoutMs + 100;
    one->faults().slowMs = kTimeoutMs - 100;
    send(5);
    read(1, LineFate::OtherSlave);
    QTRY_COMPARE_WITH_TIMEOUT(count(LineFate::Answered), 5, 5000);
    // And once more in time, so that its line is not as bad as detector 1's.
    five->faults().slowMs = 0;
    read(5, LineFate::Answered);

    QCOMPARE(count(LineFate::Noise), 1);
    QCOMPARE(count(LineFate::BadCrc), 1);
    QCOMPARE(count(LineFate::Exception), 1);
    QCOMPARE(count(LineFate::Unsolicited), 1);
    QCOMPARE(count(LineFate::OtherSlave), 1);
    QCOMPARE(count(LineFate::Timeout), 4); // CRC, silence, the slow one, detector 5

    line->Refresh();
    const QStringList fates = column(LineFramesModel::ColFate);
    for (const QString& text :
         {QStringLiteral("Шум, отброшен"), QStringLiteral("Неверная CRC"),
          QStringLiteral("Исключение 04"), QStringLiteral("Ответ без запроса"),
          QStringLiteral("Кадр другого прибора")})
        QVERIFY2(fates.count(text) == 1, qPrintable(text));
    QCOMPARE(fates.count(QStringLiteral("Тайм-аут")), 4);
    const int other = int(fates.indexOf(QStringLiteral("Кадр другого прибора")));
    QCOMPARE(line->Frames()->data(line->Frames()->index(other, LineFramesModel::ColAddress),
                                  Qt::DisplayRole),
             QVariant(5));
    QVERIFY(column(LineFramesModel::ColDecoded)[other].startsWith(QStringLiteral("#5: 19 рег.: ")));
    const int noise = int(fates.indexOf(QStringLiteral("Шум, отброшен")));
    QCOMPARE(column(LineFramesModel::ColBytes)[noise], QStringLiteral("FF FF"));

    const LineHealthRow after = *line->Health().Row(1);
    QCOMPARE(after.requests - before.requests, qint64(7));
    QCOMPARE(after.answers - before.answers, qint64(3));
    QCOMPARE(after.timeouts - before.timeouts, qint64(2)); // silence and the slow reply
    QCOMPARE(after.crcErrors - before.crcErrors, qint64(1));
    QCOMPARE(after.exceptions - before.exceptions, qint64(1));
    QCOMPARE(after.noiseBytes - before.noiseBytes, qint64(2));

    // The health table puts the worst line first.
    const QSortFilterProxyModel* sorted = line->HealthSorted();
    QCOMPARE(sorted->rowCount(), 2);
    const auto cell = [sorted](int row, int col) {
        return sorted->data(sorted->index(row, col), Qt::DisplayRole).toString();
    };
    QCOMPARE(cell(0, LineHealthModel::ColAddress), QStringLiteral("1"));
    QCOMPARE(cell(0, LineHealthModel::ColCrc), QStringLiteral("1"));
    QCOMPARE(cell(0, LineHealthModel::ColNoise), QStringLiteral("2"));
    QCOMPARE(cell(0, LineHealthModel::ColLoss), QStringLiteral("50.0")); // 4 of 8
    QCOMPARE(cell(1, LineHealthModel::ColAddress), QStringLiteral("5"));
    QCOMPARE(cell(1, LineHealthModel::ColLoss), QStringLiteral("33.3")); // 1 of 3
    QVERIFY(!cell(0, LineHealthModel::ColMedian).isEmpty());
}

// New frames are taken into the list just after a request has gone out, when the
// line waits for the reply; other frames wait for that moment, or for a while.
void TstLineWindow::listDrawnWhileTheLineWaits() {
    w->Execute(f()->ActLine);
    QCOMPARE(line->Frames()->rowCount(), 4);
    LineCapture& capture = line->Capture();
    const QByteArray probe = WithModbusCrc(QByteArray::fromHex("050300010002"));
    QTest::qWait(TFormLine::RefreshMs + 20);
    capture.OnMasterFrame(RtuRawFrame{1'000, QByteArray::fromHex("00"), RtuRawFrame::Noise, 0});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(line->Frames()->rowCount(), 4); // waits
    capture.OnMasterFrame(RtuRawFrame{2'000, probe, RtuRawFrame::Sent, 901});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(line->Frames()->rowCount(), 6); // drawn at once, the noise with it
    // Right after a refresh, a request does not bring another one; the frames come
    // a little later.
    capture.OnMasterFrame(RtuRawFrame{3'000, probe, RtuRawFrame::Sent, 902});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(line->Frames()->rowCount(), 6);
    QTRY_COMPARE(line->Frames()->rowCount(), 7);
}

void TstLineWindow::filterPauseAndCopy() {
    w->Execute(f()->ActLine);
    bus->detector(5)->faults().silent = true;
    read(5, LineFate::Timeout);
    read(1, LineFate::Answered);
    line->Refresh();
    QCOMPARE(line->Frames()->rowCount(), 4 + 2 + 2);
    QCOMPARE(line->Form()->CBoxAddr->count(), 3); // all, 1, 5

    line->Form()->CBoxAddr->setCurrentIndex(line->Form()->CBoxAddr->findData(5));
    QCOMPARE(column(LineFramesModel::ColAddress), (QStringList{"5", "5", "5", "5"}));
    line->Form()->ChBoxErrors->setChecked(true);
    QCOMPARE(column(LineFramesModel::ColFate), QStringList{QStringLiteral("Тайм-аут")});
    line->Form()->CBoxAddr->setCurrentIndex(0);
    QCOMPARE(column(LineFramesModel::ColFate), QStringList{QStringLiteral("Тайм-аут")});
    line->Form()->ChBoxErrors->setChecked(false);
    QCOMPARE(line->Frames()->rowCount(), 8);

    // Paused, the list stands still and the frames are kept.
    line->Form()->BtPause->setChecked(true);
    read(1, LineFate::Answered);
    QTest::qWait(2 * TFormLine::RefreshMs);
    QCOMPARE(line->Frames()->rowCount(), 8);
    QCOMPARE(line->Store().size(), 10);
    line->Form()->BtPause->setChecked(false);
    QCOMPARE(line->Frames()->rowCount(), 10);
    // Not paused, new frames come in by themselves.
    read(1, LineFate::Answered);
    QTRY_COMPARE(line->Frames()->rowCount(), 12);

    QItemSelectionModel* sel = line->Form()->FrameGrid->selectionModel();
    sel->select(line->Frames()->index(5, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(line->Frames()->index(4, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    line->BtCopyClick();
    const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(copied.size(), 3);
    QCOMPARE(copied[0], line->Frames()->RowText(4));
    QCOMPARE(copied[1], line->Frames()->RowText(5));
    QVERIFY(copied[0].contains(QStringLiteral("\tЗапрос\t5\t8\t05 03 00 00 00 13 ")));
    QVERIFY(copied[1].contains(QStringLiteral("\tТайм-аут\tНет ответа")));
    QVERIFY(copied[0].startsWith(LineTimeText(line->Store().Wall(line->Frames()->SerialAt(4)))));
}

// The store at its bound: the filter goes over all of it, and the oldest rows
// leave the list as their frames leave the store.
void TstLineWindow::filterOfAHundredThousandFrames() {
    w->Execute(f()->ActLine);
    LineFrameStore& store = line->Store();
    const QByteArray request = QByteArray::fromHex("0503000000130407");
    for (int i = 0; i < LineFrameStore::DefaultMaxFrames; ++i) {
        LineFrame fr;
        fr.monoNs = i;
        fr.fate = i % 10 == 0 ? LineFate::Timeout : LineFate::Request;
        fr.address = i % 2 ? 5 : 7;
        if (fr.fate == LineFate::Request)
            fr.bytes = request;
        store.Append(fr);
    }
    line->Refresh();
    QCOMPARE(line->Frames()->rowCount(), LineFrameStore::DefaultMaxFrames);
    QCOMPARE(line->Store().FirstSerial(), quint64(4));
    line->Form()->ChBoxErrors->setChecked(true);
    QCOMPARE(line->Frames()->rowCount(), LineFrameStore::DefaultMaxFrames / 10);
    line->Form()->ChBoxErrors->setChecked(false);
    line->Form()->CBoxAddr->setCurrentIndex(line->Form()->CBoxAddr->findData(7));
    QCOMPARE(line->Frames()->rowCount(), LineFrameStore::DefaultMaxFrames / 2);
    line->Form()->CBoxAddr->setCurrentIndex(0);
    read(1, LineFate::Answered);
    line->Refresh();
    QCOMPARE(line->Frames()->rowCount(), LineFrameStore::DefaultMaxFrames);
    QCOMPARE(line->Frames()->SerialAt(0), line->Store().FirstSerial());
}

// A log read through the service mode: the switch over Modbus, the baud change, the
// ASCII requests and replies as text, and the way back.
void TstLineWindow::serviceModeAsText() {
    QVERIFY(bench->select(1));
    QVERIFY(f()->ActReadLog->isEnabled());
    const quint64 from = line->Store().EndSerial();
    w->Execute(f()->ActReadLog);
    QTRY_VERIFY_WITH_TIMEOUT(!w->CmdPending && !w->ServiceRunning && !w->TimerWrite.isActive(),
                             15000);
    QStringList seen;
    const LineFrameStore& store = line->Store();
    for (quint64 s = from; s < store.EndSerial(); ++s) {
        const LineFrame fr = store.At(s);
        QString text = LineDecodedText(fr);
        if (fr.fate == LineFate::ServiceReceived && fr.bytes.size() == 264)
            text = text.section(QStringLiteral(" — "), 1);
        // The response time is the machine's.
        const QString fate =
            fr.fate == LineFate::Answered ? QStringLiteral("Ответ") : LineFateText(fr);
        seen << fate + QStringLiteral(": ") + text;
    }
    const QStringList expected = {
        "Отправлен: Запись: 99 Сервисный режим = 0x7E19 (переход в сервисный режим)",
        "Ответ: Эхо записи: 99 Сервисный режим = 0x7E19 (переход в сервисный режим)",
        "Настройки порта: Порт: 9600 8N1",
        "Сервисный режим: #01RDLOG0\\r — чтение лога событий прибора 1, блок 0",
        "Сервисный режим: блок 0 лога событий прибора 1",
        "Сервисный режим: #01RDLOG1\\r — чтение лога событий прибора 1, блок 1",
        "Сервисный режим: блок 1 лога событий прибора 1",
        "Сервисный режим: #01RDLOG2\\r — чтение лога событий прибора 1, блок 2",
        "Сервисный режим: блок 2 лога событий прибора 1",
        "Сервисный режим: #01RDLOG3\\r — чтение лога событий прибора 1, блок 3",
        "Сервисный режим: блок 3 лога событий прибора 1",
        "Сервисный режим: MODBUS\\r — возврат в Modbus",
        "Сервисный режим: OK\\r",
        "Настройки порта: Порт: 19200 8E1",
    };
    QCOMPARE(seen, expected);
    // Filtered by the detector, the service frames that name it are there too.
    w->Execute(f()->ActLine);
    line->Form()->CBoxAddr->setCurrentIndex(line->Form()->CBoxAddr->findData(1));
    QCOMPARE(column(LineFramesModel::ColFate).count(QStringLiteral("Сервисный режим")), 8);
}

void TstLineWindow::saveWritesTheRowsShown() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.csv"));
    // Nothing shown: nothing to save, and no dialog.
    line->Form()->ChBoxErrors->setChecked(true);
    prompts->shown.clear();
    line->BtSaveClick();
    QCOMPARE(prompts->shown, QStringList{QStringLiteral("message: Нет кадров для сохранения.")});

    bus->detector(5)->faults().silent = true;
    read(5, LineFate::Timeout);
    prompts->shown.clear();
    prompts->fileNames << path;
    line->BtSaveClick();
    QCOMPARE(prompts->shown, QStringList{QStringLiteral("save: KPX line file (*.csv)|*.CSV")});
    const QByteArray bytes = readAll(path);
    const QVector<quint64> shown(line->Frames()->Serials().begin(),
                                 line->Frames()->Serials().end());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(bytes, CsvWrite(LineCsvRows(line->Store(), shown)));
    const QString time = LineTimeText(line->Store().Wall(shown[0]));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"
                                              "(Z|[+-]\\d\\d:\\d\\d)$"))
                .match(time)
                .hasMatch());
    QCOMPARE(bytes, QByteArray("\xEF\xBB\xBF") +
                        QStringLiteral("Время;Направление;Адрес;Байт;Кадр;Итог;Расшифровка\r\n"
                                       "%1;Событие;5;\"\";\"\";Тайм-аут;Нет ответа\r\n")
                            .arg(time)
                            .toUtf8());

    // Cancelled: nothing written.
    line->Form()->ChBoxErrors->setChecked(false);
    line->BtSaveClick();
    QCOMPARE(readAll(path), bytes);
}

void TstLineWindow::saveFailureLosesNothing() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing/line.csv"));
    prompts->shown.clear();
    prompts->fileNames << missing;
    line->BtSaveClick();
    QCOMPARE(prompts->shown.size(), 2);
    QVERIFY2(prompts->shown[1].startsWith(QStringLiteral("error: ")),
             qPrintable(prompts->shown[1]));
    QVERIFY(prompts->shown[1].contains(QStringLiteral("line.csv")));
    QVERIFY(!QFile::exists(missing));
    // The frames are all still there, for the next try.
    QCOMPARE(line->Store().size(), 4);
    const QString path = dir.filePath(QStringLiteral("line.csv"));
    prompts->fileNames << path;
    line->BtSaveClick();
    QCOMPARE(readAll(path).count("\r\n"), 5);
}

// KPX_LINE_SCREENSHOT=docs/line-window.png: the window over the built-in bus,
// after a scan of its first addresses and a few seconds of reading.
void TstLineWindow::screenshot() {
    const QString out = qEnvironmentVariable("KPX_LINE_SCREENSHOT");
    if (out.isEmpty()) {
        // QSKIP without a second argument trips clang's pedantic warnings.
        QTest::qSkip("KPX_LINE_SCREENSHOT is not set", __FILE__, __LINE__);
        return;
    }
    openOn(QString(), true);
    QVERIFY(bench->scan(QList<int>{1, 2, 5, 17}));
    bus->detector(17)->faults().noiseBytes = 1;
    bus->detector(5)->faults().badCrc = true;
    for (int i = 0; i < 3; ++i) {
        for (const int a : {1, 2, 5, 17})
            read(a, LineFate::Request);
    }
    bus->detector(2)->faults().exceptionRegister = 8;
    read(2, LineFate::Exception);
    line->resize(1100, 620);
    w->Execute(f()->ActLine);
    QVERIFY(QTest::qWaitForWindowExposed(line));
    line->Refresh();
    QTest::qWait(200);
    QVERIFY(line->grab().save(out));
}

QTEST_MAIN(TstLineWindow)
#include "tst_linewindow.moc"
