#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class QIODevice;

namespace kpx {

// The exchange log of a whole session, as the bytes its saved file holds
// (Windows-1251 lines, each ended by CR LF). Nothing is ever removed. The
// newest bytes stay in memory; once they pass the memory limit they move to
// a temporary file, so a session of any length costs the process little more
// than its line index.
class ExchangeLogStore {
public:
    // Opens the device older bytes move to, read-write; null or a device that
    // fails to open means there is none. The default is a temporary file.
    using SpillOpener = std::function<std::unique_ptr<QIODevice>()>;

    static constexpr qint64 DefaultMemoryLimit = 4 * 1024 * 1024;

    explicit ExchangeLogStore(qint64 memoryLimit = DefaultMemoryLimit, SpillOpener openSpill = {});
    ~ExchangeLogStore();
    ExchangeLogStore(const ExchangeLogStore&) = delete;
    ExchangeLogStore& operator=(const ExchangeLogStore&) = delete;

    // Bytes kept in memory before they move out; takes effect at the next
    // append.
    void setMemoryLimit(qint64 bytes) { memoryLimit_ = bytes; }

    // Appends one entry; every line break in it starts another line, as in
    // the saved file. Returns the number of lines it took.
    int append(const QString& entry);
    // Appends bytes already in the file's form: whole lines ended by CR LF.
    int appendLines(const QByteArray& fileBytes);

    qint64 lineCount() const { return lines_; }
    qint64 byteCount() const { return spilled_ + memory_.size(); }
    // Bytes held in memory right now, the index apart.
    qint64 bytesInMemory() const { return memory_.size(); }
    qint64 bytesSpilled() const { return spilled_; }

    // Lines first .. first + count - 1 as text, without their line ends; a
    // range past the end is cut short.
    QStringList lines(qint64 first, qint64 count) const;
    QString line(qint64 index) const;
    // The same lines as the file's bytes, line ends included.
    QByteArray lineBytes(qint64 first, qint64 count) const;

    // Writes every byte, oldest first, exactly as the file holds them.
    // False when the device refuses a write or a spilled byte cannot be read.
    bool writeTo(QIODevice& out) const;

    // Why older bytes could not move out of memory, once: the first call
    // after a failure returns it, later calls return nothing. From then on
    // the store keeps everything in memory, so no entry is lost.
    QString takeSpillFailure();
    bool spillFailed() const { return spillBroken_; }

private:
    // Every kStride-th line's start is indexed; a line between two of them is
    // found by reading from the one before it.
    static constexpr qint64 kStride = 64;

    // Bytes from .. to - 1, wherever they are; false when the spilled part
    // cannot be read back.
    bool readBytes(qint64 from, qint64 to, QByteArray* out) const;
    void spill();

    qint64 memoryLimit_;
    SpillOpener openSpill_;
    std::unique_ptr<QIODevice> spill_;
    qint64 spilled_ = 0;
    QByteArray memory_;
    QVector<qint64> strideStarts_{0};
    qint64 lines_ = 0;
    bool spillBroken_ = false;
    QString spillFailure_;
};

} // namespace kpx
