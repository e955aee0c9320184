#pragma once

#include "LineTransport.h"
#include "Rfc2217.h"

#include <QList>
#include <QTimer>

class QEventLoop;
class QTcpSocket;

// A port name that reaches a serial device server.
struct NetworkPortName {
    enum Kind {
        Serial,    // not a network name: a serial device
        Tcp,       // tcp://HOST:PORT, the RTU bytes as they are
        Rfc2217,   // rfc2217://HOST:PORT, Telnet with COM-PORT-OPTION
        Malformed, // a network scheme without a usable HOST:PORT
    };
    Kind kind = Serial;
    QString host;
    quint16 port = 0;
};
NetworkPortName ParseNetworkPortName(const QString& name);

// The line over TCP. Raw: bytes both ways, the settings only remembered. RFC 2217:
// settings and purges go to the server's port as COM-PORT-OPTION commands, every
// setting is checked against the server's answer, data is escaped both ways.
class NetworkTransport : public LineTransport {
    Q_OBJECT
public:
    // How long connecting, and the server's answer to each setting, may take.
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int ConfirmTimeoutMs = 3000;
    // A reply crosses the network in segments with gaps far longer than a character
    // time: only a pause this long ends a frame.
    static constexpr qint64 SilenceNs = 50'000'000;

    NetworkTransport(const QString& name, const NetworkPortName& address);
    ~NetworkTransport() override;

    bool Open(const LineSettings& settings, QString* error) override;
    void AbortOpen() override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    bool Apply(const LineSettings& settings) override;
    LineSettings PortSettings() const override { return settings_; }
    qint64 FrameSilenceNs(const LineSettings&) const override { return SilenceNs; }

    void SetReadBufferSize(qint64 size) override { limit_ = size; }
    qint64 BytesAvailable() const override { return input_.size(); }
    qint64 BytesToWrite() const override;
    bool Write(const char* data, int size) override;
    QByteArray ReadAll() override;
    void Clear(bool device) override;

private:
    void onReadyRead();
    // True when data came.
    bool take(bool keepData);
    void onEvent(const Telnet::Event& event);
    void sendNegotiation(quint8 verb, quint8 option);
    void sendSettings(const LineSettings& settings);
    void fail(const QString& reason);
    void onConfirmTimeout();

    QString name_;
    NetworkPortName address_;
    bool rfc2217_;
    QTcpSocket* socket_;
    LineSettings settings_;
    QByteArray input_;
    qint64 limit_ = 0;
    bool open_ = false;
    QEventLoop* opening_ = nullptr;
    QString failure_;
    Telnet::Decoder decoder_;
    bool comPort_ = false;
    QList<QPair<quint8, quint8>> sent_; // negotiations said, so that an answer is not answered
    QList<Rfc2217::Setting> unconfirmed_;
    QTimer confirmTimer_;
};
