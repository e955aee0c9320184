#pragma once

#include "ServiceCommands.h"

#include <QByteArray>
#include <QString>
#include <functional>

class SerialLine;

// How one service-mode operation ended: 0 when done, otherwise the number its
// failure message carries ("Чтение лога. Ошибка №3!" is 3).
struct ServiceOutcome {
    int error = 0;
    bool done() const { return error == 0; }
    // The last reply read whole that was not a log block, at most
    // ServiceBufSize bytes; for the toxic zero also the frame sent, when it was.
    QByteArray serviceBuf;
};

struct LogReadOutcome : ServiceOutcome {
    // RawLogSize bytes; the first `blocks` blocks are the detector's, the rest zero.
    QByteArray rawLog;
    int blocks = 0;
};

struct ToxicZeroOutcome : ServiceOutcome {
    // The parameter block of the RDTOXIC reply, when its checksum matched.
    bool blockRead = false;
    kpx::ToxicParamBlock params;
    // The CONC? reading, when bytes 36..40 were a number.
    bool concRead = false;
    int conc = 0;
    // The 85-byte WRTOXIC frame, empty when nothing was written, and its checksum.
    QByteArray frame;
    quint16 checksum = 0;
};

// The detector's ASCII service mode on a line that has been taken off the
// Modbus master and set to the service settings: the requests, the waits,
// the byte counts and the checks of the three operations, each ending with
// "MODBUS\r" when it gets that far. Messages, the switch into the mode and
// the line's settings are the caller's.
class ServiceSession {
public:
    // log gets the exchange-log lines ("> Чтение блока №0", "> MODBUS", ...)
    // as the steps reach them.
    explicit ServiceSession(SerialLine& line, std::function<void(const QString&)> log = {});

    // Errors 2..5: block 0..3 short or missing, then "MODBUS\r" unacknowledged.
    LogReadOutcome ReadLog(quint8 address);
    // Errors 4: the erase unacknowledged within 5000 ms; 5: "MODBUS\r" unacknowledged.
    ServiceOutcome EraseLog(quint8 address);
    // Errors 2, 3, 4: RDTOXIC, CONC?, WRTOXIC unanswered; 5: "MODBUS\r"
    // unacknowledged. A block whose checksum is wrong (2) or a reading that
    // is no number (3) is never written back; the session still returns the
    // detector to Modbus first, and a missing acknowledgement of that is 5.
    // decimals are those of the detector's gas in its own catalogue edition;
    // negative when unknown, which writes nothing either (3).
    ToxicZeroOutcome ToxicZero(quint8 address, int decimals);

private:
    // Sends "MODBUS\r"; false when it goes unacknowledged.
    bool backToModbus(ServiceOutcome& outcome);
    bool await(int bytes, int ms, ServiceOutcome* into);
    void log(const QString& line) const;

    SerialLine& line_;
    std::function<void(const QString&)> log_;
};
