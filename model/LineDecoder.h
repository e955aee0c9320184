#pragma once

#include "LineFrames.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kpx {

// What the line window shows of a frame: the bytes, their fate and their
// meaning for this detector's register map and service mode.

// "01 03 00 00 00 13 04 07".
QString HexText(QByteArrayView bytes);

// "Запрос", "Ответ", "Не кадр", or "Событие" for what has no bytes of its own.
QString LineDirectionText(LineFate fate);
// "Ответ, 4.25 мс", "Исключение 02", "Тайм-аут", ...
QString LineFateText(const LineFrame& frame);
// A fate the line's health counts against it.
bool LineFateIsError(LineFate fate);

// Holding registers by name, as the detector panel labels them.
QString RegisterName(int reg);
// A register's value and what it means; written says the value was sent to
// the register (register 6 then carries a command). gasCode gives the status
// word its text where the block holds the gas.
QString RegisterValueText(int reg, quint16 value, bool written, unsigned gasCode = 0);

// "Illegal data address (02h)".
QString ModbusExceptionName(int code);

// The first whole Modbus frame in the bytes (a 03 or 06 request, a reply or
// an exception reply, its CRC right), or offset -1.
struct WholeFrame {
    int offset = -1;
    int length = 0;
};
WholeFrame FindWholeFrame(QByteArrayView bytes);

// A Modbus frame decoded: a request, or a reply whose request read from start
// (-1: unknown, its values are then listed by position).
QString DecodeModbusRequest(QByteArrayView frame);
QString DecodeModbusReply(QByteArrayView frame, int start);
// The service mode's ASCII as text with what it asks or answers.
QString DecodeServiceText(QByteArrayView bytes, bool sent);

// The detector a service-mode frame names ("#01RDLOG0", "#1:OK", "#1AWRTOXIC..."),
// -1 for none.
int ServiceFrameAddress(QByteArrayView bytes);

// The "Расшифровка" column.
QString LineDecodedText(const LineFrame& frame);

// The rows of a CSV file of frames, a header first: time (ISO 8601 with
// milliseconds and the UTC offset), direction, address, byte count, bytes in
// hexadecimal, fate, decoded text.
QVector<QStringList> LineCsvRows(const LineFrameStore& store, const QVector<quint64>& serials);
QString LineTimeText(const QDateTime& wall);

} // namespace kpx
