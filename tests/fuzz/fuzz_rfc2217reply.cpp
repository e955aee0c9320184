#include "Rfc2217.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Whatever a device server sends: the decoder gives the same data and events however
// TCP cuts the bytes, never more data than came, no sub-negotiation beyond its bound;
// every answer it takes for a setting is one the line knows; and the data it gives,
// escaped again, decodes to itself with no event.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray input(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    const qsizetype cut = input.isEmpty() ? 0 : data[0] % (input.size() + 1);

    Telnet::Decoder whole;
    const Telnet::Decoder::Output all = whole.Feed(input);
    Telnet::Decoder split;
    Telnet::Decoder::Output first = split.Feed(input.left(cut));
    const Telnet::Decoder::Output second = split.Feed(input.mid(cut));
    first.data += second.data;
    first.events += second.events;
    if (first.data != all.data || first.events != all.events || all.data.size() > input.size()) {
        std::abort();
    }
    for (const Telnet::Event& e : all.events) {
        if (e.payload.size() > Telnet::MaxSubnegotiation) {
            std::abort();
        }
        const std::optional<Rfc2217::Setting> s = Rfc2217::ParseReply(e.payload);
        if (!s) {
            continue;
        }
        switch (s->command) {
        case Rfc2217::SetBaudRate:
            break;
        case Rfc2217::SetDataSize:
        case Rfc2217::SetParity:
        case Rfc2217::SetStopSize:
        case Rfc2217::SetControl:
        case Rfc2217::PurgeData:
            if (s->value > 0xFF) {
                std::abort();
            }
            break;
        default:
            std::abort();
        }
        (void)Rfc2217::ValueText(*s);
    }
    Telnet::Decoder again;
    const Telnet::Decoder::Output back = again.Feed(Telnet::Escape(all.data));
    if (back.data != all.data || !back.events.isEmpty()) {
        std::abort();
    }
    return 0;
}
