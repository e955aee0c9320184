#include "LineFrames.h"

#include <QtTest>

using namespace kpx;

namespace {

// Frame i: its bytes tell its number, so a frame read back from the wrong place shows.
LineFrame numbered(quint32 i, int length) {
    LineFrame f;
    f.monoNs = qint64(i) * 1'000'000;
    f.fate = i % 2 ? LineFate::Answered : LineFate::Request;
    f.address = int(i % 247) + 1;
    f.start = int(i % 19);
    f.function = 3;
    f.responseUs = int(i);
    f.bytes.resize(length);
    for (int k = 0; k < length; ++k)
        f.bytes[k] = char((i >> (8 * (k % 4))) & 0xFF);
    return f;
}

bool sameFrame(const LineFrame& a, const LineFrame& b) {
    return a.monoNs == b.monoNs && a.fate == b.fate && a.address == b.address &&
           a.start == b.start && a.function == b.function && a.responseUs == b.responseUs &&
           a.bytes == b.bytes;
}

} // namespace

// The store keeps the newest frames, whole, within both of its bounds.
class TstLineFrames : public QObject {
    Q_OBJECT
private slots:
    void keepsTheNewestFrames_data();
    void keepsTheNewestFrames();
    void hundredThousandFramesInLittleMemory();
    void longFrameKeepsItsStart();
    void clearKeepsCounting();
    void wallClockFollowsTheMonotonicOne();
};

void TstLineFrames::keepsTheNewestFrames_data() {
    QTest::addColumn<int>("maxFrames");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("frameLength");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("kept");
    QTest::newRow("under both bounds") << 1000 << qint64(1 << 20) << 43 << 900 << 900;
    QTest::newRow("the frame bound") << 1000 << qint64(1 << 20) << 43 << 2500 << 1000;
    // Two blocks of 64 kB: the older one goes whole once the third starts.
    QTest::newRow("the byte bound")
        << 100000 << qint64(2 * LineFrameStore::BlockSize) << 500 << 1000 << 214;
    QTest::newRow("events without bytes") << 100 << qint64(1 << 20) << 0 << 250 << 100;
}

void TstLineFrames::keepsTheNewestFrames() {
    QFETCH(int, maxFrames);
    QFETCH(qint64, maxBytes);
    QFETCH(int, frameLength);
    QFETCH(int, appended);
    QFETCH(int, kept);
    LineFrameStore store(maxFrames, maxBytes);
    for (int i = 0; i < appended; ++i)
        QCOMPARE(store.Append(numbered(quint32(i), frameLength)), quint64(i));
    QCOMPARE(store.size(), kept);
    QCOMPARE(store.EndSerial(), quint64(appended));
    QCOMPARE(store.FirstSerial(), quint64(appended - kept));
    QVERIFY(store.MemoryBytes() <= maxBytes + qint64(maxFrames) * 32);
    // Every frame held reads back as it went in, the oldest and the newest too.
    for (quint64 s = store.FirstSerial(); s < store.EndSerial(); ++s)
        QVERIFY2(sameFrame(store.At(s), numbered(quint32(s), frameLength)),
                 qPrintable(QString::number(s)));
    QVERIFY(!store.Holds(store.FirstSerial() - 1));
    QVERIFY(!store.Holds(store.EndSerial()));
}

// A reading session's frames, requests and block replies: all of them held, in
// well under 20 MB.
void TstLineFrames::hundredThousandFramesInLittleMemory() {
    LineFrameStore store;
    for (quint32 i = 0; i < 120'000; ++i)
        store.Append(numbered(i, i % 2 ? 43 : 8));
    QCOMPARE(store.size(), LineFrameStore::DefaultMaxFrames);
    QCOMPARE(store.FirstSerial(), quint64(20'000));
    QVERIFY2(store.MemoryBytes() < 8'000'000, qPrintable(QString::number(store.MemoryBytes())));
    QVERIFY(sameFrame(store.At(20'000), numbered(20'000, 8)));
    QVERIFY(sameFrame(store.At(119'999), numbered(119'999, 43)));
    // Long frames hit the byte bound first; it stays under 20 MB with the records.
    for (quint32 i = 0; i < 120'000; ++i)
        store.Append(numbered(i, 514));
    QVERIFY2(store.MemoryBytes() < 20'000'000, qPrintable(QString::number(store.MemoryBytes())));
    QVERIFY(store.size() > 20'000);
}

void TstLineFrames::longFrameKeepsItsStart() {
    LineFrameStore store;
    LineFrame f = numbered(7, LineFrameStore::BlockSize + 100);
    store.Append(f);
    QCOMPARE(store.Bytes(0).size(), qsizetype(LineFrameStore::MaxFrameBytes));
    QCOMPARE(store.Bytes(0).toByteArray(), f.bytes.left(LineFrameStore::MaxFrameBytes));
    store.Append(numbered(8, 10));
    QCOMPARE(store.At(1).bytes, numbered(8, 10).bytes);
}

void TstLineFrames::clearKeepsCounting() {
    LineFrameStore store;
    for (quint32 i = 0; i < 5; ++i)
        store.Append(numbered(i, 8));
    store.Clear();
    QCOMPARE(store.size(), 0);
    QCOMPARE(store.Append(numbered(5, 8)), quint64(5));
    QVERIFY(sameFrame(store.At(5), numbered(5, 8)));
}

void TstLineFrames::wallClockFollowsTheMonotonicOne() {
    LineFrameStore store;
    const QDateTime anchor(QDate(2026, 12, 11), QTime(18, 0), Qt::OffsetFromUTC, 3 * 3600);
    store.SetWallAnchor(anchor, 5'000'000'000);
    LineFrame f;
    f.monoNs = 5'123'456'789;
    store.Append(f);
    QCOMPARE(store.Wall(0), anchor.addMSecs(123));
    QCOMPARE(store.Wall(0).offsetFromUtc(), 3 * 3600);
}

QTEST_GUILESS_MAIN(TstLineFrames)
#include "tst_lineframes.moc"
