/*
 * Holds the journal entry of the command in progress and writes it to the store when the command
 * ends. Begin opens the entry with the detector's identity and a copy of its record. AddSent,
 * AddAfter and WriteAnswered then add values to it. Finish, called directly or through WriteRouted
 * for AtEcho entries, stamps the outcome, time and user and stores it. Every call does nothing
 * while no entry is pending. A store error is shown through the prompts only once per object.
 */
#include "CommandJournal.h"

#include "Device.h"
#include "Prompts.h"

using namespace kpx;

CommandJournal::CommandJournal(Prompts* prompts) : prompts_(prompts) {}

QString CommandJournal::DoneText() {
    return QStringLiteral("Выполнено");
}

bool CommandJournal::Open(const QString& path) {
    QString error;
    if (store_.Open(path, &error))
        return true;
    report(error);
    return false;
}

void CommandJournal::report(const QString& error) {
    // Once a run: the engineer knows, and the work goes on without it.
    if (reported_ || error.isEmpty())
        return;
    reported_ = true;
    if (prompts_)
        prompts_->message(error);
}

void CommandJournal::Begin(const QString& command, int address, const TDevice* device,
                           const RegisterWrites& sent, Ends ends, const JournalValues& extraSent) {
    // With the store closed no entry is ever pending, so all later calls do nothing.
    if (!store_.IsOpen())
        return;
    // A previous command that never ended is stored as unanswered before the new one replaces it.
    if (pending_)
        Finish(QStringLiteral("Нет ответа"));
    JournalEntry e;
    e.command = command;
    e.address = address;
    if (device) {
        FillIdentity(e, address, *device);
        // Register values are later named from this copy, the device as it stood when the command
        // began.
        snapshot_ = *device;
    } else {
        snapshot_.reset();
    }
    pending_ = e;
    ends_ = ends;
    // Clears a write failure left over from the previous command.
    writeFailure_.clear();
    for (const auto& [reg, value] : sent)
        AddSent(reg, value);
    pending_->sent += extraSent;
}

void CommandJournal::AddSent(int reg, quint16 value) {
    if (pending_)
        pending_->sent += RegisterValues(snapshot_ ? &*snapshot_ : nullptr, {{reg, value}});
}

void CommandJournal::AddSent(const QString& name, const QString& value) {
    if (pending_)
        pending_->sent.append({name, value});
}

void CommandJournal::AddAfter(const QString& name, const QString& value) {
    if (pending_)
        pending_->after.append({name, value});
}

void CommandJournal::WriteAnswered(int address, int reg, std::optional<quint16> echoed,
                                   const QString& failure) {
    // Replies from other addresses do not belong to this entry.
    if (!pending_ || address != pending_->address)
        return;
    if (echoed)
        pending_->after += RegisterValues(snapshot_ ? &*snapshot_ : nullptr, {{reg, *echoed}});
    else
        writeFailure_ = failure;
}

void CommandJournal::WriteRouted() {
    if (pending_ && ends_ == Ends::AtEcho)
        Finish(writeFailure_.isEmpty() ? DoneText() : writeFailure_);
}

void CommandJournal::Finish(const QString& message, const QVector<QStringList>& logRows) {
    if (!pending_)
        return;
    JournalEntry e = *pending_;
    // Cleared before storing, so a failed write drops the entry rather than leaving it open.
    pending_.reset();
    snapshot_.reset();
    static const QStringList done{QStringLiteral("Параметры изменены!"),
                                  QStringLiteral("Диапазон изменен!"),
                                  QStringLiteral("Настройки связи изменены."),
                                  QStringLiteral("Установка 0 произведена"),
                                  QStringLiteral("Сброс градуировки произведён"),
                                  QStringLiteral("Градуировки произведена"),
                                  QStringLiteral("Коррекция - Ок"),
                                  QStringLiteral("Лог событий очищен."),
                                  DoneText()};
    // Recognised success texts collapse to one outcome, which calibration records match. Any other
    // message is stored as the failure text.
    e.outcome = done.contains(message) ? DoneText() : message;
    e.logRows = logRows;
    const QDateTime now = Clock ? Clock() : QDateTime::currentDateTime();
    e.utc = now.toUTC();
    // Storing the offset lets the entry's local day be rebuilt later, whatever zone the machine is
    // in then.
    e.utcOffset = now.offsetFromUtc();
    e.user = CurrentUserName();
    QString error;
    if (!store_.Add(e, &error)) {
        report(error);
        return;
    }
    if (Added)
        Added();
}
