#pragma once

#include "LineFrames.h"
#include "LineHealth.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QStyledItemDelegate>
#include <QVector>
#include <bitset>
#include <deque>

// The frames of the store that pass the filter, one row each, oldest first.
// Rows hold only serial numbers: the texts are made for the rows on screen.
class LineFramesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColTime, ColDirection, ColAddress, ColCount, ColBytes, ColFate, ColDecoded };
    static constexpr int ColumnCount = ColDecoded + 1;
    // Any address.
    static constexpr int AllAddresses = -2;
    // The whole text of a cell; the list shows the start of a long one (a block reply's
    // registers, a log block's bytes), as laying out all of it on every paint would
    // cost far more than the cell shows.
    static constexpr int FullTextRole = Qt::UserRole;
    static constexpr int ShownChars = 160;

    explicit LineFramesModel(const kpx::LineFrameStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // address: a bus address, -1 for frames of no address, or AllAddresses.
    void SetFilter(int address, bool errorsOnly);
    int AddressFilter() const { return address_; }
    bool ErrorsOnly() const { return errorsOnly_; }
    // Takes in the frames added since the last call and lets go of the rows
    // whose frames the store has dropped.
    void Update();
    // The rows again from the whole store, for the filter.
    void Rebuild();

    quint64 SerialAt(int row) const { return rows_[size_t(row)]; }
    const std::deque<quint64>& Serials() const { return rows_; }
    // Addresses of the frames taken in so far.
    const std::bitset<256>& AddressesSeen() const { return seen_; }
    // A row as text, tab-separated, for the clipboard; the time in full.
    QString RowText(int row) const;

private:
    bool passes(quint64 serial) const;
    // The fate and decoded texts of the rows last painted: a view asks for a cell many
    // times over, and a block reply's text takes some work.
    QString cachedText(quint64 serial, int column) const;

    const kpx::LineFrameStore& store_;
    mutable QCache<quint64, QString> texts_{1024};
    std::deque<quint64> rows_;
    quint64 scanned_ = 0; // serials below this have been looked at
    int address_ = AllAddresses;
    bool errorsOnly_ = false;
    std::bitset<256> seen_;
};

// Draws a cell's text in one line, cut short with an ellipsis: what the line's lists
// need, at a fraction of the cost of the style's full item drawing, which a list
// that is repainted several times a second during a flood cannot afford.
class PlainTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The line's health, one row per address.
class LineHealthModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColAddress,
        ColRequests,
        ColAnswers,
        ColTimeouts,
        ColExceptions,
        ColCrc,
        ColNoise,
        ColLoss,
        ColMedian,
        ColMax
    };
    static constexpr int ColumnCount = ColMax + 1;
    // The role a sort by a column uses: numbers, not their text.
    static constexpr int SortRole = Qt::UserRole;

    explicit LineHealthModel(const kpx::LineHealth& health, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // Takes the counts again when they changed.
    void Update();
    const QVector<kpx::LineHealthRow>& Rows() const { return rows_; }

private:
    const kpx::LineHealth& health_;
    QVector<kpx::LineHealthRow> rows_;
    quint64 generation_ = ~quint64(0);
};
