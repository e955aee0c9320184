/*
 * Stands in for the window behind the exchange and records every ExchangeHost call. Log entries,
 * messages and panel texts go to their own fields, and the remaining calls go as readable lines
 * into calls, in the order they are made. Calls that return a result return the public field set
 * for it. A test therefore sets settingsStepResult, commandEchoResult, decodeResult, selected or
 * stepThrows before the exchange runs, and reads the records afterwards.
 */
#pragma once

#include "Exchange.h"

#include <QStringList>

// Records what the exchange asks of its window, as readable lines.
class FakeExchangeHost : public ExchangeHost {
public:
    QStringList log;      // exchange-log entries
    QStringList messages; // modal messages shown
    QStringList calls;    // continuations and timer calls, in order
    QString status[4];
    // Stays -1 until a test selects an address.
    int selected = -1;
    StepResult settingsStepResult = StepResult::Done;
    EchoResult commandEchoResult = EchoResult::EndCommand;
    DecodeResult decodeResult = DecodeResult::Shown;
    // Only the most recently decoded block is kept.
    RegisterBlock lastBlock{};

    void LogAppend(const QString& entry) override { log << entry; }
    void SetStatusText(int panel, const QString& text) override { status[panel] = text; }
    void ShowMessage(const QString& text) override { messages << text; }
    void DeviceFound(int address, uint32_t id) override {
        calls << QStringLiteral("DeviceFound %1 %2").arg(address).arg(id);
    }
    StepResult SettingsStep(int reg) override {
        calls << QStringLiteral("SettingsStep %1").arg(reg);
        // The call is recorded before the throw, so calls still shows the step that failed.
        if (stepThrows)
            throw HandlerError(QStringLiteral("port gone"));
        return settingsStepResult;
    }
    EchoResult CommandEcho(int reg, quint16 value) override {
        // The value appears as four zero-padded lowercase hex digits: 42 becomes "002a".
        calls << QStringLiteral("CommandEcho %1 %2").arg(reg).arg(value, 4, 16, QLatin1Char('0'));
        return commandEchoResult;
    }
    DecodeResult DecodeBlock(int function, int address, const RegisterBlock& block, int first,
                             int last) override {
        lastBlock = block;
        calls << QStringLiteral("DecodeBlock %1 %2 %3..%4")
                     .arg(function)
                     .arg(address)
                     .arg(first)
                     .arg(last);
        return decodeResult;
    }
    int SelectedAddress() const override { return selected; }
    void EnableDevPanel() override { calls << QStringLiteral("EnableDevPanel"); }
    void EnableCurrButton() override { calls << QStringLiteral("EnableCurrButton"); }
    void StartReadOnes(int ms) override { calls << QStringLiteral("StartReadOnes %1").arg(ms); }
    void StopProgress() override { calls << QStringLiteral("StopProgress"); }
    void StopWriteTimer() override { calls << QStringLiteral("StopWriteTimer"); }
    void PortLost(const QString&) override { calls << QStringLiteral("PortLost"); }
    // Only the reason is recorded; the Ended state is ignored.
    void CommandFailed(const MainState::Ended&, const QString& reason) override {
        calls << QStringLiteral("CommandFailed ") + reason;
    }
    // A continuation that fails as a send into a lost port does.
    bool stepThrows = false;
};
