#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

// Writes a user's file whole or not at all: the file is replaced only once
// all of it is on disk, so a failed save leaves whatever the file held
// before. Returns the failure as the standard error box shows it, empty if
// none.
QString WriteFileWhole(const QString& path, const QByteArray& bytes);
// The same for content written by write, which returns false on a failed
// write to the device it is given.
QString WriteFileWhole(const QString& path, const std::function<bool(QIODevice&)>& write);
