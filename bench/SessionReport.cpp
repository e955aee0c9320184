/*
 * Converts a SessionReport to and from plain text, one record per line. serialize writes each
 * record as a keyword followed by space-separated values. parse splits the text on newlines and
 * picks the field to fill by the line's first word. Lines with an unknown keyword, including blank
 * ones, are ignored. Keyed maps and lists keep one line per entry, so the text round-trips as long
 * as names and texts contain no newline.
 */
#include "SessionReport.h"

#include <QTextStream>

// One record a line: a keyword and its values; texts run to the end of the line.
QByteArray SessionReport::serialize() const {
    QByteArray out;
    QTextStream s(&out);
    for (auto it = phases.begin(); it != phases.end(); ++it)
        s << "phase " << it.key() << ' ' << it->begin << ' ' << it->end << '\n';
    for (const qint64 t : handledAt)
        s << "handled " << t << '\n';
    for (const qint64 t : decodedAt)
        s << "decoded " << t << '\n';
    s << "cpu " << cpuNs << '\n';
    s << "memory " << rssBaseKb << ' ' << rssKb << ' ' << hwmKb << '\n';
    s << "noise " << noiseReads << ' ' << noiseReplies << '\n';
    for (const qint64 t : defaultScanTicks)
        s << "tick " << t << '\n';
    for (const FastScan& f : fastScans)
        s << "fastscan " << f.timeoutMs << ' ' << f.pauseMs << ' ' << f.ns << ' ' << f.answered
          << ' ' << f.expected << '\n';
    s << "finder " << finderNs << ' ' << finderProbes << ' ' << finderTotal << '\n';
    for (const RssSample& sample : rssSamples)
        s << "rss " << sample.reads << ' ' << sample.rssKb << '\n';
    s << "log " << loggedLines << ' ' << loggedBytes << ' ' << savedLines << ' ' << savedBytes
      << ' ' << int(savedSame) << ' ' << spilledBytes << ' ' << shownRows << '\n';
    for (auto it = values.begin(); it != values.end(); ++it)
        s << "value " << it.key() << ' ' << *it << '\n';
    for (const QString& text : prompts)
        s << "prompt " << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';
    if (!error.isEmpty())
        s << "error " << error << '\n';
    s.flush();
    return out;
}

SessionReport SessionReport::parse(const QByteArray& text) {
    SessionReport report;
    // The final newline leaves an empty last piece, whose empty key matches nothing and is
    // skipped.
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QString key = line.section(QLatin1Char(' '), 0, 0);
        // Everything after the first space, inner spaces kept; prompt and error take it whole as
        // their text.
        const QString rest = line.section(QLatin1Char(' '), 1);
        const QStringList values = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const auto number = [&values](int i) {
            // A missing or non-numeric value reads as 0, because toLongLong returns 0 when it
            // fails. For example, a bare "memory 5" line sets rssBaseKb to 5 and both rssKb and
            // hwmKb to 0.
            return i < values.size() ? values[i].toLongLong() : 0;
        };
        if (key == QLatin1String("phase") && values.size() == 3)
            report.phases[values[0]] = Phase{values[1].toLongLong(), values[2].toLongLong()};
        else if (key == QLatin1String("handled"))
            report.handledAt << number(0);
        else if (key == QLatin1String("decoded"))
            report.decodedAt << number(0);
        else if (key == QLatin1String("cpu"))
            report.cpuNs = number(0);
        else if (key == QLatin1String("memory")) {
            report.rssBaseKb = number(0);
            report.rssKb = number(1);
            report.hwmKb = number(2);
        } else if (key == QLatin1String("noise")) {
            report.noiseReads = int(number(0));
            report.noiseReplies = int(number(1));
        } else if (key == QLatin1String("tick"))
            report.defaultScanTicks << number(0);
        else if (key == QLatin1String("fastscan"))
            report.fastScans << FastScan{int(number(0)), int(number(1)), number(2), int(number(3)),
                                         int(number(4))};
        else if (key == QLatin1String("finder")) {
            report.finderNs = number(0);
            report.finderProbes = int(number(1));
            report.finderTotal = int(number(2));
        } else if (key == QLatin1String("rss"))
            report.rssSamples << RssSample{number(0), number(1)};
        else if (key == QLatin1String("log")) {
            report.loggedLines = number(0);
            report.loggedBytes = number(1);
            report.savedLines = number(2);
            report.savedBytes = number(3);
            report.savedSame = number(4) != 0;
            report.spilledBytes = number(5);
            report.shownRows = number(6);
        } else if (key == QLatin1String("value") && values.size() == 2)
            report.values[values[0]] = values[1].toLongLong();
        else if (key == QLatin1String("prompt"))
            report.prompts << rest;
        else if (key == QLatin1String("error"))
            report.error = rest;
    }
    return report;
}
