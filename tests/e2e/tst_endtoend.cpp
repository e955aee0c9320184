#include "Forms.h"
#include "SimBus.h"
#include "UnitDlg.h"
#include "UnitMain.h"
#include "WindowBench.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

namespace {
// Whether a request for the address has reached the bus, heard or not.
bool heard(const SimBus& bus, int address) {
    for (const SimTraffic& t : bus.traffic()) {
        if (t.direction == SimTraffic::In && !t.bytes.isEmpty() && quint8(t.bytes[0]) == address)
            return true;
    }
    return false;
}

// The default bus with the tool on it: detector 1 (methane, 0.8 %НКПР of
// zero error) found, selected and read by the running cycle.
struct OnTheBus {
    WindowBench bench{WindowBench::Line::Simulator, WindowBench::Start::Later};
    SimBus& bus = *bench.bus();
    WatchedPrompts& prompts = bench.prompts;
    TFormMain* w = nullptr;
    Ui::TFormMain* f = nullptr;

    bool up() {
        bus.loadDefault();
        if (bench.portPath().isEmpty())
            return false;
        bench.openWindow();
        w = bench.w;
        f = bench.f();
        if (!bench.scan(1) || !bench.select(1))
            return false;
        w->Execute(f->ActRenew);
        return QTest::qWaitFor([this] { return f->DevPanel->isEnabled() && !w->Reading; }, 5000);
    }
    SimDetector& detector() { return *bus.detector(1); }
};

void clickOn(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}
} // namespace

// The tool against the simulated default bus, with real bytes and real timing.
class TstEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void scanSelectAndWatch();
    void zero();
    void spanThroughTheDialog();
    void trimAt4mA();
};

void TstEndToEnd::scanSelectAndWatch() {
    WindowBench bench(WindowBench::Line::Simulator, WindowBench::Start::Later);
    SimBus& bus = *bench.bus();
    bus.loadDefault();
    QVERIFY(!bench.portPath().isEmpty());
    bench.openWindow();
    TFormMain& w = *bench.w;
    Ui::TFormMain* f = bench.f();
    const WatchedPrompts& prompts = bench.prompts;

    // Scan the first addresses step by step instead of waiting 148 s.
    w.Execute(f->ActFind);
    QVERIFY(w.Searching);
    w.TimerFind.stop();
    int answering = 0;
    for (int a = 1; a <= 5; ++a) {
        w.TimerFindTimer();
        // A silent address holds the next probe back for its whole time-out.
        QTRY_VERIFY(heard(bus, a));
        answering += bus.detector(a) ? 1 : 0;
    }
    // The last answers come in before the scan ends.
    QTRY_COMPARE(w.RxCount, answering);
    w.ScanAddr = 247;
    w.TimerFindTimer();
    QVERIFY(!w.Searching);
    QVERIFY(f->DevTree->topLevelItemCount() >= 2);
    QTreeWidgetItem* first = f->DevTree->topLevelItem(0)->child(0);
    QCOMPARE(first->data(0, Qt::UserRole).toInt(), 1);
    QCOMPARE(first->text(0), QString("#1 : 09400123"));

    // Select detector 1 and start reading: the panel fills from the detector.
    QVERIFY(bench.select(1));
    QCOMPARE(w.SelNode, first);
    QElapsedTimer clock;
    clock.start();
    w.Execute(f->ActRenew);
    QTRY_VERIFY(f->DevPanel->isEnabled());
    QVERIFY(!f->EditConc->text().isEmpty());
    QVERIFY(f->DevPanelCaption->text().startsWith("#1 : 09400123"));
    QVERIFY(f->DevPanelCaption->text().contains("(v8.40)"));

    // The next reads follow two and four seconds after the first.
    const int requests = w.TxCount;
    QTRY_VERIFY_WITH_TIMEOUT(w.TxCount == requests + 1, 3000);
    const qint64 second = clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(w.TxCount == requests + 2, 3000);
    const qint64 third = clock.elapsed();
    QVERIFY2(second > 1800 && second < 2400, qPrintable(QString::number(second)));
    QVERIFY2(third - second > 1800 && third - second < 2200,
             qPrintable(QString::number(third - second)));

    // Each read sets the caption to the node first, then the decode adds the
    // version and status: the picture waits for a whole pass.
    if (const QByteArray shot = qgetenv("KPX_SCREENSHOT"); !shot.isEmpty()) {
        QTRY_VERIFY(f->DevPanelCaption->text().contains("(v8.40)"));
        w.grab().save(QString::fromLocal8Bit(shot));
    }

    w.Execute(f->ActReadStop);
    QVERIFY(!w.TimerRead.isActive() && !w.Reading);
    QVERIFY(prompts.shown.isEmpty());
}

void TstEndToEnd::zero() {
    OnTheBus on;
    QVERIFY(on.up());
    QVERIFY(qAbs(on.detector().reading() - 0.8) < 1e-6);

    on.w->Execute(on.f->ActZero2);
    QTRY_COMPARE(on.prompts.shown, (QStringList{"confirm: Установить показания в 0?",
                                                "message: Установка 0 произведена"}));
    QVERIFY(qAbs(on.detector().reading()) < 1e-6);
    QVERIFY(on.w->TimerRead.isActive());
}

void TstEndToEnd::spanThroughTheDialog() {
    OnTheBus on;
    QVERIFY(on.up());
    on.detector().applyTestGas(50.0);
    // The engineer waits for the reading to rise before calibrating.
    QTRY_COMPARE_WITH_TIMEOUT(on.f->EditConc->text(), QString("50.8"), 5000);

    on.w->Execute(on.f->ActCalb);
    Ui::TFormDlg* d = on.bench.d();
    QVERIFY(on.bench.dlg->isVisible());
    QCOMPARE(d->EditConcLabel->text(), QString("%НКПР"));
    QCOMPARE(d->EditConc->text(), QString("50"));
    QTest::mouseClick(d->BtOk, Qt::LeftButton);
    QVERIFY(!on.bench.dlg->isVisible());
    QTRY_COMPARE(on.prompts.shown, QStringList{"message: Градуировки произведена"});
    QVERIFY(qAbs(on.detector().reading() - 50.0) < 1e-4);
    QTRY_COMPARE_WITH_TIMEOUT(on.f->EditConc->text(), QString("50.0"), 5000);
}

void TstEndToEnd::trimAt4mA() {
    OnTheBus on;
    QVERIFY(on.up());
    clickOn(on.f->ChBoxCurrFix);
    QTRY_VERIFY(on.f->SpBtSetCurr->isEnabled());
    QVERIFY(on.f->RBt04mA->isChecked());

    // The meter at the output reads 4.12 mA where 4 are meant.
    QVERIFY(on.detector().setRegister(18, 412));
    on.f->EditCurr->findChild<QLineEdit*>()->setText("4.12");
    QTest::mouseClick(on.f->SpBtSetCurr, Qt::LeftButton);
    QTRY_COMPARE(on.prompts.shown, QStringList{"message: Коррекция - Ок"});
    QCOMPARE(on.detector().readRegister(18), quint16(400));

    clickOn(on.f->ChBoxCurrFix);
    QTRY_VERIFY(!on.f->SpBtSetCurr->isEnabled());
    QVERIFY(!on.detector().setupMode());
    QCOMPARE(on.w->Timer5sec.interval(), 15000);
    QVERIFY(on.w->Timer5sec.isActive());
    QVERIFY(on.w->TimerRead.isActive());
}

QTEST_MAIN(TstEndToEnd)
#include "tst_endtoend.moc"
