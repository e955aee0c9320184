/*
 * Turns one detector's journal entries into a one-page calibration record and writes it as a PDF.
 * MakeCalibrationRecord starts at a chosen entry and walks older entries of the same local day.
 * For each kind it keeps the newest successful zero, span and trim, and pairs the zero and the
 * span with the next read that followed them. PaintCalibrationRecord lays the record out top to
 * bottom in millimetre units. SaveCalibrationPdf paints it onto an A4 PDF page through
 * WriteFileWhole.
 */
#include "CalibrationRecord.h"

#include "SafeFile.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

using namespace kpx;

namespace {

// The zero and trim commands are matched by prefix, so variants with a suffix still count; the
// span command must match exactly.
const QString kZero = QStringLiteral("Установка 0");
const QString kSpan = QStringLiteral("Градуировка");
const QString kTrim = QStringLiteral("Подстройка тока");

bool isZero(const QString& c) {
    return c.startsWith(kZero);
}
bool isSpan(const QString& c) {
    return c == kSpan;
}
bool isTrim(const QString& c) {
    return c.startsWith(kTrim);
}

QString orDash(const QString& s) {
    return s.isEmpty() ? QStringLiteral("—") : s;
}

// The day as the engineer saw it: the UTC time shifted by the offset stored with the entry, not by
// this machine's present zone.
QDate localDate(const JournalEntry& e) {
    return e.utc.toOffsetFromUtc(e.utcOffset).date();
}

// The reading that followed entry at index i (newest first): the values
// the next entry of the same detector took from a read after it.
JournalValues readAfter(const QVector<JournalEntry>& entries, qsizetype i) {
    // Lower indices are newer. Scanning down from i-1 therefore finds the oldest later entry whose
    // pre-command read came after entry i. For example, with newest-first [C, B, A] and i at A, B
    // is checked before C. If no such entry exists, the result is empty values.
    for (qsizetype k = i - 1; k >= 0; --k) {
        const JournalEntry& next = entries[k];
        if (next.beforeRead.isValid() && next.beforeRead > entries[i].utc)
            return next.before;
    }
    return {};
}

} // namespace

bool IsCalibrationCommand(const QString& command) {
    return isZero(command) || isSpan(command) || isTrim(command);
}

std::optional<CalibrationRecord> MakeCalibrationRecord(const QVector<JournalEntry>& entries,
                                                       qint64 upTo) {
    qsizetype start = 0;
    // Zero means start at the newest entry. Any other value must be an existing entry id, or there
    // is no record.
    if (upTo != 0) {
        while (start < entries.size() && entries[start].id != upTo)
            ++start;
        if (start == entries.size())
            return std::nullopt;
    }
    // Covers an empty list when upTo is 0.
    if (start >= entries.size())
        return std::nullopt;
    CalibrationRecord r;
    r.identity = entries[start];
    const QDate day = localDate(entries[start]);
    bool any = false;
    // Moves only to older entries and stops at the first entry from another local day. Entries
    // newer than upTo are never considered.
    for (qsizetype i = start; i < entries.size() && localDate(entries[i]) == day; ++i) {
        const JournalEntry& e = entries[i];
        // Only successful commands count. CommandJournal::Finish stores this same text for every
        // recognised success message.
        if (e.outcome != QStringLiteral("Выполнено"))
            continue;
        // The !r.zero test keeps the first match, which is the newest of that kind on the day.
        // Older repeats are skipped; the same holds for span and trim.
        if (isZero(e.command) && !r.zero) {
            r.zero = e;
            r.afterZero = readAfter(entries, i);
            any = true;
        } else if (isSpan(e.command) && !r.span) {
            r.span = e;
            r.afterSpan = readAfter(entries, i);
            any = true;
        } else if (isTrim(e.command) && !r.trim) {
            r.trim = e;
            any = true;
        }
        // Takes the pre-command read of the newest successful entry that has one, whatever its
        // command.
        if (r.settings.isEmpty() && !e.before.isEmpty())
            r.settings = e.before;
    }
    // A day holding only reads or failed commands gives no record.
    if (!any)
        return std::nullopt;
    return r;
}

void PaintCalibrationRecord(QPainter& p, QPagedPaintDevice& device, const CalibrationRecord& r) {
    const int dpi = device.logicalDpiY();
    // Converts millimetres to device pixels. At the PDF's 300 dpi, mm(5) = int(5*300/25.4) = 59.
    const auto mm = [dpi](double x) { return int(x * dpi / 25.4); };
    int y = mm(5);
    const int left = mm(5);
    const int width = device.width() - 2 * left;

    QFont title(QStringLiteral("DejaVu Sans"), 14, QFont::Bold);
    QFont body(QStringLiteral("DejaVu Sans"), 10);
    QFont bold(QStringLiteral("DejaVu Sans"), 10, QFont::Bold);
    p.setFont(title);
    // Metrics are taken against the device so heights are in its pixels, not screen pixels.
    const int titleH = QFontMetrics(title, &device).height();
    p.drawText(QRect(left, y, width, titleH), Qt::AlignHCenter,
               QStringLiteral("Протокол градуировки газоанализатора"));
    y += titleH + mm(4);

    const JournalEntry& id = r.identity;
    const int lineH = QFontMetrics(body, &device).height() + mm(1);
    // y is captured by reference, so line and section share one running cursor. The order of calls
    // is the order on the page. Each label takes the left third of the width and its value the
    // remaining two-thirds.
    const auto line = [&](const QString& name, const QString& value) {
        p.setFont(bold);
        p.drawText(QRect(left, y, width / 3, lineH), Qt::AlignLeft | Qt::AlignVCenter, name);
        p.setFont(body);
        p.drawText(QRect(left + width / 3, y, width - width / 3, lineH),
                   Qt::AlignLeft | Qt::AlignVCenter, value);
        y += lineH;
    };
    // A gap, a bold heading, then a rule under it before the section's rows.
    const auto section = [&](const QString& text) {
        y += mm(3);
        p.setFont(bold);
        p.drawText(QRect(left, y, width, lineH), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += lineH;
        p.drawLine(left, y, left + width, y);
        y += mm(1);
    };

    section(QStringLiteral("Прибор"));
    line(QStringLiteral("Серийный номер"), QString::number(id.serial));
    line(QStringLiteral("Адрес, тип, ПО"),
         QStringLiteral("%1, тип %2, версия %3").arg(id.address).arg(id.kind).arg(id.firmware));
    line(QStringLiteral("Газ, единица"), id.gas + QStringLiteral(", ") + id.unit);
    // Keeps only the first ten characters of the entry's local time text.
    line(QStringLiteral("Дата"), id.localTimeText().left(10));
    line(QStringLiteral("Диапазон"), orDash(JournalValue(r.settings, QStringLiteral("Диапазон"))));
    line(QStringLiteral("Порог 1 / Порог 2"),
         orDash(JournalValue(r.settings, QStringLiteral("Порог 1"))) + QStringLiteral(" / ") +
             orDash(JournalValue(r.settings, QStringLiteral("Порог 2"))));

    const QString conc = QStringLiteral("Концентрация");
    section(QStringLiteral("Установка нуля"));
    if (r.zero) {
        line(QStringLiteral("Время"), r.zero->localTimeText());
        line(QStringLiteral("Показания до"), orDash(JournalValue(r.zero->before, conc)));
        // afterZero is empty when no later read exists, so a dash is printed.
        line(QStringLiteral("Показания после"), orDash(JournalValue(r.afterZero, conc)));
    } else {
        line(QStringLiteral("Время"), QStringLiteral("не проводилась"));
    }
    section(QStringLiteral("Градуировка по ПГС"));
    if (r.span) {
        line(QStringLiteral("Время"), r.span->localTimeText());
        line(QStringLiteral("ПГС"), orDash(JournalValue(r.span->sent, QStringLiteral("ПГС"))));
        line(QStringLiteral("Показания до"), orDash(JournalValue(r.span->before, conc)));
        line(QStringLiteral("Показания после"), orDash(JournalValue(r.afterSpan, conc)));
    } else {
        line(QStringLiteral("Время"), QStringLiteral("не проводилась"));
    }
    section(QStringLiteral("Токовый выход"));
    if (r.trim) {
        line(QStringLiteral("Время"), r.trim->localTimeText());
        line(QStringLiteral("Подстройка"), r.trim->command);
        line(QStringLiteral("Отправлено"), orDash(JournalValuesText(r.trim->sent)));
    } else {
        line(QStringLiteral("Подстройка"), QStringLiteral("не проводилась"));
    }

    section(QStringLiteral("Выполнил"));
    // These extra gaps leave room to write by hand above each blank line.
    y += mm(4);
    line(QStringLiteral("Ф. И. О."), QStringLiteral("______________________________"));
    y += mm(4);
    line(QStringLiteral("Подпись"), QStringLiteral("______________________________"));
    y += mm(4);
    p.setFont(body);
    p.drawText(QRect(left, y, width, lineH), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Составлен по журналу работ KPX Tool; пользователь ПК: ") +
                   orDash(id.user));
}

QString SaveCalibrationPdf(const QString& path, const CalibrationRecord& record) {
    return WriteFileWhole(path, [&record](QIODevice& out) {
        QPdfWriter pdf(&out);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        // PaintCalibrationRecord reads this back through logicalDpiY, so 1 mm there is about 11.8
        // pixels.
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("Протокол градуировки %1").arg(record.identity.serial));
        pdf.setCreator(QStringLiteral("KPX Tool"));
        QPainter painter;
        // A painter that cannot start returns false, and WriteFileWhole gets the failure.
        if (!painter.begin(&pdf))
            return false;
        PaintCalibrationRecord(painter, pdf, record);
        return painter.end();
    });
}
