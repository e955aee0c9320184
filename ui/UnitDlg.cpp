/*
 * Holds the span-calibration concentration entry. Each showing that is not spontaneous unpacks Tag
 * into range, unit code and gas row, centres the dialog over the main window and sets the spin
 * box's label, decimals, range, step and value from the test-gas entry of the chosen catalogue
 * row. OK runs through the main window's Guard: it rejects a value outside the box's bounds,
 * converts the value to register units and asks the main window to write the span to Target,
 * closing only when that write succeeds. Page Up and Page Down are caught before the spin box sees
 * them.
 */
#include "UnitDlg.h"

#include "Calibration.h"
#include "UnitMain.h"
#include "ui_UnitDlg.h"

#include <QKeyEvent>
#include <QShowEvent>

using namespace kpx;

namespace {
// Page Up and Page Down move the entry by one whole unit, whatever its step.
constexpr double PageIncrement = 1.0;
} // namespace

TFormDlg::TFormDlg(TFormMain* main)
    : QDialog(main), ui(std::make_unique<Ui::TFormDlg>()), main_(main) {
    ui->setupUi(this);
    // Title bar and close button only; the dialog stays above the main window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    connect(ui->BtOk, &QPushButton::clicked, this,
            [this] { main_->Guard([this] { BtOkClick(); }); });
    connect(ui->BtCancel, &QPushButton::clicked, this, &TFormDlg::BtCancelClick);
    // Lets eventFilter see the entry box's keys before the spin box handles them.
    ui->EditConc->installEventFilter(this);
}

TFormDlg::~TFormDlg() = default;

void TFormDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window coming back from the task bar is no new showing.
    if (!event->spontaneous())
        FormShow();
}

void TFormDlg::FormShow() {
    const GasTag tag = UnpackGasTag(Tag);
    DlgRange = tag.range;
    DlgUnitCode = tag.unitCode;
    DlgGasRow = tag.gasRow;

    const QRect over = main_->frameGeometry();
    const QSize own = frameGeometry().size();
    // Example: a 1000×800 main frame at (0, 0) and a 300×200 dialog put the dialog at (350, 300).
    move(over.left() + over.width() / 2 - own.width() / 2,
         over.top() + over.height() / 2 - own.height() / 2);

    const TestGasEntry entry = TestGasEntryFor(GasRow(DlgTable(), DlgGasRow), tag);
    ui->EditConcLabel->setText(entry.label);
    TFSpinEdit* box = ui->EditConc;
    box->setShortestForm(entry.precision == 0);
    box->setDecimals(entry.decimals);
    // Range and step are set before the value, so the value is clamped to this entry's range and
    // not to the one left from the previous showing.
    box->setRange(entry.min, entry.max);
    box->setSingleStep(entry.step);
    box->setValue(entry.value);
}

QString TFormDlg::TestGasText() const {
    return ui->EditConc->text() + QLatin1Char(' ') + DialogUnitText(DlgUnitCode);
}

void TFormDlg::BtOkClick() {
    // Enter takes the default button with the typed value still in the box,
    // within its bounds or not.
    if (!ui->EditConc->valueInBounds()) {
        // The dialog stays open with the rejected value so it can be corrected.
        main_->ShowMessage(QStringLiteral("Неверное значение!"));
        return;
    }
    const stGas& row = GasRow(DlgTable(), DlgGasRow);
    // If the write fails the dialog stays open and keeps the entered value.
    if (main_->WriteSpan(Target, TestGasRegisterUnits(row, DlgUnitCode, ui->EditConc->value())))
        close();
}

void TFormDlg::BtCancelClick() {
    close();
}

bool TFormDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->EditConc && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const double step = ui->EditConc->singleStep();
        // A zero step would make the division meaningless, so with step 0 the keys pass through to
        // the spin box unchanged.
        if ((key == Qt::Key_PageUp || key == Qt::Key_PageDown) && step > 0) {
            // Step 0.1 gives 10 steps and 0.25 gives 4; step 2 gives qRound(0.5) = 1 step, so the
            // move is one step of 2 units.
            const int steps = qRound(PageIncrement / step);
            ui->EditConc->stepBy(key == Qt::Key_PageUp ? steps : -steps);
            // Consuming the event keeps the spin box from applying its own page step as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
