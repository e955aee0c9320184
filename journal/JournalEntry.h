#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>

namespace kpx {

struct TDevice;

// Named values as an entry keeps them ("Порог 1" = "20.0"), in the order
// the command has them.
using JournalValues = QVector<QPair<QString, QString>>;

// Stored as "name=value" pairs joined by "; ", readable in any SQLite browser.
QString JournalValuesText(const JournalValues& values);
JournalValues JournalValuesFrom(const QString& text);
// The value of name, or an empty string.
QString JournalValue(const JournalValues& values, const QString& name);

// One command that wrote to a detector, or one event-log read.
struct JournalEntry {
    qint64 id = 0;     // given by the journal
    QDateTime utc;     // when the command ended, in UTC
    int utcOffset = 0; // seconds east of UTC on this PC at that moment
    QString user;      // the PC's user name
    int address = 0;   // the detector at that moment
    int kind = 0;
    qint32 serial = 0;
    QString firmware; // the version word, as "06A0"
    QString gas;
    QString unit;
    QString command;      // "Установка 0", "Запись параметров", ...
    JournalValues before; // from the detector's last full read
    QDateTime beforeRead; // that read's time (UTC); invalid when none
    JournalValues sent;
    JournalValues after;          // what the detector answered, where it answers
    QString outcome;              // "Выполнено", or the message the engineer saw
    QVector<QStringList> logRows; // an event-log read: its rows as the window shows them

    // The time as the engineer's clock showed it, ISO 8601 with ms and offset.
    QString localTimeText() const;
};

// The PC's user name from the environment.
QString CurrentUserName();

// The detector's identity and settings as its last full read left them.
void FillIdentity(JournalEntry& entry, int address, const TDevice& device);
JournalValues DetectorValues(const TDevice& device);
// Registers written or echoed, named and shown in the detector's own scale
// and unit (raw numbers without a record).
JournalValues RegisterValues(const TDevice* device, const QVector<QPair<int, quint16>>& regs);

// The rows shown in the journal window, exported as the project's CSV files are.
QByteArray JournalCsv(const QVector<JournalEntry>& entries);

} // namespace kpx
