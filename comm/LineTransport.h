#pragma once

#include "PortSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// What carries the line's bytes: the PC's serial port, or a connection to a serial
// device server. Internal to SerialLine, which keeps the rules (when a port counts as
// lost, how a wait ends, who gets the bytes); a transport only moves bytes and
// settings. Everything runs on the line's thread.
class LineTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False and the reason when the port cannot be opened. A network transport keeps
    // the event loop running meanwhile; AbortOpen() ends the attempt.
    virtual bool Open(const LineSettings& settings, QString* error) = 0;
    virtual void AbortOpen() {}
    virtual void Close() = 0;
    // Stays true after a failure until Close(), as a serial port does.
    virtual bool IsOpen() const = 0;
    // False when the port refuses the settings while open.
    virtual bool Apply(const LineSettings& settings) = 0;
    virtual LineSettings PortSettings() const = 0;
    // The pause that ends a frame on this line.
    virtual qint64 FrameSilenceNs(const LineSettings& settings) const;

    virtual void SetReadBufferSize(qint64 size) = 0;
    virtual qint64 BytesAvailable() const = 0;
    virtual qint64 BytesToWrite() const = 0;
    // Writes at once, as far as the system takes the bytes.
    virtual bool Write(const char* data, int size) = 0;
    // Everything received, what the system holds and no notification has fetched yet
    // included.
    virtual QByteArray ReadAll() = 0;
    // Drops what was received; with device, what waits to be sent too, and the port's
    // own buffers at the far end.
    virtual void Clear(bool device) = 0;

signals:
    void ReadyRead();
    // The port failed under way. May come more than once.
    void Failed(const QString& reason);
};

// The transport for a port name: tcp://HOST:PORT and rfc2217://HOST:PORT reach a
// device server, anything else is a serial device.
std::unique_ptr<LineTransport> MakeTransport(const QString& portName);
