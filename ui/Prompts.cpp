/*
 * Puts the program's modal questions on screen for WidgetPrompts, parenting message boxes, file
 * dialogs and the print dialog to the main window. Message boxes other than the error box go
 * through runBox, which shows the box, moves it to MessagePosition and then runs it modally. File
 * dialogs first turn the program's pipe-separated filters into Qt's form with QtNameFilters. The
 * base Prompts::print answers false, so where it is not overridden nothing is printed.
 */
#include "Prompts.h"

#include <QPrintDialog>
#include <QPrinter>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

// The program writes its filters as "Name|patterns|Name|patterns"; the Qt
// dialog wants "Name (patterns);;Name (patterns)".
QString QtNameFilters(const QString& filter) {
    // Worked example: "KPX journal file (*.csv)|*.CSV" splits into two parts and becomes "KPX
    // journal file (*.csv) (*.CSV)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken in name/patterns pairs; an odd trailing name with no patterns after it is
    // dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        // Qt separates patterns with spaces, so "*.csv;*.txt" becomes "*.csv *.txt".
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    // With no complete pair (no '|' at all, or an empty string) the input is returned unchanged,
    // so a filter already in Qt's form passes through.
    return filters.isEmpty() ? filter : filters.join(QStringLiteral(";;"));
}

QPoint MessagePosition(const QWidget* w) {
    const QRect frame = w->frameGeometry();
    // Example: a frame at (100, 200) sized 801×601 gives 100 + 400 − 150 = 350 and 200 + 300 − 50
    // = 450; the integer halves drop the odd pixel.
    return {frame.left() + frame.width() / 2 - 150, frame.top() + frame.height() / 2 - 50};
}

namespace {
// Returns exec()'s result, the StandardButton that closed the box, as an int for the callers to
// compare.
int runBox(QWidget* main, QMessageBox::Icon icon, const QString& text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, main);
    box.setDefaultButton(defaultButton);
    // Qt centres a box on its parent when shown; place it afterwards.
    box.show();
    box.move(MessagePosition(main));
    return box.exec();
}
} // namespace

void WidgetPrompts::message(const QString& text) {
    runBox(main_, QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool WidgetPrompts::warning(const QString& text) {
    // True only for Ok; Cancel or any other result counts as refusal.
    return runBox(main_, QMessageBox::Warning, text, QMessageBox::Ok | QMessageBox::Cancel,
                  QMessageBox::Ok) == QMessageBox::Ok;
}

bool WidgetPrompts::confirm(const QString& text) {
    return runBox(main_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::Yes) == QMessageBox::Yes;
}

void WidgetPrompts::error(const QString& text) {
    // Unlike the other boxes this one skips runBox, so it keeps Qt's own placement rather than
    // MessagePosition.
    QMessageBox::critical(main_, QApplication::applicationDisplayName(), text);
}

QString WidgetPrompts::saveFileName(const QString& filter, const QString& defaultSuffix,
                                    const QString& fileName) {
    QFileDialog dlg(main_, QString(), QString(), QtNameFilters(filter));
    // The filter list shows only the names; the patterns stay hidden.
    dlg.setOption(QFileDialog::HideNameFilterDetails);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets this suffix, e.g. "report" is saved as "report.csv".
    dlg.setDefaultSuffix(defaultSuffix);
    if (!fileName.isEmpty())
        dlg.selectFile(fileName);
    // Replacing an existing file is what the user asked for; no question.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    // value(0) yields an empty string if no file came back, the same result as a cancel.
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
}

QString WidgetPrompts::openFileName(const QString& filter, const QString& defaultSuffix,
                                    const QString& fileName) {
    QFileDialog dlg(main_, QString(), QString(), QtNameFilters(filter));
    dlg.setOption(QFileDialog::HideNameFilterDetails);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // Only a single file that already exists can be accepted.
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(defaultSuffix);
    if (!fileName.isEmpty())
        dlg.selectFile(fileName);
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
}

bool WidgetPrompts::runDialog(QDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
}

bool Prompts::print(QPrinter& printer) {
    Q_UNUSED(printer);
    // The base answer is "not printed", so callers return before painting anything.
    return false;
}

bool WidgetPrompts::print(QPrinter& printer) {
    // The dialog edits printer in place, so the caller's printer carries the user's choice of
    // device and settings.
    QPrintDialog dialog(&printer, main_);
    return dialog.exec() == QDialog::Accepted;
}
