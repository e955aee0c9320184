#pragma once

#include <QSerialPort>
#include <QString>

// What went wrong with the port, in the words a service engineer reads: the
// program speaks Russian, the system and Qt do not. The common cases get a
// sentence of their own (with the remedy where there is one); the rest keep
// the system's text after a Russian lead.
//
// accessible: whether this user may open the device at all. The system says
// "permission" both for a device the user has no right to and for one that
// another program holds; only the first one is mended by the dialout group.
QString PortErrorText(QSerialPort::SerialPortError error, const QString& port,
                      const QString& systemText, bool accessible);

// The same for the port at path (a name under /dev or a full path) that
// failed just now, asking the file system whether the device is accessible.
QString PortErrorText(const QString& path, QSerialPort::SerialPortError error,
                      const QString& systemText);

// The port that was wanted is not open (closed after a failure, or never opened).
QString PortNotOpenText(const QString& port);

// A connection to a serial device server that failed.
enum class NetworkFailure {
    HostNotFound,   // the name does not resolve
    Refused,        // nothing listens on that port, or the server turned us away
    TimedOut,       // no answer within the connect time-out
    Lost,           // the connection dropped under way
    NoComPort,      // rfc2217://, but the server does not speak COM-PORT-OPTION
    SettingRefused, // the server's port took another value than the one sent, or none
    BadName,        // tcp:// or rfc2217:// without a usable HOST:PORT
};
// detail: what the server answered to a setting it refused.
QString NetworkErrorText(NetworkFailure failure, const QString& port,
                         const QString& detail = QString());

// A tcp:// port carries bytes only: said once, when its settings are changed.
QString TcpSettingsNoticeText(const QString& port);
// Why the finder does not run over a tcp:// port.
QString TcpFinderRefusedText(const QString& port);
