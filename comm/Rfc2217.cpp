/*
 * Builds Telnet byte sequences, splits server bytes with a resumable state machine, and maps line
 * settings to COM-PORT-OPTION commands and back. Escape, Negotiation and Subnegotiation produce
 * outgoing bytes. Decoder::Feed keeps its state across calls, so a command split between reads
 * continues where it stopped, and it separates data from negotiation and sub-negotiation events.
 * SettingsCommands feeds Encode on the way out. ParseReply reads the payload of a server's
 * sub-negotiation so it can be compared with what was sent, and ValueText renders it.
 */
#include "Rfc2217.h"

namespace Telnet {

// Every 0xFF is followed by a second one, so data 01 FF 02 goes out as 01 FF FF 02; other bytes
// pass unchanged, and the reserve is only a lower bound.
QByteArray Escape(QByteArrayView data) {
    QByteArray out;
    out.reserve(data.size());
    for (char c : data) {
        out.append(c);
        if (quint8(c) == IAC)
            out.append(c);
    }
    return out;
}

QByteArray Negotiation(quint8 verb, quint8 option) {
    const char bytes[] = {char(IAC), char(verb), char(option)};
    return QByteArray(bytes, sizeof bytes);
}

// Only the payload is escaped, so a 0xFF inside it cannot be read as the IAC that ends the
// sub-negotiation.
QByteArray Subnegotiation(quint8 option, QByteArrayView payload) {
    const char head[] = {char(IAC), char(SB), char(option)};
    const char tail[] = {char(IAC), char(SE)};
    QByteArray out(head, sizeof head);
    out += Escape(payload);
    out.append(tail, sizeof tail);
    return out;
}

Decoder::Output Decoder::Feed(QByteArrayView bytes) {
    Output out;
    for (char c : bytes) {
        const quint8 b = quint8(c);
        switch (state_) {
        case Data:
            // IAC emits nothing yet; the next byte decides whether it was a doubled data byte or
            // the start of a command.
            if (b == IAC)
                state_ = Command;
            else
                out.data.append(c);
            break;
        case Command:
            state_ = Data;
            if (b == IAC) {
                out.data.append(c);
            } else if (b >= WILL) {
                verb_ = b;
                state_ = Option;
            } else if (b == SB) {
                state_ = SubOption;
            }
            // Other commands (NOP, GA, a stray SE) carry nothing the line needs.
            break;
        case Option:
            // The option byte completes the three-byte negotiation; the verb sits in verb_ because
            // it may have come in an earlier Feed.
            out.events.append(Event{Event::Negotiation, verb_, b, {}});
            state_ = Data;
            break;
        case SubOption:
            sub_ = Event{Event::Subnegotiation, 0, b, {}};
            state_ = SubData;
            break;
        case SubData:
            if (b == IAC)
                state_ = SubCommand;
            else if (sub_.payload.size() < MaxSubnegotiation)
                sub_.payload.append(c);
            break;
        case SubCommand:
            if (b == IAC) {
                // IAC IAC inside a sub-negotiation is one literal 0xFF in the payload, under the
                // same cap.
                if (sub_.payload.size() < MaxSubnegotiation)
                    sub_.payload.append(c);
                state_ = SubData;
            } else if (b == SE) {
                out.events.append(sub_);
                sub_ = {};
                state_ = Data;
            } else {
                // An unterminated sub-negotiation: a server that breaks off is read on
                // as if it had ended it, so that its next command still counts.
                sub_ = {};
                state_ = Data;
                // After a broken-off sub-negotiation such as IAC SB 44 ... IAC WILL 3, the WILL
                // starts a fresh negotiation and yields an event for option 3; any other byte
                // returns to Data.
                if (b >= WILL) {
                    verb_ = b;
                    state_ = Option;
                } else if (b == SB) {
                    state_ = SubOption;
                }
            }
            break;
        }
    }
    return out;
}

} // namespace Telnet

namespace Rfc2217 {

QList<Setting> SettingsCommands(const LineSettings& s) {
    // Parity codes 1 to 5 stand for none, odd, even, mark and space; stop codes 1, 2 and 3 stand
    // for one, two and one and a half; the initial 1 covers a value not listed.
    quint32 parity = 1;
    switch (s.parity) {
    case QSerialPort::NoParity:
        parity = 1;
        break;
    case QSerialPort::OddParity:
        parity = 2;
        break;
    case QSerialPort::EvenParity:
        parity = 3;
        break;
    case QSerialPort::MarkParity:
        parity = 4;
        break;
    case QSerialPort::SpaceParity:
        parity = 5;
        break;
    }
    quint32 stop = 1;
    switch (s.stopBits) {
    case QSerialPort::OneStop:
        stop = 1;
        break;
    case QSerialPort::TwoStop:
        stop = 2;
        break;
    case QSerialPort::OneAndHalfStop:
        stop = 3;
        break;
    }
    // Five commands in this order: baud rate, data size, parity, stop size, then control with flow
    // control off.
    return {{SetBaudRate, quint32(s.baudRate)},
            {SetDataSize, quint32(s.dataBits)},
            {SetParity, parity},
            {SetStopSize, stop},
            {SetControl, NoFlowControl}};
}

QByteArray Encode(const Setting& setting) {
    QByteArray payload(1, char(setting.command));
    // The baud rate goes as four bytes, most significant first: 9600 = 0x00002580 gives payload 01
    // 00 00 25 80; other commands carry only the low byte of value.
    if (setting.command == SetBaudRate) {
        for (int shift = 24; shift >= 0; shift -= 8)
            payload.append(char(quint8(setting.value >> shift)));
    } else {
        payload.append(char(quint8(setting.value)));
    }
    return Telnet::Subnegotiation(Telnet::ComPort, payload);
}

std::optional<Setting> ParseReply(QByteArrayView payload) {
    if (payload.isEmpty())
        return std::nullopt;
    const quint8 code = quint8(payload[0]);
    // A code of 100 or less is not a server answer; above it, 101 maps back to SetBaudRate, 103 to
    // SetParity.
    if (code <= ServerOffset)
        return std::nullopt;
    const quint8 command = quint8(code - ServerOffset);
    switch (command) {
    case SetBaudRate: {
        // A baud reply must carry exactly four value bytes, reassembled big-endian: 65 00 00 25 80
        // yields {1, 9600}.
        if (payload.size() != 5)
            return std::nullopt;
        quint32 value = 0;
        for (int i = 1; i < 5; ++i)
            value = value << 8 | quint8(payload[i]);
        return Setting{command, value};
    }
    case SetDataSize:
    case SetParity:
    case SetStopSize:
    case SetControl:
    case PurgeData:
        // PurgeData answers are accepted too, so a purge confirmation parses like a setting.
        if (payload.size() != 2)
            return std::nullopt;
        return Setting{command, quint8(payload[1])};
    default:
        return std::nullopt;
    }
}

QString ValueText(const Setting& s) {
    switch (s.command) {
    case SetParity: {
        static const char* const names[] = {"?", "None", "Odd", "Even", "Mark", "Space"};
        // The parity code indexes the names; 0 and anything from 6 up read "?".
        return QString::fromLatin1(s.value < 6 ? names[s.value] : "?");
    }
    case SetStopSize:
        return s.value == 3 ? QStringLiteral("1.5") : QString::number(s.value);
    default:
        return QString::number(s.value);
    }
}

} // namespace Rfc2217
