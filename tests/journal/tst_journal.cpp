/*
 * Tests a journal that keeps entries in an SQLite file: entries survive a close and reopen, are
 * filtered by serial and local day range, are migrated from the first schema in place, are refused
 * with a Russian reason when the file is unusable, end the journal when a write fails, and export
 * to CSV bytes. Each test gets an empty temporary folder from init and cleanup. RawFile opens a
 * second, named connection to the same file, so a test can prepare or inspect the file apart from
 * the Journal under test.
 */
#include "Journal.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <unistd.h>

using namespace kpx;

namespace {

// Builds a complete entry in which only serial, time and command vary. The offset of 3 * 3600
// seconds is +03:00, so 10:00:00.125Z reads as 13:00:00.125+03:00 in localTimeText and in the CSV.
// A time string that fails ISO parsing gives an invalid QDateTime.
JournalEntry entry(qint32 serial, const QString& utc, const QString& command) {
    JournalEntry e;
    e.utc = QDateTime::fromString(utc, Qt::ISODateWithMs);
    e.utcOffset = 3 * 3600;
    e.user = "engineer";
    e.address = 5;
    e.kind = 1;
    e.serial = serial;
    e.firmware = "0840";
    e.gas = "Метан";
    e.unit = "%НКПР";
    e.command = command;
    e.before = {{"Концентрация", "23.5"}, {"Порог 1", "20.0"}};
    e.beforeRead = QDateTime::fromString("2026-03-02T09:59:58.250Z", Qt::ISODateWithMs);
    e.sent = {{"Порог 1", "25.0"}};
    e.after = {{"Порог 1", "25.0"}};
    e.outcome = "Выполнено";
    return e;
}

// Runs SQL on the file through a connection of its own, as another program would.
struct RawFile {
    QString name;
    // The tag keeps connection names apart when two RawFiles live at once. The result of open is
    // not checked here; a file that did not open shows up later as a failing exec or an empty
    // value.
    explicit RawFile(const QString& path, const QString& tag = "raw") : name("tst-" + tag) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        db.open();
    }
    // Passing false fetches the connection without opening it again. The local handle is gone
    // before removeDatabase runs.
    ~RawFile() {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    // Returns the first column of the first row, or an invalid QVariant when the query fails or
    // has no rows; an invalid QVariant converts to an empty string or to 0.
    QVariant value(const QString& sql) const {
        QSqlQuery q(QSqlDatabase::database(name));
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }
    bool exec(const QString& sql) const {
        QSqlQuery q(QSqlDatabase::database(name));
        return q.exec(sql);
    }
};

} // namespace

class TstJournal : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(dir.isValid()); }
    // Replacing the removed folder with a new QTemporaryDir gives the next test an empty folder of
    // its own.
    void cleanup() {
        dir.remove();
        dir = QTemporaryDir();
    }

    void keepsEntriesAcrossOpens();
    void filters_data();
    void filters();
    void firstSchemaMigratedInPlace();
    void unusableFile_data();
    void unusableFile();
    void failedWriteIsReported();
    void csvBytes();

private:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("journal.sqlite"); }
};

void TstJournal::keepsEntriesAcrossOpens() {
    {
        Journal j;
        QString error;
        QVERIFY2(j.Open(path(), &error), qPrintable(error));
        JournalEntry a = entry(9400001, "2026-03-02T10:00:00.125Z", "Запись параметров");
        a.logRows = {{"1", "Включение", ""}, {"2", "Порог 1", "25; %"}};
        QVERIFY(j.Add(a, &error));
        JournalEntry b = entry(9400002, "2026-03-02T10:05:00.000Z", "Установка 0");
        QVERIFY(j.Add(b, &error));
        // Add writes the new row's id back into the entry it was given, so the later entry must
        // get a larger id.
        QVERIFY(b.id > a.id);
    }
    RawFile raw(path());
    // WAL mode is kept in the file itself, so a separate connection opened afterwards still
    // reports it.
    QCOMPARE(raw.value("PRAGMA journal_mode").toString(), "wal");
    QCOMPARE(raw.value("PRAGMA user_version").toInt(), Journal::SchemaVersion);

    Journal j;
    QVERIFY(j.Open(path(), nullptr));
    const QVector<JournalEntry> all = j.Entries({});
    QCOMPARE(all.size(), 2);
    // b has the later time, so it comes first.
    QCOMPARE(all[0].command, "Установка 0"); // newest first
    const JournalEntry& a = all[1];
    const JournalEntry want = entry(9400001, "2026-03-02T10:00:00.125Z", "Запись параметров");
    QCOMPARE(a.utc, want.utc);
    QCOMPARE(a.localTimeText(), "2026-03-02T13:00:00.125+03:00");
    QCOMPARE(a.serial, 9400001);
    QCOMPARE(a.before, want.before);
    QCOMPARE(a.beforeRead, want.beforeRead);
    QCOMPARE(a.sent, want.sent);
    QCOMPARE(a.after, want.after);
    QCOMPARE(a.outcome, "Выполнено");
    QCOMPARE(a.logRows, (QVector<QStringList>{{"1", "Включение", ""}, {"2", "Порог 1", "25; %"}}));
}

// The four rows are at local 1 Mar 23:00, 2 Mar 00:00, 2 Mar 23:00 and 3 Mar 12:00, and results
// come newest first. Serial 0 with null dates matches everything. "one day" takes b and c but not
// a, so both bounds are whole local days and are inclusive.
void TstJournal::filters_data() {
    QTest::addColumn<int>("serial");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("all") << 0 << QDate() << QDate() << QStringList{"d", "c", "b", "a"};
    QTest::newRow("one detector") << 9400002 << QDate() << QDate() << QStringList{"d", "b"};
    QTest::newRow("one day") << 0 << QDate(2026, 3, 2) << QDate(2026, 3, 2)
                             << QStringList{"c", "b"};
    QTest::newRow("detector and days")
        << 9400002 << QDate(2026, 3, 2) << QDate(2026, 3, 3) << QStringList{"d", "b"};
    QTest::newRow("nothing") << 9400009 << QDate() << QDate() << QStringList{};
}

void TstJournal::filters() {
    QFETCH(int, serial);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, commands);
    // Local days; the times are kept in UTC and compared as the clock of the test shows them.
    const auto at = [](const QDate& day, int hour) {
        // Turns a local wall time into a UTC ISO string, so the local-day bounds hold in whatever
        // time zone the test runs.
        return QDateTime(day, QTime(hour, 0)).toUTC().toString(Qt::ISODateWithMs);
    };
    Journal j;
    QVERIFY(j.Open(path(), nullptr));
    const struct {
        qint32 serial;
        QString utc;
        const char* command;
    } rows[] = {
        {9400001, at(QDate(2026, 3, 1), 23), "a"},
        {9400002, at(QDate(2026, 3, 2), 0), "b"},
        {9400001, at(QDate(2026, 3, 2), 23), "c"},
        {9400002, at(QDate(2026, 3, 3), 12), "d"},
    };
    for (const auto& r : rows) {
        JournalEntry e = entry(r.serial, r.utc, r.command);
        QVERIFY(j.Add(e, nullptr));
    }
    QStringList got;
    for (const JournalEntry& e : j.Entries({serial, from, to}))
        got << e.command;
    QCOMPARE(got, commands);
}

// A version 1 file has no offset, no time for the reading before, and no log rows, and its values
// are stored as "name=value" text.
void TstJournal::firstSchemaMigratedInPlace() {
    {
        // The first program with a journal left such a file.
        RawFile raw(path(), "v1");
        QVERIFY(raw.exec(
            "CREATE TABLE entries(id INTEGER PRIMARY KEY AUTOINCREMENT, utc TEXT NOT NULL,"
            " user TEXT, address INTEGER, kind INTEGER, serial INTEGER, firmware TEXT, gas TEXT,"
            " unit TEXT, command TEXT NOT NULL, before_values TEXT, sent_values TEXT,"
            " after_values TEXT, outcome TEXT)"));
        QVERIFY(raw.exec("INSERT INTO entries(utc, user, address, kind, serial, firmware, gas,"
                         " unit, command, before_values, sent_values, after_values, outcome)"
                         " VALUES('2025-11-20T08:30:00.000Z', 'old', 3, 0, 9400003, '0630',"
                         " 'Метан', '%НКПР', 'Установка 0', 'Концентрация=1.5',"
                         " 'Команда=установка 0', 'Команда=установка 0', 'Выполнено')"));
        QVERIFY(raw.exec("PRAGMA user_version=1"));
    }
    Journal j;
    QString error;
    QVERIFY2(j.Open(path(), &error), qPrintable(error));
    JournalEntry added = entry(9400003, "2026-03-02T10:00:00.000Z", "Градуировка");
    QVERIFY(j.Add(added, &error));
    const QVector<JournalEntry> all = j.Entries({9400003, {}, {}});
    QCOMPARE(all.size(), 2);
    // all[1] is the migrated row: its offset comes back as 0, it has no valid beforeRead, and
    // "Концентрация=1.5" is split into one name and value pair.
    QCOMPARE(all[1].user, "old");
    QCOMPARE(all[1].utcOffset, 0);
    QVERIFY(!all[1].beforeRead.isValid());
    QCOMPARE(all[1].before, (JournalValues{{"Концентрация", "1.5"}}));
    QCOMPARE(all[0].beforeRead, added.beforeRead);
    // The Journal is closed before RawFile reads the file's version.
    j.Close();
    RawFile raw(path());
    QCOMPARE(raw.value("PRAGMA user_version").toInt(), 2);
}

void TstJournal::unusableFile_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only folder") << "readonly"
                                      << "нет доступа к папке или файлу";
    QTest::newRow("folder cannot be made") << "nofolder"
                                           << "нет доступа к папке или файлу";
    QTest::newRow("not a database") << "garbage"
                                    << "файл повреждён";
    QTest::newRow("newer schema") << "newer"
                                  << "файл создан более новой версией программы";
    QTest::newRow("locked by another program") << "locked"
                                               << "файл занят другой программой";
}

void TstJournal::unusableFile() {
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QString file = path();
    std::unique_ptr<RawFile> holder;
    if (setup == "readonly") {
        // Root writes into the folder despite its permissions, so the case would not fail.
        if (geteuid() == 0) {
            QTest::qSkip("root writes into a read-only folder", __FILE__, __LINE__);
            return;
        }
        QDir(dir.path()).mkdir("ro");
        // The owner can read and enter the folder but not write to it, so no file can be created
        // there.
        QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner);
        file = dir.filePath("ro/journal.sqlite");
    } else if (setup == "nofolder") {
        // A plain file named "data" stands where a folder must be made, so "data/KPX Tool" cannot
        // be created.
        QFile f(dir.filePath("data"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        file = dir.filePath("data/KPX Tool/journal.sqlite");
    } else if (setup == "garbage") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 8192 'x' bytes carry no SQLite header.
        f.write(QByteArray(8192, 'x'));
    } else if (setup == "newer") {
        RawFile raw(file, "newer");
        QVERIFY(raw.exec("CREATE TABLE entries(id INTEGER PRIMARY KEY)"));
        // Version 3 is newer than the version 2 that migration produces.
        QVERIFY(raw.exec("PRAGMA user_version=3"));
    } else if (setup == "locked") {
        // The holder lives until the end of the test, so its exclusive lock and open write
        // transaction are still held while Journal tries to open the file.
        holder = std::make_unique<RawFile>(file, "holder");
        QVERIFY(holder->exec("CREATE TABLE t(x)"));
        QVERIFY(holder->exec("PRAGMA locking_mode=EXCLUSIVE"));
        QVERIFY(holder->exec("BEGIN EXCLUSIVE"));
        QVERIFY(holder->exec("INSERT INTO t VALUES(1)"));
    }
    // The bytes are captured before Open so the file can be compared afterwards; when the file
    // does not exist this gives an empty array.
    const QByteArray bytes = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    Journal j;
    QString error;
    QVERIFY(!j.Open(file, &error));
    QVERIFY(!j.IsOpen());
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Every refusal ends with the same sentence after its reason.
    QVERIFY(error.endsWith("KPX Tool продолжает работу без журнала."));
    JournalEntry e = entry(1, "2026-03-02T10:00:00.000Z", "x");
    // A journal that failed to open refuses writes as well.
    QVERIFY(!j.Add(e, &error));
    // Whatever the file was, it is left as it was found.
    if (setup == "garbage") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }
}

void TstJournal::failedWriteIsReported() {
    Journal j;
    QVERIFY(j.Open(path(), nullptr));
    JournalEntry e = entry(1, "2026-03-02T10:00:00.000Z", "Установка 0");
    QVERIFY(j.Add(e, nullptr));
    // The disk fills up: no page more for the file.
    QSqlQuery q(QSqlDatabase::database(j.ConnectionName()));
    QVERIFY(q.exec("PRAGMA page_count") && q.next());
    const int pages = q.value(0).toInt();
    QVERIFY(q.exec(QString("PRAGMA max_page_count=%1").arg(pages)));
    e.before.clear();
    for (int i = 0; i < 200; ++i)
        e.before.append({QString("Параметр %1").arg(i), QString(100, 'x')});
    QString error;
    QVERIFY(!j.Add(e, &error));
    QVERIFY2(error.contains("диск заполнен"), qPrintable(error));
    // After a failed write the journal closes itself.
    QVERIFY(!j.IsOpen());
}

void TstJournal::csvBytes() {
    JournalEntry e = entry(9400001, "2026-03-02T10:00:00.125Z", "Запись параметров");
    e.before = {{"Порог 1", "20.0"}, {"Порог 2", "40.0"}};
    e.outcome = "Ошибка записи!";
    // The expected bytes are a UTF-8 BOM, semicolon-separated fields and CRLF line ends. Both
    // times are shown at the entry's +03:00 offset. Values are joined as "name=value; ", and a
    // field is quoted only when it contains a semicolon, which is why just the two-value "До"
    // field has quotes.
    const QByteArray want = QByteArray("\xEF\xBB\xBF") +
                            "Время;Пользователь;Адрес;Серийный номер;Тип;ПО;Газ;Единица;Команда;"
                            "Чтение до;До;Отправлено;После;Итог\r\n"
                            "2026-03-02T13:00:00.125+03:00;engineer;5;9400001;1;0840;Метан;"
                            "%НКПР;Запись параметров;2026-03-02T12:59:58.250+03:00;"
                            "\"Порог 1=20.0; Порог 2=40.0\";Порог 1=25.0;Порог 1=25.0;"
                            "Ошибка записи!\r\n";
    // JournalCsv is given entries directly, so no open journal is needed.
    QCOMPARE(JournalCsv({e}), want);
}

// The tests run without a GUI, but QSqlDatabase still gets its application object.
QTEST_GUILESS_MAIN(TstJournal)
#include "tst_journal.moc"
