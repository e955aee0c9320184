#include "SerialLine.h"

#include "LineTransport.h"
#include "MonotonicClock.h"
#include "NetworkTransport.h"
#include "RtuFraming.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {
constexpr qint64 kDefaultInputBuffer = 4096;
constexpr qint64 kDefaultOutputBuffer = 4096;
// How often a wait looks at the input queue when no read notification wakes it.
constexpr int kWaitPollMs = 5;
} // namespace

SerialLine::SerialLine(QObject* parent)
    : QObject(parent), inputLimit_(kDefaultInputBuffer), outputLimit_(kDefaultOutputBuffer) {}

SerialLine::~SerialLine() {
    // The processor outlives the line only when the line goes first; tell it.
    if (processor_) {
        DataProcessor* p = processor_;
        processor_ = nullptr;
        p->LineDetached();
    }
    if (port_) {
        port_->disconnect(this);
        port_->Close();
    }
}

void SerialLine::SetPortName(const QString& name) {
    name_ = name;
}

bool SerialLine::portOpen() const {
    return port_ && port_->IsOpen();
}

LineSettings SerialLine::PortSettings() const {
    return port_ ? port_->PortSettings() : settings_;
}

bool SerialLine::SettingsReachPort() const {
    // Known from the name alone, so that a closed port can refuse the finder too.
    return ParseNetworkPortName(name_).kind != NetworkPortName::Tcp;
}

qint64 SerialLine::FrameSilenceNs() const {
    return port_ ? port_->FrameSilenceNs(settings_) : SilenceNs(settings_);
}

bool SerialLine::SetSettings(const LineSettings& settings, QString* error) {
    const bool changed = settings != settings_;
    settings_ = settings;
    if (changed)
        emit SettingsChanged(settings);
    if (!portOpen() || port_->Apply(settings))
        return true;
    // The driver takes at open what it refuses on an open port.
    Close();
    return Open(error);
}

void SerialLine::SetBufferSizes(qint64 input, qint64 output) {
    inputLimit_ = input;
    if (port_)
        port_->SetReadBufferSize(input);
    outputLimit_ = output;
}

bool SerialLine::Open(QString* error) {
    if (portOpen())
        return true;
    if (!port_ || port_->objectName() != name_) {
        if (port_) {
            // It may be connecting under a nested loop still: let that end first.
            port_->disconnect(this);
            port_->Close();
            port_->deleteLater();
        }
        port_ = MakeTransport(name_).release();
        port_->setParent(this);
        port_->setObjectName(name_);
        port_->SetReadBufferSize(inputLimit_);
        connect(port_, &LineTransport::ReadyRead, this, &SerialLine::onReadyRead);
        connect(port_, &LineTransport::Failed, this, &SerialLine::onFailed);
    }
    if (!port_->Open(settings_, error))
        return false;
    lost_ = false;
    emit Opened();
    return true;
}

void SerialLine::Close() {
    if (portOpen())
        closePort();
    else if (port_)
        port_->AbortOpen();
}

void SerialLine::closePort() {
    port_->Close();
    if (processor_)
        processor_->LineClosed();
    emit Closed();
}

bool SerialLine::IsOpen() const {
    return portOpen();
}

void SerialLine::Attach(DataProcessor* processor) {
    if (processor == processor_)
        return;
    Detach();
    processor_ = processor;
    if (!processor_)
        return;
    processor_->LineAttached(*this);
    // Bytes that came while nobody listened raise no new notification.
    if (portOpen() && port_->BytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &SerialLine::onReadyRead, Qt::QueuedConnection);
}

void SerialLine::Detach() {
    if (!processor_)
        return;
    DataProcessor* p = processor_;
    processor_ = nullptr;
    p->LineDetached();
}

bool SerialLine::SendData(const char* data, int size) {
    if (!portOpen() || size < 0 || port_->BytesToWrite() + size > outputLimit_)
        return false;
    const qint64 at = MonotonicNs();
    if (!port_->Write(data, size))
        return false;
    emit BytesSent(QByteArray(data, size), at);
    return true;
}

bool SerialLine::SendString(const QByteArray& text) {
    return SendData(text.constData(), int(text.size()));
}

void SerialLine::DiscardInput() {
    if (portOpen())
        port_->Clear(false);
}

void SerialLine::ClearDeviceBuffers() {
    if (portOpen())
        port_->Clear(true);
}

bool SerialLine::WaitForBytes(int n, int ms) {
    const quint64 generation = waitGeneration_;
    const QPointer<SerialLine> self(this);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (!self || generation != waitGeneration_ || !portOpen())
            return false;
        if (port_->BytesAvailable() >= n)
            return true;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return false;
        // A nested loop keeps the window alive; it wakes on new bytes, on an abort
        // or close, and at least every few ms to look again.
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(left, kWaitPollMs)), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        connect(port_, &LineTransport::ReadyRead, &loop, &QEventLoop::quit);
        connect(this, &SerialLine::Closed, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void SerialLine::AbortWaits() {
    ++waitGeneration_;
    if (port_)
        port_->AbortOpen();
}

QByteArray SerialLine::ReadAll() {
    if (!portOpen())
        return {};
    const QByteArray bytes = port_->ReadAll();
    if (!bytes.isEmpty())
        emit BytesReceived(bytes, MonotonicNs());
    return bytes;
}

void SerialLine::onReadyRead() {
    if (!processor_ || !processor_->AcceptsBytes() || !portOpen())
        return;
    const qint64 at = MonotonicNs();
    const QByteArray bytes = port_->ReadAll();
    if (bytes.isEmpty())
        return;
    emit BytesReceived(bytes, at);
    if (processor_)
        processor_->BytesArrived(bytes, at);
}

void SerialLine::onFailed(const QString& reason) {
    if (lost_ || !portOpen())
        return;
    lost_ = true;
    // Not from inside the transport's own notification, which may still use the port
    // after reporting.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            if (!portOpen())
                return;
            closePort();
            emit Lost(reason);
        },
        Qt::QueuedConnection);
}
