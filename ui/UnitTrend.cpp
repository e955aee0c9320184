/*
 * Draws one detector's concentration trend from a store of readings. A chosen second quantity,
 * temperature or output current, goes on a right-hand axis, and the chart also carries two
 * threshold lines and a text line for the reading under the cursor; the trend can be saved as CSV
 * plus PNG. The chart is built on first show, then Refresh looks up the current address's series,
 * maps monotonic times onto wall-clock axis milliseconds through anchorMs, and passes point runs
 * to drawRuns, which reuses a growing pool of line series per curve. Pausing stores frozenMs,
 * which caps both Refresh and ShowCursorAt at that reading.
 */
#include "UnitTrend.h"

#include "SafeFile.h"
#include "ui_UnitTrend.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileInfo>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

using namespace kpx;

namespace {

const QString kTrendFilter = QStringLiteral("KPX trend file (*.csv)|*.CSV");
// Compared case-insensitively when saving, to decide whether the picture's name replaces the
// suffix or is appended to it.
const QString kTrendSuffix = QStringLiteral("csv");
const QString kTrendFileName = QStringLiteral("*.csv");
const QString kCaptionSuffix = QStringLiteral(".  Тренд");

// Points drawn per curve at most; a longer stretch keeps each slice's extremes.
constexpr int kMaxDrawnPoints = 2000;
// The whole session is never drawn narrower than this.
constexpr qint64 kMinSpanMs = 60000;
// The output current's axis: the 4-20 mA span with the trimming points.
constexpr double kCurrentAxisMax = 24;

const QColor kConcentrationColour(0x1f, 0x6f, 0xb2);
const QColor kSecondColour(0x2e, 0x8b, 0x3e);
const QColor kLimit1Colour(0xe0, 0x8a, 0x00);
const QColor kLimit2Colour(0xd0, 0x21, 0x21);

// Values match the item order of CBoxAxis2, whose current index is compared against them directly.
enum SecondAxis { SecondNone, SecondTemperature, SecondCurrent };

// Helper series (dots, extra run lines) are hidden here so each curve keeps a single legend entry.
void hideLegend(QChart* chart, QAbstractSeries* series) {
    for (QLegendMarker* m : chart->legend()->markers(series))
        m->setVisible(false);
}

// Takes the runs by value and moves every x by `by`; Refresh passes anchorMs to turn monotonic
// milliseconds into axis milliseconds.
QVector<QVector<QPointF>> shifted(QVector<QVector<QPointF>> runs, qint64 by) {
    for (QVector<QPointF>& run : runs) {
        for (QPointF& p : run)
            p.setX(p.x() + double(by));
    }
    return runs;
}

// Rebuilds the drawn runs from the chart: each non-empty pool line is one run, and each dot
// becomes a one-point run listed after all the lines; cleared pool lines are skipped.
QVector<QVector<QPointF>> runsOf(const QVector<QLineSeries*>& lines, const QScatterSeries* dots) {
    QVector<QVector<QPointF>> runs;
    for (const QLineSeries* line : lines) {
        if (line->count() > 0)
            runs.append(line->points());
    }
    if (dots) {
        for (const QPointF& p : dots->points())
            runs.append({p});
    }
    return runs;
}

} // namespace

TFormTrend::TFormTrend(Prompts* prompts_, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TFormTrend>()), prompts(prompts_) {
    ui->setupUi(this);
    // With no prompts given, a WidgetPrompts parented to this window is created and kept alive by
    // ownPrompts.
    if (!prompts) {
        ownPrompts = std::make_unique<WidgetPrompts>(this);
        prompts = ownPrompts.get();
    }
    ui->LabelValue->setText(QStringLiteral("Прибор не выбран"));
    connect(ui->BtSave, &QPushButton::clicked, this, &TFormTrend::BtSaveClick);
    // frozenMs is reset first so a new pause always takes the newest reading at that moment;
    // pausing on an empty or missing series leaves nothing frozen. Pausing needs no redraw, since
    // the plot already ends at that reading.
    connect(ui->BtPause, &QPushButton::toggled, this, [this](bool paused) {
        const TrendSeries* s = series();
        frozenMs.reset();
        if (paused && s && !s->isEmpty())
            frozenMs = s->MonoMs(s->size() - 1);
        if (!paused)
            Refresh();
    });
    // Refresh returns at once until the chart exists, so these may fire before the first show.
    connect(ui->CBoxWindow, &QComboBox::currentIndexChanged, this, &TFormTrend::Refresh);
    connect(ui->CBoxAxis2, &QComboBox::currentIndexChanged, this, &TFormTrend::Refresh);
}

TFormTrend::~TFormTrend() = default;

void TFormTrend::SetStore(const TrendStore* store_) {
    store = store_;
}

const TrendSeries* TFormTrend::series() const {
    // Null without a store or for a negative address; otherwise Find's result, which callers check
    // before use.
    return store && address >= 0 ? store->Find(address) : nullptr;
}

void TFormTrend::ShowDetector(int address_, const QString& label_) {
    // The same detector and label again changes nothing and causes no redraw.
    if (address_ == address && label_ == label)
        return;
    address = address_;
    label = label_;
    setWindowTitle(label.isEmpty() ? QStringLiteral("Тренд") : label + kCaptionSuffix);
    // Another detector is the engineer's own choice: shown even while paused.
    if (isVisible())
        Refresh();
}

void TFormTrend::SeriesChanged(int address_) {
    // Readings for other detectors, and any that arrive while hidden or paused, cause no redraw;
    // showEvent catches up on the next show.
    if (address_ == address && isVisible() && !ui->BtPause->isChecked())
        Refresh();
}

void TFormTrend::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The chart is built once; Refresh on every show picks up readings skipped while the window
    // was hidden.
    if (!chart)
        createChart();
    Refresh();
}

// Axes are added to the chart before any series attaches to them. Each curve starts with one line
// at index 0, which drawRuns uses as the pen template and legend entry. The chart owns the series,
// and the view is parented to ChartHost.
void TFormTrend::createChart() {
    chart = new QChart;
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->legend()->setAlignment(Qt::AlignBottom);

    axisX = new QDateTimeAxis;
    axisX->setTitleText(QStringLiteral("Время"));
    axisX->setTickCount(7);
    chart->addAxis(axisX, Qt::AlignBottom);
    axisY = new QValueAxis;
    axisY->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(axisY, Qt::AlignLeft);
    axisY2 = new QValueAxis;
    axisY2->setLabelFormat(QStringLiteral("%g"));
    axisY2->setGridLineVisible(false);
    chart->addAxis(axisY2, Qt::AlignRight);

    auto attach = [this](QAbstractSeries* s, QValueAxis* y) {
        chart->addSeries(s);
        s->attachAxis(axisX);
        s->attachAxis(y);
    };
    // The concentration's first line carries the legend entry and is the one
    // the cursor is mapped through; it exists from the start.
    concLines.append(new QLineSeries);
    concLines[0]->setName(QStringLiteral("Концентрация"));
    concLines[0]->setPen(QPen(kConcentrationColour, 2));
    attach(concLines[0], axisY);
    concDots = new QScatterSeries;
    concDots->setMarkerSize(6);
    concDots->setColor(kConcentrationColour);
    concDots->setBorderColor(kConcentrationColour);
    attach(concDots, axisY);
    hideLegend(chart, concDots);

    // n numbers the two threshold lines and picks each one's colour.
    int n = 1;
    for (QLineSeries** line : {&limit1, &limit2}) {
        *line = new QLineSeries;
        (*line)->setName(QStringLiteral("Порог №%1").arg(n));
        (*line)->setPen(QPen(n == 1 ? kLimit1Colour : kLimit2Colour, 1.5, Qt::DashLine));
        attach(*line, axisY);
        ++n;
    }

    // Left unnamed here; drawRuns names it and hides its legend marker while the name is empty.
    secondLines.append(new QLineSeries);
    secondLines[0]->setPen(QPen(kSecondColour, 1.5));
    attach(secondLines[0], axisY2);
    secondDots = new QScatterSeries;
    secondDots->setMarkerSize(5);
    secondDots->setColor(kSecondColour);
    secondDots->setBorderColor(kSecondColour);
    attach(secondDots, axisY2);
    hideLegend(chart, secondDots);

    view = new QChartView(chart, ui->ChartHost);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMouseTracking(true);
    // Tracking on the viewport is what delivers MouseMove to eventFilter without a button held.
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
    ui->ChartHostLayout->addWidget(view);
}

void TFormTrend::drawRuns(QVector<QLineSeries*>& pool, QScatterSeries* dots,
                          const QVector<QVector<QPointF>>& runs, QValueAxis* y,
                          const QColor& colour, const QString& name) {
    QList<QPointF> single;
    int used = 0;
    for (const QVector<QPointF>& run : runs) {
        if (run.size() == 1) {
            single.append(run.first());
            continue;
        }
        if (used == pool.size()) {
            auto* line = new QLineSeries;
            // Copies the first line's pen so width matches; the colour is reset for all lines
            // below.
            line->setPen(pool.first()->pen());
            chart->addSeries(line);
            line->attachAxis(axisX);
            line->attachAxis(y);
            hideLegend(chart, line);
            pool.append(line);
        }
        pool[used++]->replace(run);
    }
    for (int i = used; i < pool.size(); ++i)
        pool[i]->clear();
    dots->replace(single);
    pool.first()->setName(name);
    QPen pen = pool.first()->pen();
    pen.setColor(colour);
    for (QLineSeries* line : pool)
        line->setPen(pen);
    // Without a name the legend has nothing to say for the series.
    for (QLegendMarker* m : chart->legend()->markers(pool.first()))
        m->setVisible(!name.isEmpty());
}

void TFormTrend::setThreshold(QLineSeries* line, double value, qint64 from, qint64 to) {
    // A threshold of zero or below counts as unset, and its line is emptied.
    if (value <= 0) {
        line->clear();
        return;
    }
    line->replace(QList<QPointF>{{double(from), value}, {double(to), value}});
}

void TFormTrend::Refresh() {
    if (!chart)
        return;
    const TrendSeries* s = series();
    // With no series or no readings every curve is cleared and the right axis hidden. The label
    // tells "no detector selected" (negative address) apart from "no readings".
    if (!s || s->isEmpty()) {
        for (QVector<QLineSeries*>* pool : {&concLines, &secondLines}) {
            for (QLineSeries* line : *pool)
                line->clear();
        }
        for (QXYSeries* xy :
             {static_cast<QXYSeries*>(concDots), static_cast<QXYSeries*>(secondDots),
              static_cast<QXYSeries*>(limit1), static_cast<QXYSeries*>(limit2)})
            xy->clear();
        axisY2->setVisible(false);
        ui->LabelValue->setText(address < 0 ? QStringLiteral("Прибор не выбран")
                                            : QStringLiteral("Нет показаний"));
        return;
    }

    // Paused, the plot ends where it stood, whatever has come since.
    const int last = frozenMs ? std::max(0, s->IndexAt(*frozenMs)) : s->size() - 1;
    // Axis time is monotonic time plus this anchor: a reading with wall 1000000 and monotonic 400
    // gives anchor 999600, so monotonic 300 lands at axis 999900.
    anchorMs = s->WallMs(last) - s->MonoMs(last);
    const qint64 newest = s->MonoMs(last);
    // The clamp keeps the index inside WindowMs's four entries; 0 there means the window starts at
    // the first reading.
    const qint64 window = WindowMs[std::clamp(ui->CBoxWindow->currentIndex(), 0, 3)];
    const qint64 from = window ? newest - window : s->MonoMs(0);
    // Example: whole session, first reading at 1000 and newest at 21000 give from 1000 and to
    // 61000, so twenty seconds of data fill the left third.
    const qint64 to = std::max(newest, from + kMinSpanMs);
    const qint64 axisFrom = AxisMs(from), axisTo = AxisMs(to);
    // Spans over an hour drop the seconds from the tick labels.
    axisX->setFormat(to - from > 60 * 60000 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
    axisX->setRange(QDateTime::fromMSecsSinceEpoch(axisFrom),
                    QDateTime::fromMSecsSinceEpoch(axisTo));

    const TrendScale& scale = s->Scale();
    const QVector<QVector<QPointF>> conc =
        shifted(s->Runs(TrendQuantity::Concentration, from, kMaxDrawnPoints, newest), anchorMs);
    drawRuns(concLines, concDots, conc, axisY, kConcentrationColour,
             QStringLiteral("Концентрация"));
    // The measuring range is the axis; a reading beyond it widens it.
    double top = std::max({double(scale.range), double(scale.limit1), double(scale.limit2)});
    for (const QVector<QPointF>& run : conc) {
        for (const QPointF& p : run)
            top = std::max(top, p.y());
    }
    // An axis top of zero, with no range, limits or readings above zero, becomes 1 so the axis
    // never has an empty range.
    axisY->setRange(0, top > 0 ? top : 1);
    axisY->setTitleText(scale.unit.isEmpty() ? QStringLiteral("Концентрация")
                                             : QStringLiteral("Концентрация, ") + scale.unit);
    // Both thresholds span the full visible x range in axis milliseconds.
    setThreshold(limit1, scale.limit1, axisFrom, axisTo);
    setThreshold(limit2, scale.limit2, axisFrom, axisTo);

    const int second = ui->CBoxAxis2->currentIndex();
    QVector<QVector<QPointF>> aux;
    QString auxName;
    if (second != SecondNone) {
        const TrendQuantity q =
            second == SecondTemperature ? TrendQuantity::Temperature : TrendQuantity::Current;
        aux = shifted(s->Runs(q, from, kMaxDrawnPoints, newest), anchorMs);
        auxName = second == SecondTemperature ? QStringLiteral("Температура, С")
                                              : QStringLiteral("Ток выхода, мА");
        // The first point seeds lo and hi; `any` marks that seeding has happened.
        double lo = 0, hi = 0;
        bool any = false;
        for (const QVector<QPointF>& run : aux) {
            for (const QPointF& p : run) {
                lo = any ? std::min(lo, p.y()) : p.y();
                hi = any ? std::max(hi, p.y()) : p.y();
                any = true;
            }
        }
        // Current runs 0 to at least 24 mA. Temperature is padded to whole degrees, e.g.
        // 21.3..23.8 gives 20..25; with no points it is -1..1.
        if (second == SecondCurrent)
            axisY2->setRange(0, std::max(kCurrentAxisMax, hi));
        else
            axisY2->setRange(std::floor(lo) - 1, std::ceil(hi) + 1);
        axisY2->setTitleText(auxName);
    }
    axisY2->setVisible(second != SecondNone);
    // Called even with no second quantity: the empty runs and name clear its lines and hide its
    // legend marker.
    drawRuns(secondLines, secondDots, aux, axisY2, kSecondColour, auxName);

    // After each redraw the label reverts to the newest (or frozen) reading.
    ShowCursorAt(std::nullopt);
}

// Requires a non-null series; callers check first. The time is the twelve characters from position
// 11 of TimeText. A NoAnswer reading shows only that time and NoAnswerText, and an empty
// concentration shows a dash without a unit.
QString TFormTrend::readingText(int index) const {
    const TrendSeries* s = series();
    const QString time = s->TimeText(index).mid(11, 12);
    if (s->State(index) == TrendState::NoAnswer)
        return time + QStringLiteral("   ") + NoAnswerText();
    QString conc = s->ValueText(TrendQuantity::Concentration, index);
    conc = conc.isEmpty() ? QStringLiteral("—") : conc + QLatin1Char(' ') + s->Unit(index);
    return time + QStringLiteral("   Концентрация: ") + conc + QStringLiteral("   Температура: ") +
           s->ValueText(TrendQuantity::Temperature, index) + QStringLiteral(" С   Ток: ") +
           s->ValueText(TrendQuantity::Current, index) + QStringLiteral(" мА   ") +
           s->Status(index);
}

void TFormTrend::ShowCursorAt(const std::optional<qint64>& axisMs) {
    const TrendSeries* s = series();
    if (!s || s->isEmpty())
        return;
    if (!axisMs) {
        // Paused, the newest reading is the frozen one, clamped to the first when IndexAt returns
        // a negative index.
        const int newest = frozenMs ? std::max(0, s->IndexAt(*frozenMs)) : s->size() - 1;
        ui->LabelValue->setText(QStringLiteral("Последнее показание: ") + readingText(newest));
        return;
    }
    // The axis time is shifted back by anchorMs to monotonic time; a negative index from IndexAt
    // blanks the label.
    const int i = s->IndexAt(*axisMs - anchorMs);
    ui->LabelValue->setText(i < 0 ? QString() : QStringLiteral("Под курсором: ") + readingText(i));
}

bool TFormTrend::eventFilter(QObject* watched, QEvent* event) {
    if (view && watched == view->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            // Viewport coordinates go to scene and then to chart coordinates, so plotArea and
            // mapToValue see the same frame.
            const QPointF scenePos =
                view->mapToScene(static_cast<QMouseEvent*>(event)->position().toPoint());
            const QPointF at = chart->mapFromScene(scenePos);
            if (chart->plotArea().contains(at))
                ShowCursorAt(qint64(chart->mapToValue(at, concLines.first()).x()));
            else
                ShowCursorAt(std::nullopt);
        } else if (event->type() == QEvent::Leave) {
            ShowCursorAt(std::nullopt);
        }
    }
    // The event always continues to the base filter, so the view handles it normally.
    return QWidget::eventFilter(watched, event);
}

QVector<QVector<QPointF>> TFormTrend::ConcentrationRuns() const {
    // Empty until the chart has been made on first show.
    return chart ? runsOf(concLines, concDots) : QVector<QVector<QPointF>>{};
}

QVector<QVector<QPointF>> TFormTrend::SecondRuns() const {
    return chart ? runsOf(secondLines, secondDots) : QVector<QVector<QPointF>>{};
}

// The CSV is written first, and a failure there stops before the picture. The PNG name replaces a
// csv suffix of any case, else is appended: "a.CSV" gives "a.png", "a.txt" gives "a.txt.png".
void TFormTrend::BtSaveClick() {
    const TrendSeries* s = series();
    if (!s || s->isEmpty()) {
        prompts->message(QStringLiteral("Нет показаний для сохранения."));
        return;
    }
    const QString path = prompts->saveFileName(kTrendFilter, kTrendSuffix, kTrendFileName);
    if (path.isEmpty())
        return;
    // The readings first: they are the record; the picture goes beside them,
    // under the same name.
    QString failure = WriteFileWhole(path, s->Csv());
    if (!failure.isEmpty()) {
        prompts->error(failure);
        return;
    }
    const QFileInfo csv(path);
    const QString pngPath =
        csv.suffix().compare(kTrendSuffix, Qt::CaseInsensitive) == 0
            ? csv.path() + QLatin1Char('/') + csv.completeBaseName() + QStringLiteral(".png")
            : path + QStringLiteral(".png");
    // A window never shown has no view, so the chart is built and filled here to be grabbed.
    if (!chart) {
        createChart();
        Refresh();
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The grab is encoded in memory, then written through WriteFileWhole like the CSV.
    if (!view->grab().save(&buffer, "PNG")) {
        prompts->error(FileErrorText(FileAction::Write, pngPath,
                                     QStringLiteral("график не удалось нарисовать")));
        return;
    }
    failure = WriteFileWhole(pngPath, png);
    if (!failure.isEmpty())
        prompts->error(failure);
}
