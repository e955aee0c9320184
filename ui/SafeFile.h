#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

// Writes a user's file whole or not at all: the file is replaced only once
// all of it is on disk, so a failed save leaves whatever the file held
// before. Where the folder takes no new file but the file itself may be
// written (a shared folder the user only owns a file in), the file is
// rewritten in place, and given its old content back if that fails. Returns
// the failure as the standard error box shows it, empty if none.
QString WriteFileWhole(const QString& path, const QByteArray& bytes);
// The same for content written by write, which returns false on a failed
// write to the device it is given.
QString WriteFileWhole(const QString& path, const std::function<bool(QIODevice&)>& write);

enum class FileAction { Open, Read, Write };
// "Не удалось записать файл "…": диск заполнен (No space left on device)." —
// the action, the path, what the common causes mean in Russian, and the
// system's own text after them.
QString FileErrorText(FileAction action, const QString& path, const QString& systemText);
