// The detector's ASCII service mode: reading and erasing its event log, and
// the exchange that takes the line off the Modbus master for that.
#include "UnitMain.h"

#include "GasCatalogue.h"
#include "LogDecoder.h"
#include "PanelRules.h"
#include "RegisterMap.h"
#include "SerialLine.h"
#include "ServiceCommands.h"
#include "ServiceSession.h"
#include "UnitLog.h"
#include "ui_UnitMain.h"

#include <QScopeGuard>

using namespace kpx;

void TFormMain::SetLogWindow(TFormLog* form) {
    LogWindow = form;
}

void TFormMain::ActReadLogExecute() {
    RequestLogService(false);
}

void TFormMain::ActDelLogExecute() {
    RequestLogService(true);
}

void TFormMain::RequestLogService(bool erase) {
    // A second switch while one is in flight would leave two exchanges
    // waiting on one echo.
    if (Searching || Writing || CmdPending || !DetectorSelected())
        return;
    WaitWhileReading();
    // Events ran meanwhile: the window may have closed, a scan begun.
    if (closed || Searching || Writing || CmdPending || !DetectorSelected())
        return;
    ReadTimerWas = TimerRead.isActive();
    TimerRead.stop();
    if (!LineReady()) {
        ResumeReading(ReadTimerWas);
        return;
    }
    {
        auto resume = qScopeGuard([this] { ResumeReading(ReadTimerWas); });
        Modbus->WriteRegister(SelectedAddress(), Reg::ServiceMode, Command::EnterServiceMode);
        resume.dismiss();
    }
    ServiceSwitchSent(erase);
    CmdNode = SelNode;
    JournalBegin(erase ? QStringLiteral("Стирание лога событий")
                       : QStringLiteral("Чтение лога событий"),
                 SelectedAddress(), {{Reg::ServiceMode, Command::EnterServiceMode}});
    ProgressText =
        erase ? QStringLiteral("Удаление лога событий  ") : QStringLiteral("Чтение лога событий  ");
    TimerProgress.start();
}

void TFormMain::ServiceMessage(const QString& text) {
    JournalBook->Finish(text);
    // A closed window has nobody left to read it.
    if (!closed)
        ShowMessage(text);
}

void TFormMain::TimerWriteTimer() {
    TimerWrite.stop();
    SerialLine* line = Modbus->Line();
    SavedLine = line->Settings();
    SavedProcessor = line->Processor();
    ServiceAddr = CmdNode ? quint8(CmdNode->data(0, Qt::UserRole).toInt()) : 0;
    const QString nodeText = CmdNode ? CmdNode->text(0) : QString();

    ServiceExchangeBegun();
    Modbus->SetActive(false);
    LineSettings service = SavedLine;
    service.baudRate = 9600;
    service.parity = QSerialPort::NoParity;
    service.stopBits = QSerialPort::OneStop;
    // A port that refuses the settings even when reopened has closed: that is
    // a lost line, told once, and nothing goes out.
    QString switchFailure;
    const bool switched = line->SetSettings(service, &switchFailure);
    line->Detach();

    // The line goes back to the master whatever happens in between, and only
    // after the user has closed the messages: the detector may still be
    // talking its service mode until then.
    const auto restore = qScopeGuard([this, line] {
        CommandEnded();
        LineSettings back = line->Settings();
        back.baudRate = SavedLine.baudRate;
        back.stopBits = SavedLine.stopBits;
        back.parity = SavedLine.parity;
        QString failure;
        const bool restored = line->SetSettings(back, &failure);
        if (SavedProcessor)
            line->Attach(SavedProcessor);
        Modbus->SetActive(true);
        ServiceExchangeEnded();
        WriteStatus0();
        if (!restored)
            LineLost(failure);
        ResumeReading(ReadTimerWas);
    });

    const bool reading = LogReading;
    const bool erasing = !reading && LogErasing;
    bool done = false;
    if (!switched)
        LineLost(switchFailure);
    else if (reading)
        done = ServiceReadLog();
    else if (erasing)
        done = ServiceEraseLog();
    else
        done = ServiceToxicZero();

    if (!switched) {
        // LineLost has told the engineer.
    } else if (!done) {
        ServiceMessage(QStringLiteral("Ошибка: Необходим перезапуск прибора и KPX Tool!"));
    } else if (reading) {
        JournalLogRead();
        if (LogWindow && !closed)
            LogWindow->ShowRawLog(nodeText, RawLog);
    } else if (erasing) {
        ServiceMessage(QStringLiteral("Лог событий очищен."));
    } else {
        ServiceMessage(QStringLiteral("Установка 0 произведена"));
    }
    if (reading || erasing) {
        TimerProgress.stop();
        SetStatusText(3, QString());
    }
}

ServiceSession TFormMain::Session() {
    return ServiceSession(*Modbus->Line(), [this](const QString& line) { LogAppend(line); });
}

bool TFormMain::ServiceReadLog() {
    const LogReadOutcome out = Session().ReadLog(ServiceAddr);
    // A block that did not come leaves what the last read put there.
    RawLog.resize(RawLogSize);
    RawLog.replace(0, out.blocks * LogBlockSize, out.rawLog.left(out.blocks * LogBlockSize));
    if (!out.serviceBuf.isEmpty())
        ServiceBuf = out.serviceBuf;
    if (!out.done())
        ServiceMessage(QStringLiteral("Чтение лога. Ошибка №%1!").arg(out.error));
    return out.done();
}

bool TFormMain::ServiceEraseLog() {
    const ServiceOutcome out = Session().EraseLog(ServiceAddr);
    if (!out.serviceBuf.isEmpty())
        ServiceBuf = out.serviceBuf;
    if (!out.done())
        ServiceMessage(QStringLiteral("Удаление лога. Ошибка №%1!").arg(out.error));
    return out.done();
}

bool TFormMain::ServiceToxicZero() {
    // The decimals of the target's gas in its own catalogue edition: the
    // window's edition is that of whichever detector was decoded last.
    const TDevice* device = Devices[ServiceAddr].get();
    const int digits =
        device ? GasRow(GasTableFor(*device), device->Registers[Reg::Gas]).Digits : -1;
    const ToxicZeroOutcome out = Session().ToxicZero(ServiceAddr, digits);
    if (out.blockRead)
        ToxicParams = out.params;
    if (out.concRead)
        JournalBook->AddAfter(QStringLiteral("Показание до установки"), QString::number(out.conc));
    if (!out.frame.isEmpty()) {
        ToxicChecksum = out.checksum;
        JournalBook->AddSent(QStringLiteral("Смещение нуля"),
                             QString::number(double(out.params.floats[ToxicZeroOffset]), 'g', 7));
    }
    if (!out.serviceBuf.isEmpty())
        ServiceBuf = out.serviceBuf;
    if (!out.done())
        ServiceMessage(QStringLiteral("Установка 0. Ошибка №%1!").arg(out.error));
    return out.done();
}
