/*
 * Runs the detector's service-mode exchanges straight on a SerialLine: reading the log block by
 * block, erasing it, and zeroing the toxic sensor. Each exchange clears the device buffers and
 * sends requests. It waits in WaitForBytes while the window keeps running, then switches the
 * detector back to Modbus. The outcome's error numbers the step that failed, with 5 for the switch
 * back.
 */
#include "ServiceSession.h"

#include "LogDecoder.h"
#include "SerialLine.h"

using namespace kpx;

ServiceSession::ServiceSession(SerialLine& line, std::function<void(const QString&)> log)
    : line_(line), log_(std::move(log)) {}

void ServiceSession::log(const QString& line) const {
    if (log_)
        log_(line);
}

// Takes every byte waiting once enough have come; serviceBuf keeps at most ServiceBufSize of them
// and is left alone on a time-out.
bool ServiceSession::await(int bytes, int ms, ServiceOutcome* into) {
    if (!line_.WaitForBytes(bytes, ms))
        return false;
    const QByteArray reply = line_.ReadAll();
    if (into)
        into->serviceBuf = reply.left(ServiceBufSize);
    return true;
}

bool ServiceSession::backToModbus(ServiceOutcome& outcome) {
    line_.SendString(BackToModbusRequest());
    if (!await(ModbusAckBytes, ModbusAckWaitMs, &outcome))
        return false;
    log(QStringLiteral("> MODBUS"));
    return true;
}

LogReadOutcome ServiceSession::ReadLog(quint8 address) {
    LogReadOutcome out;
    out.rawLog = QByteArray(RawLogSize, '\0');
    line_.ClearDeviceBuffers();
    for (int n = 0; n < LogBlockCount; ++n) {
        log(QStringLiteral("> Чтение блока №") + QString::number(n));
        line_.SendString(ReadLogRequest(address, n));
        if (!line_.WaitForBytes(LogBlockSize, LogBlockWaitMs)) {
            // Block 0 failing gives 2, block 1 gives 3, and so on; blocks counts only whole
            // blocks.
            out.error = n + 2;
            return out;
        }
        // Anything past the block is the detector's business, not the log's.
        PutLogBlock(out.rawLog, n, line_.ReadAll());
        out.blocks = n + 1;
    }
    if (!backToModbus(out))
        out.error = 5;
    return out;
}

ServiceOutcome ServiceSession::EraseLog(quint8 address) {
    ServiceOutcome out;
    line_.ClearDeviceBuffers();
    log(QStringLiteral("> Удаление"));
    line_.SendString(EraseLogRequest(address));
    if (!await(EraseAckBytes, EraseWaitMs, &out)) {
        out.error = 4;
        return out;
    }
    if (!backToModbus(out))
        out.error = 5;
    return out;
}

ToxicZeroOutcome ServiceSession::ToxicZero(quint8 address, int decimals) {
    ToxicZeroOutcome out;
    line_.ClearDeviceBuffers();
    line_.SendString(ReadToxicRequest());
    if (!await(ToxicReplyBytes, ToxicWaitMs, &out)) {
        out.error = 2;
        return out;
    }
    out.blockRead = ToxicBlockFromReply(out.serviceBuf, &out.params);

    line_.SendString(ReadConcRequest());
    if (!await(ConcReplyBytes, ToxicWaitMs, &out)) {
        out.error = 3;
        return out;
    }
    out.concRead = ConcFromReply(out.serviceBuf, &out.conc);
    // The detector is sent back to Modbus even then. Error 5 means that failed; otherwise 3 means
    // the block was read, and 2 means it was not.
    if (!out.blockRead || !out.concRead || decimals < 0) {
        // A block that did not arrive whole, or a reading that is no number,
        // is never written: the sensor would get a zero nobody asked for.
        out.error = !backToModbus(out) ? 5 : out.blockRead ? 3 : 2;
        return out;
    }
    out.params.floats[ToxicZeroOffset] = ZeroOffsetFor(out.conc, decimals);
    out.frame = WriteToxicFrame(address, out.params);
    out.checksum = quint16(uchar(out.frame[82]) << 8 | uchar(out.frame[83]));
    // serviceBuf keeps the frame sent until the acknowledgement replaces it, so after error 4 it
    // shows what was written.
    out.serviceBuf = out.frame;
    line_.SendData(out.frame.constData(), int(out.frame.size()));
    if (!await(WriteToxicAckBytes, ToxicWaitMs, &out)) {
        out.error = 4;
        return out;
    }
    if (!backToModbus(out))
        out.error = 5;
    return out;
}
