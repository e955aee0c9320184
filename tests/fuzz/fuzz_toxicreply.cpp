#include "ServiceCommands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace kpx;

// Any RDTOXIC reply is either refused or yields a block that matches its
// checksum and goes back onto the wire byte for byte, so a zero write
// changes the offset and nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray reply(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Half the inputs get a right checksum, so that any block, NaNs and all,
    // goes through the round trip, not only the few a mutation leaves summed.
    const bool summed = reply.size() >= ToxicReplyBytes && (data[0] & 1) != 0;
    if (summed) {
        const quint16 sum = ParamChecksum(reply.constData() + 5);
        reply[77] = char(sum >> 8);
        reply[78] = char(sum & 0xFF);
    }
    ToxicParamBlock block;
    if (!ToxicBlockFromReply(reply, &block)) {
        if (summed) {
            std::abort();
        }
        return 0;
    }
    if (reply.size() < ToxicReplyBytes) {
        std::abort();
    }
    const QByteArray wire = ToxicBlockToWire(block);
    if (wire != reply.mid(5, ToxicBlockSize)) {
        std::abort();
    }
    const QByteArray frame = WriteToxicFrame(0x1A, block);
    if (frame.size() != 85 || std::memcmp(frame.constData() + 82, reply.constData() + 77, 2) != 0) {
        std::abort();
    }
    return 0;
}
