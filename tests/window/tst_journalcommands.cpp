/*
 * Tests that every detector-writing command leaves exactly one service journal entry. Each test
 * uses a WindowBench on the Detectors line, opens the journal at a fixed path in a temporary
 * directory and adds fake detectors with chosen registers. It then runs a command through an
 * action or widget and reads the journal back through a separate Journal opened by entriesIn. The
 * prompts record every confirm and message as text, and their onMessage hook lets a test act at
 * the moment a result box opens. cleanup removes the SQLite file and its -wal and -shm files,
 * because the directory outlives each test. crashAtTheMessage runs only inside the child started
 * by entrySurvivesACrashAtTheMessage, and screenshot runs only when its environment variable is
 * set.
 */
#include "DetectorRegs.h"
#include "Journal.h"
#include "UnitJournal.h"
#include "WindowBench.h"

#include <QTableWidget>

#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdlib>
#include <unistd.h>

using namespace cmd;
using namespace kpx;
using Write = FakeDetectors::Write;

namespace {

// If the file cannot be opened, the result is empty, so a missing or unreadable journal counts as
// zero entries.
QVector<JournalEntry> entriesIn(const QString& path) {
    // A connection of its own, as the program started afresh would read it.
    Journal other;
    if (!other.Open(path, nullptr))
        return {};
    return other.Entries({});
}

void clickOn(QAbstractButton* button) {
    // The press lands 8 pixels from the left edge at half height, instead of QTest's default
    // centre point.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// One line per entry, with the command, the before, sent and after values, and the outcome. It
// serves as the failure text when the entry count is wrong.
QString describe(const QVector<JournalEntry>& entries) {
    QStringList lines;
    for (const JournalEntry& e : entries)
        lines << e.command + " | " + JournalValuesText(e.before) + " | " +
                     JournalValuesText(e.sent) + " | " + JournalValuesText(e.after) + " | " +
                     e.outcome;
    return lines.join('\n');
}

} // namespace

// Every command that writes to a detector leaves one entry in the service
// journal, committed before its result message opens; a journal that fails
// is told once and never stops a command.
class TstJournalCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void eachCommandLeavesOneEntry_data();
    void eachCommandLeavesOneEntry();
    void failedCommandKeepsItsMessage_data();
    void failedCommandKeepsItsMessage();
    void journalFailsMidRun();
    void unusableJournalToldOnce();
    void noJournal();
    void entrySurvivesACrashAtTheMessage();
    void crashAtTheMessage();
    void windowAndItsRecord();
    void screenshot();

private:
    QTemporaryDir dir;
    WindowBench* cw = nullptr;
    TFormMain* w = nullptr;
    Ui::TFormMain* f() const { return cw->f(); }
    QStringList& shown() const { return cw->prompts.shown; }
    // The same path in every test; cleanup deletes it so each test starts with no journal file.
    QString path() const { return dir.filePath("journal.sqlite"); }
};

void TstJournalCommands::init() {
    cw = new WindowBench(WindowBench::Line::Detectors);
    w = cw->w;
}

void TstJournalCommands::cleanup() {
    delete cw;
    // SQLite keeps recent writes in the -wal file, so leaving it behind could let the next test's
    // OpenJournal see this test's entries.
    QFile::remove(path());
    QFile::remove(path() + "-wal");
    QFile::remove(path() + "-shm");
}

void TstJournalCommands::eachCommandLeavesOneEntry_data() {
    QTest::addColumn<Regs>("regs");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("command");
    QTest::addColumn<JournalValues>("sent");
    QTest::addColumn<QString>("message");

    // The current output fixed at 4 and at 20 mA; the second on firmware
    // that takes the 20 mA trim as a sequence.
    const Regs fixed4 = with(Methane, {{4, 0x0200}, {6, 0}});
    const Regs fixed20Old = with(Methane, {{4, 0x0200}, {6, 1000}, {8, 220}, {16, 0}});

    QTest::newRow("zero") << Methane << "ActZero"
                          << "Установка 0" << JournalValues{{"Команда", "установка 0"}}
                          << "Установка 0 произведена";
    QTest::newRow("zero, toolbar")
        << Methane << "ActZero2"
        << "Установка 0" << JournalValues{{"Команда", "установка 0"}} << "Установка 0 произведена";
    QTest::newRow("reset") << Methane << "ActInit"
                           << "Сброс градуировки" << JournalValues{{"Команда", "сброс градуировки"}}
                           << "Сброс градуировки произведён";
    QTest::newRow("span") << Methane << "span"
                          << "Градуировка" << JournalValues{{"Рег. 6", "500"}, {"ПГС", "50 %НКПР"}}
                          << "Градуировки произведена";
    QTest::newRow("range") << Methane << "range"
                           << "Запись диапазона" << JournalValues{{"Диапазон", "50.0"}}
                           << "Диапазон изменен!";
    QTest::newRow("parameters") << Methane << "parameters"
                                << "Запись параметров"
                                << JournalValues{{"Магнит", "50.0"},   {"Порог 1", "25.0"},
                                                 {"Порог 2", "40.0"},  {"Гистерезис", "5.0"},
                                                 {"Зона нуля", "2.0"}, {"Состояние", "0000"}}
                                << "Параметры изменены!";
    QTest::newRow("line settings")
        << Methane << "line"
        << "Запись настроек связи"
        << JournalValues{{"Связь", "адрес 1, 9600, чётность нечёт, стоп-битов 1"}}
        << "Настройки связи изменены.";
    // Rows with an empty message open no result box; the test waits for the entry instead.
    QTest::newRow("current output fixed")
        << Methane << "fix"
        << "Фиксация токового выхода" << JournalValues{{"Состояние", "0200"}} << "";
    QTest::newRow("current output point")
        << fixed4 << "point20"
        << "Точка тока: Коррекция 20 мА" << JournalValues{{"Рег. 6", "1000"}} << "";
    QTest::newRow("current output trim") << fixed4 << "trim"
                                         << "Подстройка тока: Коррекция 4 мА"
                                         << JournalValues{{"Ток, мА", "4.3"}} << "Коррекция - Ок";
    // The same name appears twice in sent. The values keep their order and allow repeats, and the
    // comparison checks both.
    QTest::newRow("current output trim at 20 mA, old firmware")
        << fixed20Old << "trim"
        << "Подстройка тока: Коррекция 20 мА"
        << JournalValues{{"Рег. 6", "1000"}, {"Ток, мА", "20.1"}, {"Рег. 6", "500"}}
        << "Коррекция - Ок";
}

void TstJournalCommands::eachCommandLeavesOneEntry() {
    QFETCH(Regs, regs);
    QFETCH(QString, what);
    QFETCH(QString, command);
    QFETCH(JournalValues, sent);
    QFETCH(QString, message);
    QVERIFY(w->OpenJournal(path()));
    cw->detectors().add(1, Kind0, regs);
    QVERIFY(cw->ready());
    cw->hurryWaits();
    // Captured before the command runs, to check that the entry's before-values are what the panel
    // showed.
    const QString conc = f()->EditConc->text();
    const QString limit1 = f()->EditLimit1->text();
    const QString range = f()->EditURV->text();

    int onDiskAtMessage = -1;
    // Runs when a result box opens and counts entries on disk through a separate connection at
    // that moment. It stays -1 if no message ever opens.
    cw->prompts.onMessage = [&](const QString&) { onDiskAtMessage = entriesIn(path()).size(); };
    // Names starting with "Act" are looked up as the window's QAction children; every other value
    // drives the command through its widgets.
    if (what.startsWith("Act")) {
        w->Execute(w->findChild<QAction*>(what));
    } else if (what == "span") {
        w->Execute(f()->ActCalb);
        WindowBench::type(cw->d()->EditConc, "50");
        QTest::mouseClick(cw->d()->BtOk, Qt::LeftButton);
    } else if (what == "range") {
        WindowBench::type(f()->EditURV, "50");
        w->EditURVKeyDown(Qt::Key_Return);
    } else if (what == "parameters") {
        WindowBench::type(f()->EditLimit1, "25");
        QTest::mouseClick(f()->SpBtSetOptions, Qt::LeftButton);
    } else if (what == "line") {
        f()->CBoxBaud->setCurrentIndex(3);
        w->Execute(f()->ActWriteAddr);
    } else if (what == "fix") {
        clickOn(f()->ChBoxCurrFix);
    } else if (what == "point20") {
        clickOn(f()->RBt20mA);
    } else if (what == "trim") {
        // The value typed depends on which point's radio button is checked, which the row's
        // registers decide.
        WindowBench::type(f()->EditCurr, f()->RBt20mA->isChecked() ? "20.1" : "4.5");
        QTest::mouseClick(f()->SpBtSetCurr, Qt::LeftButton);
    }
    if (message.isEmpty()) {
        QTRY_COMPARE(entriesIn(path()).size(), 1);
    } else {
        QTRY_VERIFY(shown().contains("message: " + message));
        // The entry was in the file, for any other reader, when the box opened.
        QCOMPARE(onDiskAtMessage, 1);
    }
    // A short pause lets any stray second entry land before the entries are counted.
    QTest::qWait(50);
    const QVector<JournalEntry> entries = entriesIn(path());
    QVERIFY2(entries.size() == 1, qPrintable(describe(entries)));
    const JournalEntry& e = entries.first();
    QCOMPARE(e.command, command);
    QCOMPARE(e.address, 1);
    QCOMPARE(e.serial, qint32(Kind0));
    // Firmware is register 16 as four uppercase hex digits; a value of 220 would give "00DC".
    QCOMPARE(e.firmware, QString("%1").arg(regs[16], 4, 16, QChar('0')).toUpper());
    QCOMPARE(e.unit, f()->LGasUnit->text());
    QVERIFY(!e.user.isEmpty());
    // Before: what the panel showed from the last full read, with its time.
    QCOMPARE(JournalValue(e.before, "Концентрация"), conc);
    QCOMPARE(JournalValue(e.before, "Порог 1"), limit1);
    QCOMPARE(JournalValue(e.before, "Диапазон"), range);
    QVERIFY(e.beforeRead.isValid() && e.beforeRead <= e.utc);
    QVERIFY2(e.sent == sent, qPrintable(JournalValuesText(e.sent)));
    // Sent: one value per register that went out; after: the detector's echoes.
    JournalValues registers = sent;
    // The gas value is recorded in sent but writes no register. It is dropped before counting
    // writes and comparing with after, so the span row has two sent values, one write and one
    // echo.
    registers.removeIf([](const auto& v) { return v.first == "ПГС"; });
    QCOMPARE(cw->writes().size(), registers.size());
    QCOMPARE(e.after, registers);
    QCOMPARE(e.outcome, "Выполнено");
}

void TstJournalCommands::failedCommandKeepsItsMessage_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<JournalValues>("after");
    QTest::newRow("no echo") << int(FakeDetectors::Fault::Silent) << "Ошибка градуировки!"
                             << JournalValues{};
    QTest::newRow("refused") << int(FakeDetectors::Fault::Exception) << "Ошибка записи!"
                             << JournalValues{};
}

void TstJournalCommands::failedCommandKeepsItsMessage() {
    QFETCH(int, fault);
    QFETCH(QString, message);
    QFETCH(JournalValues, after);
    QVERIFY(w->OpenJournal(path()));
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    // The fault from the data row makes the detector fail the write.
    cw->detectors().writeFaults[0] = FakeDetectors::Fault(fault);
    w->Execute(f()->ActZero);
    // Exactly the confirm and the error message: a failed command still gets its own message and
    // no journal warning.
    QTRY_COMPARE(shown(),
                 (QStringList{"confirm: Установить показания в 0?", "message: " + message}));
    const QVector<JournalEntry> entries = entriesIn(path());
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].sent, (JournalValues{{"Команда", "установка 0"}}));
    // Empty in both rows, since no echo was accepted.
    QCOMPARE(entries[0].after, after);
    QCOMPARE(entries[0].outcome, message);
}

void TstJournalCommands::journalFailsMidRun() {
    QVERIFY(w->OpenJournal(path()));
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    {
        // The file can no longer be written (the store's own test fills the disk).
        QSqlQuery q(QSqlDatabase::database(w->Journal().Store().ConnectionName()));
        // query_only makes this SQLite connection refuse writes, so the next journal write fails
        // while the file stays readable.
        QVERIFY(q.exec("PRAGMA query_only=1"));
    }
    w->Execute(f()->ActZero);
    // Confirm, the journal warning, then the command's own result message, in that order.
    QTRY_COMPARE(shown().size(), 3);
    QCOMPARE(shown()[0], "confirm: Установить показания в 0?");
    QVERIFY2(shown()[1].startsWith("message: Журнал работ (") &&
                 shown()[1].contains("нет доступа к папке или файлу"),
             qPrintable(shown()[1]));
    QCOMPARE(shown()[2], "message: Установка 0 произведена");
    // Told once: the next command goes as if there were no journal.
    w->Execute(f()->ActInit);
    // Two more prompts, a confirm and the result, with no second journal warning.
    QTRY_COMPARE(shown().size(), 5);
    QCOMPARE(shown()[4], "message: Сброс градуировки произведён");
    // Both commands reached the detector even though the journal failed.
    QCOMPARE(cw->writes(), (QList<Write>{{1, 6, 0xAAAA}, {1, 6, 0xBBBB}}));
    QVERIFY(!w->Journal().IsOn());
}

void TstJournalCommands::unusableJournalToldOnce() {
    QFile garbage(path());
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // 4096 bytes of one repeated value are not a database, so OpenJournal fails and reports the
    // file as damaged.
    garbage.write(QByteArray(4096, '\x5A'));
    garbage.close();
    QVERIFY(!w->OpenJournal(path()));
    QCOMPARE(shown().size(), 1);
    QVERIFY2(shown()[0].contains("файл повреждён"), qPrintable(shown()[0]));
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    w->Execute(f()->ActZero);
    // The open warning, then the confirm and the result; the command runs as if there were no
    // journal.
    QTRY_COMPARE(shown().size(), 3);
    QCOMPARE(shown()[2], "message: Установка 0 произведена");
    QCOMPARE(cw->writes(), (QList<Write>{{1, 6, 0xAAAA}}));
}

void TstJournalCommands::noJournal() {
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    w->Execute(f()->ActZero);
    QTRY_COMPARE(shown(), (QStringList{"confirm: Установить показания в 0?",
                                       "message: Установка 0 произведена"}));
    QVERIFY(!w->Journal().IsOn());
    // Without OpenJournal no journal file is created.
    QVERIFY(!QFile::exists(path()));
}

// The program dies while the result message is open (a crash, a power cut):
// the entry is in the file when the journal is opened again.
void TstJournalCommands::entrySurvivesACrashAtTheMessage() {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KPX_JOURNAL_CRASH_FILE", path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    // Re-runs this same test binary with only crashAtTheMessage, passing the journal path by
    // environment. The offscreen platform lets the child run without a display.
    child.start(QCoreApplication::applicationFilePath(), {"crashAtTheMessage"});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // 86 is the code only the onMessage hook uses, so the child died at the result message and not
    // by failure or timeout.
    QCOMPARE(child.exitCode(), 86);
    const QVector<JournalEntry> entries = entriesIn(path());
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].command, "Установка 0");
    QCOMPARE(entries[0].outcome, "Выполнено");
}

void TstJournalCommands::crashAtTheMessage() {
    const QString file = qEnvironmentVariable("KPX_JOURNAL_CRASH_FILE");
    if (file.isEmpty()) {
        QTest::qSkip("the child of entrySurvivesACrashAtTheMessage", __FILE__, __LINE__);
        return;
    }
    QVERIFY(w->OpenJournal(file));
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    // _exit skips destructors and exit handlers, so the journal is never closed; the entry
    // survives only if it was committed before the message.
    cw->prompts.onMessage = [](const QString&) { _exit(86); };
    w->Execute(f()->ActZero);
    // Gives the command time to reach its message. If it never does, the child ends otherwise and
    // the parent's exit-code check fails.
    QTest::qWait(5000);
}

// The window lists what the commands left, newest first; a serial number
// filters; "Сохранить" writes the rows shown, "Протокол" the visit's PDF.
void TstJournalCommands::windowAndItsRecord() {
    QVERIFY(w->OpenJournal(path()));
    cw->detectors().add(1, Kind0, Methane);
    cw->detectors().add(2, Kind1, Methane);
    // Waits for both detectors.
    QVERIFY(cw->ready(2));
    TFormJournal window(&cw->prompts);
    w->SetJournalWindow(&window);
    w->Execute(f()->ActZero);
    QTRY_VERIFY(shown().contains("message: Установка 0 произведена"));
    // Selects address 2 and reads it once, so the reset's before-values come from that detector's
    // panel.
    QVERIFY(cw->select(2) && cw->readOnce());
    w->Execute(f()->ActInit);
    QTRY_VERIFY(shown().contains("message: Сброс градуировки произведён"));

    w->Execute(f()->ActJournal);
    QVERIFY(window.isVisible());
    QTableWidget* grid = window.Form()->Grid;
    QCOMPARE(grid->rowCount(), 2);
    // Column 8 holds the command; the newest entry is row 0.
    QCOMPARE(grid->item(0, 8)->text(), "Сброс градуировки");
    QCOMPARE(grid->item(1, 8)->text(), "Установка 0");
    window.Form()->EditSerial->setText(QString::number(Kind0));
    // Setting the serial filters the grid at once, without another action.
    QCOMPARE(grid->rowCount(), 1);

    const QString csv = dir.filePath("shown.csv");
    cw->prompts.fileNames = {csv};
    window.BtSaveClick();
    QFile saved(csv);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file holds exactly JournalCsv of the rows shown after filtering.
    QCOMPARE(saved.readAll(), JournalCsv(window.Shown()));
    QCOMPARE(window.Shown().size(), 1);

    // No row chosen: the record of the detector selected in the main window,
    // which has no calibration; then from the zero's row.
    shown().clear();
    window.Form()->EditSerial->clear();
    window.BtRecordClick();
    QCOMPARE(shown(), QStringList{"message: В журнале нет градуировки прибора 9500000."});
    grid->selectRow(1);
    const QString pdf = dir.filePath("record.pdf");
    cw->prompts.fileNames = {pdf};
    window.BtRecordClick();
    // Over 1000 bytes is taken as a sign that a real PDF was written.
    QVERIFY(QFileInfo(pdf).size() > 1000);
    // Printing asks the print dialog; declined, nothing else happens.
    window.BtPrintClick();
    // The prompts record the print dialog as "print".
    QCOMPARE(shown().last(), "print");
}

// Not a check: with KPX_JOURNAL_SCREENSHOT=file.png, the window after a zero,
// a span and a parameters write, saved as a picture for the documentation.
void TstJournalCommands::screenshot() {
    const QString out = qEnvironmentVariable("KPX_JOURNAL_SCREENSHOT");
    if (out.isEmpty()) {
        QTest::qSkip("KPX_JOURNAL_SCREENSHOT is not set", __FILE__, __LINE__);
        return;
    }
    QVERIFY(w->OpenJournal(path()));
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    w->Execute(f()->ActZero);
    QTRY_VERIFY(shown().contains("message: Установка 0 произведена"));
    QVERIFY(cw->readOnce());
    w->Execute(f()->ActCalb);
    WindowBench::type(cw->d()->EditConc, "50");
    QTest::mouseClick(cw->d()->BtOk, Qt::LeftButton);
    QTRY_VERIFY(shown().contains("message: Градуировки произведена"));
    QVERIFY(cw->readOnce());
    WindowBench::type(f()->EditLimit1, "25");
    QTest::mouseClick(f()->SpBtSetOptions, Qt::LeftButton);
    QTRY_VERIFY(shown().contains("message: Параметры изменены!"));
    TFormJournal window(&cw->prompts);
    w->SetJournalWindow(&window);
    // A fixed size and a short wait after exposure give the grid time to paint before it is
    // grabbed.
    window.resize(1100, 300);
    w->Execute(f()->ActJournal);
    window.Form()->Grid->selectRow(1);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200);
    QVERIFY(window.grab().save(out));
}

QTEST_MAIN(TstJournalCommands)
#include "tst_journalcommands.moc"
