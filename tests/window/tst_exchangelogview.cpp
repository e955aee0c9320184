#include "ExchangeLogView.h"
#include "Forms.h"
#include "UnitMain.h"
#include "WindowBench.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

namespace {

QString dumpEntry(int i) {
    return QStringLiteral("Прибор:1  Функция:03  Регистр:0006 = %1\r\n")
        .arg(i, 4, 16, QLatin1Char('0'));
}

} // namespace

// The exchange log as the window shows it: every line of the session, the
// view following new lines only while it is at its end.
class TstExchangeLogView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void followsTheEndOnlyFromTheEnd();
    void oldEntriesStayAfterMany();
    void copiesSelectedLines();
    void longLineScrollsSideways();
    void spillFailureToldOnce();

private:
    // Appends n register dumps numbered from first and waits for their rows.
    void appendDumps(int first, int n);
    QScrollBar* bar() const { return f()->Log->verticalScrollBar(); }
    int shownRows() const { return f()->Log->model()->rowCount(); }

    WindowBench* bench = nullptr;
    WatchedPrompts* prompts = nullptr;
    TFormMain* w = nullptr;
    Ui::TFormMain* f() const { return w->Form(); }
};

void TstExchangeLogView::init() {
    bench = new WindowBench;
    w = bench->w;
    prompts = &bench->prompts;
    QVERIFY(QTest::qWaitForWindowExposed(w));
}

void TstExchangeLogView::cleanup() {
    delete bench;
}

void TstExchangeLogView::appendDumps(int first, int n) {
    const qint64 rows = w->ExchangeLogEntries().lineCount() + 2 * n;
    for (int i = first; i < first + n; ++i)
        w->LogAppend(dumpEntry(i));
    QTRY_COMPARE(shownRows(), rows);
}

void TstExchangeLogView::followsTheEndOnlyFromTheEnd() {
    appendDumps(0, 200);
    QVERIFY(bar()->maximum() > 0);
    QCOMPARE(bar()->value(), bar()->maximum());

    // Reading back: new entries arrive, the view stays on the same lines.
    bar()->setValue(10);
    const QString topLine = f()->Log->indexAt(QPoint(2, 2)).data().toString();
    appendDumps(200, 100);
    QCOMPARE(bar()->value(), 10);
    QCOMPARE(f()->Log->indexAt(QPoint(2, 2)).data().toString(), topLine);
    QVERIFY(!f()->Log->atEnd());

    // Back at the end, the view follows again.
    bar()->setValue(bar()->maximum());
    appendDumps(300, 5);
    QCOMPARE(bar()->value(), bar()->maximum());
    const QModelIndex last = f()->Log->model()->index(shownRows() - 2, 0);
    QCOMPARE(last.data().toString(), dumpEntry(304).trimmed());
    QVERIFY(f()->Log->viewport()->rect().intersects(f()->Log->visualRect(last)));
}

// Beyond what a text widget kept (2000 lines) the first line is still there.
void TstExchangeLogView::oldEntriesStayAfterMany() {
    w->LogAppend(QStringLiteral("Поиск окончен"));
    appendDumps(0, 3000);
    QCOMPARE(shownRows(), 6001);
    f()->Log->scrollToTop();
    QCOMPARE(f()->Log->indexAt(QPoint(2, 2)).data().toString(), QString("Поиск окончен"));
    QCOMPARE(f()->Log->model()->index(2999, 0).data().toString(), dumpEntry(1499).trimmed());
    QCOMPARE(f()->Log->toPlainText().count('\n'), 6000);
}

void TstExchangeLogView::copiesSelectedLines() {
    // The log sits in the panel, usable once a detector is selected.
    w->EnableDevPanel();
    appendDumps(0, 10);
    QAbstractItemModel* m = f()->Log->model();
    auto* selection = f()->Log->selectionModel();
    // Picked out of order: copied in the log's order.
    selection->select(m->index(6, 0), QItemSelectionModel::Select);
    selection->select(QItemSelection(m->index(0, 0), m->index(2, 0)), QItemSelectionModel::Select);
    f()->Log->setFocus();
    QCOMPARE(f()->Log->selectedText().count('\n'), 3);
    QTest::keySequence(f()->Log, QKeySequence::Copy);
    const QString expected =
        dumpEntry(0).trimmed() + "\n\n" + dumpEntry(1).trimmed() + "\n" + dumpEntry(3).trimmed();
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);

    QTest::keySequence(f()->Log, QKeySequence::SelectAll);
    QTest::keySequence(f()->Log, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), f()->Log->toPlainText());
}

// Lines are not wrapped: a line wider than the view, among narrower ones,
// makes every row that wide, so it can be scrolled to its end.
void TstExchangeLogView::longLineScrollsSideways() {
    appendDumps(0, 3);
    QCOMPARE(f()->Log->horizontalScrollBar()->maximum(), 0);
    const QString wide = QStringLiteral("> ") + QString(400, QLatin1Char('W'));
    w->LogAppend(wide);
    w->LogAppend(QStringLiteral("Timeout!")); // the last row is narrow again
    QTRY_COMPARE(shownRows(), 8);
    QTRY_VERIFY(f()->Log->horizontalScrollBar()->maximum() > 0);
    const QModelIndex last = f()->Log->model()->index(6, 0);
    QVERIFY(f()->Log->visualRect(last).width() >= f()->Log->fontMetrics().horizontalAdvance(wide));
}

// With no room for the temporary file the log stays in memory, whole, and
// the engineer is told once.
void TstExchangeLogView::spillFailureToldOnce() {
    bench->closeWindow();
    // A plain file where the temporary directory should be: nothing can be
    // created under it, even by root.
    QTemporaryFile notADir;
    QVERIFY(notADir.open());
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", notADir.fileName().toLocal8Bit());
    bench->openWindow({}, false, false);
    w = bench->w;
    const QString big = QString(1000, QLatin1Char('x'));
    for (int i = 0; i < 4500; ++i) // past the 4 MB kept in memory
        w->LogAppend(big);
    if (tmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    QTRY_COMPARE(prompts->shown.size(), 1);
    QVERIFY2(prompts->shown[0].startsWith("error: ") &&
                 prompts->shown[0].contains("Every entry stays in memory"),
             qPrintable(prompts->shown[0]));
    for (int i = 0; i < 10; ++i)
        w->LogAppend(big);
    QTRY_COMPARE(shownRows(), 4510);
    QCOMPARE(prompts->shown.size(), 1);

    QTemporaryDir dir;
    prompts->fileNames << dir.filePath("log.kpx");
    f()->ActSaveToFile->setEnabled(true);
    w->Execute(f()->ActSaveToFile);
    QFile saved(dir.filePath("log.kpx"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.size(), 4510 * 1002);
}

QTEST_MAIN(TstExchangeLogView)
#include "tst_exchangelogview.moc"
