/*
 * Keeps the session log as one growing byte sequence addressed by a single offset: a prefix
 * already moved to a spill device, followed by a tail in memory. appendLines counts line feeds and
 * records the start offset of every 64th line in strideStarts_, then moves the memory tail to the
 * device once it reaches the limit. readBytes stitches the two parts together for any offset
 * range, and lineBytes uses the stride index so that it reads only the span around the requested
 * lines. A spill failure is reported once and stops all further spilling.
 */
#include "ExchangeLogStore.h"

#include "Cp1251.h"

#include <QDir>
#include <QFileDevice>
#include <QTemporaryFile>
#include <utility>

namespace kpx {

namespace {

// A save streams the spilled part in pieces of this size.
constexpr qint64 kCopyChunk = 1024 * 1024;

// The result of open is not checked here, because spill() checks that the device is open, readable
// and writable before it uses it.
std::unique_ptr<QIODevice> openTemporaryFile() {
    auto file =
        std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kpxtool-log-XXXXXX"));
    file->open();
    return file;
}

// Loops because a write may accept fewer bytes than asked. A count of zero or less is taken as
// failure, so the loop cannot spin forever.
bool writeAll(QIODevice& out, const char* data, qint64 size) {
    for (qint64 done = 0; done < size;) {
        const qint64 n = out.write(data + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The position just past the n-th line end in bytes from start, or -1.
qsizetype afterLineEnds(const QByteArray& bytes, qsizetype start, qint64 n) {
    qsizetype pos = start;
    for (qint64 i = 0; i < n; ++i) {
        const qsizetype lf = bytes.indexOf('\n', pos);
        if (lf < 0)
            return -1;
        pos = lf + 1;
    }
    return pos;
}

// Only file devices have a name to put into the failure message; any other device gives an empty
// name.
QString deviceName(const QIODevice& device) {
    if (const auto* file = qobject_cast<const QFileDevice*>(&device))
        return QDir::toNativeSeparators(file->fileName());
    return QString();
}

} // namespace

// An empty opener falls back to the temporary file.
ExchangeLogStore::ExchangeLogStore(qint64 memoryLimit, SpillOpener openSpill)
    : memoryLimit_(memoryLimit), openSpill_(openSpill ? std::move(openSpill) : openTemporaryFile) {}

ExchangeLogStore::~ExchangeLogStore() = default;

int ExchangeLogStore::append(const QString& entry) {
    return appendLines(Cp1251Lines({entry}));
}

int ExchangeLogStore::appendLines(const QByteArray& fileBytes) {
    const qint64 base = byteCount();
    int added = 0;
    for (qsizetype lf = fileBytes.indexOf('\n'); lf >= 0; lf = fileBytes.indexOf('\n', lf + 1)) {
        ++added;
        if (++lines_ % kStride == 0)
            strideStarts_.append(base + lf + 1);
    }
    memory_ += fileBytes;
    // Once spilling has failed it is never tried again. A limit of zero or less spills at every
    // append.
    if (!spillBroken_ && memory_.size() >= memoryLimit_)
        spill();
    return added;
}

void ExchangeLogStore::spill() {
    auto fail = [this](const QString& why) {
        spillBroken_ = true;
        spillFailure_ =
            QStringLiteral("The exchange log cannot move to its temporary file \"%1\". %2 "
                           "Every entry stays in memory.")
                .arg(spill_ ? deviceName(*spill_) : QString(), why);
    };
    if (!spill_) {
        std::unique_ptr<QIODevice> device = openSpill_();
        // A device that is missing, not open, or not both readable and writable is held only long
        // enough to take its name and error text, and is then dropped.
        if (!device || !device->isOpen() || !device->isWritable() || !device->isReadable()) {
            spill_ = std::move(device);
            fail(spill_ ? spill_->errorString() : QString());
            spill_.reset();
            return;
        }
        spill_ = std::move(device);
    }
    // A failed write may leave part of the bytes behind the spilled end;
    // nothing reads there and nothing is written again.
    auto* file = qobject_cast<QFileDevice*>(spill_.get());
    // Seeks first because readBytes may have moved the device's position. The flush is checked
    // only on file devices.
    if (!spill_->seek(spilled_) || !writeAll(*spill_, memory_.constData(), memory_.size()) ||
        (file && !file->flush())) {
        fail(spill_->errorString());
        return;
    }
    // The memory bytes now sit on the device at offsets from the old spilled_ onward.
    spilled_ += memory_.size();
    // The buffer is kept for the next bytes: freed and grown again each time,
    // it would leave the heap a little more fragmented at every move.
    memory_.resize(0);
}

QString ExchangeLogStore::takeSpillFailure() {
    return std::exchange(spillFailure_, QString());
}

// Offsets below spilled_ come from the device and the rest from memory_. Example: with spilled_
// 100, from 90 and to 120, ten bytes are read from the device at 90, then 20 bytes from memory_ at
// index 0.
bool ExchangeLogStore::readBytes(qint64 from, qint64 to, QByteArray* out) const {
    out->clear();
    if (from >= to)
        return true;
    out->reserve(to - from);
    if (from < spilled_) {
        const qint64 end = qMin(to, spilled_);
        if (!spill_->seek(from))
            return false;
        out->resize(end - from);
        for (qint64 done = 0; done < end - from;) {
            const qint64 n = spill_->read(out->data() + done, end - from - done);
            // On a short read, out keeps only the bytes actually read.
            if (n <= 0) {
                out->resize(done);
                return false;
            }
            done += n;
        }
    }
    if (to > spilled_) {
        const qint64 start = qMax(from, spilled_) - spilled_;
        out->append(memory_.constData() + start, to - spilled_ - start);
    }
    return true;
}

QByteArray ExchangeLogStore::lineBytes(qint64 first, qint64 count) const {
    const qint64 last = qMin(lines_, first + qMax<qint64>(count, 0));
    first = qMax<qint64>(first, 0);
    if (first >= last)
        return QByteArray();
    const qint64 fromStride = first / kStride;
    const qint64 toStride = (last + kStride - 1) / kStride;
    const qint64 from = strideStarts_[fromStride];
    const qint64 to = toStride < strideStarts_.size() ? strideStarts_[toStride] : byteCount();
    QByteArray chunk;
    readBytes(from, to, &chunk);
    const qsizetype start = afterLineEnds(chunk, 0, first - fromStride * kStride);
    if (start < 0)
        return QByteArray();
    const qsizetype end = afterLineEnds(chunk, start, last - first);
    // When the chunk runs out of line ends before the count, everything from start onward is
    // returned.
    return chunk.mid(start, end < 0 ? -1 : end - start);
}

QStringList ExchangeLogStore::lines(qint64 first, qint64 count) const {
    const QString text = FromCp1251(lineBytes(first, count));
    if (text.isEmpty())
        return QStringList();
    // The final CR LF leaves an empty last piece, which the next step drops.
    QStringList shown = text.split(QStringLiteral("\r\n"));
    if (shown.last().isEmpty())
        shown.removeLast();
    return shown;
}

QString ExchangeLogStore::line(qint64 index) const {
    return lines(index, 1).value(0);
}

// The spilled part is copied in 1 MiB pieces, so a save never holds more than that of it in
// memory, and the in-memory tail follows.
bool ExchangeLogStore::writeTo(QIODevice& out) const {
    QByteArray chunk;
    for (qint64 from = 0; from < spilled_; from += kCopyChunk) {
        if (!readBytes(from, qMin(from + kCopyChunk, spilled_), &chunk) ||
            !writeAll(out, chunk.constData(), chunk.size()))
            return false;
    }
    return writeAll(out, memory_.constData(), memory_.size());
}

} // namespace kpx
