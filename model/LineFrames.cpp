/*
 * Keeps a bounded history of line frames. Each Append packs a frame's metadata into a small record
 * at the back of a deque and copies its bytes into the last shared block, opening a new block when
 * the frame would not fit. Serials count up from first_, which rises as old records are dropped,
 * so a frame keeps its serial while it is held. Block numbers count up from firstBlock_ in the
 * same way. Wall times are not stored: they are derived from each frame's monotonic stamp and the
 * anchor.
 */
#include "LineFrames.h"

#include <algorithm>

namespace kpx {

LineFrameStore::LineFrameStore(int maxFrames, qint64 maxBytes)
    : maxFrames_(std::max(1, maxFrames)), maxBytes_(std::max<qint64>(BlockSize, maxBytes)) {
    // Until SetWallAnchor is called again, the current wall time is paired with monotonic 0.
    SetWallAnchor(QDateTime::currentDateTime(), 0);
}

quint64 LineFrameStore::Append(const LineFrame& frame) {
    // Longer frames are cut, so a length always fits quint16 and one block.
    const int length = int(std::min<qsizetype>(frame.bytes.size(), MaxFrameBytes));
    // A frame never spans two blocks: with 65530 bytes used, an 8-byte request opens a new block.
    if (blocks_.empty() || blocks_.back().size() + length > BlockSize) {
        blocks_.emplace_back();
        blocks_.back().reserve(BlockSize);
    }
    QByteArray& block = blocks_.back();
    Record r{};
    r.monoNs = frame.monoNs;
    // Block numbers are absolute (firstBlock_ plus the index), so they stay valid when front
    // blocks are popped.
    r.block = firstBlock_ + quint32(blocks_.size() - 1);
    r.offset = quint16(block.size());
    r.length = quint16(length);
    r.responseUs = frame.responseUs;
    r.address = qint16(std::clamp(frame.address, -1, 255));
    r.start = qint16(std::clamp(frame.start, -1, 0x7FFF));
    r.fate = quint8(frame.fate);
    r.function = quint8(frame.function);
    block.append(frame.bytes.constData(), length);
    records_.push_back(r);
    // With the defaults, 12 MB holds 192 blocks; opening a 193rd drops the oldest frames until the
    // first block empties.
    while (records_.size() > size_t(maxFrames_) || qint64(blocks_.size()) * BlockSize > maxBytes_)
        dropOldest();
    return EndSerial() - 1;
}

void LineFrameStore::dropOldest() {
    // Reached only when the byte bound is still exceeded with no frames left.
    if (records_.empty()) {
        blocks_.clear();
        return;
    }
    records_.pop_front();
    ++first_;
    // A block goes once no frame left points into it.
    const quint32 oldestUsed =
        records_.empty() ? firstBlock_ + quint32(blocks_.size()) : records_.front().block;
    // The last block stays even when unused, because Append writes into it.
    while (firstBlock_ < oldestUsed && blocks_.size() > 1) {
        blocks_.pop_front();
        ++firstBlock_;
    }
}

void LineFrameStore::Clear() {
    // Serials continue past the cleared frames, and block numbering moves on the same way.
    first_ = EndSerial();
    records_.clear();
    firstBlock_ += quint32(blocks_.size());
    blocks_.clear();
}

LineFrame LineFrameStore::At(quint64 serial) const {
    // rec does no bounds check: serial must satisfy Holds.
    const Record& r = rec(serial);
    LineFrame f;
    f.monoNs = r.monoNs;
    f.fate = LineFate(r.fate);
    f.address = r.address;
    f.function = r.function;
    f.start = r.start;
    f.responseUs = r.responseUs;
    f.bytes = Bytes(serial).toByteArray();
    return f;
}

QByteArrayView LineFrameStore::Bytes(quint64 serial) const {
    const Record& r = rec(serial);
    const QByteArray& block = blocks_[size_t(r.block - firstBlock_)];
    return QByteArrayView(block.constData() + r.offset, r.length);
}

qint64 LineFrameStore::MemoryBytes() const {
    return qint64(records_.size()) * qint64(sizeof(Record)) + qint64(blocks_.size()) * BlockSize;
}

void LineFrameStore::SetWallAnchor(const QDateTime& wall, qint64 monoNs) {
    anchorWallMs_ = wall.toMSecsSinceEpoch();
    anchorOffsetS_ = wall.offsetFromUtc();
    anchorMonoNs_ = monoNs;
}

QDateTime LineFrameStore::Wall(quint64 serial) const {
    // For an anchor of 12:00:00.000 at monotonic 5e9 ns, a frame at 7.5e9 ns shows 12:00:02.500;
    // the division truncates toward zero.
    const qint64 ms = anchorWallMs_ + (rec(serial).monoNs - anchorMonoNs_) / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, anchorOffsetS_);
}

} // namespace kpx
