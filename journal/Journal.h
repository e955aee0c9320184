#pragma once

#include "JournalEntry.h"

#include <QDate>
#include <QString>
#include <QVector>

namespace kpx {

// Which entries the journal window lists.
struct JournalFilter {
    qint32 serial = 0; // 0: every detector
    QDate from, to;    // local dates, both included; invalid: no bound
};

// The service journal: one SQLite file, WAL mode, every entry its own
// transaction, synced before Add returns, so an entry written before a
// message box survives whatever happens to the program after it.
//
// Schema versions (PRAGMA user_version):
//   1  entries(id, utc, user, address, kind, serial, firmware, gas, unit,
//      command, before_values, sent_values, after_values, outcome)
//   2  adds utc_offset, before_read and log_rows
// A version-1 file is migrated in place when opened; a newer one is refused.
class Journal {
public:
    static constexpr int SchemaVersion = 2;

    Journal();
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Where the program keeps its journal: journal.sqlite in the user's data
    // folder for the application.
    static QString DefaultPath();

    // Opens or creates the file; false with the reason, in the engineer's
    // words, when it cannot be used.
    bool Open(const QString& path, QString* error);
    void Close();
    bool IsOpen() const;
    QString Path() const { return path_; }

    // Commits the entry; its id is set. False with the reason.
    bool Add(JournalEntry& entry, QString* error);

    // Newest first.
    QVector<JournalEntry> Entries(const JournalFilter& filter, QString* error = nullptr) const;

    // The Qt SQL connection, for tests that need to reach the file as SQLite.
    QString ConnectionName() const { return connection_; }

private:
    // Closes the connection (no handle of it may be alive) and words the reason.
    bool fail(const QString& reason, QString* error);
    bool openFile(QString* reason);
    bool insert(JournalEntry& e, QString* reason);
    bool migrate(int from, QString* reason);

    QString connection_;
    QString path_;
    bool open_ = false;
};

} // namespace kpx
