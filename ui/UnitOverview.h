#pragma once

#include "BusPoller.h"
#include "Overview.h"
#include "Prompts.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TFormOverview;
}

class QSortFilterProxyModel;
class TFormMain;

// One detector of the overview: what its own reads have shown, kept apart
// from the main window's record.
struct OverviewRow {
    int address = 0;
    int kind = 0;
    int32_t serial = 0;
    kpx::TDevice device; // registers of the last good read
    bool read = false;   // a good read has come since the overview started
    bool silent = false; // the last read went unanswered
    kpx::OverviewFields fields;
    qint64 responseNs = -1; // of the last read that was answered, -1 before one
    qint64 goodMonoMs = 0;  // the last good read: monotonic and wall clock
    QDateTime goodWall;
    int errors = 0; // reads that went unanswered since the overview started
    kpx::OverviewMark Mark() const;
};

// The rows of the overview, one per detector in address order. The sort role
// orders every column as its meaning goes, the mark by urgency.
class OverviewTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColAddress,
        ColKind,
        ColSerial,
        ColGas,
        ColConcentration,
        ColUnit,
        ColLimit1,
        ColLimit2,
        ColMark,
        ColStatus,
        ColVersion,
        ColResponse,
        ColAge,
        ColErrors,
        ColumnCount
    };
    static constexpr int SortRole = Qt::UserRole;
    static constexpr int AddressRole = Qt::UserRole + 1;

    explicit OverviewTable(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The clock the age of a reading is measured by.
    std::function<qint64()> MonoMs;

    const QVector<OverviewRow>& Rows() const { return rows; }
    int RowOf(int address) const;
    // The detectors listed now, as (address, kind, serial): rows of detectors
    // gone or replaced are dropped, new ones added.
    struct Listed {
        int address;
        int kind;
        int32_t serial;
    };
    void Sync(const QVector<Listed>& listed);
    // A read of the detector in row r has ended.
    void Answered(int r, const QList<QPair<int, quint16>>& regs, qint64 responseNs, qint64 monoMs,
                  const QDateTime& wall);
    void Missed(int r);
    // The ages have grown.
    void Tick();
    // The cells as shown, header first.
    QVector<QStringList> Cells() const;
    QString Text(const OverviewRow& row, int column) const;

private:
    QVector<OverviewRow> rows;
};

// "Обзор": every detector of the last scan in one table, read in turn as fast
// as the line allows while the window is open and "Опрос" is on. Created once
// at start-up and hidden, not destroyed, when closed; not modal.
class TFormOverview : public QWidget {
    Q_OBJECT
public:
    explicit TFormOverview(Prompts* prompts = nullptr, QWidget* parent = nullptr);
    ~TFormOverview() override;

    Ui::TFormOverview* Form() const { return ui.get(); }
    // The window whose detectors, line and trend the overview uses.
    void SetMainWindow(TFormMain* main);

    OverviewTable& Table() { return *table; }
    QSortFilterProxyModel& Sorted() { return *sorted; }
    BusPoller* Poller() const { return poller.get(); }
    bool PollerBusy() const { return poller && poller->Busy(); }

    void BtSaveClick();
    // A row of the view double-clicked.
    void GridDblClick(const QModelIndex& index);

    // The clocks of the readings; tests set their own.
    std::function<qint64()> MonoMs;
    std::function<QDateTime()> WallClock;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void syncRows();
    QVector<int> roundAddresses();
    void readEnded(const PollRead& read);
    void startOrStop();
    void showState();

    std::unique_ptr<Ui::TFormOverview> ui;
    std::unique_ptr<Prompts> ownPrompts;
    Prompts* prompts;
    QPointer<TFormMain> main;
    std::unique_ptr<BusPoller> poller;
    OverviewTable* table;
    QSortFilterProxyModel* sorted;
    QTimer ageTimer;
    bool timeoutChosen = false;
    bool columnsFitted = false;
    qint64 lastRoundNs = 0;
};
