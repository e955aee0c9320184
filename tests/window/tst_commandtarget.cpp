#include "DetectorRegs.h"
#include "RegisterMap.h"
#include "RtuFraming.h"
#include "RtuMaster.h"
#include "SerialLine.h"
#include "WindowBench.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QToolButton>

using namespace cmd;
using namespace kpx;
using Write = FakeDetectors::Write;
using Writes = QList<Write>;

namespace {

// Firmware 6.03 of the first kind: the old catalogue edition, whose carbon
// dioxide has a full scale of 250 (500 in the new one) and whose gas list
// starts after methane with another order.
constexpr int OldFirmware = 0x0603;

// Carbon dioxide in %об. on old firmware, range 2.50 %об.; the thresholds and
// the rest are whole multiples of the scale, so the panel shows them exactly.
const Regs OldCo2 = {{0, 0x0155},       {3, 3},   {4, 0},    {5, 0},    {6, 100}, {7, 2200},
                     {8, 250},          {9, 100}, {10, 200}, {11, 200}, {12, 40}, {13, 20},
                     {16, OldFirmware}, {18, 400}};
// Butyl acetate in %НКПР on the same firmware.
const Regs OldButylAcetate = {
    {0, 0x0155}, {3, 39},   {4, 0},    {5, 0},   {6, 50},  {7, 2200},         {8, 650},
    {9, 100},    {10, 200}, {11, 300}, {12, 30}, {13, 10}, {16, OldFirmware}, {18, 400}};
// Hydrogen, which the new firmware shows in %об. or %НКПР, at full scale.
const Regs Hydrogen = {{0, 0x0155}, {3, 32},  {4, 0},       {5, 0},    {6, 20},
                       {7, 2200},   {8, 400}, {9, 100},     {10, 200}, {11, 250},
                       {12, 50},    {13, 25}, {16, 0x0840}, {18, 400}};
// Methane with its output fixed at 4 mA.
const Regs Fixed4 = with(Methane, {{4, 0x0200}, {6, 0}});

void clickOn(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

} // namespace

// Every command that writes to a detector is fixed to its target and its
// values when the engineer confirms it: nothing decoded, typed or selected
// while it runs reaches another detector or changes what it writes.
class TstCommandTarget : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void oldEditionChain();
    void oldEditionGasKept();
    void oldEditionRangeAndUnit();
    void secondUnitThenChain();
    void hydrogenRange_data();
    void hydrogenRange();
    void nothingMovesAChain_data();
    void nothingMovesAChain();
    void portLostBetweenEchoAndSend();
    void refusedDuringServiceExchange_data();
    void refusedDuringServiceExchange();
    void measuredCurrentClicked();
    void selectionMovedDuringWait_data();
    void selectionMovedDuringWait();
    void currentWriteDuringChain();
    void trim20Limits_data();
    void trim20Limits();
    void zeroRouteLimits_data();
    void zeroRouteLimits();

private:
    WindowBench* cw = nullptr;
    TFormMain* w = nullptr;
    Ui::TFormMain* f() const { return cw->f(); }
    QStringList& shown() const { return cw->prompts.shown; }
    // Presses "Записать" of the parameters and waits for the chain's end.
    bool writeParameters() {
        const int before = shown().size();
        QTest::mouseClick(f()->SpBtSetOptions, Qt::LeftButton);
        return QTest::qWaitFor([&] { return shown().size() > before && !w->Writing; }, 10000);
    }
    Writes writesSince(int n) const { return cw->writes().mid(n); }
};

void TstCommandTarget::init() {
    cw = new WindowBench(WindowBench::Line::Detectors);
    w = cw->w;
}

void TstCommandTarget::cleanup() {
    cw->detectors().onWrite = nullptr;
    delete cw;
}

// The echo of the current-output fix is decoded with the new edition (only a
// read of the version word picks the old one); the chain after it still
// scales every threshold by the detector's own edition.
void TstCommandTarget::oldEditionChain() {
    cw->detectors().add(1, Kind0, OldCo2);
    QVERIFY(cw->ready());
    QCOMPARE(f()->EditLimit1->text(), QString("0.25"));
    clickOn(f()->ChBoxCurrFix);
    QTRY_COMPARE(cw->writes(), (Writes{{1, 4, 0x0200}}));
    QTRY_VERIFY(f()->SpBtSetCurr->isEnabled());

    WindowBench::type(f()->EditLimit1, "1.00");
    QVERIFY(writeParameters());
    QCOMPARE(shown().last(), QString("message: Параметры изменены!"));
    // s = 1000 / 2.50 = 400 with a full scale of 250; the new edition's 500
    // would halve every value.
    QCOMPARE(
        writesSince(1),
        (Writes{
            {1, 11, 200}, {1, 10, 200}, {1, 9, 400}, {1, 12, 40}, {1, 13, 20}, {1, 4, 0x0200}}));
}

// The gas list of the old edition starts after methane in its own order: the
// gas shown is the detector's own, and no gas write goes out.
void TstCommandTarget::oldEditionGasKept() {
    cw->detectors().add(1, Kind0, OldButylAcetate);
    QVERIFY(cw->ready());
    QVERIFY(f()->CBoxGas->isEnabled());
    clickOn(f()->ChBoxCurrFix);
    QTRY_COMPARE(cw->writes().size(), 1);
    QTRY_VERIFY(f()->SpBtSetCurr->isEnabled());

    QVERIFY(writeParameters());
    QCOMPARE(shown().last(), QString("message: Параметры изменены!"));
    for (const Write& wr : cw->writes())
        QVERIFY2(wr.reg != Reg::Gas, qPrintable(QString::number(wr.value)));
    QCOMPARE(writesSince(1).size(), 6);
}

// The range write and a unit change of an old-edition detector, after a
// decoding pass of the new edition.
void TstCommandTarget::oldEditionRangeAndUnit() {
    cw->detectors().add(1, Kind0, with(OldCo2, {{3, 24}, {5, 0}, {8, 2000}, {16, OldFirmware}}));
    QVERIFY(cw->ready());
    clickOn(f()->ChBoxCurrFix);
    QTRY_COMPARE(cw->writes().size(), 1);
    QTRY_VERIFY(f()->SpBtSetCurr->isEnabled());

    // Carbon monoxide in ppm, no decimals: the range register is the range.
    f()->EditURV->setFocus();
    WindowBench::type(f()->EditURV, "1500");
    QTest::keyClick(f()->EditURV, Qt::Key_Return);
    QTRY_COMPARE(writesSince(1), (Writes{{1, 8, 1500}}));
    QTRY_VERIFY(!w->Writing);
    QCOMPARE(shown(), QStringList{"message: Диапазон изменен!"});

    // ppm to mg/m3 by the row's factor: 20 ppm shown as 23.3 mg/m3.
    QTRY_VERIFY(w->PanelAddress == 1 && !w->Reading);
    QVERIFY(f()->CBoxUnit->isEnabled());
    const QString before = f()->EditLimit1->text();
    f()->CBoxUnit->setCurrentIndex(1);
    QCOMPARE(f()->LLimit1Unit->text(), f()->CBoxUnit->itemText(1));
    QVERIFY(f()->EditLimit1->text() != before);
}

// The engineer's second unit goes out as 0xFF00 + 1, and the values converted
// to it on the panel are written back as the same registers.
void TstCommandTarget::secondUnitThenChain() {
    cw->detectors().add(1, Kind0, Hydrogen);
    QVERIFY(cw->ready());
    QCOMPARE(f()->EditLimit2->text(), QString("0.80"));
    QVERIFY(f()->CBoxUnit->isEnabled());
    f()->CBoxUnit->setCurrentIndex(1);
    QCOMPARE(f()->EditLimit1->value(), 10.0);
    QCOMPARE(f()->EditLimit2->value(), 20.0);
    QCOMPARE(f()->EditMagnet->value(), 25.0);
    QCOMPARE(f()->EditHyster->value(), 5.0);
    QCOMPARE(f()->EditZeroZone->value(), 2.5);

    QVERIFY(writeParameters());
    QCOMPARE(cw->writes(), (Writes{{1, 11, 250},
                                   {1, 9, 100},
                                   {1, 10, 200},
                                   {1, 12, 50},
                                   {1, 13, 25},
                                   {1, 4, 0},
                                   {1, 6, 0xFF01}}));
}

void TstCommandTarget::hydrogenRange_data() {
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("written");
    // %об.: hundredths; %НКПР: the full scale (4.00 %об.) is 100 %НКПР.
    QTest::newRow("%об.") << 0 << "2.00" << 200;
    QTest::newRow("%НКПР") << 1 << "50" << 200;
}

void TstCommandTarget::hydrogenRange() {
    QFETCH(int, unit);
    QFETCH(QString, typed);
    QFETCH(int, written);
    cw->detectors().add(1, Kind0, with(Hydrogen, {{5, unit ? 0x8000 : 0}}));
    QVERIFY(cw->ready());
    QCOMPARE(f()->CBoxUnit->currentIndex(), unit);
    f()->EditURV->setFocus();
    WindowBench::type(f()->EditURV, typed);
    QTest::keyClick(f()->EditURV, Qt::Key_Return);
    QTRY_COMPARE(cw->writes(), (Writes{{1, 8, written}}));
    QTRY_COMPARE(shown(), QStringList{"message: Диапазон изменен!"});
}

void TstCommandTarget::nothingMovesAChain_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("double click on another detector") << "double click";
    QTest::newRow("a one-shot read left over, another detector selected") << "one-shot read";
    QTest::newRow("a threshold typed") << "typed";
    QTest::newRow("a range of 0 typed") << "range 0";
}

// Once "Записать" is pressed, the chain writes what the panel showed then, to
// the detector it showed, whatever happens on the panel meanwhile.
void TstCommandTarget::nothingMovesAChain() {
    QFETCH(QString, meanwhile);
    // Carbon dioxide in %об., range 5.00: the scale follows the range shown.
    const Regs co2 =
        with(Methane, {{3, 3}, {8, 500}, {9, 100}, {10, 200}, {11, 300}, {12, 20}, {13, 10}});
    cw->detectors().add(1, Kind0, with(co2, {{4, 0x2500}}));
    cw->detectors().add(2, Kind0, with(co2, {{4, 0x2000}, {9, 50}, {13, 40}}));
    QVERIFY(cw->ready(2));
    const int readsBefore = cw->detectors().blockReads();
    cw->detectors().onWrite = [&](const Write& wr) {
        if (wr.reg != Reg::Magnet)
            return;
        if (meanwhile == "double click") {
            QVERIFY(cw->select(2));
            w->DownNode = w->SelNode;
            w->DevTreeDblClick();
        } else if (meanwhile == "one-shot read") {
            QVERIFY(cw->select(2));
            w->StartReadOnes(1);
        } else if (meanwhile == "typed") {
            WindowBench::type(f()->EditLimit2, "0.20");
        } else {
            f()->EditURV->setFocus();
            WindowBench::type(f()->EditURV, "0");
        }
    };
    QVERIFY(writeParameters());
    QCOMPARE(shown().last(), QString("message: Параметры изменены!"));
    QCOMPARE(
        cw->writes(),
        (Writes{
            {1, 11, 300}, {1, 9, 100}, {1, 10, 200}, {1, 12, 20}, {1, 13, 10}, {1, 4, 0x2500}}));
    // No read of the other detector went out while the chain ran.
    QCOMPARE(cw->detectors().blockReads(), readsBefore);
}

// The port goes between the echo's arrival and the next write: the chain
// ends at once, with the loss told once and every flag released.
void TstCommandTarget::portLostBetweenEchoAndSend() {
    cw->detectors().add(1, Kind0, Methane);
    QVERIFY(cw->ready());
    bool lost = false;
    QObject guard;
    connect(w->Exchange().Master(), &RtuMaster::FrameLogged, &guard, [&](const RtuRawFrame& frame) {
        if (lost || frame.fate != RtuRawFrame::Reply || frame.bytes.size() < 4 ||
            frame.bytes[1] != 6 || frame.bytes[3] != Reg::Magnet)
            return;
        lost = true;
        // After the master has taken the echo, before it hands it on.
        QMetaObject::invokeMethod(
            &guard,
            [this] {
                w->Exchange().Line()->Close();
                w->PortLost("Порт потерян");
            },
            Qt::QueuedConnection);
    });
    QTest::mouseClick(f()->SpBtSetOptions, Qt::LeftButton);
    QTRY_VERIFY(lost && !w->Writing);
    QTest::qWait(20);
    QCOMPARE(cw->writes(), (Writes{{1, 11, 500}}));
    QCOMPARE(shown(), QStringList{"error: Порт потерян"});
    QVERIFY(!w->Writing && !w->CmdPending && !w->Chain);
    QCOMPARE(w->StatusPanelText(3), QString());

    // Nothing is left that would refuse the next command.
    const int sent = w->TxCount;
    w->Execute(f()->ActFind);
    QVERIFY(w->Searching);
    QTRY_VERIFY(w->TxCount > sent);
}

void TstCommandTarget::refusedDuringServiceExchange_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("Enter in the range box") << "range";
    QTest::newRow("the fix box clicked") << "fix";
    QTest::newRow("the 20 mA point clicked") << "point";
    QTest::newRow("the port settings") << "port";
    QTest::newRow("the parameters write") << "parameters";
}

// While the service mode holds the line the master is off: every command is
// refused without a word and leaves nothing set, so that once the line is
// back the scan and the writes work.
void TstCommandTarget::refusedDuringServiceExchange() {
    QFETCH(QString, action);
    cw->detectors().add(1, Kind0, action == "fix" || action == "point" ? Fixed4 : Methane);
    QVERIFY(cw->ready());
    const bool wasTicked = f()->ChBoxCurrFix->isChecked();
    cw->force(ModeFlag::ServiceRunning, true);
    w->Exchange().SetActive(false);
    const int sent = w->TxCount;

    if (action == "range") {
        f()->EditURV->setFocus();
        WindowBench::type(f()->EditURV, "90.0");
        QTest::keyClick(f()->EditURV, Qt::Key_Return);
    } else if (action == "fix") {
        clickOn(f()->ChBoxCurrFix);
        QCOMPARE(f()->ChBoxCurrFix->isChecked(), wasTicked);
    } else if (action == "point") {
        clickOn(f()->RBt20mA);
    } else if (action == "port") {
        f()->bCfg->click();
    } else {
        QTest::mouseClick(f()->SpBtSetOptions, Qt::LeftButton);
    }
    QCOMPARE(cw->sendCount(), sent);
    QCOMPARE(cw->queued(), 0);
    QCOMPARE(shown(), QStringList{});
    QVERIFY(!w->Writing && !w->CmdPending && !w->CurrWriting);

    cw->force(ModeFlag::ServiceRunning, false);
    w->Exchange().SetActive(true);
    w->Execute(f()->ActFind);
    QVERIFY(w->Searching);
    QTRY_VERIFY(w->TxCount > sent);
}

// A click on "Записать" leaves the focus in the measured-current box, so the
// 0.01 typed there ("no correction") is written as it stands.
void TstCommandTarget::measuredCurrentClicked() {
    cw->detectors().add(1, Kind0, Fixed4);
    QVERIFY(cw->ready());
    QVERIFY(f()->SpBtSetCurr->isEnabled());
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    f()->EditCurr->setFocus();
    QTRY_VERIFY(f()->EditCurr->hasFocus());
    f()->EditCurr->selectAll();
    QTest::keyClicks(f()->EditCurr, "0.01");
    QCOMPARE(f()->EditCurr->value(), 0.01);
    QTest::mouseClick(f()->SpBtSetCurr, Qt::LeftButton);
    QTRY_COMPARE(cw->writes(), (Writes{{1, 18, 1}}));
    QVERIFY(f()->EditCurr->hasFocus());
}

void TstCommandTarget::selectionMovedDuringWait_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("zero") << "zero";
    QTest::newRow("current-output fix") << "fix";
    QTest::newRow("measured current") << "current";
    QTest::newRow("20 mA point") << "point";
}

// A command that waits for the outstanding read of the cycle is refused when
// the engineer selects another detector meanwhile: neither detector gets the
// value computed for the first one.
void TstCommandTarget::selectionMovedDuringWait() {
    QFETCH(QString, command);
    // The setup mode keeps the calibration commands off; the zero needs it off.
    const Regs regs = command == "zero" ? Methane : Fixed4;
    cw->detectors().add(1, Kind0, regs);
    cw->detectors().add(2, Kind0, with(regs, {{8, 220}}));
    QVERIFY(cw->ready(2));
    QVERIFY(cw->startCycle());
    cw->detectors().readDelayMs = 300;
    w->TimerReadTimer();
    QVERIFY(w->Reading);
    QTimer::singleShot(50, w, [this] { QVERIFY(cw->select(2)); });

    if (command == "zero") {
        w->Execute(f()->ActZero2);
    } else if (command == "fix") {
        clickOn(f()->ChBoxCurrFix);
    } else if (command == "current") {
        WindowBench::type(f()->EditCurr, "4.10");
        QTest::mouseClick(f()->SpBtSetCurr, Qt::LeftButton);
    } else {
        clickOn(f()->RBt20mA);
    }
    QCOMPARE(w->SelectedAddress(), 2);
    QTest::qWait(50);
    QCOMPARE(cw->writes(), Writes{});
    QCOMPARE(cw->queued(), 0);
    QVERIFY(!shown().join(' ').contains("confirm"));
}

// "Записать" of the current output while a parameters chain runs sends
// nothing, and the chain goes on as it started.
void TstCommandTarget::currentWriteDuringChain() {
    cw->detectors().add(1, Kind0, Fixed4);
    QVERIFY(cw->ready());
    cw->detectors().onWrite = [&](const Write& wr) {
        if (wr.reg == Reg::Magnet) {
            WindowBench::type(f()->EditCurr, "4.10");
            QTest::mouseClick(f()->SpBtSetCurr, Qt::LeftButton);
        }
    };
    QVERIFY(writeParameters());
    const Writes writes = cw->writes();
    QCOMPARE(writes.size(), 6);
    for (const Write& wr : writes)
        QVERIFY(wr.reg != Reg::Current);
    QCOMPARE(shown(), QStringList{"message: Параметры изменены!"});
}

void TstCommandTarget::trim20Limits_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("sequence");
    // The first limit holds for versions with the low bits 3, the second for
    // those with 5; a version of 0 has not been reported and counts as old.
    QTest::newRow("0x065F, below the first limit") << 0x065F << true;
    QTest::newRow("0x0663, past the first limit") << 0x0663 << false;
    QTest::newRow("0x076D, below the second limit") << 0x076D << true;
    QTest::newRow("0x0775, past the second limit") << 0x0775 << false;
    QTest::newRow("0x0840, neither") << 0x0840 << false;
    QTest::newRow("no version yet") << 0 << true;
}

void TstCommandTarget::trim20Limits() {
    QFETCH(int, version);
    QFETCH(bool, sequence);
    cw->detectors().add(1, Kind0, with(Fixed4, {{6, 1000}, {16, version}}));
    QVERIFY(cw->ready());
    QVERIFY(f()->RBt20mA->isChecked());
    WindowBench::type(f()->EditCurr, "20.10");
    QTest::mouseClick(f()->SpBtSetCurr, Qt::LeftButton);
    QTRY_VERIFY(!cw->writes().isEmpty());
    const Write expected = sequence ? Write{1, 6, 1000} : Write{1, 18, 2010};
    QCOMPARE(cw->writes().first(), expected);
    QCOMPARE(w->CurrWriting, sequence);
}

void TstCommandTarget::zeroRouteLimits_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("service");
    QTest::newRow("0x029B, below the first limit") << 0x029B << true;
    QTest::newRow("0x02A3, past the first limit") << 0x02A3 << false;
    QTest::newRow("0x0325, below the second limit") << 0x0325 << true;
    QTest::newRow("0x0335, past the second limit") << 0x0335 << false;
}

// A toxic sensor on old firmware is zeroed through the service mode; from
// the limits on, by the Modbus command.
void TstCommandTarget::zeroRouteLimits() {
    QFETCH(int, version);
    QFETCH(bool, service);
    cw->detectors().add(
        1, Kind0,
        with(Methane, {{3, 24}, {5, 0}, {6, 3}, {8, 200}, {9, 20}, {10, 40}, {16, version}}));
    QVERIFY(cw->ready());
    w->Execute(f()->ActZero2);
    QTRY_VERIFY(!cw->writes().isEmpty());
    const Write expected = service ? Write{1, Reg::ServiceMode, Command::EnterServiceMode}
                                   : Write{1, Reg::Concentration, Command::Zero};
    QCOMPARE(cw->writes().first(), expected);
}

QTEST_MAIN(TstCommandTarget)
#include "tst_commandtarget.moc"
