/*
 * Runs the line monitor window. LineCapture fills store and health from the watched serial line
 * and master, and two table models read from them: frames through an address and errors filter,
 * health through a sort proxy. New frames only arm a timer, and Refresh updates both models, the
 * address list and the count, and keeps the list at its end if it was there before. Pausing stops
 * display updates but not capture. Copy and Save take the frames the list shows.
 */
#include "UnitLine.h"

#include "Csv.h"
#include "LineDecoder.h"
#include "LineModels.h"
#include "MonotonicClock.h"
#include "SafeFile.h"
#include "ui_UnitLine.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <set>

using namespace kpx;

namespace {
const QString kLineFilter = QStringLiteral("KPX line file (*.csv)|*.CSV");
const QString kLineSuffix = QStringLiteral("csv");
// Widths of the frame list's columns but the last, which takes the rest.
constexpr int kFrameColumnWidths[] = {92, 84, 50, 44, 260, 150};
} // namespace

TFormLine::TFormLine(Prompts* prompts_, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TFormLine>()), prompts(prompts_),
      capture(store, health, this), framesModel(new LineFramesModel(store, this)),
      healthModel(new LineHealthModel(health, this)),
      healthSorted(new QSortFilterProxyModel(this)) {
    ui->setupUi(this);
    if (!prompts) {
        ownPrompts = std::make_unique<WidgetPrompts>(this);
        prompts = ownPrompts.get();
    }
    // Pairs the current wall-clock time with the monotonic clock reading taken at the same moment.
    store.SetWallAnchor(QDateTime::currentDateTime(), MonotonicNs());

    QTableView* grid = ui->FrameGrid;
    grid->setModel(framesModel);
    // Every row as high as the others and no column sized by its contents: the
    // view then never measures the rows it does not show.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Font height plus 4 pixels; the health grid copies this height below so rows line up.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The six fixed widths cover every column but the last, which setStretchLastSection fills.
    for (int c = 0; c < int(std::size(kFrameColumnWidths)); ++c)
        grid->setColumnWidth(c, kFrameColumnWidths[c]);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setTextElideMode(Qt::ElideRight);
    grid->setItemDelegate(new PlainTextDelegate(grid));

    healthSorted->setSourceModel(healthModel);
    healthSorted->setSortRole(LineHealthModel::SortRole);
    // The proxy re-sorts on each update, so the line with the greatest loss stays on top as counts
    // change.
    healthSorted->setDynamicSortFilter(true);
    ui->HealthGrid->setModel(healthSorted);
    ui->HealthGrid->verticalHeader()->hide();
    ui->HealthGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->HealthGrid->verticalHeader()->setDefaultSectionSize(
        grid->verticalHeader()->defaultSectionSize());
    ui->HealthGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The worst line first.
    ui->HealthGrid->sortByColumn(LineHealthModel::ColLoss, Qt::DescendingOrder);
    // Three parts of the height go to frames for every one part that goes to health.
    ui->Splitter->setStretchFactor(0, 3);
    ui->Splitter->setStretchFactor(1, 1);

    // Item 0 carries AllAddresses; updateAddressList keeps it and rebuilds only the items after
    // it.
    ui->CBoxAddr->setItemData(0, LineFramesModel::AllAddresses);
    // Wide enough for the largest count, so that a new count never lays the row out again.
    ui->LabelCount->setFixedWidth(ui->LabelCount->fontMetrics().horizontalAdvance(
                                      QStringLiteral("Показано 100000 из 100000")) +
                                  8);
    // One-shot: each refresh is armed again by the next new frame.
    refreshTimer.setSingleShot(true);
    // Started here so that the first frame's elapsed check measures from construction.
    sinceRefresh.start();
    connect(&refreshTimer, &QTimer::timeout, this, &TFormLine::Refresh);
    connect(&capture, &LineCapture::Appended, this, &TFormLine::onAppended);
    connect(ui->CBoxAddr, &QComboBox::currentIndexChanged, this, &TFormLine::applyFilter);
    connect(ui->ChBoxErrors, &QCheckBox::toggled, this, &TFormLine::applyFilter);
    connect(ui->BtPause, &QPushButton::toggled, this, [this](bool paused) {
        if (!paused)
            Refresh();
    });
    connect(ui->BtCopy, &QPushButton::clicked, this, &TFormLine::BtCopyClick);
    connect(ui->BtSave, &QPushButton::clicked, this, &TFormLine::BtSaveClick);
    updateCount();
}

TFormLine::~TFormLine() = default;

void TFormLine::Watch(SerialLine* line, RtuMaster* master) {
    capture.Watch(line, master);
}

void TFormLine::onAppended() {
    // Hidden or paused, the frames only go into the store.
    if (!isVisible() || ui->BtPause->isChecked())
        return;
    // The newest frame's fate being Request, with RefreshMs passed since the last refresh, asks
    // for a refresh on the next turn of the event loop.
    const bool waiting = store.size() > 0 && store.Fate(store.EndSerial() - 1) == LineFate::Request;
    if (waiting && sinceRefresh.elapsed() >= RefreshMs) {
        // Not from inside the master's own report: once the event loop is back.
        refreshTimer.start(0);
        return;
    }
    // An armed timer is left running, so a burst of frames yields one refresh IdleRefreshMs after
    // the first unshown frame.
    if (!refreshTimer.isActive())
        refreshTimer.start(IdleRefreshMs);
}

void TFormLine::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A paused window keeps what it showed when it was hidden.
    if (!ui->BtPause->isChecked())
        Refresh();
}

void TFormLine::Refresh() {
    // Stopping the timer here keeps a refresh that was already armed from running a second time.
    refreshTimer.stop();
    sinceRefresh.restart();
    QScrollBar* bar = ui->FrameGrid->verticalScrollBar();
    // Read before the models grow; after Update the maximum is larger and the test would fail.
    const bool atEnd = bar->value() >= bar->maximum();
    framesModel->Update();
    healthModel->Update();
    updateAddressList();
    updateCount();
    if (atEnd)
        ui->FrameGrid->scrollToBottom();
}

void TFormLine::applyFilter() {
    // With no item or no data, the filter falls back to all addresses.
    const int address = ui->CBoxAddr->currentData().isValid() ? ui->CBoxAddr->currentData().toInt()
                                                              : LineFramesModel::AllAddresses;
    framesModel->SetFilter(address, ui->ChBoxErrors->isChecked());
    updateCount();
    ui->FrameGrid->scrollToBottom();
}

void TFormLine::updateAddressList() {
    const auto& seen = framesModel->AddressesSeen();
    // The list is rebuilt only when the number of seen addresses changes.
    if (int(seen.count()) == listedAddresses)
        return;
    listedAddresses = int(seen.count());
    const QVariant current = ui->CBoxAddr->currentData();
    // Blocks currentIndexChanged so the rebuild does not call applyFilter at every step.
    const QSignalBlocker quiet(ui->CBoxAddr);
    while (ui->CBoxAddr->count() > 1)
        ui->CBoxAddr->removeItem(1);
    for (size_t a = 0; a < seen.size(); ++a) {
        if (seen.test(a))
            ui->CBoxAddr->addItem(QString::number(a), int(a));
    }
    // The previous choice is found again by its address; if it is gone, "all" (item 0) is
    // selected.
    const int at = ui->CBoxAddr->findData(current);
    ui->CBoxAddr->setCurrentIndex(at >= 0 ? at : 0);
}

void TFormLine::updateCount() {
    ui->LabelCount->setText(
        QStringLiteral("Показано %1 из %2").arg(framesModel->rowCount()).arg(store.size()));
}

void TFormLine::BtCopyClick() {
    QList<int> rows;
    for (const QModelIndex& i : ui->FrameGrid->selectionModel()->selectedRows())
        rows << i.row();
    if (rows.isEmpty())
        return;
    // Sorted so the clipboard follows list order rather than the order of selection.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (const int r : rows)
        lines << framesModel->RowText(r);
    // Each line, the last one included, ends with a newline.
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TFormLine::BtSaveClick() {
    // What the list shows, taken in first if it waits for the timer.
    if (!ui->BtPause->isChecked())
        Refresh();
    const std::deque<quint64>& shown = framesModel->Serials();
    QVector<quint64> serials;
    serials.reserve(qsizetype(shown.size()));
    // Only frames the store still holds are saved; serials it has dropped are skipped.
    for (const quint64 s : shown) {
        if (store.Holds(s))
            serials.append(s);
    }
    if (serials.isEmpty()) {
        prompts->message(QStringLiteral("Нет кадров для сохранения."));
        return;
    }
    const QString path = prompts->saveFileName(kLineFilter, kLineSuffix, QStringLiteral("*.csv"));
    if (path.isEmpty())
        return;
    // CsvWrite of the held frames, replacing the file only once it is written whole.
    const QString failure = WriteFileWhole(path, CsvWrite(LineCsvRows(store, serials)));
    if (!failure.isEmpty())
        prompts->error(failure);
}
