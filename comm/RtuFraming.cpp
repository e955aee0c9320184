/*
 * Builds Modbus RTU requests and recognises their replies among received bytes. RtuRequest yields
 * the eight-byte frame and the expected reply length. FindReply locates a complete, CRC-checked
 * reply at any offset, and ReplyStart tells how many leading bytes can no longer begin one.
 * RtuFramer combines them per request: Start arms it, Feed trims noise after a silence, appends,
 * searches, and on a match logs and disarms, while Stop logs the leftovers. Everything decided
 * goes to log_, which TakeLog hands over.
 */
#include "RtuFraming.h"

#include "ModbusCrc.h"

#include <cmath>

namespace {

// Slave addresses 1 to 247 are accepted, and a read may ask for at most 125 registers.
constexpr int kFirstSlave = 1;
constexpr int kLastSlave = 247;
constexpr int kMaxReadCount = 125;
// Above 19200 baud the fixed 1.75 ms silence replaces the computed 3.5 characters.
constexpr qint64 kFastLineSilenceNs = 1'750'000;
constexpr int kFastLineBaud = 19200;

quint8 at(QByteArrayView bytes, qsizetype i) {
    return quint8(bytes[i]);
}

// A whole frame of a function the master knows, with a correct CRC, at offset o: how
// a late reply or another slave's answer shows among discarded bytes.
bool wholeFrameAt(QByteArrayView bytes, qsizetype o) {
    // At least the address and function bytes are needed to know the frame's length.
    if (o + 2 > bytes.size())
        return false;
    const int function = at(bytes, o + 1);
    qsizetype length = 0;
    // An exception takes 5 bytes, a write echo 8, and a read 5 plus its byte count (needing a
    // third byte); any other function leaves length 0 and is never a whole frame.
    if (function & Rtu::ExceptionFlag)
        length = Rtu::ExceptionLength;
    else if (function == Rtu::WriteSingle)
        length = 8;
    else if (function == Rtu::ReadHolding && o + 3 <= bytes.size())
        length = 5 + at(bytes, o + 2);
    return length > 0 && o + length <= bytes.size() && ModbusCrcValid(bytes.sliced(o, length));
}

} // namespace

// Fields go big-endian: slave 1, function 3, start 0x0010, count 2 gives 01 03 00 10 00 02, then
// the CRC, eight bytes in all.
QByteArray RtuRequest::Frame() const {
    QByteArray frame;
    frame.append(char(slave));
    frame.append(char(function));
    frame.append(char(start >> 8));
    frame.append(char(start & 0xFF));
    frame.append(char(countOrValue >> 8));
    frame.append(char(countOrValue & 0xFF));
    return WithModbusCrc(frame);
}

int RtuRequest::ReplyLength() const {
    // Reading 2 registers expects 5 + 4 = 9 bytes: address, function, byte count, four data bytes
    // and the CRC.
    return function == Rtu::ReadHolding ? 5 + 2 * countOrValue : 8;
}

QString RtuRequest::Problem() const {
    // Checks run in this order, and only the first failure is reported.
    if (slave < kFirstSlave || slave > kLastSlave)
        return QStringLiteral("Address %1 is outside %2..%3")
            .arg(slave)
            .arg(kFirstSlave)
            .arg(kLastSlave);
    if (function != Rtu::ReadHolding && function != Rtu::WriteSingle)
        return QStringLiteral("Function %1 is not supported").arg(function);
    if (start < 0 || start > 0xFFFF)
        return QStringLiteral("Register %1 does not exist").arg(start);
    if (function == Rtu::ReadHolding && (countOrValue < 1 || countOrValue > kMaxReadCount))
        return QStringLiteral("Cannot read %1 registers at once").arg(countOrValue);
    if (function == Rtu::WriteSingle && (countOrValue < 0 || countOrValue > 0xFFFF))
        return QStringLiteral("Value %1 does not fit a register").arg(countOrValue);
    if (timeoutMs < 0)
        return QStringLiteral("Time-out %1 ms is negative").arg(timeoutMs);
    return {};
}

ReplyMatch FindReply(QByteArrayView bytes, int slave, int function, int expectedLength) {
    const qsizetype n = bytes.size();
    // o + 1 < n keeps the function byte readable.
    for (qsizetype o = 0; o + 1 < n; ++o) {
        if (at(bytes, o) != slave)
            continue;
        const int f = at(bytes, o + 1);
        // For a read the byte count must equal expectedLength - 5, e.g. 4 for a 9-byte reply; the
        // normal form is tried before the exception form at the same offset.
        if (f == function && o + expectedLength <= n &&
            (function != Rtu::ReadHolding || at(bytes, o + 2) == expectedLength - 5) &&
            ModbusCrcValid(bytes.sliced(o, expectedLength)))
            return {ReplyMatch::Normal, int(o), expectedLength};
        if (f == (function | Rtu::ExceptionFlag) && o + Rtu::ExceptionLength <= n &&
            ModbusCrcValid(bytes.sliced(o, Rtu::ExceptionLength)))
            return {ReplyMatch::Exception, int(o), Rtu::ExceptionLength};
    }
    return {};
}

int ReplyStart(QByteArrayView bytes, int slave, int function, int expectedLength) {
    const qsizetype n = bytes.size();
    for (qsizetype o = 0; o < n; ++o) {
        // rest is how many bytes lie from o to the end.
        const qsizetype rest = n - o;
        if (at(bytes, o) != slave)
            continue;
        // A lone trailing slave address could still become the reply.
        if (rest == 1)
            return int(o);
        const int f = at(bytes, o + 1);
        // An exception shorter than 5 bytes may still be growing; a complete one with a good CRC
        // would have been found by FindReply.
        if (f == (function | Rtu::ExceptionFlag) && rest < Rtu::ExceptionLength)
            return int(o);
        // With enough bytes present, a frame at o is either whole, which FindReply takes, or
        // wrong, so this offset cannot grow into the reply; a different function rules it out as
        // well.
        if (f != function || rest >= expectedLength)
            continue;
        // A read reply whose byte count already disagrees cannot become the expected frame.
        if (function == Rtu::ReadHolding && rest >= 3 && at(bytes, o + 2) != expectedLength - 5)
            continue;
        return int(o);
    }
    // n means every byte buffered is noise.
    return int(n);
}

qint64 SilenceNs(const LineSettings& s) {
    // A zero or negative baud rate also takes the fixed value, which avoids dividing by it.
    if (s.baudRate > kFastLineBaud || s.baudRate <= 0)
        return kFastLineSilenceNs;
    const double stopBits = s.stopBits == QSerialPort::OneAndHalfStop ? 1.5 : double(s.stopBits);
    const double bits =
        1 + int(s.dataBits) + (s.parity == QSerialPort::NoParity ? 0 : 1) + stopBits;
    // At 9600 baud with 8 data bits, no parity and one stop bit, a character is 10 bits: 3.5 * 10
    // * 1e9 / 9600 = 3645833.3, rounded up to 3645834 ns.
    return qint64(std::ceil(3.5 * bits * 1e9 / s.baudRate));
}

void RtuFramer::Start(quint64 request, int slave, int function, int expectedLength,
                      qint64 silenceNs) {
    // Clearing here keeps bytes from before the request out of its reply, unlogged.
    buffer_.clear();
    waiting_ = true;
    request_ = request;
    slave_ = slave;
    function_ = function;
    length_ = expectedLength;
    silenceNs_ = silenceNs;
}

void RtuFramer::Stop(qint64 at) {
    // Leftovers are classified and logged before request_ is reset, so they carry the request's
    // id.
    if (!buffer_.isEmpty())
        discard(buffer_, at);
    buffer_.clear();
    waiting_ = false;
    request_ = 0;
}

RtuFramer::Result RtuFramer::Feed(QByteArrayView bytes, qint64 at) {
    if (bytes.isEmpty())
        return {};
    // With nothing armed, bytes are logged as Unexpected under request 0.
    if (!waiting_) {
        log(bytes.toByteArray(), RtuRawFrame::Unexpected, at);
        return {};
    }
    // Silence is measured between arrivals: at 9600 baud, buffer 05 01 03 followed by a 10 ms gap
    // with slave 1, function 3 gives ReplyStart 1, so 05 is discarded at lastAt_ and 01 03 kept.
    if (!buffer_.isEmpty() && at - lastAt_ >= silenceNs_) {
        // A pause ended whatever frame was under way. What came before it can still be
        // the start of the reply (an adapter hands a frame over in pieces, with gaps);
        // anything else is noise.
        const int start = ReplyStart(buffer_, slave_, function_, length_);
        if (start > 0) {
            discard(buffer_.left(start), lastAt_);
            buffer_.remove(0, start);
        }
    }
    buffer_.append(bytes.data(), bytes.size());
    lastAt_ = at;

    const ReplyMatch match = FindReply(buffer_, slave_, function_, length_);
    if (match.kind != ReplyMatch::None) {
        // Bytes before the match are classified by discard; bytes after it are logged as
        // Unexpected without classification.
        if (match.offset > 0)
            discard(buffer_.left(match.offset), at);
        const QByteArray frame = buffer_.mid(match.offset, match.length);
        log(frame, RtuRawFrame::Reply, at);
        const QByteArray after = buffer_.mid(match.offset + match.length);
        if (!after.isEmpty())
            log(after, RtuRawFrame::Unexpected, at);
        buffer_.clear();
        // Disarmed: later Feed calls log everything as Unexpected until the next Start.
        waiting_ = false;
        request_ = 0;
        return {match.kind, frame};
    }
    // Only the newest MaxBuffered bytes are kept; the oldest are discarded first.
    if (buffer_.size() > Rtu::MaxBuffered) {
        const qsizetype excess = buffer_.size() - Rtu::MaxBuffered;
        discard(buffer_.left(excess), at);
        buffer_.remove(0, excess);
    }
    return {};
}

QList<RtuRawFrame> RtuFramer::TakeLog() {
    QList<RtuRawFrame> taken;
    taken.swap(log_);
    return taken;
}

// Scans offsets until the first verdict: our slave and function with room for the full length but
// no whole frame gives BadCrc, any whole frame gives Unexpected, otherwise the bytes stay Noise.
void RtuFramer::discard(const QByteArray& bytes, qint64 at) {
    // What the bytes were matters only to whoever reads the log.
    RtuRawFrame::Fate fate = RtuRawFrame::Noise;
    for (qsizetype o = 0; o < bytes.size() && fate == RtuRawFrame::Noise; ++o) {
        // At the last byte the function reads 0, which matches neither form.
        const quint8 f = o + 1 < bytes.size() ? quint8(bytes[o + 1]) : 0;
        const bool ours =
            quint8(bytes[o]) == slave_ && (f == function_ || f == (function_ | Rtu::ExceptionFlag));
        const qsizetype length = f == function_ ? length_ : Rtu::ExceptionLength;
        if (ours && o + length <= bytes.size() && !wholeFrameAt(bytes, o))
            fate = RtuRawFrame::BadCrc;
        else if (wholeFrameAt(bytes, o))
            fate = RtuRawFrame::Unexpected;
    }
    log(bytes, fate, at);
}

// Each entry is stamped with request_, which is 0 when nothing is armed.
void RtuFramer::log(const QByteArray& bytes, RtuRawFrame::Fate fate, qint64 at) {
    log_.append(RtuRawFrame{at, bytes, fate, request_});
}
