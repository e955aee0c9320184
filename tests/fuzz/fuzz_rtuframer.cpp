#include "ModbusCrc.h"
#include "MonotonicClock.h"
#include "RtuFraming.h"
#include "RtuMaster.h"
#include "SerialLine.h"

#include <QCoreApplication>
#include <QList>
#include <QMap>

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The master against whatever a line can bring: requests queued at random, random
// bytes, replies whole, cut, corrupted or late, in random pieces with random gaps,
// time-outs and a master that stops taking bytes for a while. Whatever comes, the
// bytes it holds stay bounded, every byte received is logged exactly once, in order,
// and every request it accepted ends exactly once, in the order sent.

namespace {

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "fuzz_rtuframer: %s\n", why);
    std::abort();
}

void check(bool ok, const char* why) {
    if (!ok)
        fail(why);
}

// What one input made the master do.
struct Seen {
    QList<quint64> accepted;
    QList<RtuResult> finished;
    QByteArray fed;
    QByteArray logged; // the received bytes in the frames logged so far
    QMap<quint64, int> sentFrames;
    QMap<quint64, QByteArray> replies;
    QByteArray lastRequest;
};

// The master on a pseudo-terminal whose far end swallows what is sent and sends
// nothing: every received byte is handed to the master by the input, with a made-up
// arrival time. Made once; the process lives for many inputs.
struct Bench {
    int argc = 1;
    char name[16] = "fuzz_rtuframer";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    int farEnd = -1;
    SerialLine line;
    RtuMaster master;
    Seen* seen = nullptr;

    Bench() {
        farEnd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (farEnd < 0 || grantpt(farEnd) != 0 || unlockpt(farEnd) != 0)
            fail("no pseudo-terminal");
        line.SetPortName(QString::fromLocal8Bit(ptsname(farEnd)));
        if (!line.Open())
            fail("the pseudo-terminal does not open");
        line.Attach(&master);
        // Requests leave at once (the fake arrival times lie in the past) and a
        // time-out needs only a millisecond of real time.
        master.SetPauseNs(0);
        master.SetTimeout(1);
        QObject::connect(&master, &RtuMaster::Finished, &master,
                         [this](const RtuResult& r) { seen->finished << r; });
        QObject::connect(&master, &RtuMaster::FrameLogged, &master,
                         [this](const RtuRawFrame& f) { onFrame(f); });
    }

    void onFrame(const RtuRawFrame& f) {
        if (f.fate == RtuRawFrame::Sent) {
            ++seen->sentFrames[f.request];
            seen->lastRequest = f.bytes;
            return;
        }
        check(!f.bytes.isEmpty(), "an empty frame logged");
        seen->logged += f.bytes;
        check(seen->fed.startsWith(seen->logged), "logged bytes that were not received");
        if (f.fate == RtuRawFrame::Reply) {
            check(f.request != 0, "a reply logged for no request");
            check(!seen->replies.contains(f.request), "two replies logged for one request");
            seen->replies[f.request] = f.bytes;
        }
    }

    void drainFarEnd() {
        char sink[4096];
        while (read(farEnd, sink, sizeof sink) > 0) {
        }
    }

    void deliver() {
        // Each delivery posts the next one.
        for (int before = -1; before != seen->finished.size();) {
            before = int(seen->finished.size());
            QCoreApplication::sendPostedEvents();
        }
    }

    // Lets real time run until the request on the line times out. An inactive master
    // may have none on the line, only queued ones, which wait.
    void timeOut() {
        const int pending = master.Pending();
        if (pending == 0)
            return;
        for (int tries = 0; master.Pending() == pending; ++tries) {
            if (!master.IsActive() && tries > 0)
                break;
            check(tries < 2000, "a request on the line never timed out");
            SleepUntilNs(MonotonicNs() + 1'200'000);
            QCoreApplication::processEvents();
        }
        drainFarEnd();
    }
};

RtuRequest requestOf(const QByteArray& frame) {
    return {quint8(frame[0]), quint8(frame[1]), quint8(frame[2]) << 8 | quint8(frame[3]),
            quint8(frame[4]) << 8 | quint8(frame[5])};
}

// The reply a detector would give to the request, or its exception reply.
QByteArray replyTo(const QByteArray& requestFrame, bool exception, quint8 code, quint16 seed) {
    const RtuRequest r = requestOf(requestFrame);
    QByteArray body;
    body += char(r.slave);
    if (exception) {
        body += char(r.function | Rtu::ExceptionFlag);
        body += char(code);
    } else if (r.function == Rtu::WriteSingle) {
        body = requestFrame.left(6);
    } else {
        body += char(r.function);
        body += char(2 * r.countOrValue);
        for (int i = 0; i < r.countOrValue; ++i) {
            body += char((seed + i) >> 8);
            body += char((seed + i) & 0xFF);
        }
    }
    return WithModbusCrc(body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bench bench;
    Seen seen;
    bench.seen = &seen;
    FuzzedDataProvider in(data, size);
    // Arrival times in the past, so that an exchange ended by a reply never makes
    // the next request wait for real time.
    qint64 now = MonotonicNs() - 10'000'000'000;

    const auto feed = [&](const QByteArray& bytes, qint64 gapNs) {
        now += gapNs;
        // The line leaves bytes in the port while the master takes none.
        if (!bench.master.AcceptsBytes() || bytes.isEmpty())
            return;
        seen.fed += bytes;
        bench.master.BytesArrived(bytes, now);
        check(seen.fed.size() - seen.logged.size() <= Rtu::MaxBuffered,
              "the receive buffer grew past its bound");
    };
    const auto gap = [&] {
        // Mostly within a frame's silence at 19200 baud (1.75 ms), sometimes past it.
        return in.ConsumeIntegralInRange<qint64>(0, 4'000'000);
    };

    for (int op = 0; op < 48 && in.remaining_bytes() > 0; ++op) {
        switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0: {
            RtuRequest r;
            r.slave = in.ConsumeIntegralInRange(0, 250);
            r.function = in.ConsumeBool() ? Rtu::ReadHolding : Rtu::WriteSingle;
            r.start = in.ConsumeIntegral<quint16>();
            r.countOrValue = r.function == Rtu::ReadHolding ? in.ConsumeIntegralInRange(0, 130)
                                                            : in.ConsumeIntegral<quint16>();
            const quint64 id = bench.master.Send(r);
            if (id != 0)
                seen.accepted << id;
            else
                check(!r.Problem().isEmpty() || !bench.master.IsActive(),
                      "a possible request refused");
            break;
        }
        case 1: {
            const std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 40));
            feed(QByteArray(bytes.data(), qsizetype(bytes.size())), gap());
            break;
        }
        case 2:
        case 3: {
            // The reply to the last request sent (maybe ended already), with noise in
            // front, a byte changed or its end cut, in pieces.
            if (seen.lastRequest.isEmpty())
                break;
            const bool exception = in.ConsumeIntegralInRange(0, 3) == 0;
            QByteArray bytes = replyTo(seen.lastRequest, exception, in.ConsumeIntegral<quint8>(),
                                       in.ConsumeIntegral<quint16>());
            const std::string noise = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 6));
            bytes.prepend(noise.data(), qsizetype(noise.size()));
            if (in.ConsumeIntegralInRange(0, 4) == 0) {
                const qsizetype at = in.ConsumeIntegralInRange<qsizetype>(0, bytes.size() - 1);
                bytes[at] = char(bytes[at] ^ in.ConsumeIntegralInRange(1, 255));
            }
            if (in.ConsumeIntegralInRange(0, 4) == 0)
                bytes.chop(in.ConsumeIntegralInRange<qsizetype>(1, 3));
            while (!bytes.isEmpty()) {
                const qsizetype piece = in.ConsumeIntegralInRange<qsizetype>(1, bytes.size());
                feed(bytes.left(piece), gap());
                bytes.remove(0, piece);
            }
            break;
        }
        case 4: {
            // A flood of one pattern: an address and function the master waits for
            // keeps the most bytes as a possible start of its reply.
            const std::string unit = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(1, 4));
            const int pieces = in.ConsumeIntegralInRange(1, 8);
            for (int p = 0; p < pieces; ++p)
                feed(QByteArray(unit.data(), qsizetype(unit.size()))
                         .repeated(in.ConsumeIntegralInRange(1, 200)),
                     in.ConsumeBool() ? 0 : gap());
            break;
        }
        case 5:
            bench.timeOut();
            break;
        case 6:
            bench.master.SetActive(!bench.master.IsActive());
            break;
        }
        bench.drainFarEnd();
        bench.deliver();
    }

    // Whatever is left ends by its time-out.
    bench.master.SetActive(true);
    while (bench.master.Pending() > 0)
        bench.timeOut();
    bench.deliver();

    check(seen.logged == seen.fed, "received bytes not all logged once the requests ended");
    check(seen.finished.size() == seen.accepted.size(), "a request ended twice or never");
    for (qsizetype i = 0; i < seen.finished.size(); ++i) {
        const RtuResult& r = seen.finished[i];
        check(r.id == seen.accepted[i], "requests ended out of order");
        check(seen.sentFrames.value(r.id) <= 1, "a request sent twice");
        const bool answered = r.outcome == RtuResult::Reply || r.outcome == RtuResult::Exception;
        check(answered == seen.replies.contains(r.id), "an end that its logged frames deny");
        if (!answered)
            continue;
        check(r.frame == seen.replies[r.id], "a reply other than the frame logged");
        const ReplyMatch match =
            FindReply(r.frame, r.request.slave, r.request.function, r.request.ReplyLength());
        check(match.offset == 0 && match.length == r.frame.size() &&
                  (match.kind == ReplyMatch::Exception) == (r.outcome == RtuResult::Exception),
              "a reply that is not one");
        if (r.outcome == RtuResult::Reply && r.request.function == Rtu::ReadHolding)
            check(r.Registers().size() == r.request.countOrValue, "a read's registers miscounted");
    }
    for (auto it = seen.replies.cbegin(); it != seen.replies.cend(); ++it)
        check(seen.accepted.contains(it.key()), "a reply logged for a request never accepted");
    bench.seen = nullptr;
    return 0;
}
