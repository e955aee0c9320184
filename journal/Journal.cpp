/*
 * Keeps the service journal in a SQLite file through Qt SQL. Open creates the folder, opens a
 * named connection, refuses a file of a newer schema, switches to WAL with full sync and migrates
 * an older file in one transaction. Add inserts one entry per call, and Entries reads entries back
 * filtered and newest first, both through that same connection looked up by name. explain turns
 * every failure into the engineer's words. A failure in Open or Add closes the journal through
 * fail, after which Add and Entries return at once without touching the file.
 */
#include "Journal.h"

#include "Csv.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

namespace kpx {

namespace {

// Gives each Journal its own connection name, because Qt keeps connections in one process-wide
// registry and two journals under one name would share or replace each other's connection.
QAtomicInt connectionCounter;

// Long enough to ride out another program's short read, short enough that a
// locked file never holds up a command.
constexpr int kBusyTimeoutMs = 200;

// Version 1 of the table, created only on a file whose user_version is still 0.
const char* const kSchemaV1 =
    "CREATE TABLE entries(id INTEGER PRIMARY KEY AUTOINCREMENT, utc TEXT NOT NULL, user TEXT,"
    " address INTEGER, kind INTEGER, serial INTEGER, firmware TEXT, gas TEXT, unit TEXT,"
    " command TEXT NOT NULL, before_values TEXT, sent_values TEXT, after_values TEXT,"
    " outcome TEXT)";
// The steps from version 1 to 2, run in this order inside migrate's transaction. DEFAULT 0 gives
// rows written before the column existed an offset of 0, and the index serves Entries' filter by
// serial and time.
const char* const kToV2[] = {
    "ALTER TABLE entries ADD COLUMN utc_offset INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE entries ADD COLUMN before_read TEXT",
    "ALTER TABLE entries ADD COLUMN log_rows TEXT",
    "CREATE INDEX entries_serial ON entries(serial, utc)",
};

// Every stored and bound time passes through this one UTC format, so the text comparisons in
// Entries order times as times. An invalid time becomes an empty string.
QString utcText(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Inverse of utcText; an empty or unparsable column gives an invalid QDateTime, which is how an
// entry without a before read comes back.
QDateTime fromUtcText(const QString& text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (t.isValid())
        t = t.toUTC();
    return t;
}

// SQLite's own words for the usual troubles, said as the engineer needs them.
QString explain(const QSqlError& e) {
    const QString native = e.nativeErrorCode();
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    QString why;
    // Primary result codes: 5 busy, 6 locked, 8 read-only, 10 I/O, 11 corrupt,
    // 13 full, 14 cannot open, 26 not a database.
    const int code = native.toInt() & 0xFF;
    switch (code) {
    case 5:
    case 6:
        why = QStringLiteral("файл занят другой программой");
        break;
    case 8:
    case 14:
        why = QStringLiteral("нет доступа к папке или файлу");
        break;
    case 11:
    case 26:
        why = QStringLiteral("файл повреждён");
        break;
    case 13:
        why = QStringLiteral("диск заполнен");
        break;
    case 10:
        why = QStringLiteral("ошибка чтения или записи диска");
        break;
    default:
        why = QStringLiteral("ошибка базы данных");
        break;
    }
    // The driver's own text follows in brackets when there is any; otherwise only the explanation
    // is returned.
    return text.isEmpty() ? why : why + QStringLiteral(" (") + text + QLatin1Char(')');
}

// Leaves reason untouched on success; on failure reason must point somewhere, as it is written
// without a check.
bool run(QSqlQuery& q, const QString& sql, QString* reason) {
    if (q.exec(sql))
        return true;
    *reason = explain(q.lastError());
    return false;
}

bool exec(QSqlDatabase& db, const QString& sql, QString* reason) {
    QSqlQuery q(db);
    return run(q, sql, reason);
}

} // namespace

// fetchAndAddRelaxed returns the old value, so the first journal gets kpx-journal-0 and the next
// kpx-journal-1.
Journal::Journal()
    : connection_(QStringLiteral("kpx-journal-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

Journal::~Journal() {
    Close();
}

QString Journal::DefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/journal.sqlite");
}

bool Journal::IsOpen() const {
    return open_;
}

// open_ is cleared first so the journal counts as closed even when no connection was ever added.
// The inner scope ends the last QSqlDatabase handle before removeDatabase, which Qt needs to drop
// a connection that is no longer in use.
void Journal::Close() {
    open_ = false;
    if (!QSqlDatabase::contains(connection_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

// Always returns false so callers can return its result; error may be null, and then only the
// closing happens.
bool Journal::fail(const QString& reason, QString* error) {
    Close();
    if (error)
        *error = QStringLiteral("Журнал работ (") + QDir::toNativeSeparators(path_) +
                 QStringLiteral(") недоступен: ") + reason +
                 QStringLiteral(". KPX Tool продолжает работу без журнала.");
    return false;
}

// An earlier connection is closed first, and path_ is set before openFile because both openFile
// and the message built by fail use it.
bool Journal::Open(const QString& path, QString* error) {
    Close();
    path_ = path;
    QString reason;
    if (!openFile(&reason))
        return fail(reason, error);
    open_ = true;
    return true;
}

// The parent folder is created first; a fresh file then reads user_version 0, and migrate builds
// it from scratch.
bool Journal::openFile(QString* reason) {
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
        *reason = QStringLiteral("нет доступа к папке или файлу");
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        *reason = QStringLiteral("нет драйвера SQLite (пакет libqt6sql6-sqlite)");
        return false;
    }
    // From here the connection stays registered under the journal's name even on failure, until
    // fail calls Close.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open()) {
        *reason = explain(db.lastError());
        return false;
    }
    int version = 0;
    {
        QSqlQuery q(db);
        if (!run(q, QStringLiteral("PRAGMA user_version"), reason))
            return false;
        if (!q.next()) {
            *reason = QStringLiteral("файл повреждён");
            return false;
        }
        version = q.value(0).toInt();
    }
    // A file of a newer schema is refused before anything is written to it, the journal-mode
    // switch below included.
    if (version > SchemaVersion) {
        *reason = QStringLiteral("файл создан более новой версией программы");
        return false;
    }
    {
        QSqlQuery mode(db);
        if (!run(mode, QStringLiteral("PRAGMA journal_mode=WAL"), reason))
            return false;
        if (!mode.next() ||
            mode.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
            *reason = QStringLiteral("нет доступа к папке или файлу");
            return false;
        }
    }
    // FULL: a commit is on the disk when it returns, not at the next checkpoint.
    if (!exec(db, QStringLiteral("PRAGMA synchronous=FULL"), reason))
        return false;
    // Only an older file reaches migrate; a file already at SchemaVersion is used as it is.
    return version == SchemaVersion || migrate(version, reason);
}

// Runs every step in one transaction, so a failure rolls back to the old schema and user_version,
// and the next Open tries the whole migration again. From 0 the table is created and all four
// version-2 steps follow; from 1 only those four run.
bool Journal::migrate(int from, QString* reason) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        *reason = explain(db.lastError());
        return false;
    }
    bool ok = true;
    if (from < 1)
        ok = exec(db, QString::fromLatin1(kSchemaV1), reason);
    // The ok check stops at the first failing statement and keeps its reason.
    for (const char* sql : kToV2) {
        if (ok && from < 2)
            ok = exec(db, QString::fromLatin1(sql), reason);
    }
    if (ok)
        ok = exec(db, QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion), reason);
    if (ok && !db.commit()) {
        *reason = explain(db.lastError());
        ok = false;
    }
    if (!ok)
        db.rollback();
    return ok;
}

// A closed journal returns false without setting error. A failed insert closes it through fail, so
// later calls also return false without a reason.
bool Journal::Add(JournalEntry& e, QString* error) {
    if (!open_)
        return false;
    QString reason;
    if (!insert(e, &reason))
        return fail(reason, error);
    return true;
}

bool Journal::insert(JournalEntry& e, QString* reason) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    // The placeholders are positional, so the column list and the sixteen bind calls below must
    // stay in the same order.
    q.prepare(QStringLiteral(
        "INSERT INTO entries(utc, utc_offset, user, address, kind, serial, firmware, gas, unit,"
        " command, before_values, before_read, sent_values, after_values, outcome, log_rows)"
        " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    q.addBindValue(utcText(e.utc));
    q.addBindValue(e.utcOffset);
    q.addBindValue(e.user);
    q.addBindValue(e.address);
    q.addBindValue(e.kind);
    q.addBindValue(e.serial);
    q.addBindValue(e.firmware);
    q.addBindValue(e.gas);
    q.addBindValue(e.unit);
    q.addBindValue(e.command);
    q.addBindValue(JournalValuesText(e.before));
    q.addBindValue(utcText(e.beforeRead));
    q.addBindValue(JournalValuesText(e.sent));
    q.addBindValue(JournalValuesText(e.after));
    q.addBindValue(e.outcome);
    // The rows as the log files write them, without their byte-order mark.
    QString rows = e.logRows.isEmpty() ? QString() : QString::fromUtf8(CsvWrite(e.logRows));
    if (rows.startsWith(QChar(0xFEFF)))
        rows.remove(0, 1);
    q.addBindValue(rows);
    if (!q.exec()) {
        *reason = explain(q.lastError());
        return false;
    }
    // The id is set only after a successful insert; on failure the entry keeps the id it had.
    e.id = q.lastInsertId().toLongLong();
    return true;
}

QVector<JournalEntry> Journal::Entries(const JournalFilter& filter, QString* error) const {
    QVector<JournalEntry> out;
    if (!open_)
        return out;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QStringList where;
    QVariantList binds;
    // A serial of 0 adds no condition and lists every detector.
    if (filter.serial != 0) {
        where << QStringLiteral("serial = ?");
        binds << filter.serial;
    }
    // The bounds are the engineer's local days, the stored times UTC.
    if (filter.from.isValid()) {
        where << QStringLiteral("utc >= ?");
        binds << utcText(filter.from.startOfDay());
    }
    if (filter.to.isValid()) {
        where << QStringLiteral("utc < ?");
        // The upper bound is the start of the day after to, compared with <, so the whole last
        // local day is included.
        binds << utcText(filter.to.addDays(1).startOfDay());
    }
    QString sql = QStringLiteral(
        "SELECT id, utc, utc_offset, user, address, kind, serial, firmware, gas, unit, command,"
        " before_values, before_read, sent_values, after_values, outcome, log_rows FROM entries");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // Newest first, because ids only grow with each insert.
    sql += QStringLiteral(" ORDER BY id DESC");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    // On failure the list is empty and error, when given, carries the reason; unlike a failed Add,
    // the journal stays open.
    if (!q.exec()) {
        if (error)
            *error = explain(q.lastError());
        return out;
    }
    while (q.next()) {
        JournalEntry e;
        // Column indexes follow the SELECT list above.
        e.id = q.value(0).toLongLong();
        e.utc = fromUtcText(q.value(1).toString());
        e.utcOffset = q.value(2).toInt();
        e.user = q.value(3).toString();
        e.address = q.value(4).toInt();
        e.kind = q.value(5).toInt();
        e.serial = q.value(6).toInt();
        e.firmware = q.value(7).toString();
        e.gas = q.value(8).toString();
        e.unit = q.value(9).toString();
        e.command = q.value(10).toString();
        e.before = JournalValuesFrom(q.value(11).toString());
        e.beforeRead = fromUtcText(q.value(12).toString());
        e.sent = JournalValuesFrom(q.value(13).toString());
        e.after = JournalValuesFrom(q.value(14).toString());
        e.outcome = q.value(15).toString();
        const QString rows = q.value(16).toString();
        // Puts back the byte-order mark that insert removed, so CsvRead gets the text in the form
        // CsvWrite made it.
        if (!rows.isEmpty())
            e.logRows = CsvRead(QByteArray("\xEF\xBB\xBF") + rows.toUtf8()).rows;
        out.append(e);
    }
    return out;
}

} // namespace kpx
