/*
 * Drives the zero, reset and span commands of the main window against detectors simulated on a
 * pseudo-terminal. It checks the questions and messages recorded by the scripted prompts, the
 * registers written, and whether the reading cycle's timer runs before and after. Each test builds
 * a fresh WindowBench in init and deletes it in cleanup. It adds detectors whose registers are
 * derived from Methane and usually calls ready, and often startCycle, before executing an action.
 * Busy states are imposed with force. A refusal is proved by sendCount, queued and writes being
 * unchanged from before the action.
 */
#include "DetectorRegs.h"
#include "RegisterMap.h"
#include "WindowBench.h"

#include <QPlainTextEdit>

using namespace cmd;
using Write = FakeDetectors::Write;

namespace {

// The exact text that both the span command and the dialog's OK give when the panel is not showing
// the selected detector. Both places compare it whole.
const QString NotShown = "message: Панель не показывает значения выбранного прибора. "
                         "Прочитайте его («Читать») и повторите.";

// Carbon dioxide in %об., range 5.00, reading 1.50.
const Regs CarbonDioxide = with(Methane, {{3, 3}, {6, 150}, {8, 500}});
// Carbon monoxide in ppm, range 200, reading 3.
const Regs CarbonMonoxide = with(Methane, {{3, 24}, {6, 3}, {8, 200}});

} // namespace

// Zero, span through the test-gas dialog and reset of the calibration, sent
// as real frames to detectors on a pseudo-terminal.
class TstCalibCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void zeroAndReset_data();
    void zeroAndReset();
    void zeroThroughServiceMode_data();
    void zeroThroughServiceMode();
    void commandRefused_data();
    void commandRefused();
    void echoes_data();
    void echoes();

    void spanThroughTheDialog_data();
    void spanThroughTheDialog();
    void spanWarnings_data();
    void spanWarnings();
    void spanNeedsTheSelectedDetectorsReading();
    void spanRefusedWhileBusy_data();
    void spanRefusedWhileBusy();
    void valueBeyondTheBoundsIsRefused();
    void spanAgainWhileTheDialogIsOpen();

    void closingDuringTheReadWait();
    void adapterPulledDuringACommand();

private:
    // Created in init and deleted in cleanup, so every test function and every data row starts
    // with a new window and a new set of detectors.
    WindowBench* cw = nullptr;
    TFormMain* w = nullptr;
    Ui::TFormMain* f() const { return cw->f(); }
    Ui::TFormDlg* d() const { return cw->d(); }
    // Returned by reference, so a test can clear the recorded prompts between its steps.
    QStringList& shown() const { return cw->prompts.shown; }
};

void TstCalibCommands::init() {
    cw = new WindowBench(WindowBench::Line::Detectors);
    w = cw->w;
}

void TstCalibCommands::cleanup() {
    delete cw;
}

// Crosses the three commands with both answers and with the cycle running or stopped: 3 × 2 × 2
// gives 12 rows. The waits column says whether the command lets the cycle's outstanding read
// finish before it asks. The reset asks while the read is still out.
void TstCalibCommands::zeroAndReset_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("cycle");
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("waitsForRead");

    const struct {
        const char* name;
        const char* action;
        const char* question;
        int value;
        const char* result;
        bool waits;
    } commands[] = {
        {"Уст 0", "ActZero2", "Установить показания в 0?", 0xAAAA, "Установка 0 произведена", true},
        {"Уст. 0", "ActZero", "Установить показания в 0?", 0xAAAA, "Установка 0 произведена", true},
        {"Сброс", "ActInit", "Сбросить градуировку?", 0xBBBB, "Сброс градуировки произведён",
         false},
    };
    for (const auto& c : commands) {
        for (const bool yes : {true, false}) {
            for (const bool cycle : {true, false}) {
                QTest::addRow("%s, %s, cycle %s", c.name, yes ? "Yes" : "No",
                              cycle ? "running" : "stopped")
                    << c.action << yes << cycle << c.question << c.value << c.result << c.waits;
            }
        }
    }
}

void TstCalibCommands::zeroAndReset() {
    QFETCH(QString, action);
    QFETCH(bool, yes);
    QFETCH(bool, cycle);
    QFETCH(QString, question);
    QFETCH(int, value);
    QFETCH(QString, result);
    QFETCH(bool, waitsForRead);
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    if (cycle) {
        QVERIFY(cw->startCycle());
        // The next read is on its way when the command starts.
        cw->detectors().readDelayMs = 300;
        // Renew sends a read now. With the 300 ms delay it is still unanswered when the command is
        // executed.
        w->Execute(f()->ActRenew);
        QVERIFY(w->Reading);
    }
    // Captured while the question is open: whether a read was outstanding, and whether the cycle
    // timer was running. timerAtQuestion starts true, so the timer check cannot pass unless
    // onConfirm ran.
    bool readingAtQuestion = false;
    bool timerAtQuestion = true;
    cw->prompts.onConfirm = [&] {
        readingAtQuestion = w->Reading;
        timerAtQuestion = w->TimerRead.isActive();
    };
    // One scripted answer, for the single question expected.
    cw->prompts.answers = {yes};

    w->Execute(w->findChild<QAction*>(action));
    QCOMPARE(shown().value(0), "confirm: " + question);
    // In every row the cycle timer is stopped while the question is open.
    QVERIFY(!timerAtQuestion);
    if (cycle)
        QCOMPARE(readingAtQuestion, !waitsForRead);
    // On No, only the question has been shown, no command stays pending, and the cycle timer is
    // back as it was before.
    if (!yes) {
        QCOMPARE(shown().size(), 1);
        QVERIFY(!w->CmdPending);
        QCOMPARE(w->TimerRead.isActive(), cycle);
        // The cycle's own read may follow; a write must not.
        QTest::qWait(50);
        QCOMPARE(cw->writes(), QList<Write>{});
        return;
    }
    // On Yes, the cycle timer is already back in its earlier state when Execute returns, before
    // the echo arrives.
    QCOMPARE(w->TimerRead.isActive(), cycle);
    // Exactly one write is expected: the command's value into register 6 of address 1.
    QTRY_COMPARE(cw->writes(), (QList<Write>{{1, 6, value}}));
    QTRY_COMPARE(shown(), (QStringList{"confirm: " + question, "message: " + result}));
    QVERIFY(!w->CmdPending);
    // The command is recorded against the node that was selected when it was given.
    QCOMPARE(w->CmdNode, w->SelNode);
    QCOMPARE(w->TimerRead.isActive(), cycle);
    // After a reset, status panel 3 is left empty.
    if (action == "ActInit")
        QCOMPARE(w->StatusPanelText(3), QString());
}

// Rows that send Уст 0 through the service mode expect 0x7E19 written to register 99. The others
// expect the ordinary write of 0xAAAA to register 6. The route depends on the serial's kind, on
// the gas (CarbonMonoxide or Methane) and on the firmware in register 16. Уст. 0 takes the
// ordinary write even for a detector that sends Уст 0 through the service mode.
void TstCalibCommands::zeroThroughServiceMode_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<uint>("serial");
    QTest::addColumn<Regs>("regs");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");

    QTest::newRow("Уст 0, toxic sensor, no version reported")
        << "ActZero2" << uint(Kind0) << with(CarbonMonoxide, {{16, 0}}) << 99 << 0x7E19;
    QTest::newRow("Уст 0, toxic sensor, firmware below limit B")
        << "ActZero2" << uint(Kind1) << with(CarbonMonoxide, {{16, 0x0325}}) << 99 << 0x7E19;
    QTest::newRow("Уст 0, toxic sensor, new firmware")
        << "ActZero2" << uint(Kind1) << with(CarbonMonoxide, {{16, 0x0840}}) << 6 << 0xAAAA;
    QTest::newRow("Уст 0, combustible sensor, oldest family")
        << "ActZero2" << uint(Kind3) << with(Methane, {{16, 0x0100}}) << 6 << 0xAAAA;
    QTest::newRow("Уст. 0 never takes the service mode")
        << "ActZero" << uint(Kind0) << with(CarbonMonoxide, {{16, 0}}) << 6 << 0xAAAA;
}

void TstCalibCommands::zeroThroughServiceMode() {
    QFETCH(QString, action);
    QFETCH(uint, serial);
    QFETCH(Regs, regs);
    QFETCH(int, reg);
    QFETCH(int, value);
    cw->detectors().add(1, serial, regs);
    QVERIFY(cw->ready());
    QVERIFY(cw->startCycle());

    w->Execute(w->findChild<QAction*>(action));
    QTRY_COMPARE(cw->writes(), (QList<Write>{{1, reg, value}}));
    if (reg == 99) {
        // Handed over: the service exchange owns the line and the cycle from here.
        QTRY_VERIFY(f()->Log->toPlainText().endsWith("> ASCII"));
        // The write timer runs and the read cycle stays stopped while the service exchange holds
        // the line. Only the question has been shown so far.
        QVERIFY(w->TimerWrite.isActive());
        QVERIFY(w->CmdPending);
        QVERIFY(!w->TimerRead.isActive());
        QCOMPARE(shown(), QStringList{"confirm: Установить показания в 0?"});
    } else {
        // On the ordinary route the command finishes with its message, and the cycle timer runs
        // again. The service exchange's marker never appears in the log.
        QTRY_COMPARE(shown(), (QStringList{"confirm: Установить показания в 0?",
                                           "message: Установка 0 произведена"}));
        QVERIFY(!w->CmdPending);
        QVERIFY(w->TimerRead.isActive());
        QVERIFY(!f()->Log->toPlainText().contains("> ASCII"));
    }
}

// The faulty rows set bit 0 of register 4 and expect one message. The busy rows expect no message
// at all.
void TstCalibCommands::commandRefused_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("messages");

    const QStringList faulty{"message: Прибор неработоспособен!"};
    QTest::newRow("Уст 0, faulty detector") << "ActZero2"
                                            << "faulty" << faulty;
    QTest::newRow("Уст. 0, faulty detector") << "ActZero"
                                             << "faulty" << faulty;
    QTest::newRow("Сброс, faulty detector") << "ActInit"
                                            << "faulty" << faulty;
    QTest::newRow("Уст 0 during a settings write") << "ActZero2"
                                                   << "writing" << QStringList{};
    QTest::newRow("Сброс during a scan") << "ActInit"
                                         << "searching" << QStringList{};
}

// Refused before the question: the reading cycle goes on untouched.
void TstCalibCommands::commandRefused() {
    QFETCH(QString, action);
    QFETCH(QString, state);
    cw->detectors().add(1, Kind0, with(Methane, {{4, state == "faulty" ? 0x0001 : 0}}));
    QVERIFY(cw->ready());
    QVERIFY(cw->startCycle());
    // The busy flags are forced after ready and startCycle, so they do not get in the way of the
    // setup. Both are cleared again before the bench is deleted.
    cw->force(ModeFlag::Writing, state == "writing");
    cw->force(ModeFlag::Searching, state == "searching");

    // Sends are counted before the action. An equal count afterwards, with an empty queue, shows
    // that no frame went out or was waiting.
    const int sent = cw->sendCount();
    w->Execute(w->findChild<QAction*>(action));
    QTEST(shown(), "messages");
    QVERIFY(w->TimerRead.isActive());
    QVERIFY(!w->CmdPending);
    QCOMPARE(cw->sendCount(), sent);
    QCOMPARE(cw->queued(), 0);
    QCOMPARE(cw->writes(), QList<Write>{});
    cw->force(ModeFlag::Writing, false);
    cw->force(ModeFlag::Searching, false);
}

// Each row is a function-6 echo fed straight to the exchange with a command pending. Only the
// three values in register 6 bring a message. Every row except the service switch ends the pending
// command, and only that switch starts the write timer.
void TstCalibCommands::echoes_data() {
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("pending");

    QTest::newRow("zero") << 6 << 0xAAAA << QStringList{"message: Установка 0 произведена"}
                          << false;
    QTest::newRow("reset") << 6 << 0xBBBB << QStringList{"message: Сброс градуировки произведён"}
                           << false;
    QTest::newRow("span") << 6 << 500 << QStringList{"message: Градуировки произведена"} << false;
    QTest::newRow("another register of the block") << 4 << 0x0200 << QStringList{} << false;
    QTest::newRow("last register of the block") << 18 << 400 << QStringList{} << false;
    QTest::newRow("service-mode switch") << 99 << 0x7E19 << QStringList{} << true;
    QTest::newRow("beyond the map") << 120 << 1 << QStringList{} << false;
}

// The echo as the engine routes it while a command is pending.
void TstCalibCommands::echoes() {
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(bool, pending);
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    // The log text from before the echo must stay its prefix: the echo may only add to the end.
    const QString logBefore = f()->Log->toPlainText();
    // Pending is forced without anything being sent, so the echo below arrives with no write
    // behind it.
    cw->force(ModeFlag::CmdPending, true);

    ModbusReplyData echo;
    echo.slave = 1;
    echo.function = 6;
    echo.regs = {{reg, quint16(value)}};
    // The reply is handed to the exchange as if it had been decoded from the port, bypassing the
    // fake detectors.
    w->Exchange().ModbusModbusReply(echo);
    QTEST(shown(), "messages");
    QCOMPARE(w->CmdPending, pending);
    QCOMPARE(w->TimerWrite.isActive(), pending);
    // Only the service switch appends the "> ASCII" log entry, on a line of its own.
    QCOMPARE(f()->Log->toPlainText().endsWith("\n> ASCII"), pending);
    QVERIFY(f()->Log->toPlainText().startsWith(logBefore));
}

// In most rows the written value is the typed value counted in steps. For example, 50 with step
// 0.1 gives 500, 2.5 with step 0.01 gives 250, and 50 ppm with step 1 gives 50. With bit 15 of
// register 5 set, the unit becomes мгм/м3, and the firmware decides the write: below 0x0610, 50
// typed gives 43; at 0x0610, 50.7 typed gives 50. A gas code of 300 falls back to the same entry
// as methane.
void TstCalibCommands::spanThroughTheDialog_data() {
    QTest::addColumn<Regs>("regs");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pagedUp"); // one whole unit up, whatever the step
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("written");

    QTest::newRow("%НКПР, largest range 100") << Methane << "%НКПР" << 1.0 << 100.0 << 0.1 << "50"
                                              << "51"
                                              << "50" << 500;
    QTest::newRow("%об., 2 decimals, range 500")
        << CarbonDioxide << "%об." << 0.25 << 5.0 << 0.01 << "2.5"
        << "3.5"
        << "2.5" << 250;
    QTest::newRow("ppm, range 100")
        << with(CarbonMonoxide, {{8, 100}}) << "млн-1" << 5.0 << 100.0 << 1.0 << "50.0"
        << "51.0"
        << "50" << 50;
    QTest::newRow("second unit, firmware below 0x0610")
        << with(CarbonMonoxide, {{5, 0x8000}, {8, 100}, {16, 0x060F}}) << "мгм/м3" << 5.0 << 100.0
        << 1.0 << "50.0"
        << "51.0"
        << "50" << 43;
    QTest::newRow("second unit, firmware 0x0610")
        << with(CarbonMonoxide, {{5, 0x8000}, {8, 100}, {16, 0x0610}}) << "мгм/м3" << 5.0 << 100.0
        << 1.0 << "50.0"
        << "51.0"
        << "50.7" << 50;
    QTest::newRow("gas code past the catalogue: the placeholder row")
        << with(Methane, {{3, 300}}) << "%НКПР" << 1.0 << 100.0 << 0.1 << "50"
        << "51"
        << "50" << 500;
}

void TstCalibCommands::spanThroughTheDialog() {
    QFETCH(Regs, regs);
    QFETCH(QString, typed);
    QFETCH(int, written);
    cw->detectors().add(1, Kind0, regs);
    QVERIFY(cw->ready());

    // The dialog must open non-modal, always on top, titled "ПГС:", and centred on the main window
    // to within a pixel.
    w->Execute(f()->ActCalb);
    QVERIFY(cw->dlg->isVisible());
    QVERIFY(!cw->dlg->isModal());
    QCOMPARE(cw->dlg->windowTitle(), QString("ПГС:"));
    QVERIFY(cw->dlg->windowFlags() & Qt::WindowStaysOnTopHint);
    const QPoint centre = w->frameGeometry().center() - cw->dlg->frameGeometry().center();
    QVERIFY2(qAbs(centre.x()) <= 1 && qAbs(centre.y()) <= 1,
             qPrintable(QString("%1, %2").arg(centre.x()).arg(centre.y())));
    QTEST(d()->EditConcLabel->text(), "label");
    QTEST(d()->EditConc->minimum(), "min");
    QTEST(d()->EditConc->maximum(), "max");
    QTEST(d()->EditConc->singleStep(), "step");
    QTEST(d()->EditConc->text(), "text");
    QCOMPARE(shown(), QStringList{});
    // PageUp raises the value by one whole unit, whatever the step: 50 becomes 51, and 2.5 becomes
    // 3.5.
    QTest::keyClick(d()->EditConc, Qt::Key_PageUp);
    QTEST(d()->EditConc->text(), "pagedUp");

    WindowBench::type(d()->EditConc, typed);
    // OK hides the dialog and sends the write. The echo then brings the message and clears the
    // pending command.
    QTest::mouseClick(d()->BtOk, Qt::LeftButton);
    QTRY_COMPARE(cw->writes(), (QList<Write>{{1, 6, written}}));
    QVERIFY(!cw->dlg->isVisible());
    QTRY_COMPARE(shown(), QStringList{"message: Градуировки произведена"});
    QVERIFY(!w->CmdPending);
}

void TstCalibCommands::spanWarnings_data() {
    QTest::addColumn<Regs>("regs");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("faulty") << with(Methane, {{4, 0x0001}})
                            << QStringList{"message: Прибор неработоспособен!"};
    QTest::newRow("no gas at the sensor")
        << with(Methane, {{6, 0}}) << QStringList{"message: Необходимо подать ПГС!"};
    QTest::newRow("faulty and no gas: the fault alone")
        << with(Methane, {{4, 0x0001}, {6, 0}}) << QStringList{"message: Прибор неработоспособен!"};
}

// Warnings only: the dialog opens after them, and the reading cycle goes on.
void TstCalibCommands::spanWarnings() {
    QFETCH(Regs, regs);
    cw->detectors().add(1, Kind0, regs);
    QVERIFY(cw->ready());
    QVERIFY(cw->startCycle());
    w->Execute(f()->ActCalb);
    QTEST(shown(), "messages");
    // The warnings do not stop the dialog from opening, and the cycle timer keeps running through
    // them.
    QVERIFY(cw->dlg->isVisible());
    QVERIFY(w->TimerRead.isActive());
}

// A detector found but not read yet has range 0 in its record: the dialog
// would offer, and write, a test gas of 0.
void TstCalibCommands::spanNeedsTheSelectedDetectorsReading() {
    cw->detectors().add(1, Kind0, Methane);
    cw->detectors().add(2, Kind0, CarbonDioxide);
    QVERIFY(cw->ready(2));
    // Detector 2 is selected without a read of its own, so the panel does not show its values and
    // the span command is refused.
    QVERIFY(cw->select(2));
    w->Execute(f()->ActCalb);
    QCOMPARE(shown(), QStringList{NotShown});
    QVERIFY(!cw->dlg->isVisible());

    // Opened for the detector read, confirmed with the other one selected.
    shown().clear();
    QVERIFY(cw->select(1));
    w->Execute(f()->ActCalb);
    QVERIFY(cw->dlg->isVisible());
    // The selection moves to detector 2 while the dialog is still open for detector 1. OK checks
    // the selection again and refuses, keeping the dialog open and sending nothing.
    QVERIFY(cw->select(2));
    const int sent = cw->sendCount();
    QTest::mouseClick(d()->BtOk, Qt::LeftButton);
    QCOMPARE(shown(), QStringList{NotShown});
    QVERIFY(cw->dlg->isVisible());
    QCOMPARE(cw->sendCount(), sent);
    QCOMPARE(cw->queued(), 0);
    QCOMPARE(cw->writes(), QList<Write>{});
}

void TstCalibCommands::spanRefusedWhileBusy_data() {
    QTest::addColumn<bool>("scan");
    QTest::newRow("a scan running") << true;
    QTest::newRow("a settings write running") << false;
}

void TstCalibCommands::spanRefusedWhileBusy() {
    QFETCH(bool, scan);
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    w->Execute(f()->ActCalb);
    // The busy state is forced only after the dialog has opened, so it is OK that must refuse. It
    // refuses silently and leaves the entry at 50.
    cw->force(scan ? ModeFlag::Searching : ModeFlag::Writing, true);
    const int sent = cw->sendCount();
    QTest::mouseClick(d()->BtOk, Qt::LeftButton);
    QVERIFY(cw->dlg->isVisible());
    QCOMPARE(d()->EditConc->text(), QString("50"));
    QCOMPARE(shown(), QStringList{});
    QCOMPARE(cw->sendCount(), sent);
    QCOMPARE(cw->queued(), 0);
    QCOMPARE(cw->writes(), QList<Write>{});
    cw->force(ModeFlag::Searching, false);
    cw->force(ModeFlag::Writing, false);
}

// Enter takes the default button with the value as typed: beyond the box's
// bounds it is refused and stays there to be corrected.
void TstCalibCommands::valueBeyondTheBoundsIsRefused() {
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    w->Execute(f()->ActCalb);
    // 150 is above the box's maximum of 100 for methane. Set straight into the line edit, it stays
    // unclamped until Enter.
    WindowBench::type(d()->EditConc, "150");
    const int sent = cw->sendCount();
    QTest::keyClick(d()->EditConc, Qt::Key_Return);
    QCOMPARE(shown(), QStringList{"message: Неверное значение!"});
    QVERIFY(cw->dlg->isVisible());
    QCOMPARE(d()->EditConc->text(), QString("150"));
    QCOMPARE(cw->sendCount(), sent);
    QCOMPARE(cw->queued(), 0);
    QCOMPARE(cw->writes(), QList<Write>{});

    // 100 is exactly the maximum and is accepted: 100 over the step of 0.1 gives 1000.
    WindowBench::type(d()->EditConc, "100");
    QTest::keyClick(d()->EditConc, Qt::Key_Return);
    QTRY_COMPARE(cw->writes(), (QList<Write>{{1, 6, 1000}}));
    QVERIFY(!cw->dlg->isVisible());
}

// The span command on an open dialog sets its caption and tag and brings it
// forward; the entry is set up again only at the next showing.
void TstCalibCommands::spanAgainWhileTheDialogIsOpen() {
    cw->detectors().add(1, Kind0, Methane);
    cw->detectors().add(2, Kind0, CarbonDioxide);
    QVERIFY(cw->ready(2));
    w->Execute(f()->ActCalb);
    WindowBench::type(d()->EditConc, "70");
    // The title is changed by hand, so the check below proves that the repeated command sets it
    // again.
    cw->dlg->setWindowTitle("Dlg");

    QVERIFY(cw->select(2));
    // Detector 2 is read, so the second span command is not refused.
    QVERIFY(cw->readOnce());
    w->Execute(f()->ActCalb);
    QCOMPARE(cw->dlg->windowTitle(), QString("ПГС:"));
    QCOMPARE(cw->dlg->Tag, 0x01F49503u);
    // The range, the unit and the typed text still belong to detector 1. On an open dialog, only
    // the title and Tag change.
    QCOMPARE(cw->dlg->DlgRange, uint16_t(440));
    QCOMPARE(d()->EditConcLabel->text(), QString("%НКПР"));
    QCOMPARE(d()->EditConc->text(), QString("70"));

    // Cancel hides the window and writes nothing; the next showing starts afresh.
    QTest::mouseClick(d()->BtCancel, Qt::LeftButton);
    QVERIFY(!cw->dlg->isVisible());
    w->Execute(f()->ActCalb);
    QVERIFY(cw->dlg->isVisible());
    // Shown again, the entry is built from detector 2, the carbon dioxide one: range 500, %об.,
    // and 2.5.
    QCOMPARE(cw->dlg->DlgRange, uint16_t(500));
    QCOMPARE(d()->EditConcLabel->text(), QString("%об."));
    QCOMPARE(d()->EditConc->text(), QString("2.5"));
    QCOMPARE(cw->writes(), QList<Write>{});
}

// The window closed while the zero waits for the cycle's read: no question,
// nothing written, no crash.
void TstCalibCommands::closingDuringTheReadWait() {
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    QVERIFY(cw->startCycle());
    // A 2 s delay keeps the read outstanding, so the close after 100 ms comes first.
    cw->detectors().readDelayMs = 2000;
    w->Execute(f()->ActRenew);
    QVERIFY(w->Reading);
    const int sent = cw->sendCount();
    QTimer::singleShot(100, w, [this] { w->close(); });
    w->Execute(f()->ActZero2);
    // Execute is expected to return with the window already closed, having asked nothing and sent
    // nothing.
    QVERIFY(!w->isVisible());
    QCOMPARE(shown(), QStringList{});
    QCOMPARE(cw->sendCount(), sent);
    QCOMPARE(cw->queued(), 0);
    QCOMPARE(cw->writes(), QList<Write>{});
}

// The adapter pulled out while the zero waits for its echo: the engineer is
// told of the port and of the calibration that got no answer, and the
// command does not hang on.
void TstCalibCommands::adapterPulledDuringACommand() {
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    QVERIFY(cw->startCycle());
    // With this fault the zero's write gets no echo, so the command stays pending until the
    // hang-up.
    cw->detectors().writeFaults[0] = FakeDetectors::Fault::Silent;
    // The port name is taken before the hang-up, for the expected error text.
    const QString port = w->Exchange().PortName();
    w->Execute(f()->ActZero2);
    QTRY_COMPARE(cw->writes().size(), 1);
    QVERIFY(w->CmdPending);

    cw->detectors().pty().hangUp();
    QTRY_VERIFY(!w->CmdPending);
    QTRY_COMPARE(shown(),
                 (QStringList{"confirm: Установить показания в 0?",
                              "error: Связь с портом " + port + " потеряна: адаптер отключён.",
                              "message: Ошибка градуировки!"}));
    // After the loss the cycle is not restarted, and the Read button is back on its renew action.
    QVERIFY(!w->TimerRead.isActive());
    QCOMPARE(f()->BtRead->defaultAction(), f()->ActRenew);
}

// Needs a full application object, since the window and the dialog are real widgets.
QTEST_MAIN(TstCalibCommands)
#include "tst_calibcommands.moc"
