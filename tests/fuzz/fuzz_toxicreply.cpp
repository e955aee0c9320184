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
    const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ToxicParamBlock block;
    if (!ToxicBlockFromReply(reply, &block)) {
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
