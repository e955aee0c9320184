#include "LineHealth.h"

#include <QtTest>

using namespace kpx;

namespace {

// A session as letters: per frame its fate, and where it matters an address
// (default 1) and a response time.
//   R request, A answer (time in ms), E exception, T time-out, C bad CRC,
//   N noise (bytes), O other slave, U unsolicited.
struct Step {
    char what;
    int address = 1;
    double value = 0; // ms for A, bytes for N
};

LineFrame frameOf(const Step& s) {
    LineFrame f;
    f.address = s.address;
    switch (s.what) {
    case 'R':
        f.fate = LineFate::Request;
        break;
    case 'A':
        f.fate = LineFate::Answered;
        f.responseUs = int(s.value * 1000);
        break;
    case 'E':
        f.fate = LineFate::Exception;
        break;
    case 'T':
        f.fate = LineFate::Timeout;
        break;
    case 'C':
        f.fate = LineFate::BadCrc;
        break;
    case 'N':
        f.fate = LineFate::Noise;
        f.bytes = QByteArray(int(s.value), '\0');
        break;
    case 'O':
        f.fate = LineFate::OtherSlave;
        break;
    case 'U':
        f.fate = LineFate::Unsolicited;
        break;
    default:
        break;
    }
    return f;
}

// requests, answers, time-outs, exceptions, CRC errors, noise bytes
using Counts = QList<qint64>;

Counts countsOf(const LineHealthRow& r) {
    return {r.requests, r.answers, r.timeouts, r.exceptions, r.crcErrors, r.noiseBytes};
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

// The line's health per detector: what is counted, each error once, and the
// response times.
class TstLineHealth : public QObject {
    Q_OBJECT
private slots:
    void counts_data();
    void counts();
    void responseTimes_data();
    void responseTimes();
    void medianOfTheRecentAnswers();
    void worstLineByLoss();
};

void TstLineHealth::counts_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<Counts>("expected");
    QTest::newRow("answered") << QList<Step>{{'R'}, {'A', 1, 3}, {'R'}, {'A', 1, 4}}
                              << Counts{2, 2, 0, 0, 0, 0};
    QTest::newRow("time-out") << QList<Step>{{'R'}, {'T'}} << Counts{1, 0, 1, 0, 0, 0};
    QTest::newRow("exception") << QList<Step>{{'R'}, {'E'}} << Counts{1, 0, 0, 1, 0, 0};
    // The wrong CRC is why the request timed out: one error, not two.
    QTest::newRow("bad CRC then time-out")
        << QList<Step>{{'R'}, {'C'}, {'T'}} << Counts{1, 0, 0, 0, 1, 0};
    QTest::newRow("two bad replies to one request")
        << QList<Step>{{'R'}, {'C'}, {'C'}, {'T'}} << Counts{1, 0, 0, 0, 1, 0};
    QTest::newRow("bad CRC, then the request after times out")
        << QList<Step>{{'R'}, {'C'}, {'T'}, {'R'}, {'T'}} << Counts{2, 0, 1, 0, 1, 0};
    QTest::newRow("bad CRC, then the good reply")
        << QList<Step>{{'R'}, {'C'}, {'A', 1, 5}} << Counts{1, 1, 0, 0, 1, 0};
    QTest::newRow("noise before the answer")
        << QList<Step>{{'R'}, {'N', 1, 3}, {'A', 1, 5}, {'R'}, {'N', 1, 2}, {'T'}}
        << Counts{2, 1, 1, 0, 0, 5};
    QTest::newRow("frames of others count for nobody")
        << QList<Step>{{'R'}, {'O', 7}, {'U', 1}, {'A', 1, 2}} << Counts{1, 1, 0, 0, 0, 0};
}

void TstLineHealth::counts() {
    QFETCH(QList<Step>, steps);
    QFETCH(Counts, expected);
    LineHealth health;
    for (const Step& s : steps)
        health.Add(frameOf(s));
    const auto row = health.Row(1);
    QVERIFY(row);
    QCOMPARE(countsOf(*row), expected);
    // Every request ended once, in one of the counts.
    QVERIFY(row->answers + row->timeouts + row->exceptions + row->crcErrors >= row->requests);
    QVERIFY(!health.Row(7) || countsOf(*health.Row(7)) == (Counts{0, 0, 0, 0, 0, 0}));
}

void TstLineHealth::responseTimes_data() {
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<double>("median");
    QTest::addColumn<double>("max");
    QTest::newRow("one") << QList<double>{4.5} << 4.5 << 4.5;
    QTest::newRow("odd count") << QList<double>{9, 1, 5} << 5.0 << 9.0;
    QTest::newRow("even count: between the middle two")
        << QList<double>{1, 10, 4, 6} << 5.0 << 10.0;
    QTest::newRow("one slow among fast") << QList<double>{2, 2, 250, 2, 3} << 2.0 << 250.0;
}

void TstLineHealth::responseTimes() {
    QFETCH(QList<double>, times);
    QFETCH(double, median);
    QFETCH(double, max);
    LineHealth health;
    for (const double t : times) {
        health.Add(frameOf({'R', 3}));
        health.Add(frameOf({'A', 3, t}));
    }
    // Time-outs have no response time.
    health.Add(frameOf({'R', 3}));
    health.Add(frameOf({'T', 3}));
    const auto row = health.Row(3);
    QVERIFY(row && row->medianMs && row->maxMs);
    QCOMPARE(*row->medianMs, median);
    QCOMPARE(*row->maxMs, max);

    LineHealth silent;
    silent.Add(frameOf({'R', 4}));
    silent.Add(frameOf({'T', 4}));
    QVERIFY(!silent.Row(4)->medianMs);
    QVERIFY(!silent.Row(4)->maxMs);
}

// The median follows the line as it is now; the maximum is the session's.
void TstLineHealth::medianOfTheRecentAnswers() {
    LineHealth health;
    health.Add(frameOf({'R'}));
    health.Add(frameOf({'A', 1, 900}));
    for (int i = 0; i < LineHealth::MedianWindow; ++i) {
        health.Add(frameOf({'R'}));
        health.Add(frameOf({'A', 1, 2}));
    }
    QCOMPARE(*health.Row(1)->medianMs, 2.0);
    QCOMPARE(*health.Row(1)->maxMs, 900.0);
    QCOMPARE(health.Row(1)->answers, qint64(LineHealth::MedianWindow + 1));
}

void TstLineHealth::worstLineByLoss() {
    LineHealth health;
    for (const Step& s : QList<Step>{
             {'R', 1}, {'A', 1, 2}, {'R', 2}, {'T', 2}, {'R', 2}, {'A', 2, 3}, {'N', -1, 4}}) {
        health.Add(frameOf(s));
    }
    const QVector<LineHealthRow> rows = health.Rows();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].address, -1); // noise with no request on the line
    QCOMPARE(rows[0].noiseBytes, qint64(4));
    QCOMPARE(rows[1].LossShare(), 0.0);
    QCOMPARE(rows[2].LossShare(), 0.5);
}

QTEST_GUILESS_MAIN(TstLineHealth)
#include "tst_linehealth.moc"
