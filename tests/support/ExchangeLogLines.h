#pragma once

#include "Forms.h"
#include "UnitMain.h"

#include <QPlainTextEdit>
#include <QStringList>

// The exchange log as the window shows it, one element per line (a register
// dump's CR LF ends a line of its own). The one place tests read the log
// from, so that a change of the log's widget is met here.
inline QStringList ExchangeLogLines(const TFormMain& w) {
    const QString text = w.Form()->Log->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}
