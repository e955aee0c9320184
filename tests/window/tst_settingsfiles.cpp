/*
 * Exercises the settings window against a simulated bus of four detectors, covering saving their
 * settings to files, comparing a file with the detectors, and writing a file back. A fresh bench
 * is built for every test, and each test drives the window the same way: it queues file names and
 * Yes/No answers in ScriptedPrompts, clicks a button, then waits until the settings window is no
 * longer Busy. The results are checked from outside, through the files on disk, the rows of the
 * comparison table, the simulator's registers, the messages shown and the window's TxCount and
 * RxCount. The temporary folder lives as long as the test object, so tests that reuse a file name
 * overwrite what an earlier test wrote.
 */
#include "Forms.h"
#include "RegisterMap.h"
#include "RtuMaster.h"
#include "ScriptedPrompts.h"
#include "SettingsFile.h"
#include "SimBus.h"
#include "SimDetector.h"
#include "UnitMain.h"
#include "UnitSettings.h"
#include "WindowBench.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace kpx;

namespace {
// Methane in %НКПР with the gas list, carbon dioxide and oxygen in %об.,
// carbon monoxide with its unit list. Firmware new enough for the lists.
const char* const kBus = R"({"detectors": [
  {"address": 1, "id": 9400101, "firmware": "0x0840", "gas": 1, "range": 440,
   "threshold1": 200, "threshold2": 400, "magnet": 500, "hysteresis": 50, "zeroZone": 20},
  {"address": 3, "id": 9400103, "firmware": "0x0840", "gas": 3, "range": 500,
   "threshold1": 100, "threshold2": 300, "magnet": 500, "hysteresis": 50, "zeroZone": 20},
  {"address": 4, "id": 9400104, "firmware": "0x0840", "gas": 23, "range": 2500,
   "threshold1": 400, "threshold2": 700, "magnet": 800, "hysteresis": 50, "zeroZone": 20},
  {"address": 7, "id": 9400107, "firmware": "0x0840", "gas": 24, "range": 200,
   "threshold1": 100, "threshold2": 250, "magnet": 250, "hysteresis": 25, "zeroZone": 20}
]})";

// The last message after a write whose read-back matches the file; writeBack and replacedDetector
// compare it with the final prompt shown.
const QString kDone = QStringLiteral("message: Настройки записаны: прибор совпадает с файлом.");
} // namespace

// The settings window over the simulated bus: files saved from what the
// detectors hold, compared with them, and written back through the main
// window's own commands.
class TstSettingsFiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void saveSelected();
    void saveAllAndStop();
    void comparison();
    void writeBack();
    void replacedDetector();
    void refusedGasStaysDifferent();
    void refusals_data();
    void refusals();
    void badFileChangesNothing();
    void lineBusyRefused();
    void screenshot();

private:
    // Owns the main window; deleting it also deletes the settings window, so cleanup deletes only
    // this.
    WindowBench* bench = nullptr;
    SimBus* bus = nullptr;
    ScriptedPrompts* prompts = nullptr;
    TFormMain* w = nullptr;
    TFormSettings* s = nullptr;
    // Created once for the test object, not once per test, so files from earlier tests stay in it.
    QTemporaryDir dir;
    Ui::TFormMain* f() const { return w->Form(); }
    SimDetector* det(int address) const { return bus->detector(address); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Saves, reads and writes run on the event loop; this polls for up to 20 s until the window
    // reports idle.
    void waitDone() { QTRY_VERIFY_WITH_TIMEOUT(!s->Busy(), 20000); }
    void select(int address) { QVERIFY(w->SelectDetector(address)); }
    // Saves the selected detector's settings to name.
    void save(const QString& name);
    // Opens the file, reading the detectors it is compared with.
    void open(const QString& name);
    // Logs a failed read but still returns the result's file, so a failure shows up later as
    // missing detectors.
    SettingsFile read(const QString& name) const;
    void writeFile(const QString& name, const SettingsFile& file) const;
    // The table row of a setting of the first pair differs.
    bool differs(Setting setting) const {
        // Only a differing row is given a check box, so the test looks at whether any check state
        // is stored, not at whether it is Checked.
        return s->Row(0, setting)->data(0, Qt::CheckStateRole).isValid();
    }
};

// The bench starts with Start::Later so the detectors from kBus are loaded into the simulator
// before the window opens the port.
void TstSettingsFiles::init() {
    QVERIFY(dir.isValid());
    bench = new WindowBench(WindowBench::Line::Simulator, WindowBench::Start::Later);
    bus = bench->bus();
    QString error;
    QVERIFY2(bus->loadJson(kBus, &error), qPrintable(error));
    QVERIFY(!bench->portPath().isEmpty());
    bench->openWindow();
    w = bench->w;
    prompts = &bench->prompts;
    s = new TFormSettings(prompts, w);
    w->SetSettingsWindow(s);
    // The scan must find exactly the four addresses in kBus.
    QVERIFY(bench->scan(QList<int>{1, 3, 4, 7}));
}

void TstSettingsFiles::cleanup() {
    delete bench; // the window, and the settings window with it
    bench = nullptr;
}

// The name is queued before the click because the save dialog takes its answer from
// prompts->fileNames; checking that the file exists confirms the write finished.
void TstSettingsFiles::save(const QString& name) {
    prompts->fileNames << path(name);
    s->BtSaveSelectedClick();
    waitDone();
    QVERIFY(QFile::exists(path(name)));
}

// Does no checking of its own; callers look at FileOpen, the table or the pairs.
void TstSettingsFiles::open(const QString& name) {
    prompts->fileNames << path(name);
    s->BtOpenClick();
    waitDone();
}

SettingsFile TstSettingsFiles::read(const QString& name) const {
    const SettingsReadResult r = ReadSettingsFileAt(path(name));
    if (!r.ok)
        qWarning() << r.error;
    return r.file;
}

void TstSettingsFiles::writeFile(const QString& name, const SettingsFile& file) const {
    QFile out(path(name));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(WriteSettingsFile(file));
}

void TstSettingsFiles::saveSelected() {
    select(7);
    const int sent = w->TxCount;
    save("co.json");
    // A fresh read went out for it, and nothing else.
    QCOMPARE(w->TxCount, sent + 1);
    const SettingsFile file = read("co.json");
    QVERIFY(!file.site);
    QCOMPARE(file.detectors.size(), 1);
    const SavedDetector& d = file.detectors[0];
    QCOMPARE(d.address, 7);
    QCOMPARE(d.serial, 9400107);
    QCOMPARE(d.firmware, uint16_t(0x0840));
    // Checks every saved register against the simulator, using the same conversion the window
    // applies to its own record.
    for (int reg : {Reg::Range, Reg::Limit1, Reg::Limit2, Reg::Magnet, Reg::Hysteresis,
                    Reg::ZeroZone, Reg::Gas, Reg::Line})
        QCOMPARE(int(SavedFromRecord(7, *w->Record(7)).record().Registers[size_t(reg)]),
                 int(det(7)->readRegister(reg)));
    // Values are stored raw, as in kBus for address 7: threshold1 100 and range 200.
    QCOMPARE(d.value(Setting::Limit1), uint16_t(100));
    QCOMPARE(d.value(Setting::Range), uint16_t(200));
    QCOMPARE(file.program, QStringLiteral("KPX Tool 2.1.3"));
    QVERIFY(prompts->shown.contains("save: KPX settings file (*.json)|*.json"));

    // A detector that does not answer: nothing is saved.
    det(7)->faults().silent = true;
    prompts->fileNames << path("silent.json");
    s->BtSaveSelectedClick();
    waitDone();
    // When the detector gives no reply, no file is created at all.
    QVERIFY(!QFile::exists(path("silent.json")));
    QVERIFY(prompts->shown.last().contains("Прибор #7 не ответил"));
}

void TstSettingsFiles::saveAllAndStop() {
    select(3);
    prompts->fileNames << path("site.json");
    s->BtSaveAllClick();
    // Checked straight after the click, before any waiting, so the job has already started and the
    // buttons have switched by then.
    QVERIFY(s->Busy());
    QVERIFY(s->Form()->BtStop->isEnabled());
    QVERIFY(!s->Form()->BtSaveAll->isEnabled());
    waitDone();
    const SettingsFile site = read("site.json");
    QVERIFY2(site.site, qPrintable(prompts->shown.join('\n')));
    QCOMPARE(site.detectors.size(), 4);
    QList<int> addresses;
    for (const SavedDetector& d : site.detectors) {
        addresses << d.address;
        // Each detector's own threshold 2 is saved, not the selected detector's.
        QCOMPARE(d.value(Setting::Limit2), det(d.address)->readRegister(Reg::Limit2));
    }
    // Detectors are saved in ascending address order, whatever detector was selected.
    QCOMPARE(addresses, (QList<int>{1, 3, 4, 7}));
    // The engineer's selection is back where it was.
    QCOMPARE(w->SelectedAddress(), 3);
    QCOMPARE(s->Form()->Progress->value(), s->Form()->Progress->maximum());

    // Stopped after the first reply: no file, and no request after the one
    // on the line.
    prompts->fileNames << path("stopped.json");
    // The count of replies is taken after the click; waiting for it to grow stops the job once the
    // first reply is in.
    s->BtSaveAllClick();
    const int replies = w->RxCount;
    QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > replies, 5000);
    s->BtStopClick();
    waitDone();
    QVERIFY(!QFile::exists(path("stopped.json")));
    const int sent = w->TxCount;
    // Waits 100 ms so that a request sent late, after the stop, would still raise TxCount.
    QTest::qWait(100);
    QCOMPARE(w->TxCount, sent);
    // The state label reads "Stopped".
    QCOMPARE(s->Form()->LState->text(), QStringLiteral("Остановлено"));
}

void TstSettingsFiles::comparison() {
    prompts->fileNames << path("site.json");
    s->BtSaveAllClick();
    waitDone();
    // In the file: 1 with another threshold 1, 3 and 4 as they are, 9 that
    // the bus lacks; not 7, which the bus has.
    SettingsFile site = read("site.json");
    // Detectors are saved in address order, so the last entry is address 7.
    site.detectors.removeLast();
    // Entry 0 is address 1; its threshold 1 goes from 200 to 250.
    site.detectors[0].value(Setting::Limit1) = 250;
    SavedDetector absent = site.detectors[1];
    absent.address = 9;
    absent.serial = 9400109;
    // Keeps the low byte of the line setting and puts 9 in the high byte to match the new address;
    // for example, a low byte of 0x05 gives 0x0905.
    absent.value(Setting::Line) = uint16_t(9 << 8 | (absent.value(Setting::Line) & 0xFF));
    site.detectors << absent;
    writeFile("edited.json", site);

    open("edited.json");
    QVERIFY(s->FileOpen());
    const QTreeWidget* table = s->Form()->Table;
    // Five rows: 1, 3 and 4 paired, then 9 from the file only, then 7 from the bus only.
    QCOMPARE(table->topLevelItemCount(), 5);
    // 1, 3, 4 by number, 9 in the file only, 7 on the bus only.
    QCOMPARE(table->topLevelItem(0)->text(0), QStringLiteral("#1 : 09400101 (КРХ-21)"));
    // The rows read "not on the line" and "not in the file".
    QCOMPARE(table->topLevelItem(3)->text(2), QStringLiteral("нет на линии"));
    QCOMPARE(table->topLevelItem(4)->text(1), QStringLiteral("нет в файле"));
    // Address 1 kept its serial number, so it is paired by serial.
    QVERIFY(s->Pairs()[0].bySerial);
    for (Setting setting : AllSettings)
        QCOMPARE(differs(setting), setting == Setting::Limit1);
    const QTreeWidgetItem* limit1 = s->Row(0, Setting::Limit1);
    // The raw value 250 in the file is shown as 25.0 and the device's 200 as 20.0, one tenth of
    // the register.
    QCOMPARE(limit1->text(1), QStringLiteral("25.0 %НКПР"));
    QCOMPARE(limit1->text(2), QStringLiteral("20.0 %НКПР"));
    // A differing row is ticked by default, so the write would include it.
    QCOMPARE(limit1->checkState(0), Qt::Checked);
    // Pairs 1 and 2, addresses 3 and 4, match the file exactly and get no check boxes.
    for (int pair : {1, 2})
        for (Setting setting : AllSettings)
            QVERIFY(!s->Row(pair, setting)->data(0, Qt::CheckStateRole).isValid());
    QVERIFY(s->Form()->BtWrite->isEnabled());
}

void TstSettingsFiles::writeBack() {
    select(1);
    save("one.json");
    // Changed since: range, threshold 2, hysteresis, a relay; and the line
    // settings, whose row is not ticked.
    det(1)->setRegister(Reg::Range, 330);
    det(1)->setRegister(Reg::Limit2, 450);
    det(1)->setRegister(Reg::Hysteresis, 70);
    // Sets a relay bit in the status register so the Relays setting differs too.
    det(1)->setRegister(Reg::Status, StatusBit::Relay1Closed);
    open("one.json");
    for (Setting setting : {Setting::Range, Setting::Limit2, Setting::Hysteresis, Setting::Relays})
        QVERIFY(differs(setting));
    // Cleared so that only the messages of the write itself are compared below.
    prompts->shown.clear();
    s->BtWriteClick();
    waitDone();
    const SavedDetector inFile = read("one.json").detectors[0];
    // The loop leaves out Reg::Line, whose row is not ticked.
    for (int reg : {Reg::Range, Reg::Limit1, Reg::Limit2, Reg::Magnet, Reg::Hysteresis,
                    Reg::ZeroZone, Reg::Gas})
        QCOMPARE(int(det(1)->readRegister(reg)), int(inFile.record().Registers[size_t(reg)]));
    // Only the relay bits of the status register are compared.
    QCOMPARE(det(1)->readRegister(Reg::Status) & RelayBits, int(inFile.value(Setting::Relays)));
    // Through the panel's commands, with their own messages; then read back.
    QCOMPARE(prompts->shown,
             (QStringList{"message: Диапазон изменен!", "message: Параметры изменены!", kDone}));
    // After the read-back, no row differs any more.
    for (Setting setting : AllSettings)
        QVERIFY(!differs(setting));
}

void TstSettingsFiles::replacedDetector() {
    select(1);
    save("old.json");
    // The file names another number: the engineer is asked, and on Yes the
    // settings go to the detector selected.
    SettingsFile file = read("old.json");
    file.detectors[0].serial = 9400555;
    file.detectors[0].value(Setting::Limit1) = 300;
    writeFile("replaced.json", file);
    open("replaced.json");
    // The serial number no longer matches, so the pair is made by address.
    QVERIFY(!s->Pairs()[0].bySerial);
    prompts->shown.clear();
    // The single Yes answers the question about the other serial number.
    prompts->answers = {true};
    s->BtWriteClick();
    // The question is asked inside the click, before any request goes out.
    QVERIFY(prompts->shown.first().startsWith("confirm: Номер прибора #1 (09400101) не тот"));
    waitDone();
    QCOMPARE(det(1)->readRegister(Reg::Limit1), quint16(300));
    QCOMPARE(prompts->shown.last(), kDone);
}

void TstSettingsFiles::refusedGasStaysDifferent() {
    select(1);
    save("methane.json");
    SettingsFile file = read("methane.json");
    file.detectors[0].value(Setting::Gas) = 2; // propane, the same family
    writeFile("propane.json", file);
    open("propane.json");
    QVERIFY(differs(Setting::Gas));
    // Makes the detector answer writes to register 3 with exception code 3; the test expects only
    // the gas write to be refused.
    det(1)->faults().exceptionRegister = 3;
    det(1)->faults().exceptionCode = 3;
    prompts->shown.clear();
    s->BtWriteClick();
    // The detector refuses the gas alone, and answers the reads after it.
    QTRY_VERIFY_WITH_TIMEOUT(
        prompts->shown.contains("message: Параметры изменены!\rСмена газа невозможна."), 10000);
    // The fault is cleared before waiting, so the reads that follow get normal answers.
    det(1)->faults().exceptionRegister = -1;
    waitDone();
    // The gas stays at 1, so the detector column still shows methane and the row still differs.
    QCOMPARE(det(1)->readRegister(Reg::Gas), quint16(1));
    QCOMPARE(prompts->shown.last(),
             QStringLiteral("message: После записи прибор не совпадает с файлом. #1: Газ."));
    QVERIFY(differs(Setting::Gas));
    QCOMPARE(s->Row(0, Setting::Gas)->text(2), QStringLiteral("Метан (CH4)"));
}

void TstSettingsFiles::refusals_data() {
    // reg -1 means no register is changed; Reg::SerialLow means the serial number is changed
    // instead of a register.
    QTest::addColumn<int>("from"); // the detector whose file it is
    QTest::addColumn<int>("reg");  // a register changed in the file, or -1
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("answer"); // to the question about another number
    QTest::addColumn<QString>("shown");
    // A file saved from address 4 (oxygen) is offered to address 1 (methane).
    QTest::newRow("oxygen file onto methane")
        << 4 << -1 << 0 << true
        << "message: Прибор #1: Настройки в файле для другого датчика: в файле Кислород (O2), "
           "прибор измеряет Метан (CH4). Ничего не записано.";
    QTest::newRow("carbon dioxide file onto methane")
        << 3 << -1 << 0 << true << "message: Прибор #1: Настройки в файле";
    // The raw value 1001 is shown as 100.1 and is outside the detector's bounds.
    QTest::newRow("threshold past the bound")
        << 1 << Reg::Limit2 << 1001 << true
        << "message: Прибор #1: Порог №2 в файле (100.1 %НКПР) вне пределов прибора.";
    QTest::newRow("range past the bound")
        << 1 << Reg::Range << 500 << true << "message: Прибор #1: Диапазон измерения в файле";
    // The serial number becomes 9400656 and the question about it is answered No.
    QTest::newRow("another number, declined")
        << 1 << Reg::SerialLow << 555 << false << "confirm: Номер прибора #1";
}

void TstSettingsFiles::refusals() {
    QFETCH(int, from);
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(bool, answer);
    QFETCH(QString, shown);
    select(from);
    save("from.json");
    SettingsFile file = read("from.json");
    TDevice rec = file.detectors[0].record();
    // Changes the saved serial number directly, leaving the registers as they were.
    if (reg == Reg::SerialLow)
        file.detectors[0].serial += value;
    else if (reg >= 0)
        rec.Registers[size_t(reg)] = uint16_t(value);
    // Rebuilds the saved entry only when a register was changed, so the serial case keeps its
    // edited number.
    if (reg >= 0 && reg != Reg::SerialLow)
        file.detectors[0] = SavedFromRecord(from, rec);
    // Something differs so that there is something to write.
    file.detectors[0].value(Setting::Hysteresis) = 60;
    // Sets the high byte of the line setting to 1 to match the file's new address, keeping the low
    // byte.
    file.detectors[0].value(Setting::Line) =
        uint16_t(1 << 8 | (file.detectors[0].value(Setting::Line) & 0xFF));
    file.detectors[0].address = 1;
    writeFile("refused.json", file);
    select(1);
    open("refused.json");
    QVERIFY(s->Form()->BtWrite->isEnabled());
    prompts->shown.clear();
    prompts->answers = {answer};
    const int sent = w->TxCount;
    s->BtWriteClick();
    // A refusal must happen before any request is sent or queued.
    QCOMPARE(w->TxCount, sent);
    QCOMPARE(w->Exchange().Master()->Pending(), 0);
    QVERIFY(!s->Busy());
    // Exactly one message: either the refusal or the question that was declined.
    QCOMPARE(prompts->shown.size(), 1);
    QVERIFY2(prompts->shown[0].startsWith(shown), qPrintable(prompts->shown[0]));
    // Waits 50 ms so that a request sent after the click returns would still show up in TxCount.
    QTest::qWait(50);
    QCOMPARE(w->TxCount, sent);
}

void TstSettingsFiles::badFileChangesNothing() {
    select(1);
    save("good.json");
    open("good.json");
    QVERIFY(s->FileOpen());
    // Snapshot of the file and table already open, which a bad file must leave as they are.
    const SettingsFile before = s->File();
    const int rows = s->Form()->Table->topLevelItemCount();

    QJsonObject root = QJsonDocument::fromJson([this] {
                           QFile in(path("good.json"));
                           in.open(QIODevice::ReadOnly);
                           return in.readAll();
                       }())
                           .object();
    // One format version newer than this program writes.
    root.insert("formatVersion", SettingsFile::CurrentFormat + 1);
    QFile newer(path("newer.json"));
    QVERIFY(newer.open(QIODevice::WriteOnly));
    newer.write(QJsonDocument(root).toJson());
    newer.close();
    QFile notJson(path("notjson.json"));
    QVERIFY(notJson.open(QIODevice::WriteOnly));
    // Text that is not JSON at all.
    notJson.write("address;serial\n");
    notJson.close();

    for (const char* name : {"newer.json", "notjson.json"}) {
        prompts->shown.clear();
        const int sent = w->TxCount;
        prompts->fileNames << path(name);
        s->BtOpenClick();
        QVERIFY(!s->Busy());
        QCOMPARE(w->TxCount, sent);
        QCOMPARE(w->Exchange().Master()->Pending(), 0);
        QCOMPARE(prompts->shown.size(), 2); // the dialog, then the reason
        QVERIFY(prompts->shown[1].endsWith("Файл не открыт."));
        // The first message says the file comes from a newer version, the second that it is not
        // JSON.
        QVERIFY(prompts->shown[1].contains(QString(name) == "newer.json" ? "более новой версией"
                                                                         : "не JSON"));
        QVERIFY(s->File() == before);
        QCOMPARE(s->Form()->Table->topLevelItemCount(), rows);
    }
}

void TstSettingsFiles::lineBusyRefused() {
    select(1);
    // The reading cycle runs: nothing of the window's goes out.
    w->Execute(f()->ActRenew);
    // Waits for the cycle's first read to finish; the cycle stays started, so the line is still
    // held.
    QTRY_VERIFY(!w->Reading);
    prompts->fileNames << path("busy.json");
    // A save started while the reading cycle runs is refused before the file dialog is shown.
    s->BtSaveSelectedClick();
    QVERIFY(!s->Busy());
    // The message asks the user to stop automatic reading and try again.
    QCOMPARE(prompts->shown.last(),
             QStringLiteral("message: Остановите автоматическое чтение («Стоп») и повторите."));
    QCOMPARE(prompts->fileNames.size(), 1); // no dialog asked
    w->Execute(f()->ActReadStop);
    // Waits until the stopped cycle has let go of the line.
    QTRY_VERIFY(w->LineIdle());

    // Started while the window reads every detector: the queue ends there
    // and nothing is saved.
    prompts->fileNames = {path("interrupted.json")};
    s->BtSaveAllClick();
    QVERIFY(s->Busy());
    // Starting the reading cycle in the middle of saving all cuts the queue short.
    w->Execute(f()->ActRenew);
    waitDone();
    QVERIFY(!QFile::exists(path("interrupted.json")));
    // The message says the reads were interrupted.
    QVERIFY(prompts->shown.last().contains("прерваны"));
    // Stops the cycle again so the next test starts with an idle line.
    w->Execute(f()->ActReadStop);
}

// Not a check: with KPX_SETTINGS_SCREENSHOT=file.png, the comparison of a
// site file with the bus after two settings changed, saved as a picture for
// the documentation.
void TstSettingsFiles::screenshot() {
    const QString out = qEnvironmentVariable("KPX_SETTINGS_SCREENSHOT");
    if (out.isEmpty()) {
        QTest::qSkip("KPX_SETTINGS_SCREENSHOT is not set", __FILE__, __LINE__);
        return;
    }
    prompts->fileNames << path("site.json");
    s->BtSaveAllClick();
    waitDone();
    det(1)->setRegister(Reg::Limit1, 250);
    det(7)->setRegister(Reg::Hysteresis, 40);
    open("site.json");
    // Makes the settings window a top-level window so that it can be shown and grabbed on its own.
    s->setWindowFlag(Qt::Window);
    s->resize(900, 560);
    s->show();
    // The picture is grabbed only after the window has been exposed, so that it is painted.
    QVERIFY(QTest::qWaitForWindowExposed(s));
    // Scrolls to the changed threshold 1 row of detector 1 so that it is visible in the picture.
    s->Form()->Table->scrollToItem(s->Row(0, Setting::Limit1));
    QTest::qWait(200);
    QVERIFY(s->grab().save(out, "PNG"));
}

QTEST_MAIN(TstSettingsFiles)
#include "tst_settingsfiles.moc"
