/*
 * Tests the two file-saving helpers. FileErrorText builds the Russian failure sentence from an
 * action, a path and the system's own error words. WriteFileWhole replaces a file's content,
 * either from bytes or from a writer callback, and returns an empty string on success. The folder
 * case first takes away the folder's write permission, so that a QSaveFile cannot open there. It
 * then checks that the file ends up either wholly new or back at its earlier content, with no
 * stray file beside it. Each test gets a fresh temporary directory from init.
 */
#include "FileBytes.h"
#include "SafeFile.h"

#include <QDir>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// Saving a user's file: whole or not at all, in place where the folder takes
// no new file, and the failures in Russian with the system's words after them.
class TstSafeFile : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row. Replacing the old QTemporaryDir removes
    // its files, so no path from one test reaches another.
    void init();

    void errorTexts_data();
    void errorTexts();
    void replacesWhole();
    void folderTakesNoNewFile_data();
    void folderTakesNoNewFile();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

namespace {

// Runs write as a user who may write the file but not the folder. Root
// writes anywhere, so there the file-system checks are made as "nobody"
// for the while (the effective user; the real one stays root to come back).
template <typename Write>
void asUserWithoutFolderRights(const QString& folder, const QString& file, Write write) {
    // The file itself is made writable by everyone, so the effective user switched to below can
    // still open it and write it in place.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup);
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // Every write bit goes from the folder, so no entry can be created or renamed in it.
    QFile::setPermissions(folder, readOnly);
    const bool root = geteuid() == 0;
    if (root) {
        // The group is changed first: once the effective user is no longer root, setegid to
        // another group would be refused.
        QVERIFY(setegid(65534) == 0);
        QVERIFY(seteuid(65534) == 0);
    }
    write();
    if (root) {
        // The user comes back first for the same reason: only root may change the effective group
        // back.
        QVERIFY(seteuid(0) == 0);
        QVERIFY(setegid(0) == 0);
    }
    // Owner write is given back, so the QTemporaryDir can remove its contents afterwards.
    QFile::setPermissions(folder, readOnly | QFile::WriteOwner);
}

} // namespace

void TstSafeFile::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Three errnos get a Russian cause before the system's words. A cause FileErrorText does not know
// is shown as the system's words alone. An empty system text ends the sentence after the path,
// with no colon.
void TstSafeFile::errorTexts_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("shown");
    const auto open = int(FileAction::Open);
    const auto write = int(FileAction::Write);
    QTest::newRow("no permission")
        << open << qt_error_string(EACCES)
        << "Не удалось открыть файл \"/x/a.csv\": нет доступа (" + qt_error_string(EACCES) + ").";
    QTest::newRow("full disk") << write << qt_error_string(ENOSPC)
                               << "Не удалось записать файл \"/x/a.csv\": диск заполнен (" +
                                      qt_error_string(ENOSPC) + ").";
    QTest::newRow("read-only disk")
        << write << qt_error_string(EROFS)
        << "Не удалось записать файл \"/x/a.csv\": диск доступен только для чтения (" +
               qt_error_string(EROFS) + ").";
    QTest::newRow("another cause, in the system's words")
        << int(FileAction::Read) << "Input/output error"
        << "Не удалось прочитать файл \"/x/a.csv\": Input/output error.";
    QTest::newRow("no words") << write << ""
                              << "Не удалось записать файл \"/x/a.csv\".";
}

void TstSafeFile::errorTexts() {
    QFETCH(int, action);
    QFETCH(QString, system);
    QFETCH(QString, shown);
    QCOMPARE(FileErrorText(FileAction(action), "/x/a.csv", system), shown);
}

// Overwrites an existing file on the ordinary path. The folder listing afterwards shows that no
// temporary or backup file was left beside it.
void TstSafeFile::replacesWhole() {
    const QString path = dir->filePath("a.csv");
    writeAll(path, "old");
    QCOMPARE(WriteFileWhole(path, QByteArray("new content")), QString());
    QCOMPARE(readAll(path), QByteArray("new content"));
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"a.csv"});
}

void TstSafeFile::folderTakesNoNewFile_data() {
    QTest::addColumn<qint64>("sizeLimit"); // 0: none
    QTest::addColumn<bool>("writerFails");
    QTest::addColumn<QString>("error"); // empty: written
    QTest::newRow("written in place") << qint64(0) << false << "";
    // The old content is put back: the write stops where a full disk would.
    QTest::newRow("write fails half way")
        << qint64(100) << false << "файл слишком велик (File too large).";
    // The writer puts 150 bytes out and then returns false. The result must name the write, and
    // the earlier content must survive.
    QTest::newRow("the content cannot be made") << qint64(0) << true << "";
}

void TstSafeFile::folderTakesNoNewFile() {
    QFETCH(qint64, sizeLimit);
    QFETCH(bool, writerFails);
    QFETCH(QString, error);
    const QString path = dir->filePath("a.csv");
    const QByteArray before("earlier save\r\n");
    writeAll(path, before);
    const QByteArray bytes(300, 'x');

    QString failure;
    bool folderRefused = false;
    // The size limit and the SIGXFSZ handler belong to the whole process. The scope guard puts
    // both back even when a QVERIFY returns early.
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
    // process. That failure is what the half-way row expects as its cause.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    });
    asUserWithoutFolderRights(dir->path(), path, [&] {
        // Opening a QSaveFile here would need a new file in the folder. Its refusal, checked after
        // the switch back, proves that the setup really blocks that.
        QSaveFile probe(path);
        folderRefused = !probe.open(QIODevice::WriteOnly); // the case this is about
        // The limit is set only after the probe, so that only the write under test is limited.
        // With a limit of 100, at most 100 of the 300 bytes can reach the file.
        if (sizeLimit) {
            rlimit limited = saved;
            limited.rlim_cur = rlim_t(sizeLimit);
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        failure = writerFails ? WriteFileWhole(path,
                                               [&bytes](QIODevice& file) {
                                                   file.write(bytes.left(150));
                                                   return false;
                                               })
                              : WriteFileWhole(path, bytes);
        // The limit is lifted before the lambda returns, so the permission restore and the reads
        // below run without it.
        setrlimit(RLIMIT_FSIZE, &saved);
    });
    QVERIFY(folderRefused);

    // The writer's own failure wording is not fixed, so only the opening, naming the write and the
    // path, is compared.
    if (writerFails) {
        QVERIFY2(failure.startsWith("Не удалось записать файл \"" + path + "\""),
                 qPrintable(failure));
    } else if (error.isEmpty()) {
        QCOMPARE(failure, QString());
    } else {
        QCOMPARE(failure, "Не удалось записать файл \"" + path + "\": " + error);
    }
    // Nothing partial may remain. Success leaves the 300 new bytes, and any failure leaves the
    // earlier content, byte for byte.
    QCOMPARE(readAll(path), failure.isEmpty() ? bytes : before);
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"a.csv"});
}

// Nothing here needs widgets, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(TstSafeFile)
#include "tst_safefile.moc"
