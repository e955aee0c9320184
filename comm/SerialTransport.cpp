#include "LineTransport.h"
#include "NetworkTransport.h"
#include "PortErrors.h"
#include "RtuFraming.h"

#include <QSerialPort>

namespace {

class SerialTransport : public LineTransport {
public:
    explicit SerialTransport(const QString& name) : name_(name), port_(new QSerialPort(this)) {
        connect(port_, &QSerialPort::readyRead, this, &LineTransport::ReadyRead);
        connect(port_, &QSerialPort::errorOccurred, this, &SerialTransport::onError);
    }
    ~SerialTransport() override {
        port_->disconnect(this);
        port_->close();
    }

    bool Open(const LineSettings& s, QString* error) override {
        port_->setPortName(name_);
        set(s);
        if (!port_->open(QIODevice::ReadWrite)) {
            if (error)
                *error = PortErrorText(name_, port_->error(), port_->errorString());
            return false;
        }
        return true;
    }
    void Close() override { port_->close(); }
    bool IsOpen() const override { return port_->isOpen(); }
    bool Apply(const LineSettings& s) override { return set(s); }
    LineSettings PortSettings() const override {
        return LineSettings{port_->baudRate(), port_->dataBits(), port_->parity(),
                            port_->stopBits()};
    }
    void SetReadBufferSize(qint64 size) override { port_->setReadBufferSize(size); }
    qint64 BytesAvailable() const override { return port_->bytesAvailable(); }
    qint64 BytesToWrite() const override { return port_->bytesToWrite(); }
    bool Write(const char* data, int size) override {
        if (port_->write(data, size) != size)
            return false;
        // QSerialPort would write on its next turn of the event loop; the line's timing
        // counts from now.
        port_->flush();
        return true;
    }
    QByteArray ReadAll() override {
        const qint64 limit = port_->readBufferSize();
        while ((limit == 0 || port_->bytesAvailable() < limit) && port_->waitForReadyRead(0)) {
        }
        return port_->readAll();
    }
    void Clear(bool device) override {
        port_->clear(device ? QSerialPort::AllDirections : QSerialPort::Input);
    }

private:
    bool set(const LineSettings& s) {
        // Each setter is tried: the ones that stick stay applied either way.
        bool ok = port_->setBaudRate(s.baudRate);
        ok = port_->setDataBits(s.dataBits) && ok;
        ok = port_->setParity(s.parity) && ok;
        ok = port_->setStopBits(s.stopBits) && ok;
        ok = port_->setFlowControl(QSerialPort::NoFlowControl) && ok;
        return ok;
    }

    void onError(QSerialPort::SerialPortError error) {
        // A vanished device shows as a resource error, or on some drivers as read or
        // write errors that repeat for as long as the port stays open (a pseudo-terminal
        // whose other end closed is one).
        switch (error) {
        case QSerialPort::ResourceError:
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
            break;
        default:
            return;
        }
        if (!port_->isOpen())
            return;
        // Whatever the driver called it, the device has gone away.
        emit Failed(PortErrorText(name_, QSerialPort::ResourceError, port_->errorString()));
    }

    QString name_;
    QSerialPort* port_;
};

} // namespace

qint64 LineTransport::FrameSilenceNs(const LineSettings& settings) const {
    return SilenceNs(settings);
}

std::unique_ptr<LineTransport> MakeTransport(const QString& portName) {
    const NetworkPortName net = ParseNetworkPortName(portName);
    if (net.kind != NetworkPortName::Serial)
        return std::make_unique<NetworkTransport>(portName, net);
    return std::make_unique<SerialTransport>(portName);
}
