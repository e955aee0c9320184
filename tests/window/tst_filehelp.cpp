/*
 * Tests the main window's save-to-file action and its help window. Each test gets a fresh
 * WindowBench with a hidden window on the Responder line, plus a temporary directory; cleanup
 * deletes both, so no file or log carries over to the next test. The save tests fill the log
 * through LogAppend, or through one scan step answered by the pty. They then trigger ActSaveToFile
 * through save(), which queues a file name that the recorded dialog returns. Last, they compare
 * the bytes on disk with Windows-1251 bytes built from the constants below. The help tests check
 * the about box's text and that it opens non-modal and centred, and is only hidden when closed.
 */
#include "FileBytes.h"
#include "Forms.h"
#include "PtyResponder.h"
#include "UnitAbout.h"
#include "UnitMain.h"
#include "WindowBench.h"

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

// The exact text the prompts record when the save dialog opens; every save test compares
// prompts->shown against it, so the filter string and this constant must change together.
const QString kFilter = QStringLiteral("save: KPX log files (*.kpx)|*.KPX|Any file (*.*)|*.*");

// Windows-1251 bytes of the texts the log repeats.
const QByteArray kDevice = QByteArray::fromHex("cff0e8e1eef03a");         // "Прибор:"
const QByteArray kFunction = QByteArray::fromHex("2020d4f3edeaf6e8ff3a"); // "  Функция:"
const QByteArray kRegister = QByteArray::fromHex("2020d0e5e3e8f1f2f03a"); // "  Регистр:"
const QByteArray kScanDone = QByteArray::fromHex("cfeee8f1ea20eeeaeeedf7e5ed"); // "Поиск окончен"
const QByteArray kCrLf = QByteArray::fromHex("0d0a");

// Builds one dump line as it appears in the file, with only the fixed labels taken from the byte
// constants: dumpLine("7", "06", "0003", "0008") gives kDevice, "7", kFunction, "06", kRegister,
// "0003", " = 0008", CRLF. The ASCII arguments need no conversion.
QByteArray dumpLine(const char* address, const char* function, const char* reg, const char* value) {
    return kDevice + address + kFunction + function + kRegister + reg + " = " + value + kCrLf;
}

} // namespace

class TstFileHelp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void savedBytes_data();
    void savedBytes();
    void savedAfterScan();
    void longLogIsSavedWhole();
    void replacesExistingFile();
    void cancelledDialogWritesNothing();
    void writeFailure_data();
    void writeFailure();

    void helpText();
    void helpWindowNonModal();

private:
    void save(const QString& path);

    // Created in init and deleted in cleanup; w, prompts and pty all point into it and are never
    // deleted on their own, so none of them may be used after cleanup.
    WindowBench* bench = nullptr;
    WatchedPrompts* prompts = nullptr;
    TFormMain* w = nullptr;
    PtyResponder* pty = nullptr;
    QTemporaryDir* dir = nullptr;
    Ui::TFormMain* f() const { return w->Form(); }
};

void TstFileHelp::init() {
    // The window stays hidden. The pty is the responder end of the line, which savedAfterScan
    // scripts.
    bench = new WindowBench(WindowBench::Line::Responder, WindowBench::Start::Hidden);
    w = bench->w;
    prompts = &bench->prompts;
    pty = bench->pty();
    dir = new QTemporaryDir;
    // A failed QVERIFY in init fails the test before its body runs, so no test writes into a
    // directory that was never made.
    QVERIFY(dir->isValid());
}

void TstFileHelp::cleanup() {
    delete bench;
    delete dir;
}

// Presses "Сохр." and answers the dialog with path (empty: cancel).
void TstFileHelp::save(const QString& path) {
    // With an empty path nothing is queued, so the dialog has no name to return.
    if (!path.isEmpty())
        prompts->fileNames << path;
    // Enabled by hand so that tests which fill the log only through LogAppend can save without
    // running a scan first.
    f()->ActSaveToFile->setEnabled(true);
    w->Execute(f()->ActSaveToFile);
}

void TstFileHelp::savedBytes_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain entries, one line each")
        << QStringList{"Timeout!", "> ASCII", "Поиск окончен"}
        << QByteArray("Timeout!\r\n> ASCII\r\n") + kScanDone + kCrLf;
    // A dump entry already ends with CRLF. The file gets that line plus one more CRLF, so the dump
    // is followed by an empty line even as the last entry.
    QTest::newRow("dump as the last entry: ends with its empty line")
        << QStringList{"Timeout!", "Прибор:7  Функция:06  Регистр:0003 = 0008\r\n"}
        << QByteArray("Timeout!\r\n") + dumpLine("7", "06", "0003", "0008") + kCrLf;
    // The first entry holds two dump lines in one string. The empty line comes once after the
    // whole entry, not after each of its lines.
    QTest::newRow("dumps back to back: one empty line after each")
        << QStringList{"Прибор:2  Функция:03  Регистр:0001 = 0001\r\n"
                       "Прибор:2  Функция:03  Регистр:0002 = 86A0\r\n",
                       "Прибор:3  Функция:06  Регистр:0009 = 01F4\r\n", "Timeout!"}
        << dumpLine("2", "03", "0001", "0001") + dumpLine("2", "03", "0002", "86A0") + kCrLf +
               dumpLine("3", "06", "0009", "01F4") + kCrLf + "Timeout!" + kCrLf;
}

void TstFileHelp::savedBytes() {
    QFETCH(QStringList, entries);
    QFETCH(QByteArray, bytes);
    for (const QString& e : entries)
        w->LogAppend(e);
    const QString shown = f()->Log->toPlainText();
    const QString path = dir->filePath("log.kpx");
    save(path);
    // One prompt only, the save dialog, with no error and no question.
    QCOMPARE(prompts->shown, QStringList{kFilter});
    // Comparing hex text makes a failure print the differing bytes in readable form rather than
    // raw Windows-1251.
    QCOMPARE(readAll(path).toHex(), bytes.toHex());
    QCOMPARE(f()->Log->toPlainText(), shown); // saving does not clear the log
}

// The window shows every line and the file gets every one.
void TstFileHelp::longLogIsSavedWhole() {
    QByteArray expected;
    // Each of the 1500 dumps adds its text line and an empty line, so the widget must reach 3000
    // rows. The value is four hex digits on both sides: i = 255 gives "00ff" from arg() and from
    // number(...).rightJustified.
    for (int i = 0; i < 1500; ++i) {
        w->LogAppend(QStringLiteral("Прибор:1  Функция:03  Регистр:0006 = %1\r\n")
                         .arg(i, 4, 16, QLatin1Char('0')));
        const QByteArray value = QByteArray::number(i, 16).rightJustified(4, '0');
        expected += dumpLine("1", "03", "0006", value.constData()) + kCrLf;
    }
    // QTRY waits because appended lines may reach the widget later than LogAppend returns; saving
    // earlier could miss rows.
    QTRY_COMPARE(f()->Log->model()->rowCount(), 3000);
    const QString path = dir->filePath("long.kpx");
    save(path);
    // The size is checked first, so a truncated file fails with a short message before the full
    // byte comparison.
    QCOMPARE(readAll(path).size(), expected.size());
    QCOMPARE(readAll(path), expected);
}

// The whole road: a scan that finds one detector, then "Сохр.".
void TstFileHelp::savedAfterScan() {
    // The script answers only a request whose first six bytes equal the given prefix, with the
    // given reply plus CRC; any other request gets an empty array.
    pty->setScript([](const QByteArray& req) {
        return req.left(6) == QByteArray::fromHex("010300010002")
                   ? PtyResponder::withCrc(QByteArray::fromHex("0103040001"
                                                               "86a0"))
                   : QByteArray();
    });
    w->Execute(f()->ActFind);
    QVERIFY(w->Searching);
    // Stopping the timer and calling TimerFindTimer once sends exactly one step. That makes
    // exactly one reply arrive, so RxCount is 1 regardless of timing.
    w->TimerFind.stop(); // one step by hand instead of the timer
    w->TimerFindTimer();
    QTRY_COMPARE(w->RxCount, 1);
    w->Execute(f()->ActStop);
    QVERIFY(f()->ActSaveToFile->isEnabled());

    const QString path = dir->filePath("scan.kpx");
    save(path);
    // The found detector's two registers as dump lines, one empty line after that entry, then the
    // scan-done line.
    QCOMPARE(readAll(path).toHex(),
             (dumpLine("1", "03", "0001", "0001") + dumpLine("1", "03", "0002", "86A0") + kCrLf +
              kScanDone + kCrLf)
                 .toHex());
}

void TstFileHelp::replacesExistingFile() {
    const QString path = dir->filePath("log.kpx");
    // The 300 bytes are longer than anything saved here, so a save that did not truncate would
    // leave trailing 'x' bytes and fail the comparison.
    writeAll(path, QByteArray(300, 'x'));
    w->LogAppend("Timeout!");
    save(path);
    QCOMPARE(readAll(path), QByteArray("Timeout!\r\n"));
    w->LogAppend("> MODBUS");
    save(path);
    QCOMPARE(readAll(path), QByteArray("Timeout!\r\n> MODBUS\r\n"));
    // No question either time.
    QCOMPARE(prompts->shown, (QStringList{kFilter, kFilter}));
}

void TstFileHelp::cancelledDialogWritesNothing() {
    w->LogAppend("Timeout!");
    save(QString());
    QCOMPARE(prompts->shown, QStringList{kFilter});
    // The directory must stay empty: neither the target file nor any other file was created.
    QCOMPARE(QDir(dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TstFileHelp::writeFailure_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("sizeLimit"); // 0: none
    QTest::addColumn<QString>("error");
    QTest::newRow("directory missing")
        << "no-such-dir/log.kpx" << qint64(0)
        << "Не удалось записать файл \"%1\": нет такого файла или папки "
           "(No such file or directory).";
    // An empty name makes writeFailure use the temporary directory itself as the path.
    QTest::newRow("name of a directory")
        << "" << qint64(0)
        << "Не удалось записать файл \"%1\": это папка, а не файл (Filename "
           "refers to a directory).";
    // The write itself fails, as on a full disk: caught only when flushed.
    QTest::newRow("write fails")
        << "log.kpx" << qint64(16)
        << "Не удалось записать файл \"%1\": файл слишком велик (File too large).";
}

void TstFileHelp::writeFailure() {
    QFETCH(QString, name);
    QFETCH(qint64, sizeLimit);
    QFETCH(QString, error);
    // Example: "no-such-dir/log.kpx" becomes a path whose parent does not exist; "" becomes
    // dir->path(), a directory.
    const QString path = name.isEmpty() ? dir->path() : dir->filePath(name);
    const QByteArray before("earlier save\r\n");
    // Earlier content is written only where it can be: not under a missing parent and not over the
    // directory itself.
    if (!name.isEmpty() && QFileInfo(path).dir().exists())
        writeAll(path, before);
    for (const char* e : {"Timeout!", "Поиск окончен",
                          "Прибор:1  Функция:03  Регистр:0001 = "
                          "0001\r\n"})
        w->LogAppend(e);
    const QString shown = f()->Log->toPlainText();

    {
        // RLIMIT_FSIZE caps file size for this process. A write past it raises SIGXFSZ, which by
        // default ends the process, so the signal is ignored and the write returns an error
        // instead.
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // The guard restores the old limit and handler when the block ends, including an early
        // return from a failed QVERIFY, so later tests write without the cap.
        const auto restore = qScopeGuard([&] {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        });
        // Zero means no cap: the limit is only read and later restored unchanged.
        if (sizeLimit) {
            rlimit limited = saved;
            // 16 bytes is less than the log's text, so the write fails partway through.
            limited.rlim_cur = rlim_t(sizeLimit);
            QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        }
        save(path);
    }

    QCOMPARE(prompts->shown,
             (QStringList{kFilter, "error: " + error.arg(QDir::toNativeSeparators(path))}));
    QCOMPARE(f()->Log->toPlainText(), shown);
    // Only the "write fails" row leaves a regular file at path; the other two rows skip this
    // check.
    if (QFileInfo(path).isFile())
        QCOMPARE(readAll(path), before); // the earlier file survives a failed save
}

void TstFileHelp::helpText() {
    TAboutBox box;
    const QList<QByteArray> expected = {
        "1. Начать поиск приборов (\"Поиск\").",
        "2. После обнаружения необходимых приборов ",
        "остановить поиск (\"Стоп\").",
        "3. Установить указатель на одном из приборов, ",
        "нажать \"Читать\" для автоматического обновления ",
        "данных.",
        "4. Изменение настроек в приборе производится ",
        "только при отключенном режиме чтения.",
        "5. Градуировка может проводится при режиме ",
        "чтения.",
        "6. Дополнительное меню работы с логом событий ",
        "прибора вызывается нажатием правой кнопки ",
        "\"мышки\".",
    };
    // Splitting on '\n' gives one element per shown line. Each is compared as UTF-8 bytes with the
    // literals, so the count and every line must match exactly.
    const QStringList lines = box.Form()->HelpText->toPlainText().split('\n');
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i].toUtf8(), expected[i]);
    QCOMPARE(box.windowTitle(), QString("Помощь"));
}

void TstFileHelp::helpWindowNonModal() {
    auto* box = new TAboutBox(w);
    // Qt::Window makes the box a top-level window of its own while w stays its parent.
    box->setWindowFlag(Qt::Window);
    // QPointer turns null if the box is destroyed, which lets the test tell hiding from deletion.
    const QPointer<TAboutBox> alive(box);
    w->SetHelpWindow(box);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));

    w->Execute(f()->ActHelp);
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // The box opens centred on the primary screen.
    QCOMPARE(box->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    // Pressed again while open: still the one window.
    w->Execute(f()->ActHelp);
    QVERIFY(box->isVisible());

    const QString text = box->Form()->HelpText->toPlainText();
    box->Form()->OKButton->click();
    QVERIFY(!box->isVisible());
    // Runs pending deferred deletions, so a deleteLater issued on close would already have
    // destroyed the box before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive); // hidden, not destroyed

    w->Execute(f()->ActHelp);
    QVERIFY(box->isVisible());
    QCOMPARE(box->Form()->HelpText->toPlainText(), text);
    // Help never passes through prompts: no dialog or message is recorded.
    QVERIFY(prompts->shown.isEmpty());
}

QTEST_MAIN(TstFileHelp)
#include "tst_filehelp.moc"
