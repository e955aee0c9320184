// The bus overview: what the main window lends the overview window.
#include "UnitMain.h"

#include "UnitOverview.h"
#include "ui_UnitMain.h"

#include <QTreeWidgetItem>

void TFormMain::SetOverviewWindow(TFormOverview* form) {
    OverviewWindow = form;
    if (OverviewWindow)
        OverviewWindow->SetMainWindow(this);
}

void TFormMain::ActOverviewExecute() {
    if (!OverviewWindow)
        return;
    // Not modal: pressed again, it comes to the front.
    OverviewWindow->show();
    OverviewWindow->raise();
    OverviewWindow->activateWindow();
}

QString TFormMain::OverviewLineBusy() const {
    if (closed)
        return QStringLiteral("программа закрывается");
    if (Searching || TimerFind.isActive())
        return QStringLiteral("идет поиск приборов");
    if (ServiceRunning || !Modbus->IsActive())
        return QStringLiteral("прибор в сервисном режиме");
    if (Finder)
        return QStringLiteral("открыты настройки порта");
    if (Writing || CurrWriting)
        return QStringLiteral("идет запись в прибор");
    // A command's delays and its switch to the service mode hold the line
    // between its requests too.
    if (CmdPending || TimerWrite.isActive() || Timer5sec.isActive())
        return QStringLiteral("выполняется команда");
    if (Reading || TimerRead.isActive() || TimerReadOnes.isActive())
        return QStringLiteral("идет чтение выбранного прибора");
    if (!Modbus->IsOpen())
        return QStringLiteral("порт закрыт");
    return {};
}

int TFormMain::WindowRequestsPending() const {
    const int pending = Modbus->Master()->Pending();
    return OverviewWindow && OverviewWindow->PollerBusy() ? pending - 1 : pending;
}

void TFormMain::OverviewShowDetector(int address) {
    QTreeWidgetItem* node = nullptr;
    for (QTreeWidgetItem* group : KindNode) {
        for (int c = 0; group && c < group->childCount() && !node; ++c) {
            if (group->child(c)->data(0, Qt::UserRole).toInt() == address)
                node = group->child(c);
        }
    }
    if (!node)
        return;
    raise();
    activateWindow();
    ui->DevTree->scrollToItem(node);
    Guard([&] {
        // The press selects, the double click reads, as on the node itself.
        const QPoint pos = ui->DevTree->visualItemRect(node).topLeft() + QPoint(10, 5);
        if (NodeHit(pos) == node) {
            DevTreeMouseDown(Qt::LeftButton, pos);
        } else {
            DownNode = SelNode = node;
            ShowSelNode();
        }
        DevTreeDblClick();
    });
}
