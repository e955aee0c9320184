// Port selection: the port box, the settings dialog and status panel 0.
#include "UnitMain.h"

#include "LineFinder.h"
#include "PortErrors.h"
#include "PortSettingsDialog.h"
#include "SerialLine.h"
#include "ui_UnitMain.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSerialPortInfo>

void TFormMain::SetupPortBox() {
    ui->ComBox->setInsertPolicy(QComboBox::NoInsert);
    RefreshPortList();
    // Adapters come and go under /dev; the watcher costs nothing while idle.
    portWatcher = new QFileSystemWatcher(this);
    for (const QString& dir : {QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id")}) {
        if (QDir(dir).exists())
            portWatcher->addPath(dir);
    }
    connect(portWatcher, &QFileSystemWatcher::directoryChanged, this, &TFormMain::RefreshPortList);

    connect(ui->ComBox, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { ComBoxChange(ui->ComBox->itemText(index)); });
    // A typed device path (a by-id link, a pseudo-terminal) is taken on Enter.
    connect(ui->ComBox->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { ComBoxChange(ui->ComBox->currentText()); });
    // The port dialog changes the line: not while a service exchange talks on it.
    connect(ui->bCfg, &QAbstractButton::clicked, this,
            [this] { RunCommand([this] { bCfgClick(); }); });

    // There is no COM1 here: the current port starts as the first one present.
    if (ui->ComBox->count() > 0)
        Modbus->SetPortName(PortNameFromBoxText(ui->ComBox->itemText(0)));
}

void TFormMain::RefreshPortList() {
    const QString current = Modbus->PortName();
    QStringList texts;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        texts << PortBoxText(info.portName(), info.description());
    QStringList shown;
    for (int i = 0; i < ui->ComBox->count(); ++i)
        shown << ui->ComBox->itemText(i);
    if (texts == shown)
        return;

    const QString edited = ui->ComBox->currentText();
    QSignalBlocker block(ui->ComBox);
    ui->ComBox->clear();
    ui->ComBox->addItems(texts);
    int match = -1;
    for (int i = 0; i < texts.size(); ++i) {
        const QString name = PortNameFromBoxText(texts[i]);
        if (!current.isEmpty() && (name == current || QSerialPortInfo(current).portName() == name))
            match = i;
    }
    ui->ComBox->setCurrentIndex(match);
    // A typed path that is not in the list stays as it was.
    if (match < 0)
        ui->ComBox->setEditText(edited);
}

QString TFormMain::PortBoxCurrentText() const {
    return ui->ComBox->currentText();
}

void TFormMain::WriteStatus0() {
    SetStatusText(0, PortStatusText(PortBoxCurrentText(), Modbus->lineSettings()));
}

void TFormMain::ComBoxChange(const QString& text) {
    const QString name = PortNameFromBoxText(text);
    if (name.isEmpty())
        return;
    try {
        Modbus->SetPortName(name);
        // An adapter plugged back in: picking its port again is how an
        // engineer asks for the line back.
        if (LineDown && !Modbus->IsOpen())
            OpenLine();
    } catch (const HandlerError& e) {
        // Status panel 0 keeps the old text; the port stays closed.
        LineLost(e.text());
        return;
    }
    WriteStatus0();
}

void TFormMain::OpenLine() {
    Modbus->Open();
    LineDown = false;
}

bool TFormMain::LineReady() {
    if (Modbus->IsOpen())
        return true;
    // A handler still running after the close (a box was open, a reply
    // started a fresh read) must not open the port again.
    if (closed)
        return false;
    try {
        OpenLine();
    } catch (const HandlerError& e) {
        // A network port connects with the window running: closing it ends the attempt,
        // which is no failure to report.
        if (!closed)
            LineLost(e.text());
        return false;
    }
    return true;
}

void TFormMain::LineLost(const QString& text) {
    TimerFind.stop();
    TimerReadOnes.stop();
    if (Searching)
        Execute(ui->ActStop);
    if (ui->BtRead->defaultAction() == ui->ActReadStop) {
        // Nothing can answer on a closed line: no wait for the last read.
        ReadEnded();
        Execute(ui->ActReadStop);
    }
    TimerRead.stop();
    // The old-firmware 20 mA trim would otherwise keep the writes refused
    // and its button greyed for good.
    if (CurrWriting)
        EndTrim20Sequence();
    prompts->error(text);
}

void TFormMain::PreselectPort(const QString& name) {
    RefreshPortList();
    const int index = ui->ComBox->findText(name, Qt::MatchStartsWith);
    if (index >= 0 && PortNameFromBoxText(ui->ComBox->itemText(index)) == name)
        ui->ComBox->setCurrentIndex(index);
    else
        ui->ComBox->setEditText(name);
    ComBoxChange(ui->ComBox->currentText());
}

void TFormMain::bCfgClick() {
    // A command waiting for its echo may hand the line to the service mode;
    // new settings under that exchange would break it.
    if (ServiceRunning || CmdPending || TimerWrite.isActive())
        return;
    PortSettingsDialog dlg(this, prompts);
    const LineSettings s = Modbus->lineSettings();
    dlg.setSettings(s.baudRate, s.dataBits, s.parity, s.stopBits);
    dlg.setScanSettings(ScanSetup);
    LineFinder finder(*Modbus->Line());
    Finder = &finder;
    const auto forget = qScopeGuard([this] { Finder = nullptr; });
    connect(&dlg, &PortSettingsDialog::finderClicked, this,
            [this, &dlg] { Guard([this, &dlg] { FinderClicked(dlg); }); });
    connect(&finder, &LineFinder::Progress, &dlg,
            [&dlg](int done, int total, int address, const LineSettings& tried) {
                dlg.showFinderProgress(done, total,
                                       QStringLiteral("Адрес %1, %2 (%3 из %4)")
                                           .arg(address)
                                           .arg(LineSettingsShort(tried))
                                           .arg(done + 1)
                                           .arg(total));
            });
    connect(&finder, &LineFinder::Ended, &dlg, [this, &dlg](const LineFinder::Result& r) {
        dlg.showFinderRunning(false);
        switch (r.outcome) {
        case LineFinder::Found: {
            const QString found = QStringLiteral("Прибор %1 отвечает на %2.")
                                      .arg(r.address)
                                      .arg(LineSettingsShort(r.settings));
            dlg.showFinderText(found);
            if (!prompts->confirm(found + QStringLiteral("\rУстановить эти настройки порта?")))
                return;
            dlg.setSettings(r.settings.baudRate, r.settings.dataBits, r.settings.parity,
                            r.settings.stopBits);
            Guard([this, &r] {
                Modbus->SetLineSettings(r.settings);
                WriteStatus0();
            });
            return;
        }
        case LineFinder::NotFound:
            dlg.showFinderText(QStringLiteral("Ни один прибор не ответил."));
            prompts->message(QStringLiteral("Ни один прибор не ответил ни на одной из %1 "
                                            "настроек линии.")
                                 .arg(Finder ? Finder->Combinations().size() : 0));
            return;
        case LineFinder::Cancelled:
            dlg.showFinderText(QStringLiteral("Подбор прерван."));
            return;
        case LineFinder::Lost:
            dlg.showFinderText(QStringLiteral("Подбор прерван: порт недоступен."));
            // A pulled adapter has been told of by the line already; a port that would
            // not take a setting has not.
            if (!LineDown)
                LineLost(r.error);
            return;
        }
    });

    const bool confirmed = prompts->runDialog(dlg);
    // A dialog closed while the finder runs ends it: the port gets its settings back.
    finder.Cancel();
    if (confirmed && (ServiceRunning || closed)) {
        if (!closed)
            prompts->message(QStringLiteral("Порт занят сервисным режимом прибора: настройки "
                                            "порта не изменены."));
        return;
    }
    if (confirmed) {
        ScanSetup = dlg.scanSettings();
        const LineSettings chosen{dlg.baudRate(), dlg.dataBits(), dlg.parity(), dlg.stopBits()};
        const bool changed = chosen != Modbus->lineSettings();
        try {
            Modbus->SetLineSettings(chosen);
        } catch (const HandlerError& e) {
            WriteStatus0();
            if (Modbus->IsOpen())
                throw;
            LineLost(e.text());
            return;
        }
        // A tcp:// port carries bytes only; the engineer hears it once for that port.
        if (changed && !Modbus->Line()->SettingsReachPort() &&
            SettingsNoticeFor != Modbus->PortName()) {
            SettingsNoticeFor = Modbus->PortName();
            prompts->message(TcpSettingsNoticeText(Modbus->PortName()));
        }
    }
    WriteStatus0();
}

void TFormMain::FinderClicked(PortSettingsDialog& dialog) {
    if (!Finder)
        return;
    if (Finder->IsRunning()) {
        Finder->Cancel();
        return;
    }
    // Said before any connecting: the reason holds whether the server answers or not.
    QString problem = Finder->Refusal();
    if (!problem.isEmpty()) {
        prompts->message(problem);
        return;
    }
    const ScanSettings range = dialog.finderSettings();
    problem = ScanSettingsProblem(range);
    if (!problem.isEmpty()) {
        prompts->message(problem);
        return;
    }
    // The finder takes the line for itself: nothing else may be waiting on it.
    if (Searching || Reading || Writing || CmdPending || ServiceRunning || TimerRead.isActive() ||
        WindowRequestsPending() > 0 || !Modbus->IsActive()) {
        prompts->message(QStringLiteral("Линия занята: остановите поиск и опрос прибора."));
        return;
    }
    if (!LineReady())
        return;
    dialog.showFinderRunning(true);
    if (!Finder->Start(range.first, range.last, range.timeoutMs, range.pauseMs, &problem)) {
        dialog.showFinderRunning(false);
        prompts->message(problem);
    }
}
