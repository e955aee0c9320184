#include "NetworkTransport.h"

#include "PortErrors.h"

#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

NetworkPortName ParseNetworkPortName(const QString& name) {
    NetworkPortName out;
    const QString text = name.trimmed();
    const int scheme = text.indexOf(QStringLiteral("://"));
    if (scheme <= 0)
        return out;
    const QString kind = text.left(scheme).toLower();
    if (kind == QStringLiteral("tcp"))
        out.kind = NetworkPortName::Tcp;
    else if (kind == QStringLiteral("rfc2217"))
        out.kind = NetworkPortName::Rfc2217;
    else
        return out;
    // QUrl knows bracketed IPv6 addresses; a path, a user or a query has no place here.
    const QUrl url(text, QUrl::StrictMode);
    const int port = url.port(-1);
    if (!url.isValid() || url.host().isEmpty() || port <= 0 || port > 65535 ||
        !url.userInfo().isEmpty() || !(url.path().isEmpty() || url.path() == QStringLiteral("/")) ||
        url.hasQuery() || url.hasFragment()) {
        out.kind = NetworkPortName::Malformed;
        return out;
    }
    out.host = url.host();
    out.port = quint16(port);
    return out;
}

NetworkTransport::NetworkTransport(const QString& name, const NetworkPortName& address)
    : name_(name), address_(address), rfc2217_(address.kind == NetworkPortName::Rfc2217),
      socket_(new QTcpSocket(this)) {
    // RTU frames are small and timed: nothing may wait for a fuller segment.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket_, &QTcpSocket::readyRead, this, &NetworkTransport::onReadyRead);
    // Every socket error goes through fail(). During Open() it ends the wait; afterwards it
    // reaches Failed only while the transport is open.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        switch (e) {
        case QAbstractSocket::HostNotFoundError:
            fail(NetworkErrorText(NetworkFailure::HostNotFound, name_));
            break;
        case QAbstractSocket::ConnectionRefusedError:
            fail(NetworkErrorText(NetworkFailure::Refused, name_));
            break;
        case QAbstractSocket::SocketTimeoutError:
            fail(NetworkErrorText(NetworkFailure::TimedOut, name_));
            break;
        default:
            fail(NetworkErrorText(NetworkFailure::Lost, name_));
            break;
        }
    });
    connect(socket_, &QTcpSocket::disconnected, this,
            [this] { fail(NetworkErrorText(NetworkFailure::Lost, name_)); });
    confirmTimer_.setSingleShot(true);
    connect(&confirmTimer_, &QTimer::timeout, this, &NetworkTransport::onConfirmTimeout);
}

// Disconnecting first keeps the abort below from calling back into fail(). AbortOpen() quits a
// nested open loop that is still running.
NetworkTransport::~NetworkTransport() {
    socket_->disconnect(this);
    AbortOpen();
    socket_->abort();
}

bool NetworkTransport::Open(const LineSettings& settings, QString* error) {
    const auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Malformed names and a second Open() during a pending one are refused; an already open
    // transport reports success.
    if (address_.kind == NetworkPortName::Malformed)
        return refuse(NetworkErrorText(NetworkFailure::BadName, name_));
    if (opening_)
        return refuse(QStringLiteral("Подключение к %1 ещё идёт.").arg(name_));
    if (open_)
        return true;
    // Resets all per-connection state, so a reopen starts with a fresh Telnet decoder, no recorded
    // negotiations and no stale confirmations or failure.
    settings_ = settings;
    input_.clear();
    decoder_ = {};
    comPort_ = false;
    sent_.clear();
    unconfirmed_.clear();
    failure_.clear();
    socket_->abort();

    // Connecting takes a round trip or several; the window goes on meanwhile, and a
    // closing window or another port ends the attempt.
    QEventLoop loop;
    // AbortOpen() and fail() quit this loop through opening_, which is cleared once the loop
    // returns.
    opening_ = &loop;
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    // On connecting, an RFC 2217 transport offers and requests binary mode and suppressed
    // go-aheads, and offers port control. The server's DO ComPort later triggers sending the
    // settings.
    connect(socket_, &QTcpSocket::connected, &loop, [this] {
        if (!rfc2217_)
            return;
        // Eight-bit data both ways, no go-aheads, and the port control.
        sendNegotiation(Telnet::WILL, Telnet::Binary);
        sendNegotiation(Telnet::DO, Telnet::Binary);
        sendNegotiation(Telnet::WILL, Telnet::SuppressGoAhead);
        sendNegotiation(Telnet::DO, Telnet::SuppressGoAhead);
        sendNegotiation(Telnet::WILL, Telnet::ComPort);
    });
    // Plain TCP is ready on connect. RFC 2217 also needs port control accepted and no setting left
    // unconfirmed.
    const auto ready = [this] {
        if (socket_->state() != QAbstractSocket::ConnectedState)
            return false;
        return !rfc2217_ || (comPort_ && unconfirmed_.isEmpty());
    };
    const auto quitWhenReady = [&] {
        if (ready())
            loop.quit();
    };
    connect(socket_, &QTcpSocket::connected, &loop, quitWhenReady);
    connect(socket_, &QTcpSocket::readyRead, &loop, quitWhenReady);
    deadline.start(ConnectTimeoutMs);
    // Code running inside the loop may delete this transport; the QPointer reveals that, and
    // afterwards no member may be touched.
    const QPointer<NetworkTransport> self(this);
    socket_->connectToHost(address_.host, address_.port);
    // The loop is skipped when connectToHost already failed or the transport is already ready.
    if (socket_->state() != QAbstractSocket::UnconnectedState && failure_.isEmpty() && !ready())
        loop.exec();
    if (!self)
        return refuse(NetworkErrorText(NetworkFailure::Lost, name_));
    opening_ = nullptr;
    confirmTimer_.stop();
    if (ready() && failure_.isEmpty()) {
        open_ = true;
        return true;
    }
    QString why = failure_;
    // With no recorded failure, a deadline on a connected RFC 2217 socket means the server never
    // accepted port control or never confirmed the settings. Otherwise the connection itself timed
    // out.
    if (why.isEmpty() && timedOut)
        why = rfc2217_ && socket_->state() == QAbstractSocket::ConnectedState
                  ? NetworkErrorText(comPort_ ? NetworkFailure::SettingRefused
                                              : NetworkFailure::NoComPort,
                                     name_, QStringLiteral("нет ответа сервера."))
                  : NetworkErrorText(NetworkFailure::TimedOut, name_);
    if (why.isEmpty())
        why = QStringLiteral("Подключение к %1 прервано.").arg(name_);
    socket_->abort();
    return refuse(why);
}

// Acts only during Open(). The recorded reason makes Open() refuse once its loop returns.
void NetworkTransport::AbortOpen() {
    if (!opening_)
        return;
    failure_ = QStringLiteral("Подключение к %1 прервано.").arg(name_);
    opening_->quit();
}

void NetworkTransport::Close() {
    AbortOpen();
    open_ = false;
    confirmTimer_.stop();
    unconfirmed_.clear();
    input_.clear();
    socket_->abort();
}

// Each negotiation sent is recorded, so the server's agreement to it is not answered again.
void NetworkTransport::sendNegotiation(quint8 verb, quint8 option) {
    sent_.append({verb, option});
    socket_->write(Telnet::Negotiation(verb, option));
}

// All setting commands go out in one write. Each stays in unconfirmed_ until the server reports a
// value for it, and the timer fails the line if any remain after ConfirmTimeoutMs.
void NetworkTransport::sendSettings(const LineSettings& settings) {
    QByteArray bytes;
    for (const Rfc2217::Setting& s : Rfc2217::SettingsCommands(settings)) {
        bytes += Rfc2217::Encode(s);
        unconfirmed_.append(s);
    }
    socket_->write(bytes);
    socket_->flush();
    confirmTimer_.start(ConfirmTimeoutMs);
}

// Always returns true. Before port control is on, settings_ is only stored, and the DO ComPort
// handler sends it later. Plain TCP only stores it.
bool NetworkTransport::Apply(const LineSettings& settings) {
    settings_ = settings;
    // The commands go ahead of any data sent after them; the server's answers are
    // checked as they come, and a refusal fails the line.
    if (rfc2217_ && open_ && comPort_)
        sendSettings(settings);
    return true;
}

qint64 NetworkTransport::BytesToWrite() const {
    return socket_->bytesToWrite();
}

// A short write counts as failure. The flush pushes the bytes out now rather than on a later pass
// of the event loop.
bool NetworkTransport::Write(const char* data, int size) {
    if (!open_ || socket_->state() != QAbstractSocket::ConnectedState)
        return false;
    const QByteArray bytes =
        rfc2217_ ? Telnet::Escape(QByteArrayView(data, size)) : QByteArray(data, size);
    if (socket_->write(bytes) != bytes.size())
        return false;
    socket_->flush();
    return true;
}

// Runs take(true) first, so bytes the socket holds that no readyRead has fetched yet are included.
QByteArray NetworkTransport::ReadAll() {
    take(true);
    QByteArray out;
    out.swap(input_);
    return out;
}

// take(false) still decodes pending bytes, so Telnet events such as confirmations are handled,
// while their data is dropped. With device set, an RFC 2217 purge of both directions goes to the
// server.
void NetworkTransport::Clear(bool device) {
    take(false);
    input_.clear();
    if (device && rfc2217_ && open_ && comPort_) {
        socket_->write(Rfc2217::Encode({Rfc2217::PurgeData, Rfc2217::PurgeBoth}));
        socket_->flush();
    }
}

// Emits only when new data arrived, not for Telnet traffic alone.
void NetworkTransport::onReadyRead() {
    if (take(true))
        emit ReadyRead();
}

// Returns true only when data was kept. For example, with limit_ 256, a buffer of 250 bytes plus
// 20 new ones loses its first 14.
bool NetworkTransport::take(bool keepData) {
    if (socket_->bytesAvailable() <= 0)
        return false;
    const QByteArray bytes = socket_->readAll();
    QByteArray data;
    if (rfc2217_) {
        Telnet::Decoder::Output out = decoder_.Feed(bytes);
        data = std::move(out.data);
        for (const Telnet::Event& e : out.events)
            onEvent(e);
    } else {
        data = bytes;
    }
    if (!keepData || data.isEmpty())
        return false;
    input_ += data;
    // As a serial port's buffer: what does not fit is not kept. The newest bytes are
    // the ones a reply is made of.
    if (limit_ > 0 && input_.size() > limit_)
        input_.remove(0, input_.size() - limit_);
    return true;
}

// A DO is agreed to with WILL for the three options this side uses and refused otherwise. A WILL
// is agreed to with DO for binary and suppressed go-aheads only. DO ComPort turns port control on
// and sends the settings, and DONT ComPort fails the line. WONT, and DONT for other options, are
// ignored.
void NetworkTransport::onEvent(const Telnet::Event& e) {
    using namespace Telnet;
    if (e.kind == Event::Negotiation) {
        const bool ours = e.option == Binary || e.option == SuppressGoAhead || e.option == ComPort;
        if (e.verb == DO || e.verb == WILL) {
            if (e.verb == DO && e.option == ComPort)
                comPort_ = true;
            const quint8 answer =
                e.verb == DO ? (ours ? WILL : WONT) : (ours && e.option != ComPort ? DO : DONT);
            // What we asked for is agreed by this; it needs no answer.
            if (!sent_.contains(qMakePair(answer, e.option)))
                sendNegotiation(answer, e.option);
            if (e.verb == DO && e.option == ComPort)
                sendSettings(settings_);
        } else if (e.verb == DONT && e.option == ComPort) {
            comPort_ = false;
            fail(NetworkErrorText(NetworkFailure::NoComPort, name_));
        }
        return;
    }
    // Only port-control replies count. Each is matched with the first unconfirmed setting of the
    // same command, which is removed either way, and a different value fails the line. A reply
    // with no pending command is ignored.
    if (e.option != ComPort)
        return;
    const std::optional<Rfc2217::Setting> reply = Rfc2217::ParseReply(e.payload);
    if (!reply)
        return;
    for (int i = 0; i < unconfirmed_.size(); ++i) {
        if (unconfirmed_[i].command != reply->command)
            continue;
        const Rfc2217::Setting wanted = unconfirmed_.takeAt(i);
        if (wanted.value != reply->value) {
            fail(
                NetworkErrorText(NetworkFailure::SettingRefused, name_,
                                 QStringLiteral("запрошено %1, установлено %2.")
                                     .arg(Rfc2217::ValueText(wanted), Rfc2217::ValueText(*reply))));
            return;
        }
        break;
    }
    if (unconfirmed_.isEmpty())
        confirmTimer_.stop();
}

// Fires harmlessly when every setting was confirmed in time.
void NetworkTransport::onConfirmTimeout() {
    if (unconfirmed_.isEmpty())
        return;
    fail(NetworkErrorText(NetworkFailure::SettingRefused, name_,
                          QStringLiteral("нет ответа сервера.")));
}

// During Open() this keeps the first reason and ends the wait. Afterwards only an open transport
// emits Failed, so errors after Close() are dropped.
void NetworkTransport::fail(const QString& reason) {
    if (opening_) {
        if (failure_.isEmpty())
            failure_ = reason;
        opening_->quit();
        return;
    }
    if (open_)
        emit Failed(reason);
}
