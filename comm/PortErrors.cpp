#include "PortErrors.h"

#include <QFileInfo>

#include <unistd.h>

namespace {

// An empty name stands for a port that was never chosen, so a fixed placeholder shows instead of a
// gap in the sentence.
QString shown(const QString& port) {
    return port.isEmpty() ? QStringLiteral("(не выбран)") : port;
}

} // namespace

QString PortErrorText(QSerialPort::SerialPortError error, const QString& port,
                      const QString& systemText, bool accessible) {
    const QString name = shown(port);
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("Порт %1 не найден. Проверьте, что адаптер подключён.").arg(name);
    case QSerialPort::PermissionError:
        // accessible true means the user holds read and write rights on the node, so the refusal
        // can only come from another holder; false leads to the dialout remedy.
        if (accessible)
            return QStringLiteral("Порт %1 занят другой программой.").arg(name);
        return QStringLiteral("Нет доступа к порту %1. Пользователь должен входить в группу "
                              "dialout: sudo usermod -aG dialout $USER, затем выйти из системы "
                              "и войти снова.")
            .arg(name);
    case QSerialPort::OpenError:
        return QStringLiteral("Порт %1 уже открыт.").arg(name);
    case QSerialPort::ResourceError:
        return QStringLiteral("Связь с портом %1 потеряна: адаптер отключён.").arg(name);
    case QSerialPort::NotOpenError:
        // NotOpenError shares its wording with PortNotOpenText.
        return PortNotOpenText(port);
    default:
        break;
    }
    // Any other code gets the generic lead: with a system text the lead, a colon and that text;
    // without one, the lead and a full stop.
    const QString lead = QStringLiteral("Ошибка порта %1").arg(name);
    return systemText.isEmpty() ? lead + QLatin1Char('.')
                                : lead + QStringLiteral(": ") + systemText;
}

QString PortErrorText(const QString& path, QSerialPort::SerialPortError error,
                      const QString& systemText) {
    // The device node's rights, not those of a by-id link to it.
    const QString device =
        QFileInfo(path.startsWith(QLatin1Char('/')) ? path : QStringLiteral("/dev/") + path)
            .canonicalFilePath();
    // An empty canonical path, meaning no node, counts as not accessible.
    const bool accessible =
        !device.isEmpty() && ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
    return PortErrorText(error, path, systemText, accessible);
}

QString PortNotOpenText(const QString& port) {
    return QStringLiteral("Порт %1 не открыт.").arg(shown(port));
}

QString NetworkErrorText(NetworkFailure failure, const QString& port, const QString& detail) {
    const QString name = shown(port);
    switch (failure) {
    case NetworkFailure::HostNotFound:
        return QStringLiteral("Сервер %1 не найден: проверьте имя или адрес сервера.").arg(name);
    case NetworkFailure::Refused:
        return QStringLiteral("Сервер %1 отказал в подключении: проверьте номер порта и что к "
                              "порту не подключена другая программа.")
            .arg(name);
    case NetworkFailure::TimedOut:
        return QStringLiteral("Сервер %1 не ответил: проверьте сеть и адрес сервера.").arg(name);
    case NetworkFailure::SettingRefused:
        return QStringLiteral("Сервер %1 не принял настройку порта: %2").arg(name, detail);
    case NetworkFailure::Lost:
        return QStringLiteral("Связь с сервером %1 потеряна.").arg(name);
    case NetworkFailure::NoComPort:
        return QStringLiteral("Сервер %1 не управляет портом по RFC 2217: включите RFC 2217 на "
                              "сервере или выберите tcp://.")
            .arg(name);
    case NetworkFailure::BadName:
        return QStringLiteral("Неверное имя порта %1: нужно tcp://АДРЕС:ПОРТ или "
                              "rfc2217://АДРЕС:ПОРТ.")
            .arg(name);
    }
    // Reached only for a value outside the enumerators, since every enumerator returns inside the
    // switch.
    return QStringLiteral("Ошибка порта %1.").arg(name);
}

QString TcpSettingsNoticeText(const QString& port) {
    return QStringLiteral("Порт %1 передаёт только байты: настройки линии действуют на стороне "
                          "компьютера, порт сервера сохраняет свои настройки. Для настройки "
                          "порта сервера из программы выберите rfc2217://.")
        .arg(shown(port));
}

QString TcpFinderRefusedText(const QString& port) {
    return QStringLiteral("Подбор настроек через порт %1 невозможен: настройки линии не доходят "
                          "до порта сервера. Выберите rfc2217:// или настройте порт сервера.")
        .arg(shown(port));
}
