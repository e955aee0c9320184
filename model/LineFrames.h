#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QtGlobal>
#include <deque>

namespace kpx {

// What became of the bytes of one frame on the line, or what happened on it.
enum class LineFate : quint8 {
    Request,         // a Modbus request went out
    Answered,        // the normal reply of the request on the line
    Exception,       // the slave refused the request on the line
    Timeout,         // the request on the line got no reply in time; no bytes
    BadCrc,          // looked like the awaited reply, but its CRC is wrong
    Noise,           // bytes that were no frame, dropped
    OtherSlave,      // a whole frame of another slave than the one asked
    Unsolicited,     // a whole frame nobody was waiting for (a reply after its time-out)
    ServiceSent,     // the service mode's ASCII, sent with the master off the line
    ServiceReceived, // and read back
    PortSettings,    // the port's line settings changed; the bytes are their text
};
constexpr int LineFateCount = int(LineFate::PortSettings) + 1;

// One frame as the store hands it out.
struct LineFrame {
    qint64 monoNs = 0; // CLOCK_MONOTONIC: when it went out or was taken
    LineFate fate = LineFate::Noise;
    int address = -1;    // the slave it concerns, -1 none
    int function = 0;    // for a reply: the function of the request it answers
    int start = -1;      // for a reply: the first register the request asked for
    int responseUs = -1; // answered: request's last byte to the reply's first
    QByteArray bytes;
};

// The frames seen on the line, oldest out first once either bound is reached:
// a number of frames, and the bytes they hold. A frame is 32 bytes of record;
// its bytes go into shared blocks of 64 kB, so a short frame costs no
// allocation of its own.
class LineFrameStore {
public:
    static constexpr int DefaultMaxFrames = 100'000;
    // 100 000 frames of 125 bytes on average; block reads are 43, requests 8.
    static constexpr qint64 DefaultMaxBytes = 12 * 1024 * 1024;
    static constexpr int BlockSize = 64 * 1024;
    // A longer frame keeps its first bytes only; nothing on this line is longer
    // than a few hundred.
    static constexpr int MaxFrameBytes = BlockSize - 1;

    explicit LineFrameStore(int maxFrames = DefaultMaxFrames, qint64 maxBytes = DefaultMaxBytes);

    // Returns the frame's serial number: one more than the last one's.
    quint64 Append(const LineFrame& frame);
    void Clear();

    // Serials FirstSerial() .. EndSerial() - 1 are held.
    quint64 FirstSerial() const { return first_; }
    quint64 EndSerial() const { return first_ + records_.size(); }
    int size() const { return int(records_.size()); }
    bool Holds(quint64 serial) const { return serial >= first_ && serial < EndSerial(); }
    // Frames dropped since the start, oldest first.
    quint64 Dropped() const { return first_; }

    LineFrame At(quint64 serial) const;
    LineFate Fate(quint64 serial) const { return LineFate(rec(serial).fate); }
    int Address(quint64 serial) const { return rec(serial).address; }
    qint64 MonoNs(quint64 serial) const { return rec(serial).monoNs; }
    QByteArrayView Bytes(quint64 serial) const;

    // The memory the frames take: records and byte blocks.
    qint64 MemoryBytes() const;

    // The wall clock shown for a frame is this anchor moved by the monotonic
    // clock, so a change of the PC's clock does not bend the intervals.
    void SetWallAnchor(const QDateTime& wall, qint64 monoNs);
    QDateTime Wall(quint64 serial) const;

private:
    struct Record {
        qint64 monoNs;
        quint32 block;  // serial number of the byte block
        quint16 offset; // into the block
        quint16 length;
        qint32 responseUs;
        qint16 address;
        qint16 start;
        quint8 fate;
        quint8 function;
    };
    static_assert(sizeof(Record) <= 32, "a frame's record stays small");

    const Record& rec(quint64 serial) const { return records_[size_t(serial - first_)]; }
    void dropOldest();

    int maxFrames_;
    qint64 maxBytes_;
    std::deque<Record> records_;
    quint64 first_ = 0;
    std::deque<QByteArray> blocks_;
    quint32 firstBlock_ = 0;
    qint64 anchorWallMs_ = 0;
    int anchorOffsetS_ = 0;
    qint64 anchorMonoNs_ = 0;
};

} // namespace kpx
