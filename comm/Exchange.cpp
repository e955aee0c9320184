#include "Exchange.h"

#include "LineDecoder.h"
#include "PanelRules.h"
#include "PortErrors.h"
#include "RegisterMap.h"
#include "RtuMaster.h"
#include "SerialLine.h"

using namespace kpx;

namespace {
constexpr int kDefaultTimeoutMs = 1000;
constexpr int kBlockTimeoutMs = 1000;

QString hex(int value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// Which continuation takes a normal reply; the first row that applies wins.
enum class Route { DeviceFound, SettingsStep, CommandEcho, Decode };

Route RouteOf(const MainState& st, int function) {
    if (st.Searching)
        return Route::DeviceFound;
    if (function == Function::Write && st.Writing)
        return Route::SettingsStep;
    if (function == Function::Write && st.CmdPending)
        return Route::CommandEcho;
    return Route::Decode;
}
} // namespace

QString ExceptionText(int code) {
    return ModbusExceptionName(code);
}

QString DumpReply(const ModbusReplyData& reply, RegisterBlock& block) {
    QString lines;
    if (reply.regs.isEmpty() || reply.regs.first().first >= RegisterCount)
        return lines;
    for (const auto& [reg, value] : reply.regs) {
        // A malformed reply may claim more registers than the buffer holds;
        // those are shown but not stored.
        if (reg >= 0 && reg < int(block.size()))
            block[size_t(reg)] = value;
        lines += QStringLiteral("Прибор:") + QString::number(reply.slave) +
                 QStringLiteral("  Функция:") + hex(reply.function, 2) +
                 QStringLiteral("  Регистр:") + hex(reg, 4) + QStringLiteral(" = ") +
                 hex(value, 4) + QStringLiteral("\r\n");
    }
    return lines;
}

ModbusExchange::ModbusExchange(MainState& state, ExchangeHost& host, QObject* parent)
    : QObject(parent), st_(state), host_(host), line_(new SerialLine(this)),
      master_(new RtuMaster(this)) {
    master_->SetTimeout(kDefaultTimeoutMs);
    line_->Attach(master_);
    connect(master_, &RtuMaster::Finished, this, &ModbusExchange::onFinished);
    connect(line_, &SerialLine::Lost, this, &ModbusExchange::onLineLost);
}

ModbusExchange::~ModbusExchange() {
    // Requests still pending end with the close; nothing may be routed then.
    master_->disconnect(this);
    line_->disconnect(this);
    line_->Close();
}

void ModbusExchange::SetPortName(const QString& name) {
    if (name == line_->PortName())
        return;
    const bool wasOpen = IsOpen();
    Close();
    line_->SetPortName(name);
    if (wasOpen)
        Open();
}

QString ModbusExchange::PortName() const {
    return line_->PortName();
}

void ModbusExchange::SetLineSettings(const LineSettings& settings) {
    // A request on the line would be cut short (its reply read at the new
    // settings, a false "Timeout!", a write that may have landed reported as
    // failed): new settings wait until the line is quiet.
    if (master_->Pending() > 0 && IsOpen()) {
        pendingSettings_ = settings;
        return;
    }
    pendingSettings_.reset();
    if (settings == line_->Settings())
        return;
    QString error;
    if (!line_->SetSettings(settings, &error))
        throw HandlerError(error);
}

LineSettings ModbusExchange::lineSettings() const {
    return pendingSettings_.value_or(line_->Settings());
}

void ModbusExchange::applyPendingSettings() {
    if (!pendingSettings_ || master_->Pending() > 0)
        return;
    try {
        SetLineSettings(*pendingSettings_);
    } catch (const HandlerError& e) {
        // Nobody is waiting in a handler for this any more: a port that
        // could not take the settings is told as any lost port is.
        if (IsOpen())
            host_.ShowMessage(e.text());
        else
            host_.PortLost(e.text());
    }
}

bool ModbusExchange::IsOpen() const {
    return line_->IsOpen();
}

void ModbusExchange::Open() {
    QString error;
    if (!line_->Open(&error))
        throw HandlerError(error);
}

void ModbusExchange::Close() {
    line_->Close();
}

void ModbusExchange::SetTimeout(int ms) {
    master_->SetTimeout(ms);
}

int ModbusExchange::Timeout() const {
    return master_->Timeout();
}

void ModbusExchange::SetActive(bool active) {
    master_->SetActive(active);
}

bool ModbusExchange::IsActive() const {
    return master_->IsActive();
}

void ModbusExchange::ReadBlock(int address) {
    SetTimeout(kBlockTimeoutMs);
    send(address, Function::Read, Reg::Line, RegisterCount);
}

void ModbusExchange::Probe(int address) {
    send(address, Function::Read, Reg::SerialHigh, 2);
}

void ModbusExchange::WriteRegister(int address, int reg, quint16 value) {
    send(address, Function::Write, reg, value);
}

void ModbusExchange::send(int address, int function, int start, int countOrValue) {
    if (!IsActive())
        throw HandlerError(QStringLiteral("Обмен по Modbus приостановлен: порт занят сервисным "
                                          "режимом прибора."));
    if (!IsOpen())
        throw HandlerError(PortNotOpenText(PortName()));
    QString error;
    if (master_->Send(RtuRequest{address, function, start, countOrValue}, &error) == 0)
        throw HandlerError(error);
    st_.RequestSent();
    host_.SetStatusText(1, QStringLiteral("Tx: ") + QString::number(st_.TxCount));
}

quint64 ModbusExchange::SendAside(const RtuRequest& request, QString* error) {
    const quint64 id = master_->Send(request, error);
    if (id != 0)
        aside_.insert(id);
    return id;
}

void ModbusExchange::onFinished(const RtuResult& result) {
    // Not the window's: routing it by the flags would take it for the reply
    // of whatever the window waits for.
    if (aside_.remove(result.id)) {
        applyPendingSettings();
        return;
    }
    const RtuRequest& request = result.request;
    if (result.outcome != RtuResult::Reply && request.function == Function::Read &&
        request.start == Reg::Line && request.countOrValue == RegisterCount)
        host_.BlockReadMissed(request.slave);
    const bool write = request.function == Function::Write;
    if (write) {
        std::optional<quint16> echoed;
        int reg = request.start;
        QString failure;
        if (result.outcome == RtuResult::Reply && !result.Registers().isEmpty()) {
            reg = result.Registers().first().first;
            echoed = result.Registers().first().second;
        } else if (result.outcome == RtuResult::Exception) {
            failure = ExceptionText(result.ExceptionCode());
        } else {
            failure = QStringLiteral("Нет ответа");
        }
        host_.WriteAnswered(request.slave, reg, echoed, failure);
    }
    ModbusReplyData data;
    data.slave = result.request.slave;
    data.function = result.request.function;
    switch (result.outcome) {
    case RtuResult::Reply:
        data.regs = result.Registers();
        ModbusModbusReply(data);
        break;
    case RtuResult::Exception:
        data.exception = true;
        data.exceptionCode = result.ExceptionCode();
        ModbusModbusReply(data);
        break;
    case RtuResult::Timeout:
    case RtuResult::Aborted:
        // Either way no reply came.
        ModbusTimeout();
        break;
    }
    if (write)
        host_.WriteRouted();
    applyPendingSettings();
}

void ModbusExchange::onLineLost(const QString& reason) {
    // The line has closed the port and ended what was pending; the window only
    // needs to hear it, once.
    host_.PortLost(reason);
}

void ModbusExchange::guarded(const std::function<void()>& handler) {
    // The one place where an error raised by a continuation ends: a next step
    // that could not go out (the port lost under the chain, the master off)
    // ends its command here, and the error never reaches the event loop.
    try {
        handler();
    } catch (const HandlerError& e) {
        host_.CommandFailed(st_.CommandFailed(), e.text());
    } catch (const std::exception& e) {
        host_.CommandFailed(st_.CommandFailed(), QString::fromLocal8Bit(e.what()));
    }
}

void ModbusExchange::ModbusModbusReply(const ModbusReplyData& reply) {
    guarded([&] { routeReply(reply); });
}

void ModbusExchange::ModbusTimeout() {
    guarded([&] { routeTimeout(); });
}

void ModbusExchange::routeReply(const ModbusReplyData& reply) {
    st_.ReplyArrived();
    host_.SetStatusText(2, QStringLiteral("Rx: ") + QString::number(st_.RxCount));

    if (reply.exception) {
        host_.LogAppend(ExceptionText(reply.exceptionCode).trimmed());
        const MainState::Ended ended = st_.ExceptionArrived();
        // A refused switch to the service mode ends the log operation it was
        // for; left set, the flags would turn a later zero into a log read.
        if (ended.logService) {
            host_.StopProgress();
            host_.SetStatusText(3, QString());
        }
        if (ended.trim) {
            host_.StopProgress();
            host_.EnableCurrButton();
        }
        // WriteReg outlives the chain: only a refusal of the gas write of a
        // chain still running is a refused gas change.
        if (ended.gasWrite) {
            host_.SetStatusText(3, QString());
            host_.ShowMessage(QStringLiteral("Параметры изменены!\rСмена газа невозможна."));
            host_.StartReadOnes(1000);
        } else {
            host_.ShowMessage(QStringLiteral("Ошибка записи!"));
        }
        return;
    }

    const QString dump = DumpReply(reply, block_);
    if (!dump.isEmpty())
        host_.LogAppend(dump);

    switch (RouteOf(st_, reply.function)) {
    case Route::DeviceFound:
        // A probe asks for the two words of the identification number.
        if (reply.regs.size() == 2)
            host_.DeviceFound(reply.slave,
                              uint32_t(reply.regs[0].second) << 16 | reply.regs[1].second);
        return;
    case Route::SettingsStep:
        if (!reply.regs.isEmpty() &&
            host_.SettingsStep(reply.regs.first().first) == StepResult::ReadAgain)
            host_.StartReadOnes(1000);
        return;
    case Route::CommandEcho:
        if (reply.regs.isEmpty() ||
            host_.CommandEcho(reply.regs.first().first, reply.regs.first().second) !=
                EchoResult::KeepPending)
            st_.CommandEnded();
        return;
    case Route::Decode:
        break;
    }
    st_.UpdateBegun();
    const int selected = host_.SelectedAddress();
    if (selected >= 0 && reply.slave == selected && !reply.regs.isEmpty()) {
        if (host_.DecodeBlock(reply.function, reply.slave, block_, reply.regs.first().first,
                              reply.regs.last().first) != DecodeResult::Rejected)
            host_.EnableDevPanel();
    }
    st_.ReadEnded();
    st_.UpdateEnded();
}

void ModbusExchange::routeTimeout() {
    if (st_.ReplyGot || st_.Searching)
        return;
    host_.LogAppend(QStringLiteral("Timeout!"));
    host_.SetStatusText(3, QString());
    const MainState::Ended ended = st_.TimeoutArrived();
    if (ended.write) {
        host_.StopProgress();
        if (ended.trim)
            host_.EnableCurrButton();
        host_.ShowMessage(QStringLiteral("Ошибка записи параметров!"));
    } else if (ended.command) {
        host_.StopProgress();
        host_.ShowMessage(QStringLiteral("Ошибка градуировки!"));
    }
    host_.StopWriteTimer();
}
