#include "SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace {

// Unbuffered, a short write is seen at once and asked again, so the error
// that stopped it (a full disk) is the one reported; QSaveFile of Qt 6.4
// loses a failed flush of its buffer and commits a truncated file.
bool writeAll(QIODevice& file, const QByteArray& bytes) {
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The causes an engineer can do something about. Qt reports them in the
// system's words (qt_error_string), which is how they are told apart.
QString causeOf(const QString& path, const QString& systemText) {
    if (QFileInfo(path).isDir())
        return QStringLiteral("это папка, а не файл");
    struct Cause {
        int code;
        const char* text;
    };
    static const Cause causes[] = {
        {EACCES, "нет доступа"},
        {EPERM, "нет доступа"},
        {ENOSPC, "диск заполнен"},
        {EDQUOT, "диск заполнен"},
        {EROFS, "диск доступен только для чтения"},
        {ENOENT, "нет такого файла или папки"},
        {EFBIG, "файл слишком велик"},
        {ENAMETOOLONG, "слишком длинное имя"},
    };
    for (const Cause& c : causes) {
        if (systemText == qt_error_string(c.code))
            return QString::fromUtf8(c.text);
    }
    return QString();
}

// The folder takes no new file: the file is written over, its old content
// kept in memory to put back if the write fails half-way.
QString writeInPlace(const QString& path, const std::function<bool(QIODevice&)>& write,
                     const QString& createFailure) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return createFailure;
    const QByteArray old = file.readAll();
    const bool readWhole = file.error() == QFileDevice::NoError;
    file.close();
    if (!readWhole || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return createFailure;
    if (write(file) && file.flush())
        return QString();
    QString failure = FileErrorText(FileAction::Write, path, file.errorString());
    if (!file.resize(0) || !file.seek(0) || !writeAll(file, old) || !file.flush())
        failure += QStringLiteral(" Прежнее содержимое файла потеряно.");
    return failure;
}

} // namespace

QString FileErrorText(FileAction action, const QString& path, const QString& systemText) {
    static const char* const leads[] = {"Не удалось открыть файл", "Не удалось прочитать файл",
                                        "Не удалось записать файл"};
    QString text = QString::fromUtf8(leads[int(action)]) + QStringLiteral(" \"") +
                   QDir::toNativeSeparators(path) + QLatin1Char('"');
    const QString cause = causeOf(path, systemText);
    if (!cause.isEmpty())
        text += QStringLiteral(": ") + cause +
                (systemText.isEmpty() ? QString() : QStringLiteral(" (") + systemText + ')');
    else if (!systemText.isEmpty())
        text += QStringLiteral(": ") + systemText;
    return text + QLatin1Char('.');
}

QString WriteFileWhole(const QString& path, const QByteArray& bytes) {
    return WriteFileWhole(path, [&bytes](QIODevice& file) { return writeAll(file, bytes); });
}

QString WriteFileWhole(const QString& path, const std::function<bool(QIODevice&)>& write) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString failure = FileErrorText(FileAction::Write, path, file.errorString());
        if (QFileInfo(path).isFile())
            return writeInPlace(path, write, failure);
        return failure;
    }
    if (!write(file) || !file.commit())
        return FileErrorText(FileAction::Write, path, file.errorString());
    return QString();
}
