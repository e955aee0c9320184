#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A TCP port of the loopback address that nothing listens on now, or 0.
inline quint16 FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Debian's ser2net as the serial device server in front of a terminal (the simulated
// bus), on a port of the loopback address: "telnet(rfc2217),tcp" or plain "tcp".
class Ser2Net {
public:
    static QString Executable() {
        return QStandardPaths::findExecutable(QStringLiteral("ser2net"), {"/usr/sbin", "/usr/bin"});
    }

    ~Ser2Net() { Stop(); }

    // The server's own port starts at the detectors' 19200 baud, 8E1. False when it
    // does not listen within a few seconds. Port 0: a free one.
    bool Start(const QString& accepter, const QString& device, quint16 port = 0) {
        Stop();
        port_ = port ? port : FreeLoopbackPort();
        if (port_ == 0)
            return false;
        const QString yaml =
            QStringLiteral("connection: &bus#  accepter: %1,127.0.0.1,%2#  connector: "
                           "serialdev,%3,19200e81,local#  options:#    kickolduser: true")
                .arg(accepter)
                .arg(port_)
                .arg(device);
        // It says nothing a test needs (and, without Avahi, complains of mDNS).
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        // -n: in the foreground, -u: no UUCP lock files, -Y: this configuration only.
        process_.start(Executable(),
                       {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-Y"), yaml});
        if (!process_.waitForStarted())
            return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
            if (probe.waitForConnected(200)) {
                probe.abort();
                // ser2net serves one client at a time; let it see this one leave.
                QTest::qWait(100);
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }
    void Stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(3000);
    }
    quint16 Port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};
