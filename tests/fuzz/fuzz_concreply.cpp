#include "ServiceCommands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

using namespace kpx;

// Any CONC? reply is either refused or gives the number its field spells,
// within five characters, and a zero offset that is finite for every number
// of decimals a gas has.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    int value = 0;
    if (!ConcFromReply(reply, &value)) {
        return 0;
    }
    if (reply.size() < 41 || value < -9999 || value > 99999) {
        std::abort();
    }
    bool ok = false;
    if (reply.mid(36, 5).trimmed().toInt(&ok) != value || !ok) {
        std::abort();
    }
    for (int digits : {0, 1, 2, 3}) {
        if (!qIsFinite(ZeroOffsetFor(value, digits))) {
            std::abort();
        }
    }
    return 0;
}
