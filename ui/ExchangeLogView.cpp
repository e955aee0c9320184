#include "ExchangeLogView.h"

#include "ExchangeLogStore.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QScrollBar>

namespace {

// The entries of one reply arrive in one go: they become rows together once
// the event loop is back, right after the reply's handler and well before the
// next reply can come, so the view's work never delays taking one.
constexpr int kBatchMs = 0;
// Room for the item's margins beside the text.
constexpr int kTextMargin = 8;

} // namespace

ExchangeLogModel::ExchangeLogModel(const kpx::ExchangeLogStore& store, QObject* parent)
    : QAbstractListModel(parent), store_(store) {
    batch_.setSingleShot(true);
    batch_.setInterval(kBatchMs);
    connect(&batch_, &QTimer::timeout, this, &ExchangeLogModel::catchUp);
}

int ExchangeLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

QVariant ExchangeLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_)
        return QVariant();
    if (role == Qt::SizeHintRole)
        return QSize(widest_ + kTextMargin, QFontMetrics(font_).height());
    if (role != Qt::DisplayRole)
        return QVariant();
    const qint64 row = index.row();
    if (row < pageFirst_ || row >= pageFirst_ + page_.size()) {
        pageFirst_ = row - row % kPage;
        page_ = store_.lines(pageFirst_, kPage);
    }
    return page_.value(row - pageFirst_);
}

void ExchangeLogModel::storeGrew() {
    if (!batch_.isActive())
        batch_.start();
}

void ExchangeLogModel::catchUp() {
    batch_.stop();
    const int total = int(qMin<qint64>(store_.lineCount(), INT_MAX));
    if (total <= shown_)
        return;
    const QFontMetrics metrics(font_);
    for (const QString& line : store_.lines(shown_, total - shown_))
        widest_ = qMax(widest_, metrics.horizontalAdvance(line));
    beginInsertRows(QModelIndex(), shown_, total - 1);
    shown_ = total;
    endInsertRows();
}

void ExchangeLogModel::setFont(const QFont& font) {
    font_ = font;
    const QFontMetrics metrics(font_);
    widest_ = 0;
    for (qint64 first = 0; first < shown_; first += 4096)
        for (const QString& line : store_.lines(first, 4096))
            widest_ = qMax(widest_, metrics.horizontalAdvance(line));
    if (shown_ > 0)
        emit dataChanged(index(0), index(shown_ - 1), {Qt::SizeHintRole});
}

ExchangeLogView::ExchangeLogView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Per item, the view would keep a map of every row for its scroll bar.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void ExchangeLogView::setStore(const kpx::ExchangeLogStore& store) {
    store_ = &store;
    QAbstractItemModel* old = model();
    model_ = new ExchangeLogModel(store, this);
    model_->setFont(font());
    setModel(model_);
    delete old;
    // Whether the view was at its end is known only before the rows arrive;
    // it scrolls once the view has taken them (connected after setModel).
    connect(model_, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this] { follow_ = atEnd(); });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (follow_)
            scrollToBottom();
    });
    model_->catchUp();
}

void ExchangeLogView::storeGrew() {
    if (model_)
        model_->storeGrew();
    emit entryAppended();
}

bool ExchangeLogView::atEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

QString ExchangeLogView::toPlainText() const {
    return store_ ? store_->lines(0, store_->lineCount()).join(QLatin1Char('\n')) : QString();
}

QString ExchangeLogView::selectedText() const {
    if (!store_)
        return QString();
    // A selection is kept as ranges; a select-all over a long session is one.
    QList<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        ranges.append({range.top(), range.bottom()});
    std::sort(ranges.begin(), ranges.end());
    QStringList text;
    int next = 0;
    for (auto [top, bottom] : ranges) {
        top = qMax(top, next);
        if (top > bottom)
            continue;
        text += store_->lines(top, bottom - top + 1);
        next = bottom + 1;
    }
    return text.join(QLatin1Char('\n'));
}

void ExchangeLogView::copySelection() {
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void ExchangeLogView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ExchangeLogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy =
        menu.addAction(QStringLiteral("Копировать"), this, &ExchangeLogView::copySelection);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selectionModel() && selectionModel()->hasSelection());
    QAction* all = menu.addAction(QStringLiteral("Выделить всё"), this, &QListView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

void ExchangeLogView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange && model_)
        model_->setFont(font());
    QListView::changeEvent(event);
}
