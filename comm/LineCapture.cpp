/*
 * Turns a Modbus RTU master's logged frames and request endings, plus raw bytes the line carries
 * for another processor, into LineFrame records. Watch() binds one line and one master at a time.
 * A sent 8-byte request is remembered in onLine_, so later replies, exceptions, strays and a
 * time-out can carry its slave, function and start, and a reply its response time. Settings
 * changes become frames and are kept for character timing. Every record goes through add(), which
 * feeds the store, then the health tally, then emits Appended.
 */
#include "LineCapture.h"

#include "LineDecoder.h"
#include "MonotonicClock.h"
#include "SerialLine.h"

#include <algorithm>
#include <climits>

using namespace kpx;

// Counts the start bit, the data bits, a parity bit unless NoParity, and two stop bits for
// anything but OneStop, so 1.5 counts as 2. For example, 19200 8E1 is 11 bits, giving 11e9 / 19200
// = 572916 ns. A zero baud rate gives 0 instead of dividing.
qint64 CharacterNs(const LineSettings& s) {
    const int bits = 1 + int(s.dataBits) + (s.parity == QSerialPort::NoParity ? 0 : 1) +
                     (s.stopBits == QSerialPort::OneStop ? 1 : 2);
    return s.baudRate > 0 ? qint64(bits) * 1'000'000'000 / s.baudRate : 0;
}

QString LineSettingsText(const LineSettings& s) {
    QChar parity = QLatin1Char('N');
    switch (s.parity) {
    case QSerialPort::EvenParity:
        parity = QLatin1Char('E');
        break;
    case QSerialPort::OddParity:
        parity = QLatin1Char('O');
        break;
    case QSerialPort::MarkParity:
        parity = QLatin1Char('M');
        break;
    case QSerialPort::SpaceParity:
        parity = QLatin1Char('S');
        break;
    default:
        break;
    }
    const QString stop = s.stopBits == QSerialPort::OneStop   ? QStringLiteral("1")
                         : s.stopBits == QSerialPort::TwoStop ? QStringLiteral("2")
                                                              : QStringLiteral("1.5");
    return QStringLiteral("%1 %2%3%4").arg(s.baudRate).arg(int(s.dataBits)).arg(parity).arg(stop);
}

LineCapture::LineCapture(LineFrameStore& store, LineHealth& health, QObject* parent)
    : QObject(parent), store_(store), health_(health) {}

// Drops only this capture's connections to the previous line and master, and forgets the pending
// request so no id from the old master can match. A null line or master leaves that side
// unwatched.
void LineCapture::Watch(SerialLine* line, RtuMaster* master) {
    if (line_)
        line_->disconnect(this);
    if (master_)
        master_->disconnect(this);
    line_ = line;
    master_ = master;
    onLine_.reset();
    if (master) {
        connect(master, &RtuMaster::FrameLogged, this, &LineCapture::OnMasterFrame);
        connect(master, &RtuMaster::RequestEnded, this, &LineCapture::OnRequestEnded);
    }
    if (line) {
        settings_ = line->Settings();
        connect(line, &SerialLine::BytesSent, this,
                [this](const QByteArray& b, qint64 at) { onLineBytes(b, at, true); });
        connect(line, &SerialLine::BytesReceived, this,
                [this](const QByteArray& b, qint64 at) { onLineBytes(b, at, false); });
        connect(line, &SerialLine::SettingsChanged, this, &LineCapture::onSettings);
    }
}

void LineCapture::add(const LineFrame& frame) {
    store_.Append(frame);
    health_.Add(frame);
    emit Appended();
}

void LineCapture::OnMasterFrame(const RtuRawFrame& raw) {
    LineFrame f;
    f.monoNs = raw.at;
    f.bytes = raw.bytes;
    // A frame belongs to the recorded request only when the master tagged it with a nonzero id
    // equal to the one taken from its sent frame.
    const bool ours = onLine_ && raw.request != 0 && raw.request == onLine_->id;
    if (raw.fate == RtuRawFrame::Sent) {
        // The master logs its request the moment it went out.
        if (raw.bytes.size() == 8) {
            RtuRequest r;
            r.slave = quint8(raw.bytes[0]);
            r.function = quint8(raw.bytes[1]);
            r.start = quint8(raw.bytes[2]) << 8 | quint8(raw.bytes[3]);
            r.countOrValue = quint8(raw.bytes[4]) << 8 | quint8(raw.bytes[5]);
            onLine_ = OnLine{raw.request, r, raw.at};
        }
        f.fate = LineFate::Request;
        f.address = raw.bytes.size() > 0 ? quint8(raw.bytes[0]) : -1;
        f.function = raw.bytes.size() > 1 ? quint8(raw.bytes[1]) : 0;
        add(f);
        return;
    }
    if (ours) {
        f.address = onLine_->request.slave;
        f.function = onLine_->request.function;
        f.start = onLine_->request.start;
    }
    switch (raw.fate) {
    case RtuRawFrame::Sent:
        break;
    case RtuRawFrame::Reply: {
        f.fate = raw.bytes.size() > 1 && (quint8(raw.bytes[1]) & Rtu::ExceptionFlag)
                     ? LineFate::Exception
                     : LineFate::Answered;
        if (ours) {
            // From the request's last byte leaving to the reply's first arriving; the
            // stamps are of the request's first byte and of the reply's last.
            const qint64 charNs = CharacterNs(settings_);
            // For example, at 9600 8N1 charNs is 1041666 ns. A request stamped at 0 ends at
            // 8333328 ns. A 9-byte reply stamped at 30 ms began at 20625006 ns, which gives 12291
            // µs. A negative gap clamps to 0.
            const qint64 lastOut = onLine_->sentAt + 8 * charNs;
            const qint64 firstIn = raw.at - qint64(raw.bytes.size()) * charNs;
            f.responseUs = int(std::clamp<qint64>((firstIn - lastOut) / 1000, 0, INT_MAX));
        }
        break;
    }
    case RtuRawFrame::BadCrc:
        f.fate = LineFate::BadCrc;
        break;
    case RtuRawFrame::Noise:
        f.fate = LineFate::Noise;
        break;
    case RtuRawFrame::Unexpected: {
        // Without a whole frame inside, the bytes count as noise. A frame whose first byte differs
        // from the pending request's slave is another slave's: it gets that address, and its start
        // and function are cleared. With no pending request, only the address is filled in.
        const WholeFrame w = FindWholeFrame(raw.bytes);
        if (w.offset < 0) {
            f.fate = LineFate::Noise;
            break;
        }
        const int slave = quint8(raw.bytes[w.offset]);
        f.fate =
            ours && slave != onLine_->request.slave ? LineFate::OtherSlave : LineFate::Unsolicited;
        if (f.fate == LineFate::OtherSlave) {
            f.address = slave;
            f.start = -1;
            f.function = 0;
        } else if (!ours) {
            f.address = slave;
        }
        break;
    }
    }
    add(f);
}

// Only the end of the recorded request counts. A time-out adds a frame with that request's fields,
// and any outcome forgets the request so later frames stay unattached.
void LineCapture::OnRequestEnded(quint64 id, RtuResult::Outcome outcome, qint64 at) {
    if (!onLine_ || onLine_->id != id)
        return;
    if (outcome == RtuResult::Timeout) {
        LineFrame f;
        f.monoNs = at;
        f.fate = LineFate::Timeout;
        f.address = onLine_->request.slave;
        f.function = onLine_->request.function;
        f.start = onLine_->request.start;
        add(f);
    }
    onLine_.reset();
}

void LineCapture::onLineBytes(const QByteArray& bytes, qint64 at, bool sent) {
    // The master's own traffic comes with its fates from the master.
    if (!line_ || (master_ && line_->Processor() == master_))
        return;
    // Each chunk of bytes sent or received for another processor becomes one frame.
    LineFrame f;
    f.monoNs = at;
    f.fate = sent ? LineFate::ServiceSent : LineFate::ServiceReceived;
    f.address = ServiceFrameAddress(bytes);
    f.bytes = bytes;
    add(f);
}

// The settings are stored first so later response times use the new character time. The frame is
// stamped now because the signal carries no time, and its bytes hold text such as "19200 8E1".
void LineCapture::onSettings(const LineSettings& settings) {
    settings_ = settings;
    LineFrame f;
    f.monoNs = MonotonicNs();
    f.fate = LineFate::PortSettings;
    f.bytes = LineSettingsText(settings).toLatin1();
    add(f);
}
