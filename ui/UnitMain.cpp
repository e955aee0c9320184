#include "UnitMain.h"

#include "Device.h"
#include "SerialLine.h"
#include "ui_UnitMain.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>

using namespace kpx;

namespace {
constexpr int kStatusWidths[4] = {300, 90, 90, 50};
} // namespace

TFormMain::TFormMain(Prompts* prompts_, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TFormMain>()), prompts(prompts_) {
    ui->setupUi(this);
    if (!prompts) {
        ownPrompts = std::make_unique<WidgetPrompts>(this);
        prompts = ownPrompts.get();
    }
    JournalBook = std::make_unique<CommandJournal>(prompts);
    Modbus = new ModbusExchange(*this, *this, this);

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // Status bar: four panels, the last one taking the rest of the width.
    // A screen reader names each panel by what it shows and reads its text
    // as the description, which SetStatusText keeps up to date; the activity
    // panel, empty when idle, would otherwise have no name at all.
    static const char* const panelNames[4] = {"Порт", "Запросы", "Ответы", "Состояние"};
    for (int i = 0; i < 4; ++i) {
        statusPanels[size_t(i)] = new QLabel(this);
        statusPanels[size_t(i)]->setObjectName(QStringLiteral("StatPanel%1").arg(i));
        statusPanels[size_t(i)]->setAccessibleName(QString::fromUtf8(panelNames[i]));
        if (i < 3)
            statusPanels[size_t(i)]->setFixedWidth(kStatusWidths[i]);
        ui->StatBar->addWidget(statusPanels[size_t(i)], i == 3 ? 1 : 0);
    }

    // The exchange log has no label of its own; screen readers name it thus.
    ui->Log->setAccessibleName(QStringLiteral("Лог обмена"));

    TimerRead.setInterval(2000);
    TimerReadOnes.setInterval(500);
    TimerReadOnes.setSingleShot(true);
    Timer5sec.setInterval(15000);
    Timer5sec.setSingleShot(true);
    TimerProgress.setInterval(200);
    TimerWrite.setInterval(500);
    TimerWrite.setSingleShot(true);
    for (QTimer* t :
         {&TimerFind, &TimerRead, &TimerReadOnes, &Timer5sec, &TimerProgress, &TimerWrite})
        t->setTimerType(Qt::PreciseTimer);

    BindButton(ui->BtFind, ui->ActFind);
    BindButton(ui->BtRead, ui->ActRenew);
    BindButton(ui->BtSave, ui->ActSaveToFile);
    BindButton(ui->BtHelp, ui->ActHelp);
    BindButton(ui->BtTrend, ui->ActTrend);
    BindButton(ui->BtLine, ui->ActLine);
    BindButton(ui->BtJournal, ui->ActJournal);
    BindButton(ui->BtOverview, ui->ActOverview);
    BindButton(ui->BtSettings, ui->ActSettings);
    BindButton(ui->BtClbZero, ui->ActZero2);
    BindButton(ui->BtClbConc, ui->ActCalb);
    BindButton(ui->BtClbInit, ui->ActInit);
    // "Найти" shows its caption alone, without a hint, whichever action it
    // shows; the button copies the hint on every change, so it is never asked.
    // "Помощь" and "Уст 0" have no hint, where Qt would show their text.
    for (QToolButton* b : {ui->BtFind, ui->BtHelp, ui->BtClbZero})
        b->installEventFilter(this);

    const std::pair<QAction*, void (TFormMain::*)()> handlers[] = {
        {ui->ActFind, &TFormMain::ActFindExecute},
        {ui->ActStop, &TFormMain::ActStopExecute},
        {ui->ActRenew, &TFormMain::ActRenewExecute},
        {ui->ActReadStop, &TFormMain::ActReadStopExecute},
        {ui->ActSaveToFile, &TFormMain::ActSaveToFileExecute},
        {ui->ActHelp, &TFormMain::ActHelpExecute},
        {ui->ActTrend, &TFormMain::ActTrendExecute},
        {ui->ActLine, &TFormMain::ActLineExecute},
        {ui->ActJournal, &TFormMain::ActJournalExecute},
        {ui->ActOverview, &TFormMain::ActOverviewExecute},
        {ui->ActSettings, &TFormMain::ActSettingsExecute},
        {ui->ActReadLog, &TFormMain::ActReadLogExecute},
        {ui->ActDelLog, &TFormMain::ActDelLogExecute},
        {ui->ActWriteAddr, &TFormMain::ActWriteAddrExecute},
        {ui->ActWriteOpt, &TFormMain::ActWriteOptExecute},
        {ui->ActWriteCurr, &TFormMain::ActWriteCurrExecute},
        {ui->ActZero, &TFormMain::ActZeroExecute},
        {ui->ActZero2, &TFormMain::ActZero2Execute},
        {ui->ActCalb, &TFormMain::ActCalbExecute},
        {ui->ActInit, &TFormMain::ActInitExecute},
    };
    // While a service exchange has the line, whatever would send on it is
    // ignored: the master is off and would only raise an error box.
    const QList<QAction*> offLine = {ui->ActStop,    ui->ActReadStop, ui->ActSaveToFile,
                                     ui->ActHelp,    ui->ActTrend,    ui->ActLine,
                                     ui->ActJournal, ui->ActOverview, ui->ActSettings};
    for (const auto& [action, handler] : handlers)
        connect(action, &QAction::triggered, this,
                [this, h = handler, sends = !offLine.contains(action)] {
                    if (sends)
                        RunCommand([&] { (this->*h)(); });
                    else
                        Guard([&] { (this->*h)(); });
                });
    connect(&TimerWrite, &QTimer::timeout, this, [this] { Guard([this] { TimerWriteTimer(); }); });
    // The three "Записать" buttons call their handlers directly, so their
    // enabled state is kept apart from the actions'.
    connect(ui->SpBtSetOptions, &QAbstractButton::clicked, this,
            [this] { RunCommand([this] { ActWriteOptExecute(); }); });
    connect(ui->SpBtSetAddr, &QAbstractButton::clicked, this,
            [this] { RunCommand([this] { ActWriteAddrExecute(); }); });
    connect(ui->SpBtSetCurr, &QAbstractButton::clicked, this,
            [this] { RunCommand([this] { ActWriteCurrExecute(); }); });
    // A click on a write button leaves the focus in the number box: leaving
    // the box would first pull a value typed beyond its bounds to the bound,
    // and the write would carry a value the engineer never typed. The
    // buttons stay reachable with Tab.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(ui->SpBtSetOptions),
                               static_cast<QAbstractButton*>(ui->SpBtSetAddr),
                               static_cast<QAbstractButton*>(ui->SpBtSetCurr)})
        b->setFocusPolicy(Qt::TabFocus);

    MenuLog = new QMenu(this);
    MenuLog->setObjectName(QStringLiteral("MenuLog"));
    QAction* n1 = MenuLog->addAction(QStringLiteral("Читать лог событий"));
    n1->setObjectName(QStringLiteral("N1"));
    QAction* n2 = MenuLog->addAction(QStringLiteral("Стереть лог событий"));
    n2->setObjectName(QStringLiteral("N2"));
    // The items follow their actions' enabled state and run their handlers.
    for (auto [item, action] : {std::pair{n1, ui->ActReadLog}, std::pair{n2, ui->ActDelLog}}) {
        item->setEnabled(action->isEnabled());
        connect(action, &QAction::enabledChanged, item, &QAction::setEnabled);
        connect(item, &QAction::triggered, this, [this, a = action] { Execute(a); });
    }

    // Construction steps.
    ProgressText.clear();
    Modbus->SetActive(true);
    ui->DevPanel->setEnabled(false);
    // The window keeps its size when the panel is hidden after a removal.
    QSizePolicy keep = ui->DevPanel->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui->DevPanel->setSizePolicy(keep);
    ui->Log->setStore(ExchangeLog);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    for (QAction* a : {ui->ActRenew, ui->ActZero, ui->ActZero2, ui->ActCalb, ui->ActInit,
                       ui->ActSaveToFile, ui->ActReadLog, ui->ActDelLog})
        a->setEnabled(false);

    SetupPortBox();
    SetupScan();
    SetupReading();
    SetupSettings();
    SetupCurrent();
    FormCreate();

    // Open centred on the desktop.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        adjustSize();
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

TFormMain::~TFormMain() {
    if (!closed)
        FormClose();
}

void TFormMain::FormCreate() {
    ui->DevTree->clear();
    WriteStatus0();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TFormMain::FormClose() {
    closed = true;
    JournalBook->Finish(QStringLiteral("Окно программы закрыто"));
    // A service exchange under way gives up its waits and hands the line back.
    Modbus->Line()->AbortWaits();
    if (Searching)
        Execute(ui->ActStop);
    // Nothing may tick into a closed window: the cycle would open the port
    // again and read.
    for (QTimer* t :
         {&TimerFind, &TimerRead, &TimerReadOnes, &Timer5sec, &TimerProgress, &TimerWrite})
        t->stop();
    Modbus->Close();
    ReleaseDevices();
}

void TFormMain::ReleaseDevices() {
    for (auto& d : Devices)
        d.reset();
}

void TFormMain::Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const HandlerError& e) {
        prompts->error(e.text());
    } catch (const std::exception& e) {
        prompts->error(QString::fromLocal8Bit(e.what()));
    }
}

void TFormMain::RunCommand(const std::function<void()>& handler) {
    if (!ServiceRunning)
        Guard(handler);
}

void TFormMain::Execute(QAction* action) {
    if (action->isEnabled())
        action->trigger();
}

void TFormMain::BindButton(QToolButton* button, QAction* action) {
    // A tool button with more than one action grows a menu arrow; it shows
    // one command at a time.
    for (QAction* old : button->actions())
        button->removeAction(old);
    button->setDefaultAction(action);
}

QString TFormMain::StatusPanelText(int panel) const {
    return statusPanels[size_t(panel)]->text();
}

// ExchangeHost

void TFormMain::LogAppend(const QString& entry) {
    // Each entry starts a new line and every line break in it (CR LF in a
    // register dump) starts another, so a dump ending in CR LF is followed
    // by exactly one empty line, in the window as in the saved file.
    ExchangeLog.append(entry);
    ui->Log->storeGrew();
    if (ExchangeLog.spillFailed() && !spillFailureShown) {
        spillFailureShown = true;
        // Told once, after the reply at hand is done with.
        QTimer::singleShot(0, this, [this] {
            const QString failure = ExchangeLog.takeSpillFailure();
            if (!closed && !failure.isEmpty())
                prompts->error(failure);
        });
    }
}

void TFormMain::SetStatusText(int panel, const QString& text) {
    statusPanels[size_t(panel)]->setText(text);
    statusPanels[size_t(panel)]->setAccessibleDescription(text);
}

void TFormMain::ShowMessage(const QString& text) {
    // The command's entry is on disk before its message is open: whatever
    // happens to the program meanwhile, the record stays.
    JournalBook->Finish(text);
    // A request cut short by the close still ends as a time-out; a closed
    // window has nobody left to read its box.
    if (closed)
        return;
    // The box is modal but the timers go on: while it is open the reading
    // cycle sends nothing, so one fault raises one box and not one a tick.
    ++ReplyMessagesOpen;
    prompts->message(text);
    --ReplyMessagesOpen;
}

int TFormMain::SelectedAddress() const {
    return SelNode ? SelNode->data(0, Qt::UserRole).toInt() : -1;
}

void TFormMain::EnableDevPanel() {
    ui->DevPanel->setEnabled(true);
}

void TFormMain::EnableCurrButton() {
    ui->SpBtSetCurr->setEnabled(true);
}

void TFormMain::StartReadOnes(int intervalMs) {
    if (closed)
        return;
    TimerReadOnes.setInterval(intervalMs);
    TimerReadOnes.start();
}

void TFormMain::StopProgress() {
    TimerProgress.stop();
}

void TFormMain::StopWriteTimer() {
    TimerWrite.stop();
}

void TFormMain::CommandFailed(const MainState::Ended& ended, const QString& reason) {
    JournalBook->Finish(reason);
    Chain.reset();
    if (ended.trim || Trim)
        EndTrim20Sequence();
    TimerProgress.stop();
    TimerWrite.stop();
    SetStatusText(3, QString());
    // A port lost under the command has been told about already.
    if (closed || (LineDown && !Modbus->IsOpen()))
        return;
    ++ReplyMessagesOpen;
    prompts->error(reason);
    --ReplyMessagesOpen;
}

void TFormMain::PortLost(const QString& reason) {
    JournalBook->Finish(reason);
    LineDown = true;
    LogAppend(reason);
    LineLost(reason);
}
