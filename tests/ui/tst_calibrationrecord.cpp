/*
 * Checks that MakeCalibrationRecord picks a zero and a span out of journal entries, and that
 * SaveCalibrationPdf prints them on one PDF page. The helpers build entries for a single detector
 * with fixed identity fields. withBefore adds the readings taken before a command, and visit()
 * returns three entries newest first. Each test builds its own entries, so the tests share no
 * state.
 */
#include "CalibrationRecord.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kpx;

namespace {

JournalEntry entry(qint64 id, const QString& localTime, const QString& command) {
    JournalEntry e;
    e.id = id;
    e.utcOffset = 3 * 3600;
    // Local times carry a +03:00 offset and are stored as UTC, which matches a utcOffset of 3 ×
    // 3600 = 10800 s.
    e.utc = QDateTime::fromString(localTime + "+03:00", Qt::ISODate).toUTC();
    e.user = "engineer";
    e.address = 5;
    e.kind = 1;
    e.serial = 9512345;
    e.firmware = "0840";
    e.gas = "Метан";
    e.unit = "%НКПР";
    e.command = command;
    e.outcome = "Выполнено";
    return e;
}

JournalEntry withBefore(JournalEntry e, const QString& readAt, const QString& conc) {
    e.beforeRead = QDateTime::fromString(readAt + "+03:00", Qt::ISODate).toUTC();
    // Name–value pairs that JournalValue looks up by name, as visitOfTheDay does with
    // "Концентрация".
    e.before = {
        {"Концентрация", conc}, {"Диапазон", "100"}, {"Порог 1", "20.0"}, {"Порог 2", "40.0"}};
    return e;
}

// A visit: zero, then span, then a read and a parameters write; newest first.
QVector<JournalEntry> visit() {
    JournalEntry zero =
        withBefore(entry(1, "2026-03-02T10:00:00", "Установка 0"), "2026-03-02T09:59:58", "0.7");
    JournalEntry span =
        withBefore(entry(2, "2026-03-02T10:10:00", "Градуировка"), "2026-03-02T10:09:50", "47.1");
    // Only the span carries the values sent with its command.
    span.sent = {{"Рег. 6", "500"}, {"ПГС", "50.0 %НКПР"}};
    JournalEntry later = withBefore(entry(3, "2026-03-02T10:20:00", "Запись параметров"),
                                    "2026-03-02T10:19:00", "50.0");
    // Ids 3, 2, 1: the order in which the record builder is given them.
    return {later, span, zero};
}

} // namespace

class TstCalibrationRecord : public QObject {
    Q_OBJECT
private slots:
    void visitOfTheDay();
    void nothingToRecord();
    void pdfHoldsTheRecord();
    void pdfUnwritable();
};

void TstCalibrationRecord::visitOfTheDay() {
    const std::optional<CalibrationRecord> r = MakeCalibrationRecord(visit());
    QVERIFY(r);
    QCOMPARE(r->identity.serial, 9512345);
    QVERIFY(r->zero && r->span);
    QCOMPARE(r->zero->id, 1);
    // After the zero: the read the span started from; after the span: the next one's.
    QCOMPARE(JournalValue(r->afterZero, "Концентрация"), "47.1");
    QCOMPARE(JournalValue(r->afterSpan, "Концентрация"), "50.0");
    QVERIFY(!r->trim);

    // From the span's row: what came after it is not part of that record.
    const std::optional<CalibrationRecord> upToZero = MakeCalibrationRecord(visit(), 1);
    QVERIFY(upToZero && upToZero->zero && !upToZero->span);
}

void TstCalibrationRecord::nothingToRecord() {
    QVector<JournalEntry> entries = visit();
    // Removing the last two entries drops the span and the zero, leaving only the parameters
    // write, which must yield no record.
    entries.removeLast();
    entries.removeLast();
    QVERIFY(!MakeCalibrationRecord(entries));
    // A failed zero is no calibration.
    JournalEntry failed = entry(7, "2026-03-02T10:00:00", "Установка 0");
    failed.outcome = "Ошибка градуировки!";
    // Only the outcome differs from a zero that counts, so the outcome alone decides.
    QVERIFY(!MakeCalibrationRecord({failed}));
    // An empty journal gives an empty optional, not a record with nothing in it.
    QVERIFY(!MakeCalibrationRecord({}));
}

void TstCalibrationRecord::pdfHoldsTheRecord() {
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty()) {
        // A missing tool skips the test instead of failing it.
        QTest::qSkip("pdftotext (poppler-utils) is not installed", __FILE__, __LINE__);
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("record.pdf");
    const std::optional<CalibrationRecord> r = MakeCalibrationRecord(visit());
    QVERIFY(r);
    // An empty string means success; any other value is the failure text that pdfUnwritable
    // expects.
    QCOMPARE(SaveCalibrationPdf(path, *r), QString());
    QFile pdf(path);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // Every PDF file starts with the bytes "%PDF-".
    QVERIFY(pdf.read(5) == "%PDF-");

    QProcess p;
    // -layout keeps the columns on the page together in the text, and "-" sends that text to
    // standard output.
    p.start(pdftotext, {"-layout", path, "-"});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* want :
         {"Протокол градуировки", "9512345", "Метан", "50.0 %НКПР", "0.7", "47.1", "Подпись"})
        QVERIFY2(text.contains(QString::fromUtf8(want)),
                 qPrintable(QString::fromUtf8(want) + " not in:\n" + text));
    // pdftotext ends each page with a form feed, so exactly one form feed means exactly one page.
    QCOMPARE(text.count(QChar('\f')), 1); // one page
}

void TstCalibrationRecord::pdfUnwritable() {
    QTemporaryDir dir;
    // The parent folders do not exist, so the save cannot create the file.
    const QString path = dir.filePath("no/such/folder/record.pdf");
    // The optional is dereferenced without a check; visitOfTheDay shows that visit() yields a
    // record.
    const QString failure = SaveCalibrationPdf(path, *MakeCalibrationRecord(visit()));
    QVERIFY(!failure.isEmpty());
    // A failed save must leave no partial file behind.
    QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(TstCalibrationRecord)
#include "tst_calibrationrecord.moc"
