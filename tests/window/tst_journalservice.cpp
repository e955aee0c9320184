/*
 * Tests that service-mode commands on the simulated bus each add one journal entry. init starts a
 * WindowBench on the Simulator line with the default bus, opens the window with its log window,
 * and opens a journal in a temporary directory. The one test scans addresses 1 and 2. It reads and
 * then erases the event log of detector 1, then zeros detector 2's toxic sensor, checking after
 * each step that one more entry exists. entries() reads through a separate Journal, and the checks
 * take index 0 as the newest entry. Commands run asynchronously, so waitForExchangeEnd polls until
 * the window is idle, for up to 20 seconds.
 */
#include "Forms.h"
#include "Journal.h"
#include "LogDecoder.h"
#include "ScriptedPrompts.h"
#include "SimBus.h"
#include "SimDetector.h"
#include "UnitLog.h"
#include "UnitMain.h"
#include "WindowBench.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace kpx;

// The service-mode commands against the simulated bus each leave one entry
// in the service journal: the event log's read with its rows, its erase, and
// the toxic sensor's zero with the offset it wrote.
class TstJournalService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void serviceCommandsJournalled();

private:
    QTemporaryDir dir;
    WindowBench* bench = nullptr;
    SimBus* bus = nullptr;
    ScriptedPrompts* prompts = nullptr;
    TFormMain* w = nullptr;
    TFormLog* logWindow = nullptr;
    Ui::TFormMain* f() const { return w->Form(); }
    bool select(int address) { return bench->select(address); }
    void waitForExchangeEnd();
    QVector<JournalEntry> entries() const;
};

void TstJournalService::init() {
    bench = new WindowBench(WindowBench::Line::Simulator, WindowBench::Start::Later);
    bus = bench->bus();
    bus->loadDefault();
    QVERIFY(!bench->portPath().isEmpty());
    bench->openWindow({}, true);
    w = bench->w;
    prompts = &bench->prompts;
    logWindow = bench->logWindow;
    QVERIFY(w->OpenJournal(dir.filePath("journal.sqlite")));
}

void TstJournalService::cleanup() {
    delete bench;
    bench = nullptr;
}

QVector<JournalEntry> TstJournalService::entries() const {
    Journal other;
    return other.Open(dir.filePath("journal.sqlite"), nullptr) ? other.Entries({})
                                                               : QVector<JournalEntry>{};
}

void TstJournalService::waitForExchangeEnd() {
    // All three must hold together: no pending command, service mode ended and the write timer
    // stopped.
    QTRY_VERIFY_WITH_TIMEOUT(!w->CmdPending && !w->ServiceRunning && !w->TimerWrite.isActive(),
                             20000);
}

void TstJournalService::serviceCommandsJournalled() {
    QVERIFY(bench->scan(QList<int>{1, 2}));
    QVERIFY(select(1));

    w->Execute(f()->ActReadLog);
    waitForExchangeEnd();
    QTRY_VERIFY(logWindow->isVisible());
    QVector<JournalEntry> all = entries();
    QCOMPARE(all.size(), 1);
    QCOMPARE(all[0].command, "Чтение лога событий");
    QCOMPARE(all[0].address, 1);
    QCOMPARE(all[0].outcome, "Выполнено");
    QCOMPARE(all[0].sent, (JournalValues{{"Сервисный режим", "7E19"}}));
    QCOMPARE(all[0].after, (JournalValues{{"Сервисный режим", "7E19"}}));
    // The rows the window shows, header first, none of the empty ones.
    const QVector<LogRow> grid = FillLog(w->RawLog);
    QVERIFY(all[0].logRows.size() > 1);
    QCOMPARE(all[0].logRows[0], QStringList(grid[0].cells.begin(), grid[0].cells.end()));
    QCOMPARE(all[0].logRows.last(), QStringList(grid[all[0].logRows.size() - 1].cells.begin(),
                                                grid[all[0].logRows.size() - 1].cells.end()));

    w->Execute(f()->ActDelLog);
    waitForExchangeEnd();
    QCOMPARE(prompts->shown, QStringList{"message: Лог событий очищен."});
    all = entries();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].command, "Стирание лога событий");
    QCOMPARE(all[0].outcome, "Выполнено");
    // The erase records no log rows.
    QVERIFY(all[0].logRows.isEmpty());

    // The toxic sensor of address 2, read once, zeroed through its service mode.
    QVERIFY(select(2));
    const int rx = w->RxCount;
    w->Execute(f()->ActRenew);
    // Waits until at least one new reply has come in and reading has stopped, so the panel holds
    // fresh values for before.
    QTRY_VERIFY_WITH_TIMEOUT(w->RxCount > rx && !w->Reading, 10000);
    w->Execute(f()->ActReadStop);
    prompts->shown.clear();
    w->Execute(f()->ActZero2);
    // The zero goes through a service exchange; its log line appears first, and only then is the
    // exchange waited out.
    QTRY_VERIFY_WITH_TIMEOUT(f()->Log->toPlainText().contains("> ASCII"), 10000);
    waitForExchangeEnd();
    QCOMPARE(prompts->shown, (QStringList{"confirm: Установить показания в 0?",
                                          "message: Установка 0 произведена"}));
    all = entries();
    QCOMPARE(all.size(), 3);
    const JournalEntry& zero = all[0];
    QCOMPARE(zero.command, "Установка 0 токсичного датчика");
    QCOMPARE(zero.address, 2);
    QCOMPARE(zero.outcome, "Выполнено");
    QCOMPARE(zero.sent.size(), 2);
    QCOMPARE(zero.sent[0], (QPair<QString, QString>{"Сервисный режим", "7E19"}));
    QCOMPARE(zero.sent[1].first, "Смещение нуля");
    // The offset recorded in sent equals the one the window holds afterwards.
    QCOMPARE(zero.sent[1].second.toDouble(), double(w->ToxicParams.floats[ToxicZeroOffset]));
    QVERIFY(!JournalValue(zero.after, "Показание до установки").isEmpty());
    QVERIFY(!JournalValue(zero.before, "Концентрация").isEmpty());
}

QTEST_MAIN(TstJournalService)
#include "tst_journalservice.moc"
