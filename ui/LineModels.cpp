/*
 * Serves the line's frames and per-address health counts to Qt views, and paints cells cheaply.
 * LineFramesModel keeps only a deque of store serials that pass the address and errors-only
 * filter. Rebuild rescans the whole store. Update drops leading rows whose frames the store no
 * longer holds, then appends newly scanned serials; scanned_ marks where the next scan starts.
 * Cell texts are made on demand in data(), with the costlier fate and decoded texts kept in a
 * small cache. LineHealthModel copies the health rows only when the health object's generation
 * changes.
 */
#include "LineModels.h"

#include "LineDecoder.h"

#include <QBrush>
#include <QColor>
#include <QPainter>

using namespace kpx;

namespace {
const QColor kErrorColour(0xb0, 0x1c, 0x1c);
const QColor kEventColour(0x60, 0x60, 0x60);
} // namespace

LineFramesModel::LineFramesModel(const LineFrameStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {}

int LineFramesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int LineFramesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LineFramesModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[ColumnCount] = {"Время", "Направление", "Адрес",      "Байт",
                                                   "Кадр",  "Итог",        "Расшифровка"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}

QVariant LineFramesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    // Rows hold only serials, so each cell is looked up in the store at paint time; the Holds
    // check comes before the fate or any other field is read.
    const quint64 serial = rows_[size_t(index.row())];
    // A paused view may show rows whose frames have gone meanwhile.
    if (!store_.Holds(serial))
        return {};
    const LineFate fate = store_.Fate(serial);
    // Errors are drawn in the error colour and port-settings events in the grey event colour;
    // every other row gets an invalid value and keeps the view's own colour.
    if (role == Qt::ForegroundRole) {
        if (LineFateIsError(fate))
            return QBrush(kErrorColour);
        if (fate == LineFate::PortSettings)
            return QBrush(kEventColour);
        return {};
    }
    // Addresses and byte counts are right-aligned so their digits line up.
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == ColAddress || index.column() == ColCount)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != FullTextRole)
        return {};
    // Time-outs and port-settings changes carry no bytes, so their count and bytes cells stay
    // empty.
    const bool event = fate == LineFate::Timeout || fate == LineFate::PortSettings;
    // The start of a long text, and all of it where it is asked for.
    const auto shown = [role](const QString& text) {
        if (role != Qt::DisplayRole || text.size() <= ShownChars)
            return text;
        return text.left(ShownChars) + QChar(0x2026);
    };
    switch (index.column()) {
    // The cell shows only the clock time to the millisecond; the tooltip and the full text that
    // RowText copies use LineTimeText instead.
    case ColTime:
        return role == Qt::DisplayRole
                   ? store_.Wall(serial).toString(QStringLiteral("HH:mm:ss.zzz"))
                   : LineTimeText(store_.Wall(serial));
    case ColDirection:
        return LineDirectionText(fate);
    case ColAddress: {
        // A negative address means the frame has none, and the cell is left empty.
        const int a = store_.Address(serial);
        return a >= 0 ? QVariant(a) : QVariant();
    }
    case ColCount:
        return event ? QVariant() : QVariant(int(store_.Bytes(serial).size()));
    case ColBytes: {
        if (event)
            return QString();
        // With ShownChars at 160, a display cell holds at most 53 bytes followed by a space and an
        // ellipsis; the tooltip shows every byte.
        const QByteArrayView bytes = store_.Bytes(serial);
        // Three characters a byte.
        if (role == Qt::DisplayRole && bytes.size() > ShownChars / 3)
            return HexText(bytes.first(ShownChars / 3)) + QStringLiteral(" ") + QChar(0x2026);
        return HexText(bytes);
    }
    // Fate and decoded texts come through the cache; only the decoded one is cut short, and the
    // fate text is shown whole.
    case ColFate:
        return cachedText(serial, index.column());
    case ColDecoded:
        return shown(cachedText(serial, index.column()));
    default:
        return {};
    }
}

QString LineFramesModel::cachedText(quint64 serial, int column) const {
    // Each serial has two cache slots: for serial 5, the fate text sits under key 10 and the
    // decoded text under key 11.
    const quint64 key = serial * 2 + (column == ColDecoded ? 1 : 0);
    if (const QString* text = texts_.object(key))
        return *text;
    const LineFrame f = store_.At(serial);
    auto* text = new QString(column == ColDecoded ? LineDecodedText(f) : LineFateText(f));
    // Once inserted, the string belongs to the cache, which may evict and delete it, so the copy
    // returned is taken first.
    const QString copy = *text;
    texts_.insert(key, text);
    return copy;
}

bool LineFramesModel::passes(quint64 serial) const {
    // AllAddresses lets every frame through. Otherwise the address must match exactly, so a filter
    // of -1 selects the frames without an address.
    if (address_ != AllAddresses && store_.Address(serial) != address_)
        return false;
    return !errorsOnly_ || LineFateIsError(store_.Fate(serial));
}

void LineFramesModel::SetFilter(int address, bool errorsOnly) {
    // An unchanged filter skips the full rescan and the model reset.
    if (address == address_ && errorsOnly == errorsOnly_)
        return;
    address_ = address;
    errorsOnly_ = errorsOnly;
    Rebuild();
}

void LineFramesModel::Rebuild() {
    // A reset rather than row removals, since a new filter can change rows anywhere. seen_ is
    // never cleared here, so addresses stay known across filters.
    beginResetModel();
    rows_.clear();
    const quint64 end = store_.EndSerial();
    for (quint64 s = store_.FirstSerial(); s < end; ++s) {
        const int a = store_.Address(s);
        if (a >= 0)
            seen_.set(size_t(a));
        if (passes(s))
            rows_.push_back(s);
    }
    scanned_ = end;
    endResetModel();
}

void LineFramesModel::Update() {
    int gone = 0;
    // Only the leading run of rows whose frames the store no longer holds is removed; the loop
    // stops at the first row still held.
    while (size_t(gone) < rows_.size() && !store_.Holds(rows_[size_t(gone)]))
        ++gone;
    if (gone > 0) {
        beginRemoveRows({}, 0, gone - 1);
        rows_.erase(rows_.begin(), rows_.begin() + gone);
        endRemoveRows();
    }
    const quint64 end = store_.EndSerial();
    // When FirstSerial is past scanned_, starting there skips serials the store dropped before
    // they were ever scanned.
    quint64 s = std::max(scanned_, store_.FirstSerial());
    std::vector<quint64> added;
    for (; s < end; ++s) {
        const int a = store_.Address(s);
        if (a >= 0)
            seen_.set(size_t(a));
        if (passes(s))
            added.push_back(s);
    }
    scanned_ = end;
    // Even when nothing new passes the filter, scanned_ has moved on, so those serials are not
    // looked at again.
    if (added.empty())
        return;
    const int first = int(rows_.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    rows_.insert(rows_.end(), added.begin(), added.end());
    endInsertRows();
}

QString LineFramesModel::RowText(int row) const {
    const quint64 serial = rows_[size_t(row)];
    // A row whose frame is gone copies as an empty line.
    if (!store_.Holds(serial))
        return QString();
    QStringList cells;
    for (int c = 0; c < ColumnCount; ++c) {
        // FullTextRole gives every cell untruncated, so the copied row has the whole decoded text
        // and the full time.
        const QVariant v = data(index(row, c), FullTextRole);
        cells << v.toString();
    }
    return cells.join(QLatin1Char('\t'));
}

void PlainTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // A selected cell gets the highlight background and text colour. The model's foreground colour
    // is ignored there, so the text stays readable on the highlight.
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    QColor colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (!selected && foreground.canConvert<QBrush>())
        colour = foreground.value<QBrush>().color();
    const QVariant alignment = index.data(Qt::TextAlignmentRole);
    // The model's alignment is used when it gives one, and left, vertically centred otherwise;
    // TextSingleLine keeps a text with line breaks on one line.
    const int flags =
        (alignment.isValid() ? alignment.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter)) |
        Qt::TextSingleLine;
    // Leaves three pixels of padding on each side, and the text is elided to fit the width that is
    // left.
    const QRect rect = option.rect.adjusted(3, 0, -3, 0);
    const QString text = index.data(Qt::DisplayRole).toString();
    painter->save();
    painter->setPen(colour);
    painter->drawText(rect, flags,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, rect.width()));
    painter->restore();
}

LineHealthModel::LineHealthModel(const LineHealth& health, QObject* parent)
    : QAbstractTableModel(parent), health_(health) {}

int LineHealthModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int LineHealthModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LineHealthModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[ColumnCount] = {
        "Адрес",      "Запросов",  "Ответов",   "Тайм-аутов",  "Исключений",
        "Ошибок CRC", "Байт шума", "Потери, %", "Медиана, мс", "Макс., мс"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}

QVariant LineHealthModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const LineHealthRow& r = rows_[index.row()];
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // Any lost request or noise byte colours the whole row.
    if (role == Qt::ForegroundRole)
        return r.LossShare() > 0 || r.noiseBytes > 0 ? QVariant(QBrush(kErrorColour)) : QVariant();
    if (role != Qt::DisplayRole && role != SortRole)
        return {};
    const bool sort = role == SortRole;
    // SortRole gives raw numbers. A missing time sorts as -1, below any measured time, and
    // displays as an empty cell; a present time displays with two decimals.
    const auto ms = [sort](const std::optional<double>& v) -> QVariant {
        if (!v)
            return sort ? QVariant(-1.0) : QVariant();
        return sort ? QVariant(*v) : QVariant(QString::number(*v, 'f', 2));
    };
    switch (index.column()) {
    case ColAddress:
        // Sorting uses the raw address, including a negative one that displays as a dash.
        if (sort)
            return r.address;
        return r.address >= 0 ? QString::number(r.address) : QStringLiteral("—");
    case ColRequests:
        return r.requests;
    case ColAnswers:
        return r.answers;
    case ColTimeouts:
        return r.timeouts;
    case ColExceptions:
        return r.exceptions;
    case ColCrc:
        return r.crcErrors;
    case ColNoise:
        return r.noiseBytes;
    case ColLoss:
        // The loss share is a fraction: 0.125 sorts as 0.125 and displays as "12.5".
        return sort ? QVariant(r.LossShare())
                    : QVariant(QString::number(100 * r.LossShare(), 'f', 1));
    case ColMedian:
        return ms(r.medianMs);
    case ColMax:
        return ms(r.maxMs);
    default:
        return {};
    }
}

void LineHealthModel::Update() {
    // generation_ starts at the largest quint64, so the first call takes the rows whenever the
    // health's generation differs from that.
    if (health_.Generation() == generation_)
        return;
    generation_ = health_.Generation();
    QVector<LineHealthRow> rows = health_.Rows();
    // A changed row count resets the model. An equal count keeps the views' selection and scroll
    // position, and repaints every cell through one dataChanged.
    if (rows.size() != rows_.size()) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    rows_ = std::move(rows);
    if (!rows_.isEmpty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
}
