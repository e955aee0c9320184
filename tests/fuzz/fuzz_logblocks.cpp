#include "LogDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kpx;

// The four RDLOG replies, however long, put together as the log read does and
// decoded: only each reply's first 264 bytes count, and the grid numbers its
// events one after another. The input is the replies one after another, each
// preceded by its length (two bytes, low first).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray raw(RawLogSize, '\0');
    QByteArray expected(RawLogSize, '\0');
    size_t at = 0;
    for (int n = 0; n < LogBlockCount && at + 2 <= size; ++n) {
        const size_t length = qMin<size_t>(size_t(data[at] | data[at + 1] << 8), size - at - 2);
        const QByteArray reply(reinterpret_cast<const char*>(data + at + 2),
                               static_cast<qsizetype>(length));
        at += 2 + length;
        PutLogBlock(raw, n, reply);
        expected.replace(n * LogBlockSize, qMin<qsizetype>(reply.size(), LogBlockSize),
                         reply.left(LogBlockSize));
    }
    if (raw != expected) {
        std::abort();
    }
    const QVector<LogRow> rows = FillLog(raw);
    if (rows.size() < LogMinRowCount || rows.size() > 1 + LogBlockCount * LogSlotsPerBlock) {
        std::abort();
    }
    if (!(rows[0] == LogHeaderRow())) {
        std::abort();
    }
    for (qsizetype i = 1; i < rows.size() && !rows[i].cells[0].isEmpty(); ++i) {
        if (rows[i].cells[0] != QString::number(i) || rows[i].cells[1].isEmpty()) {
            std::abort();
        }
    }
    return 0;
}
