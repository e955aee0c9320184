/*
 * Tests that ExchangeLogStore keeps log entries as CP1251 lines in memory up to a byte limit and
 * spills them to a device beyond it, and that counts, line reads, byte ranges and saved output are
 * the same wherever the bytes sit. Helpers build sessions of register dumps, short entries and
 * long entries. They derive the expected file bytes by converting each entry with Cp1251Lines and
 * the expected shown lines by splitting those bytes back apart. FillingBuffer makes a device that
 * runs out of room, and the spill tests hand the store an opener that yields no device, an
 * unopened file or such a buffer.
 */
#include "Cp1251.h"
#include "ExchangeLogStore.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QtTest>

using namespace kpx;

namespace {

// The spill device of a disk that fills up: writes beyond room fail.
class FillingBuffer : public QBuffer {
public:
    // Opens itself at construction, so the device can take writes as soon as it is handed over.
    explicit FillingBuffer(qint64 room) : room_(room) { open(QIODevice::ReadWrite); }

protected:
    qint64 writeData(const char* data, qint64 len) override {
        // A write that would end past room_ fails whole and writes nothing. With room 1500 and
        // position 1000, a 500-byte write ends at 1500 and passes, while a 501-byte write fails.
        if (pos() + len > room_) {
            // Returning -1 is how a QIODevice reports a failed write; the error string carries the
            // message the spill failure text is checked for.
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        return QBuffer::writeData(data, len);
    }

private:
    qint64 room_;
};

// What the window kept before the store, for the same entries: each
// entry's file lines, one after another.
QByteArray concatenated(const QStringList& entries) {
    QByteArray bytes;
    // Each entry is converted on its own and the results are appended, so every entry's line ends
    // stay in the expected bytes.
    for (const QString& e : entries)
        bytes += Cp1251Lines({e});
    return bytes;
}

QByteArray saved(const ExchangeLogStore& store) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // Returns marker text instead of empty bytes, so a failed write shows up in the comparison.
    if (!store.writeTo(out))
        return "write failed";
    return out.data();
}

// A register dump as the exchange logs it, and the lines it takes.
QString dump(int i) {
    // arg(i, 4, 16, '0') gives four zero-padded hex digits, e.g. 10 becomes 000a. The trailing
    // CRLF adds an empty line, so each dump takes three lines.
    return QStringLiteral("Прибор:1  Функция:03  Регистр:0006 = %1\r\n"
                          "Прибор:1  Функция:03  Регистр:0007 = 0000\r\n")
        .arg(i, 4, 16, QLatin1Char('0'));
}

// A session mixing dumps, short entries and a long one.
QStringList session(int entries) {
    QStringList out;
    for (int i = 0; i < entries; ++i) {
        // For 300 entries this gives 43 Timeout entries of one line each and 5 long lines of one
        // line each (199 falls under the first branch). The remaining 252 entries are dumps of
        // three lines each, so the total is 756 + 43 + 5 = 804 lines.
        if (i % 7 == 3)
            out << QStringLiteral("Timeout!");
        else if (i % 50 == 49)
            out << QString(300, QLatin1Char('x')) + QString::number(i);
        else
            out << dump(i);
    }
    return out;
}

QStringList shownLines(const QStringList& entries) {
    // The bytes end with CRLF, so splitting leaves an empty piece after it.
    QStringList lines = FromCp1251(concatenated(entries)).split(QStringLiteral("\r\n"));
    lines.removeLast(); // after the last line end
    return lines;
}

} // namespace

class TstExchangeLogStore : public QObject {
    Q_OBJECT
private slots:
    void entries_data();
    void entries();
    void ranges_data();
    void ranges();
    void spillThreshold();
    void savedAsBefore_data();
    void savedAsBefore();
    void spillFailure_data();
    void spillFailure();
    void saveFailure();
};

void TstExchangeLogStore::entries_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line") << QStringList{"Timeout!"} << QStringList{"Timeout!"};
    QTest::newRow("empty entry is an empty line") << QStringList{""} << QStringList{""};
    QTest::newRow("dump ends with its empty line")
        << QStringList{"a\r\nb\r\n", "c"} << QStringList{"a", "b", "", "c"};
    // A lone CR, a lone LF and U+2028 each end a line.
    QTest::newRow("every break starts a line")
        << QStringList{"a\rb\nc\u2028d"} << QStringList{"a", "b", "c", "d"};
    // The check mark has no CP1251 byte, so it comes back as '?'.
    QTest::newRow("Cyrillic as saved; a character outside the code page is ?")
        << QStringList{"Поиск окончен", "> \u2713 ok"} << QStringList{"Поиск окончен", "> ? ok"};
}

void TstExchangeLogStore::entries() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, lines);
    ExchangeLogStore store;
    // append returns how many lines the entry added; the sum must match the expected line count.
    int added = 0;
    for (const QString& e : entries)
        added += store.append(e);
    QCOMPARE(added, lines.size());
    QCOMPARE(store.lineCount(), lines.size());
    QCOMPARE(store.byteCount(), concatenated(entries).size());
    QCOMPARE(store.lines(0, store.lineCount()), lines);
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(store.line(i), lines[i]);
    QCOMPARE(saved(store), concatenated(entries));
}

// Line ranges read back the same wherever the bytes are: every index stride
// crossed, the spilled and the in-memory part, both at once.
void TstExchangeLogStore::ranges_data() {
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("count");
    // 1<<30 keeps everything in memory, while 5000 forces spills but leaves a tail in memory, as
    // the checks at 155 and 156 require.
    for (qint64 limit : {qint64(1) << 30, qint64(5000)}) {
        const QByteArray where = limit > 5000 ? "memory: " : "spilled: ";
        auto row = [&](const char* name, qint64 first, qint64 count) {
            QTest::newRow(where + name) << limit << first << count;
        };
        row("first line", 0, 1);
        // The first two ranges start at or run across multiples of 64.
        row("across a stride", 60, 10);
        row("a stride exactly", 64, 64);
        row("many strides", 5, 400);
        row("last line", 803, 1);
        row("cut at the end", 760, 100);
        row("from before the start", -3, 5);
        row("past the end", 804, 3);
        row("nothing", 10, 0);
    }
}

void TstExchangeLogStore::ranges() {
    QFETCH(qint64, limit);
    QFETCH(qint64, first);
    QFETCH(qint64, count);
    const QStringList entries = session(300);
    const QStringList all = shownLines(entries);
    ExchangeLogStore store(limit);
    for (const QString& e : entries)
        store.append(e);
    QCOMPARE(store.lineCount(), all.size());
    QCOMPARE(all.size(), 804); // the table's ranges are set against this
    QCOMPARE(store.bytesSpilled() > 0, limit == 5000);
    QCOMPARE(store.bytesSpilled() > 0 && store.bytesInMemory() > 0, limit == 5000);
    // The start is clamped to 0 and the length to at least 0. For example, first -3 and count 5
    // give from 0 and length 2, and count 0 gives an empty list.
    const qint64 from = qMax<qint64>(first, 0);
    const QStringList expected = all.mid(from, qMax<qint64>(first + count - from, 0));
    QCOMPARE(store.lines(first, count), expected);
    // Each line comes back ended by CRLF; an empty range has no bytes.
    QCOMPARE(FromCp1251(store.lineBytes(first, count)),
             expected.isEmpty() ? QString() : expected.join("\r\n") + "\r\n");
}

// Bytes stay in memory up to the limit and move out whole once they reach it.
void TstExchangeLogStore::spillThreshold() {
    const QByteArray line = "0123456789abcd\r\n"; // 16 bytes
    // With a limit of 64, three 16-byte lines (48 bytes) stay in memory. The fourth brings the
    // total to exactly 64, and all 64 bytes move out together; the next two lines (32 bytes) stay
    // in memory.
    ExchangeLogStore store(64);
    for (int i = 0; i < 3; ++i)
        store.appendLines(line);
    QCOMPARE(store.bytesInMemory(), 48);
    QCOMPARE(store.bytesSpilled(), 0);
    store.appendLines(line);
    QCOMPARE(store.bytesInMemory(), 0);
    QCOMPARE(store.bytesSpilled(), 64);
    store.appendLines(line + line);
    QCOMPARE(store.bytesInMemory(), 32);
    QCOMPARE(store.bytesSpilled(), 64);
    QCOMPARE(store.lineCount(), 6);
    QCOMPARE(store.lineBytes(3, 2), line + line); // one spilled, one in memory
    QCOMPARE(saved(store), line.repeated(6));
    QVERIFY(!store.spillFailed());
    QVERIFY(store.takeSpillFailure().isEmpty());
}

// "Сохр." wrote the concatenated file lines of every entry; the store writes
// the same bytes, spilled or not.
void TstExchangeLogStore::savedAsBefore_data() {
    QTest::addColumn<qint64>("limit");
    QTest::newRow("in memory") << ExchangeLogStore::DefaultMemoryLimit;
    QTest::newRow("spilled many times") << qint64(1000);
    // A limit of 0 means each append reaches it at once.
    QTest::newRow("every append spilled") << qint64(0);
}

void TstExchangeLogStore::savedAsBefore() {
    QFETCH(qint64, limit);
    // The last entry ends with CRLF, so it also contributes a trailing empty line.
    const QStringList entries = session(2000) << "Поиск окончен"
                                              << "Порт COM3 недоступен.\r\n";
    ExchangeLogStore store(limit);
    for (const QString& e : entries)
        store.append(e);
    const QByteArray expected = concatenated(entries);
    QCOMPARE(store.byteCount(), expected.size());
    QCOMPARE(saved(store), expected);
    QCOMPARE(store.lineBytes(0, store.lineCount()), expected);

    QTemporaryFile file;
    QVERIFY(file.open());
    QVERIFY(store.writeTo(file));
    // The flush makes the buffered bytes count in the file size.
    QVERIFY(file.flush());
    QCOMPARE(file.size(), expected.size());
}

// The spill device missing, or full part way: no entry is lost, the failure
// is told once, and the store keeps the rest in memory from then on.
void TstExchangeLogStore::spillFailure_data() {
    // Kind 0 returns no device, kind 1 returns a file that could not be opened, and kind 2 returns
    // a buffer with 1500 bytes of room.
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("keptSpilled");
    QTest::newRow("no device") << 0 << qint64(0);
    QTest::newRow("cannot be created") << 1 << qint64(0);
    QTest::newRow("disk full after the first move") << 2 << qint64(1000);
}

void TstExchangeLogStore::spillFailure() {
    QFETCH(int, kind);
    QFETCH(qint64, keptSpilled);
    // Fifty 100-byte lines total 5000 bytes against a limit of 1000. For kind 2 the first
    // 1000-byte move fits in room 1500, but the second would end at 2000 and fails, leaving 1000
    // spilled and 4000 in memory.
    const QByteArray line = QByteArray(98, 'z') + "\r\n"; // 100 bytes
    auto opener = [kind]() -> std::unique_ptr<QIODevice> {
        if (kind == 0)
            return nullptr;
        if (kind == 1) {
            auto file = std::make_unique<QTemporaryFile>(QStringLiteral("/nonexistent/dir/XXXXXX"));
            // The path's directory does not exist, so the file is returned unopened.
            file->open();
            return file;
        }
        return std::make_unique<FillingBuffer>(1500);
    };
    ExchangeLogStore store(1000, opener);
    for (int i = 0; i < 50; ++i)
        store.appendLines(line);
    QVERIFY(store.spillFailed());
    QCOMPARE(store.bytesSpilled(), keptSpilled);
    QCOMPARE(store.bytesInMemory(), 5000 - keptSpilled);
    // The message is taken once; the later calls at 247 and 249 get nothing, even after another
    // append.
    const QString failure = store.takeSpillFailure();
    QVERIFY2(failure.contains("Every entry stays in memory"), qPrintable(failure));
    if (kind == 2)
        QVERIFY2(failure.contains("No space left on device"), qPrintable(failure));
    QVERIFY(store.takeSpillFailure().isEmpty());
    store.appendLines(line);
    QVERIFY(store.takeSpillFailure().isEmpty());
    QCOMPARE(store.lineCount(), 51);
    QCOMPARE(saved(store), line.repeated(51));
    QCOMPARE(store.lines(8, 4), QStringList(4, QString(98, 'z')));
}

void TstExchangeLogStore::saveFailure() {
    ExchangeLogStore store(100);
    for (int i = 0; i < 10; ++i)
        store.append(dump(i));
    // Ten dumps hold at least twenty 43-byte lines, far over 300 bytes, so the save must fail.
    FillingBuffer full(300);
    QVERIFY(!store.writeTo(full));
}

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TstExchangeLogStore)
#include "tst_exchangelogstore.moc"
