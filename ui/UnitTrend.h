#pragma once

#include "Prompts.h"
#include "Trend.h"

#include <QVector>
#include <QWidget>
#include <memory>
#include <optional>

namespace Ui {
class TFormTrend;
}

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

// The concentration trend of the selected detector. Created once at start-up
// and hidden, not destroyed, when closed; not modal. The chart itself is made
// the first time the window is shown, so that a session that never opens it
// pays nothing for it.
class TFormTrend : public QWidget {
    Q_OBJECT
public:
    // Time windows of the list, in its order; 0 is the whole session.
    static constexpr qint64 WindowMs[] = {5 * 60000, 15 * 60000, 60 * 60000, 0};

    // prompts: the seam the file dialog and the messages go through; null
    // means real ones, placed over this window.
    explicit TFormTrend(Prompts* prompts = nullptr, QWidget* parent = nullptr);
    ~TFormTrend() override;

    Ui::TFormTrend* Form() const { return ui.get(); }

    // The readings the window draws from, owned by the main window.
    void SetStore(const kpx::TrendStore* store);
    // The detector whose series is shown (-1: none) and its node's label.
    void ShowDetector(int address, const QString& label);
    // A reading has joined a series (or a series has ended): redrawn when it
    // is the one shown, unless paused.
    void SeriesChanged(int address);
    int Address() const { return address; }

    void BtSaveClick();
    // Redraws from the store; the pause only holds back the redraws that
    // readings would cause.
    void Refresh();

    // The reading under the cursor at x (the axis's milliseconds), or the
    // newest one when x is null: the text under the plot.
    void ShowCursorAt(const std::optional<qint64>& axisMs);

    // For the tests: the chart and its parts, null until the window has been
    // shown once.
    QChart* Chart() const { return chart; }
    QChartView* View() const { return view; }
    QValueAxis* AxisY() const { return axisY; }
    QValueAxis* AxisY2() const { return axisY2; }
    QDateTimeAxis* AxisX() const { return axisX; }
    QLineSeries* Limit1Line() const { return limit1; }
    QLineSeries* Limit2Line() const { return limit2; }
    // The lines drawn for the concentration and the second axis, empty runs
    // left out.
    QVector<QVector<QPointF>> ConcentrationRuns() const;
    QVector<QVector<QPointF>> SecondRuns() const;
    // The axis value of a reading's monotonic time: the wall clock of the
    // newest reading, the spacing of the monotonic clock.
    qint64 AxisMs(qint64 monoMs) const { return monoMs + anchorMs; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createChart();
    const kpx::TrendSeries* series() const;
    void drawRuns(QVector<QLineSeries*>& pool, QScatterSeries* dots,
                  const QVector<QVector<QPointF>>& runs, QValueAxis* y, const QColor& colour,
                  const QString& name);
    void setThreshold(QLineSeries* line, double value, qint64 from, qint64 to);
    QString readingText(int index) const;

    std::unique_ptr<Ui::TFormTrend> ui;
    std::unique_ptr<Prompts> ownPrompts;
    Prompts* prompts;
    const kpx::TrendStore* store = nullptr;
    int address = -1;
    QString label;
    // While paused: the monotonic time of the newest reading drawn.
    std::optional<qint64> frozenMs;
    qint64 anchorMs = 0;

    QChart* chart = nullptr;
    QChartView* view = nullptr;
    QDateTimeAxis* axisX = nullptr;
    QValueAxis* axisY = nullptr;
    QValueAxis* axisY2 = nullptr;
    QLineSeries* limit1 = nullptr;
    QLineSeries* limit2 = nullptr;
    // One line per run of joined readings; a run of one reading is a dot.
    QVector<QLineSeries*> concLines;
    QScatterSeries* concDots = nullptr;
    QVector<QLineSeries*> secondLines;
    QScatterSeries* secondDots = nullptr;
};
