#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QListView>
#include <QTimer>

namespace kpx {
class ExchangeLogStore;
}

// The exchange log's lines as a list model. It reads the store only for the
// rows a view asks about, a page at a time, and takes the store's new lines
// in batches, so entries arriving fast cost one row insertion between them.
class ExchangeLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ExchangeLogModel(const kpx::ExchangeLogStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The store has grown; its new lines become rows shortly.
    void storeGrew();
    // Makes every line the store holds a row now.
    void catchUp();
    // Measures the lines' widths in this font.
    void setFont(const QFont& font);

private:
    static constexpr int kPage = 128;

    const kpx::ExchangeLogStore& store_;
    int shown_ = 0;
    QTimer batch_;
    QFont font_;
    // The width of the widest row so far; every row is that wide, so the
    // view can scroll to the end of the longest line.
    int widest_ = 0;
    mutable qint64 pageFirst_ = 0;
    mutable QStringList page_;
};

// The exchange log in the main window: every line of the session, read from
// the store only where visible. New lines scroll into view only while the
// view is at its end; an engineer reading back stays where he is.
class ExchangeLogView : public QListView {
    Q_OBJECT
public:
    explicit ExchangeLogView(QWidget* parent = nullptr);

    void setStore(const kpx::ExchangeLogStore& store);
    // To be called after every append to the store.
    void storeGrew();
    ExchangeLogModel* logModel() const { return model_; }

    // The last line is in view (or nothing is to scroll).
    bool atEnd() const;
    // The whole log as shown, lines joined by LF.
    QString toPlainText() const;
    // The selected lines in log order, joined by LF.
    QString selectedText() const;
    // Puts the selected lines on the clipboard.
    void copySelection();

signals:
    // An entry has just been appended; its rows come with the next batch.
    void entryAppended();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    const kpx::ExchangeLogStore* store_ = nullptr;
    ExchangeLogModel* model_ = nullptr;
    bool follow_ = true;
};
