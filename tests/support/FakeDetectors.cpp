/*
 * Answers the Modbus requests that reach the pseudo-terminal. The constructor hands answer to the
 * PtyResponder as its script, and answer returns the timed pieces to send back, or none for
 * silence. Function 6 writes are counted over the whole line and passed to onWrite; each is then
 * dropped for an unknown address, met by its writeFaults entry, or echoed. Function 3 serves only
 * the serial read of registers 1..2 and the block read of 0..18. writes and blockReads rebuild
 * their results from the requests the PtyResponder recorded.
 */
#include "FakeDetectors.h"

namespace {

constexpr int RegisterCount = 19;
constexpr int StatusRegister = 4;

int word(const QByteArray& frame, int at) {
    // Reads a big-endian word at the given offset: bytes 0x12, 0x34 give 0x1234.
    return quint8(frame[at]) << 8 | quint8(frame[at + 1]);
}

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (const int v : values)
        b += char(v);
    return b;
}

} // namespace

FakeDetectors::FakeDetectors() : pty_(std::make_unique<PtyResponder>()) {
    pty_->setTimedScript([this](const QByteArray& request) { return answer(request); });
}

void FakeDetectors::add(int address, uint32_t serial, const Regs& regs) {
    detectors_[address] = Detector{serial, regs};
}

QByteArray FakeDetectors::blockReply(int address, const Regs& regs) {
    // The byte count is 2 × 19 = 38.
    QByteArray body = bytes({address, 3, 2 * RegisterCount});
    for (int r = 0; r < RegisterCount; ++r) {
        // Registers never set read as 0, and only each value's low 16 bits go out, high byte
        // first.
        const int v = regs.value(r);
        body += bytes({v >> 8 & 0xFF, v & 0xFF});
    }
    return PtyResponder::withCrc(body);
}

QList<PtyResponder::Piece> FakeDetectors::answer(const QByteArray& request) {
    const int address = quint8(request[0]);
    const int function = quint8(request[1]);
    const int start = word(request, 2);
    const int countOrValue = word(request, 4);
    if (function == 6) {
        // The index is taken before the address check, so writes to absent detectors still reach
        // onWrite and still advance the count that writeFaults is keyed on.
        const int index = writesSeen_++;
        if (onWrite)
            onWrite(Write{address, start, countOrValue});
        if (!detectors_.contains(address))
            return {};
        if (writeFaults.contains(index)) {
            if (writeFaults[index] == Fault::Silent)
                return {};
            // The exception reply sets the high bit of function 6 (0x86) and carries
            // exceptionCode.
            return {{0, PtyResponder::withCrc(bytes({address, 0x86, exceptionCode}))}};
        }
        // Only the status register is stored; any other accepted write is echoed without effect.
        if (start == StatusRegister)
            detectors_[address].regs[StatusRegister] = countOrValue;
        return {{0, request}};
    }
    if (function != 3 || !detectors_.contains(address))
        return {};
    const Detector& d = detectors_[address];
    if (start == 1 && countOrValue == 2) {
        const uint32_t s = d.serial;
        // The serial goes out high byte first: 0x01020304 is sent as 1, 2, 3, 4.
        return {{0, PtyResponder::withCrc(bytes({address, 3, 4, int(s >> 24), int(s >> 16 & 0xFF),
                                                 int(s >> 8 & 0xFF), int(s & 0xFF)}))}};
    }
    if (start == 0 && countOrValue == RegisterCount)
        return {{readDelayMs, blockReply(address, d.regs)}};
    return {};
}

QList<FakeDetectors::Write> FakeDetectors::writes() const {
    QList<Write> list;
    for (const QByteArray& r : pty_->requests()) {
        // Built from the recorded requests, so faulted writes and writes to unknown addresses are
        // listed too.
        if (quint8(r[1]) == 6)
            list << Write{quint8(r[0]), word(r, 2), word(r, 4)};
    }
    return list;
}

int FakeDetectors::blockReads() const {
    int n = 0;
    for (const QByteArray& r : pty_->requests()) {
        // The probe starts at register 1, so only block reads are counted.
        if (quint8(r[1]) == 3 && word(r, 2) == 0)
            ++n;
    }
    return n;
}
