/*
 * Shows every listed detector as a row of a sortable table fed by a background bus poller, and
 * lets the engineer save the table as CSV or open a detector in the main window by double click.
 * TFormOverview keeps an OverviewTable model behind a QSortFilterProxyModel and brings the table's
 * rows into line with the main window's device list through syncRows and Sync before each round
 * and each read. The poller, made in SetMainWindow from the main window's exchange, takes its
 * addresses from roundAddresses and reports each read to readEnded. readEnded updates the row
 * through Answered or Missed and passes the reading on to the main window's trend. Polling runs
 * only while the window is visible and its check box is on; a one-second timer refreshes the age
 * column.
 */
#include "UnitOverview.h"

#include "Csv.h"
#include "DeviceTexts.h"
#include "Exchange.h"
#include "MonotonicClock.h"
#include "NumberFormat.h"
#include "SafeFile.h"
#include "UnitMain.h"
#include "ui_UnitOverview.h"

#include <QBrush>
#include <QFont>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <algorithm>
#include <cmath>

using namespace kpx;

namespace {

const QString kOverviewFilter = QStringLiteral("KPX overview file (*.csv)|*.CSV");
const QString kOverviewSuffix = QStringLiteral("csv");

// Light enough for black text; each mark has its words as well.
QColor markColour(OverviewMark mark) {
    switch (mark) {
    case OverviewMark::Limit2:
        return {0xf2, 0x9e, 0x9e};
    case OverviewMark::Limit1:
        return {0xff, 0xd9, 0x80};
    case OverviewMark::Fault:
        return {0xd9, 0xc3, 0xea};
    case OverviewMark::Silent:
        return {0xd0, 0xd0, 0xd0};
    case OverviewMark::None:
        break;
    }
    // An invalid colour tells data() to set neither a background nor black text, so an unmarked
    // row keeps the view's own colours.
    return {};
}

QString header(int column) {
    static const char* const names[] = {
        "Адрес",   "Тип",     "Номер",  "Газ",       "Концентрация", "Ед. изм.",   "Порог 1",
        "Порог 2", "Тревога", "Статус", "Версия ПО", "Ответ, мс",    "Возраст, с", "Ошибки"};
    // Keeps the captions in step with the columns; names is indexed without a bounds check, so
    // callers pass only 0 to ColumnCount - 1, as headerData checks and Cells loops.
    static_assert(std::size(names) == OverviewTable::ColumnCount);
    return QString::fromUtf8(names[column]);
}

// These columns are right-aligned through TextAlignmentRole; all others are left-aligned.
bool numeric(int column) {
    switch (column) {
    case OverviewTable::ColAddress:
    case OverviewTable::ColConcentration:
    case OverviewTable::ColLimit1:
    case OverviewTable::ColLimit2:
    case OverviewTable::ColResponse:
    case OverviewTable::ColAge:
    case OverviewTable::ColErrors:
        return true;
    default:
        return false;
    }
}

} // namespace

// A row never read has no fields to judge, so it can only be Silent or None; once read, its fields
// decide, with silent passed along.
OverviewMark OverviewRow::Mark() const {
    if (!read)
        return silent ? OverviewMark::Silent : OverviewMark::None;
    return OverviewMarkFor(fields, silent);
}

int OverviewTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows.size());
}

int OverviewTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Linear search by address; -1 means no row, which readEnded checks before touching the row.
int OverviewTable::RowOf(int address) const {
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r].address == address)
            return r;
    }
    return -1;
}

// Columns drawn from fields stay blank until the first answer; after a later miss, read stays
// true, so the last fields still show while the response time blanks because silent is set.
QString OverviewTable::Text(const OverviewRow& row, int column) const {
    const bool read = row.read;
    switch (column) {
    case ColAddress:
        return QString::number(row.address);
    case ColKind:
        return KindCaption(row.kind);
    case ColSerial:
        // A 0 is put in front of the serial: 1234 shows as 01234.
        return QStringLiteral("0%1").arg(row.serial);
    case ColGas:
        return read ? row.fields.gas : QString();
    case ColConcentration:
        return read ? row.fields.concentration : QString();
    case ColUnit:
        return read ? row.fields.unit : QString();
    case ColLimit1:
        return read ? row.fields.limit1 : QString();
    case ColLimit2:
        return read ? row.fields.limit2 : QString();
    case ColMark:
        return MarkText(row.Mark());
    case ColStatus:
        return read ? row.fields.status : row.silent ? NoAnswerText() : QString();
    case ColVersion:
        return read ? row.fields.version : QString();
    case ColResponse:
        // responseNs / 1e6 gives milliseconds, for example 2 345 678 ns becomes 2.345678, passed
        // to fixed with 1.
        return row.responseNs >= 0 && !row.silent ? fixed(double(row.responseNs) / 1e6, 1)
                                                  : QString();
    case ColAge:
        // Seconds since the last good answer, taken from the monotonic clock: now 125 000 ms and
        // good at 120 500 ms gives 4.5.
        return read && MonoMs ? fixed(double(MonoMs() - row.goodMonoMs) / 1000.0, 1) : QString();
    case ColErrors:
        return QString::number(row.errors);
    default:
        return {};
    }
}

QVariant OverviewTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows.size())
        return {};
    const OverviewRow& row = rows[index.row()];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return Text(row, column);
    case AddressRole:
        return row.address;
    // Numbers rather than text, so the proxy sorts 10 after 9; a row with nothing read sorts as
    // -1, below every real concentration, limit and age.
    case SortRole:
        switch (column) {
        case ColAddress:
            return row.address;
        case ColSerial:
            return row.serial;
        case ColConcentration:
            // The raw integer is scaled by its decimals: 1234 with digits 2 sorts as 12.34.
            return row.read && !row.fields.concentration.isEmpty()
                       ? row.fields.trend.concentration /
                             std::pow(10.0, row.fields.trend.scale.digits)
                       : -1.0;
        case ColLimit1:
            return row.read ? double(row.fields.trend.scale.limit1) : -1.0;
        case ColLimit2:
            return row.read ? double(row.fields.trend.scale.limit2) : -1.0;
        case ColMark:
            return int(row.Mark());
        case ColResponse:
            return row.responseNs;
        case ColAge:
            return row.read && MonoMs ? MonoMs() - row.goodMonoMs : qint64(-1);
        case ColErrors:
            return row.errors;
        default:
            // Columns with no numeric key sort by their shown text.
            return Text(row, column);
        }
    case Qt::BackgroundRole: {
        const QColor colour = markColour(row.Mark());
        return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
    }
    // Black text only where a mark colour is painted, so it stays readable on the light
    // backgrounds.
    case Qt::ForegroundRole:
        return markColour(row.Mark()).isValid() ? QVariant(QBrush(Qt::black)) : QVariant();
    case Qt::FontRole:
        if (column == ColMark && row.Mark() != OverviewMark::None) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        return numeric(column) ? int(Qt::AlignRight | Qt::AlignVCenter)
                               : int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant OverviewTable::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and other roles are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return header(section);
}

// An unchanged listing (same addresses, serials and kinds in the same order) returns without a
// reset, so the view keeps its selection and scroll position. Otherwise a row is kept by address
// only when its serial and kind still match. A different detector at the same address starts a
// fresh row with no errors. The reset fires the modelReset handler, which clears columnsFitted.
void OverviewTable::Sync(const QVector<Listed>& listed) {
    bool same = listed.size() == rows.size();
    for (int i = 0; same && i < listed.size(); ++i)
        same = listed[i].address == rows[i].address && listed[i].serial == rows[i].serial &&
               listed[i].kind == rows[i].kind;
    if (same)
        return;
    QVector<OverviewRow> next;
    for (const Listed& l : listed) {
        const int r = RowOf(l.address);
        if (r >= 0 && rows[r].serial == l.serial && rows[r].kind == l.kind) {
            next.append(rows[r]);
            continue;
        }
        OverviewRow row;
        row.address = l.address;
        row.kind = l.kind;
        row.serial = l.serial;
        row.device.Kind = l.kind;
        row.device.SerialNumber = l.serial;
        next.append(row);
    }
    beginResetModel();
    rows = next;
    endResetModel();
}

// r must be a valid row. The pairs go into the row's own register copy and out-of-range registers
// are dropped. The fields are then rebuilt from the whole copy, so a register absent from regs
// keeps its earlier value.
void OverviewTable::Answered(int r, const QList<QPair<int, quint16>>& regs, qint64 responseNs,
                             qint64 monoMs, const QDateTime& wall) {
    OverviewRow& row = rows[r];
    for (const auto& [reg, value] : regs) {
        if (reg >= 0 && reg < RegisterCount)
            row.device.Registers[size_t(reg)] = value;
    }
    row.read = true;
    row.silent = false;
    row.fields = OverviewFieldsFor(row.device);
    row.device.StatusText = row.fields.status;
    row.responseNs = responseNs;
    row.goodMonoMs = monoMs;
    row.goodWall = wall;
    emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
}

// The last fields and the read flag stay; only silent and the error count change, and that count
// grows for the row's whole life.
void OverviewTable::Missed(int r) {
    OverviewRow& row = rows[r];
    row.silent = true;
    ++row.errors;
    emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
}

// Only the age changes with time, so one column is re-queried instead of the whole row.
void OverviewTable::Tick() {
    if (!rows.isEmpty())
        emit dataChanged(index(0, ColAge), index(int(rows.size()) - 1, ColAge));
}

// The first list is the header, and each row follows in model order, not in the order the view is
// sorted.
QVector<QStringList> OverviewTable::Cells() const {
    // A saved snapshot says when each reading was taken; its age at the
    // moment of saving would mean nothing later.
    QStringList head;
    for (int c = 0; c < ColumnCount; ++c) {
        if (c != ColAge)
            head << header(c);
    }
    head << QStringLiteral("Время показания");
    QVector<QStringList> cells{head};
    for (const OverviewRow& row : rows) {
        QStringList line;
        for (int c = 0; c < ColumnCount; ++c) {
            if (c != ColAge)
                line << Text(row, c);
        }
        // The wall time of the last good answer replaces the age column and goes last; a row never
        // read leaves it empty.
        line << (row.read
                     ? TrendTimeText(row.goodWall.toMSecsSinceEpoch(), row.goodWall.offsetFromUtc())
                     : QString());
        cells.append(line);
    }
    return cells;
}

TFormOverview::TFormOverview(Prompts* prompts_, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TFormOverview>()), prompts(prompts_),
      table(new OverviewTable(this)), sorted(new QSortFilterProxyModel(this)) {
    ui->setupUi(this);
    // Without prompts from the caller, the form makes its own and owns them through ownPrompts.
    if (!prompts) {
        ownPrompts = std::make_unique<WidgetPrompts>(this);
        prompts = ownPrompts.get();
    }
    MonoMs = [] { return MonotonicNs() / 1'000'000; };
    WallClock = [] { return QDateTime::currentDateTime(); };
    // The table reads the clock through the form, so replacing the form's MonoMs also changes what
    // the table shows.
    table->MonoMs = [this] { return MonoMs(); };
    sorted->setSourceModel(table);
    sorted->setSortRole(OverviewTable::SortRole);
    ui->GridOverview->setModel(sorted);
    // Fitted to their contents once every row has shown something, not on every
    // reading: measuring every cell at each of some twenty replies a second
    // would cost more than the rest of the overview together.
    ui->GridOverview->horizontalHeader()->setStretchLastSection(true);
    connect(table, &QAbstractItemModel::modelReset, this, [this] {
        // Cleared so that readEnded fits the columns again once every new row has been answered or
        // missed; the immediate fit covers the headers and empty cells.
        columnsFitted = false;
        ui->GridOverview->resizeColumnsToContents();
    });
    // The worst rows first, the others in address order.
    ui->GridOverview->sortByColumn(OverviewTable::ColMark, Qt::DescendingOrder);
    ui->SEditTimeout->setRange(BusPoller::MinTimeoutMs, BusPoller::MaxTimeoutMs);
    ui->SEditTimeout->setValue(BusPoller::DefaultTimeoutMs);

    connect(ui->GridOverview, &QAbstractItemView::doubleClicked, this,
            &TFormOverview::GridDblClick);
    connect(ui->ChBoxPoll, &QCheckBox::toggled, this, &TFormOverview::startOrStop);
    // Any change through the box counts as the engineer's choice; showEvent sets it under a
    // QSignalBlocker so its own value never does.
    connect(ui->SEditTimeout, &QSpinBox::valueChanged, this, [this](int ms) {
        timeoutChosen = true;
        if (poller)
            poller->SetTimeoutMs(ms);
    });
    connect(ui->BtSave, &QPushButton::clicked, this, &TFormOverview::BtSaveClick);
    ageTimer.setInterval(1000);
    connect(&ageTimer, &QTimer::timeout, table, &OverviewTable::Tick);
    showState();
}

TFormOverview::~TFormOverview() = default;

void TFormOverview::SetMainWindow(TFormMain* main_) {
    main = main_;
    // The old poller is destroyed first; with no main window there is then no poller, and the
    // state reads as polling off.
    poller.reset();
    if (!main)
        return;
    poller = std::make_unique<BusPoller>(main->Exchange());
    poller->SetTimeoutMs(ui->SEditTimeout->value());
    poller->SetAddresses([this] { return roundAddresses(); });
    // The returned text is the reason the poller shows when it pauses; with the main window gone,
    // it reads that the program is closing.
    poller->SetLineBusy([this] {
        return main ? main->OverviewLineBusy() : QStringLiteral("программа закрывается");
    });
    connect(poller.get(), &BusPoller::ReadEnded, this, &TFormOverview::readEnded);
    connect(poller.get(), &BusPoller::RoundEnded, this, [this](qint64 ns) {
        lastRoundNs = ns;
        showState();
    });
    connect(poller.get(), &BusPoller::PauseChanged, this, &TFormOverview::showState);
    // A window already on screen gets no further showEvent, so polling is started here.
    if (isVisible())
        startOrStop();
}

void TFormOverview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The default time-out follows the line's speed until the engineer sets one.
    if (main && !timeoutChosen) {
        const QSignalBlocker quiet(ui->SEditTimeout);
        ui->SEditTimeout->setValue(
            BusPoller::DefaultTimeoutFor(main->Exchange().lineSettings().baudRate));
        if (poller)
            poller->SetTimeoutMs(ui->SEditTimeout->value());
    }
    syncRows();
    ageTimer.start();
    startOrStop();
}

void TFormOverview::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ageTimer.stop();
    startOrStop();
}

// Called on the check box toggle, on show, on hide and on a new main window; each call sets the
// poller to match visibility and the check box.
void TFormOverview::startOrStop() {
    if (poller) {
        if (isVisible() && ui->ChBoxPoll->isChecked())
            poller->Start();
        else
            poller->Stop();
    }
    showState();
}

// Polling off comes first, then a pause reason, then the last round time: 1 234 000 000 ns shows
// as a 1.23 s round.
void TFormOverview::showState() {
    QString text;
    if (!poller || !poller->IsRunning())
        text = QStringLiteral("Опрос выключен.");
    else if (!poller->PauseReason().isEmpty())
        text = QStringLiteral("Опрос приостановлен: ") + poller->PauseReason() + QLatin1Char('.');
    else if (lastRoundNs > 0)
        text = QStringLiteral("Опрос: приборов %1, круг %2 с.")
                   .arg(table->rowCount())
                   .arg(fixed(double(lastRoundNs) / 1e9, 2));
    else
        text = QStringLiteral("Опрос: приборов %1.").arg(table->rowCount());
    ui->LabelState->setText(text);
}

void TFormOverview::syncRows() {
    if (!main)
        return;
    QVector<OverviewTable::Listed> listed;
    // Addresses are the indices of the main window's non-null records, in ascending order, so an
    // unchanged list compares equal in Sync.
    for (int a = 0; a < int(main->Devices.size()); ++a) {
        if (const TDevice* d = main->Devices[size_t(a)].get())
            listed.append({a, d->Kind, d->SerialNumber});
    }
    table->Sync(listed);
}

QVector<int> TFormOverview::roundAddresses() {
    syncRows();
    QVector<int> addresses;
    for (const OverviewRow& row : table->Rows())
        addresses.append(row.address);
    return addresses;
}

void TFormOverview::readEnded(const PollRead& read) {
    // A lost read records nothing, not even a miss.
    if (read.lost || !main)
        return;
    // A detector that left the list (a new scan, an address change) meanwhile
    // has no row and no series to take the read.
    syncRows();
    const int r = table->RowOf(read.address);
    if (r < 0)
        return;
    // A reply with fewer registers than the whole map counts as a miss, both in the table and in
    // the trend.
    if (read.answered && read.regs.size() == RegisterCount) {
        table->Answered(r, read.regs, read.responseNs, MonoMs(), WallClock());
        // The trend gets the fields Answered has just rebuilt.
        main->TrendReading(read.address, table->Rows()[r].fields.trend);
    } else {
        table->Missed(r);
        TrendInput missed;
        missed.state = TrendState::NoAnswer;
        main->TrendReading(read.address, missed);
    }
    if (!columnsFitted &&
        std::all_of(table->Rows().begin(), table->Rows().end(),
                    [](const OverviewRow& row) { return row.read || row.silent; })) {
        columnsFitted = true;
        ui->GridOverview->resizeColumnsToContents();
    }
}

void TFormOverview::GridDblClick(const QModelIndex& index) {
    if (!index.isValid() || !main)
        return;
    // The index belongs to the proxy, so AddressRole is read through it and gives the address
    // whatever the sort order.
    main->OverviewShowDetector(sorted->data(index, OverviewTable::AddressRole).toInt());
}

void TFormOverview::BtSaveClick() {
    if (table->Rows().isEmpty()) {
        prompts->message(QStringLiteral("Нет приборов для сохранения."));
        return;
    }
    const QString path =
        prompts->saveFileName(kOverviewFilter, kOverviewSuffix, QStringLiteral("*.csv"));
    // An empty path means the engineer cancelled the dialog.
    if (path.isEmpty())
        return;
    // WriteFileWhole returns an empty text on success and the error to show otherwise.
    const QString failure = WriteFileWhole(path, CsvWrite(table->Cells()));
    if (!failure.isEmpty())
        prompts->error(failure);
}
