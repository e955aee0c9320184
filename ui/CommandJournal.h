#pragma once

#include "Device.h"
#include "Journal.h"

#include <QPair>
#include <QVector>
#include <functional>
#include <optional>

class Prompts;

// The main window's side of the service journal: the entry of the command
// under way, made when its first request goes out, and committed when the
// command ends, before its result message is shown. A journal that cannot
// be opened or written is reported once, and the commands go on without it.
class CommandJournal {
public:
    explicit CommandJournal(Prompts* prompts);

    // Opens the file; a failure is told through the prompts and the journal
    // stays off for the run.
    bool Open(const QString& path);
    bool IsOn() const { return store_.IsOpen(); }
    kpx::Journal& Store() { return store_; }

    // How the entry of a command ends.
    enum class Ends {
        AtMessage, // its result message (or its failure) ends it
        AtEcho,    // the end of its one write ends it, unless a message did first
    };
    using RegisterWrites = QVector<QPair<int, quint16>>;

    // A command's first request has gone out to the detector at address,
    // whose record is taken as it stands. An entry still open is closed first.
    void Begin(const QString& command, int address, const kpx::TDevice* device,
               const RegisterWrites& sent, Ends ends = Ends::AtMessage,
               const kpx::JournalValues& extraSent = {});
    // Further writes of the same command, and values it learnt on its way.
    void AddSent(int reg, quint16 value);
    void AddSent(const QString& name, const QString& value);
    void AddAfter(const QString& name, const QString& value);

    // The end of a write's request: the echo, or the reason there was none.
    void WriteAnswered(int address, int reg, std::optional<quint16> echoed, const QString& failure);
    // After the write's reply has been handled: an AtEcho entry ends here.
    void WriteRouted();

    // Commits the entry under way with the message the engineer is about to
    // see (success texts become "Выполнено"). Nothing when none is open.
    void Finish(const QString& message, const QVector<QStringList>& logRows = {});
    bool Pending() const { return pending_.has_value(); }

    // Told after each committed entry (the journal window refreshes).
    std::function<void()> Added;
    // The clock of the entries; tests set their own.
    std::function<QDateTime()> Clock;

    static QString DoneText();

private:
    void report(const QString& error);

    Prompts* prompts_;
    kpx::Journal store_;
    std::optional<kpx::JournalEntry> pending_;
    std::optional<kpx::TDevice> snapshot_;
    Ends ends_ = Ends::AtMessage;
    QString writeFailure_;
    bool reported_ = false;
};
