#pragma once

#include "PortSettings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// The Telnet layer of a serial device server's port (RFC 854) and its COM-PORT-OPTION
// (RFC 2217): no socket and no clock, bytes in and bytes out, so that every case is a
// row of bytes.
namespace Telnet {
constexpr quint8 SE = 240;
constexpr quint8 SB = 250;
constexpr quint8 WILL = 251;
constexpr quint8 WONT = 252;
constexpr quint8 DO = 253;
constexpr quint8 DONT = 254;
constexpr quint8 IAC = 255;

constexpr quint8 Binary = 0;
constexpr quint8 SuppressGoAhead = 3;
constexpr quint8 ComPort = 44;
// A sub-negotiation longer than this is not one the line needs; the rest is dropped.
constexpr int MaxSubnegotiation = 64;

// Data bytes as they go on the connection: 0xFF doubled.
QByteArray Escape(QByteArrayView data);
QByteArray Negotiation(quint8 verb, quint8 option);
// IAC SB option payload IAC SE, the payload escaped.
QByteArray Subnegotiation(quint8 option, QByteArrayView payload);

// What came from the server besides data.
struct Event {
    enum Kind { Negotiation, Subnegotiation };
    Kind kind = Negotiation;
    quint8 verb = 0; // WILL, WONT, DO or DONT for a negotiation
    quint8 option = 0;
    QByteArray payload; // a sub-negotiation's bytes, unescaped
    bool operator==(const Event& o) const {
        return kind == o.kind && verb == o.verb && option == o.option && payload == o.payload;
    }
};

// Splits what the server sends into the port's data and Telnet events. A command may be
// cut anywhere between two reads; the decoder remembers where it was.
class Decoder {
public:
    struct Output {
        QByteArray data;
        QList<Event> events;
    };
    Output Feed(QByteArrayView bytes);

private:
    enum State { Data, Command, Option, SubOption, SubData, SubCommand };
    State state_ = Data;
    quint8 verb_ = 0;
    Event sub_;
};
} // namespace Telnet

namespace Rfc2217 {
// Client-to-server command codes; the server answers each with code + 100.
enum Command : quint8 {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    PurgeData = 12,
};
constexpr quint8 ServerOffset = 100;
constexpr quint8 NoFlowControl = 1;
constexpr quint8 PurgeBoth = 3;

// One COM-PORT-OPTION command: the code and its value (4 bytes for the baud rate, 1
// otherwise).
struct Setting {
    quint8 command = 0;
    quint32 value = 0;
    bool operator==(const Setting& o) const { return command == o.command && value == o.value; }
};

// The commands that put the server's port at these settings, flow control off.
QList<Setting> SettingsCommands(const LineSettings& settings);
QByteArray Encode(const Setting& setting);
// A server's answer to a command (its code + 100 and the value it set); nothing for
// other sub-negotiations (line and modem state notices) and for malformed ones.
std::optional<Setting> ParseReply(QByteArrayView payload);
// How a confirmed value reads to an engineer: "9600", "Even", ...
QString ValueText(const Setting& setting);
} // namespace Rfc2217
