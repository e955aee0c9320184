#include "Exchange.h"
#include "FakeExchangeHost.h"
#include "PtyResponder.h"
#include "RegisterMap.h"

#include <QTest>
#include <memory>

using namespace kpx;

namespace {

// The mode a command leaves once its request has gone out, reached through
// the same transitions the window uses.
void enter(MainState& st, const QString& mode) {
    if (mode == "chain write")
        st.WriteSent(Reg::Limit1);
    else if (mode == "gas write")
        st.WriteSent(Reg::Gas);
    else if (mode == "20 mA trim")
        st.TrimSent(Reg::Concentration);
    else if (mode == "calibration")
        st.CommandSent();
    else if (mode == "log read switch")
        st.ServiceSwitchSent(false);
    else if (mode == "log erase switch")
        st.ServiceSwitchSent(true);
    else if (mode == "cycle read")
        st.ReadSent();
    st.RequestSent();
}

// The flags as one word: W writing, I trim, C command, L log read, E log
// erase, R reading, U updating; '-' for none.
QString flags(const MainState& st) {
    QString f;
    const std::pair<bool, char> bits[] = {
        {st.Writing, 'W'},    {st.CurrWriting, 'I'}, {st.CmdPending, 'C'}, {st.LogReading, 'L'},
        {st.LogErasing, 'E'}, {st.Reading, 'R'},     {st.Updating, 'U'}};
    for (const auto& [on, c] : bits) {
        if (on)
            f += QLatin1Char(c);
    }
    return f.isEmpty() ? QStringLiteral("-") : f;
}

ModbusReplyData echo(int reg, quint16 value) {
    ModbusReplyData r;
    r.slave = 1;
    r.function = 6;
    r.regs = {{reg, value}};
    return r;
}

} // namespace

// Each mode a command can leave the window in, against each way its request
// can end: which flags stay, what the engineer is told, and what the window
// is asked to do. Every mode must come out of every end with nothing left
// set that would refuse the next command without a word.
class TstMainState : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void modeByEnd_data();
    void modeByEnd();
    void flagsOnlyAfterTheSend();
    void lostPort_data();
    void lostPort();

private:
    std::unique_ptr<MainState> st;
    std::unique_ptr<FakeExchangeHost> host;
    std::unique_ptr<ModbusExchange> ex;
};

void TstMainState::init() {
    st = std::make_unique<MainState>();
    host = std::make_unique<FakeExchangeHost>();
    ex = std::make_unique<ModbusExchange>(*st, *host);
}

void TstMainState::cleanup() {
    ex.reset();
    host.reset();
    st.reset();
}

void TstMainState::modeByEnd_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("calls");

    const QStringList none;
    const QString writeError = "Ошибка записи!";
    // An echo goes to the continuation the flags name, which here keeps going.
    QTest::newRow("chain write, echo") << "chain write"
                                       << "echo"
                                       << "W" << none << QStringList{"SettingsStep 9"};
    QTest::newRow("chain write, exception") << "chain write"
                                            << "exception"
                                            << "-" << QStringList{writeError} << none;
    QTest::newRow("chain write, time-out") << "chain write"
                                           << "timeout"
                                           << "-" << QStringList{"Ошибка записи параметров!"}
                                           << QStringList{"StopProgress", "StopWriteTimer"};
    // The next write of the chain could not go out (the port lost between
    // the echo and the send): the command ends here, nothing escapes.
    QTest::newRow("chain write, next send refused")
        << "chain write"
        << "refused send"
        << "-" << none << QStringList{"SettingsStep 9", "CommandFailed port gone"};
    QTest::newRow("gas write, exception")
        << "gas write"
        << "exception"
        << "-" << QStringList{"Параметры изменены!\rСмена газа невозможна."}
        << QStringList{"StartReadOnes 1000"};
    QTest::newRow("20 mA trim, exception")
        << "20 mA trim"
        << "exception"
        << "-" << QStringList{writeError} << QStringList{"StopProgress", "EnableCurrButton"};
    QTest::newRow("20 mA trim, time-out")
        << "20 mA trim"
        << "timeout"
        << "-" << QStringList{"Ошибка записи параметров!"}
        << QStringList{"StopProgress", "EnableCurrButton", "StopWriteTimer"};
    QTest::newRow("20 mA trim, next send refused")
        << "20 mA trim"
        << "refused send"
        << "-" << none << QStringList{"SettingsStep 6", "CommandFailed port gone"};
    QTest::newRow("calibration, echo") << "calibration"
                                       << "echo"
                                       << "-" << none << QStringList{"CommandEcho 6 aaaa"};
    QTest::newRow("calibration, exception") << "calibration"
                                            << "exception"
                                            << "-" << QStringList{writeError} << none;
    QTest::newRow("calibration, time-out") << "calibration"
                                           << "timeout"
                                           << "-" << QStringList{"Ошибка градуировки!"}
                                           << QStringList{"StopProgress", "StopWriteTimer"};
    QTest::newRow("log read switch, exception")
        << "log read switch"
        << "exception"
        << "-" << QStringList{writeError} << QStringList{"StopProgress"};
    QTest::newRow("log erase switch, time-out") << "log erase switch"
                                                << "timeout"
                                                << "-" << QStringList{"Ошибка градуировки!"}
                                                << QStringList{"StopProgress", "StopWriteTimer"};
    QTest::newRow("cycle read, time-out") << "cycle read"
                                          << "timeout"
                                          << "-" << none << QStringList{"StopWriteTimer"};
    QTest::newRow("cycle read, exception") << "cycle read"
                                           << "exception"
                                           << "-" << QStringList{writeError} << none;
}

void TstMainState::modeByEnd() {
    QFETCH(QString, mode);
    QFETCH(QString, end);
    QFETCH(QString, after);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, calls);
    enter(*st, mode);

    if (end == "echo") {
        ex->ModbusModbusReply(echo(mode == "calibration"  ? Reg::Concentration
                                   : mode == "20 mA trim" ? Reg::Concentration
                                                          : Reg::Limit1,
                                   mode == "calibration" ? Command::Zero : 100));
    } else if (end == "refused send") {
        host->stepThrows = true;
        ex->ModbusModbusReply(echo(mode == "20 mA trim" ? Reg::Concentration : Reg::Limit1, 100));
    } else if (end == "exception") {
        ModbusReplyData r;
        r.slave = 1;
        r.function = 6;
        r.exception = true;
        r.exceptionCode = 4;
        ex->ModbusModbusReply(r);
    } else {
        ex->ModbusTimeout();
    }

    QCOMPARE(flags(*st), after);
    QCOMPARE(host->messages, messages);
    QCOMPARE(host->calls, calls);
    QVERIFY(!st->Updating);
}

// A request that cannot go out leaves no flag behind and counts nothing: the
// port is closed here, so every send is refused.
void TstMainState::flagsOnlyAfterTheSend() {
    QVERIFY(!ex->IsOpen());
    for (const auto& send : std::initializer_list<std::function<void()>>{
             [&] { ex->WriteRegister(1, Reg::Range, 100); }, [&] { ex->ReadBlock(1); },
             [&] { ex->Probe(1); }}) {
        QVERIFY_THROWS_EXCEPTION(HandlerError, send());
        QCOMPARE(st->TxCount, 0);
        QCOMPARE(flags(*st), QString("-"));
    }
}

void TstMainState::lostPort_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("message");
    QTest::newRow("chain write") << "chain write"
                                 << "Ошибка записи параметров!";
    QTest::newRow("20 mA trim") << "20 mA trim"
                                << "Ошибка записи параметров!";
    QTest::newRow("calibration") << "calibration"
                                 << "Ошибка градуировки!";
    QTest::newRow("log read switch") << "log read switch"
                                     << "Ошибка градуировки!";
    QTest::newRow("cycle read") << "cycle read"
                                << "";
}

// The adapter pulled out while a request of each mode is on the line: the
// loss is told once, the request ends as unanswered, and no flag stays.
void TstMainState::lostPort() {
    QFETCH(QString, mode);
    QFETCH(QString, message);
    PtyResponder pty;
    pty.setScript([](const QByteArray&) { return QByteArray(); });
    ex->SetPortName(pty.slavePath());
    ex->Open();
    ex->SetTimeout(3000);
    ex->WriteRegister(1, Reg::Limit1, 100);
    enter(*st, mode);
    QTRY_COMPARE(pty.requests().size(), 1);
    pty.hangUp();
    QTRY_COMPARE(host->calls.filter("PortLost").size(), 1);
    QTRY_COMPARE(flags(*st), QString("-"));
    QCOMPARE(host->messages, message.isEmpty() ? QStringList{} : QStringList{message});
    QVERIFY(!ex->IsOpen());
}

QTEST_GUILESS_MAIN(TstMainState)
#include "tst_mainstate.moc"
