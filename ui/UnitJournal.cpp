/*
 * Runs the service journal window. The filter is built from the serial box and the optional date
 * range, and Refresh reads the matching entries into shown and fills the grid from their CSV form.
 * Save writes shown as CSV through WriteFileWhole. Record and Print first resolve a calibration
 * record through record(); Record then saves it as PDF and Print paints it on a printer. All
 * questions and errors go through the Prompts the window was given, or through a WidgetPrompts it
 * owns.
 */
#include "UnitJournal.h"

#include "Csv.h"
#include "Prompts.h"
#include "SafeFile.h"
#include "ui_UnitJournal.h"

#include <QHeaderView>
#include <QIntValidator>
#include <QPainter>
#include <QPrinter>

using namespace kpx;

namespace {
// In the "Name|patterns" form that QtNameFilters converts.
const QString kCsvFilter = QStringLiteral("KPX journal file (*.csv)|*.CSV");
const QString kCsvSuffix = QStringLiteral("csv");
const QString kPdfFilter = QStringLiteral("PDF (*.pdf)|*.PDF");
const QString kPdfSuffix = QStringLiteral("pdf");
} // namespace

TFormJournal::TFormJournal(Prompts* prompts_, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TFormJournal>()), prompts(prompts_) {
    ui->setupUi(this);
    // With no Prompts given, the window makes its own WidgetPrompts over itself and keeps it in
    // ownPrompts, so the pointer stays valid as long as the form exists.
    if (!prompts) {
        ownPrompts = std::make_unique<WidgetPrompts>(this);
        prompts = ownPrompts.get();
    }
    const QDate today = QDate::currentDate();
    // The date range starts at the last 30 days and is applied only while the check box is on.
    ui->EditFrom->setDate(today.addDays(-30));
    ui->EditTo->setDate(today);
    // The bound keeps the typed serial within int range, so toInt in filter() does not fail on
    // overflow.
    ui->EditSerial->setValidator(new QIntValidator(0, 999999999, ui->EditSerial));
    ui->Grid->setAccessibleName(QStringLiteral("Записи журнала"));
    // The first date has the check box before it for its label.
    ui->EditFrom->setAccessibleName(QStringLiteral("Период с"));
    ui->Grid->verticalHeader()->hide();

    // Every keystroke in the serial box re-reads the journal.
    connect(ui->EditSerial, &QLineEdit::textChanged, this, &TFormJournal::Refresh);
    connect(ui->ChBoxDates, &QCheckBox::toggled, this, [this](bool on) {
        ui->EditFrom->setEnabled(on);
        ui->EditTo->setEnabled(on);
        Refresh();
    });
    connect(ui->EditFrom, &QDateEdit::dateChanged, this, &TFormJournal::Refresh);
    connect(ui->EditTo, &QDateEdit::dateChanged, this, &TFormJournal::Refresh);
    connect(ui->BtSave, &QPushButton::clicked, this, &TFormJournal::BtSaveClick);
    connect(ui->BtRecord, &QPushButton::clicked, this, &TFormJournal::BtRecordClick);
    connect(ui->BtPrint, &QPushButton::clicked, this, &TFormJournal::BtPrintClick);
    connect(ui->BtClose, &QPushButton::clicked, this, &QWidget::close);
}

TFormJournal::~TFormJournal() = default;

void TFormJournal::SetJournal(Journal* journal_) {
    journal = journal_;
}

JournalFilter TFormJournal::filter() const {
    JournalFilter f;
    // Empty or unparsable text gives 0.
    f.serial = ui->EditSerial->text().toInt();
    // Unchecked, from and to keep their default values.
    if (ui->ChBoxDates->isChecked()) {
        f.from = ui->EditFrom->date();
        f.to = ui->EditTo->date();
    }
    return f;
}

void TFormJournal::Refresh() {
    // With the journal off, shown is emptied too, so Save and row selection find nothing.
    if (!journal || !journal->IsOpen()) {
        shown.clear();
        ui->LabelCount->setText(QStringLiteral("Журнал не ведётся"));
    } else {
        shown = journal->Entries(filter());
        ui->LabelCount->setText(QStringLiteral("Записей: %1").arg(shown.size()));
    }
    // The grid shows what the CSV file holds, cell for cell.
    const QVector<QStringList> rows = CsvRead(JournalCsv(shown)).rows;
    QTableWidget* grid = ui->Grid;
    grid->clear();
    // The first CSV row is the header; the other rows become grid rows.
    grid->setColumnCount(rows.isEmpty() ? 0 : int(rows.first().size()));
    grid->setRowCount(int(rows.size()) - 1);
    if (!rows.isEmpty())
        grid->setHorizontalHeaderLabels(rows.first());
    // Grid row r − 1 holds CSV row r. record() takes the grid's current row as an index into
    // shown.
    for (int r = 1; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            auto* item = new QTableWidgetItem(rows[r][c]);
            item->setToolTip(rows[r][c]);
            grid->setItem(r - 1, c, item);
        }
    }
    grid->resizeColumnsToContents();
}

void TFormJournal::BtSaveClick() {
    // The check uses shown, the filtered entries, not the whole journal.
    if (shown.isEmpty()) {
        prompts->message(QStringLiteral("Нет записей для сохранения."));
        return;
    }
    // The "*.csv" pattern seeds the name box, so the dialog opens listing CSV files.
    const QString path = prompts->saveFileName(kCsvFilter, kCsvSuffix, QStringLiteral("*.csv"));
    if (path.isEmpty())
        return;
    // The file is built from the entries, not from the grid cells, and is replaced only when it
    // has been written whole.
    const QString failure = WriteFileWhole(path, JournalCsv(shown));
    if (!failure.isEmpty())
        prompts->error(failure);
}

std::optional<CalibrationRecord> TFormJournal::record() {
    if (!journal || !journal->IsOpen()) {
        prompts->message(QStringLiteral("Журнал не ведётся."));
        return std::nullopt;
    }
    const int row = ui->Grid->currentRow();
    qint32 serial = 0;
    qint64 upTo = 0;
    // A row counts only when it is current, lies inside shown and something is selected; upTo then
    // limits the record to that entry's id.
    if (row >= 0 && row < shown.size() && ui->Grid->selectionModel()->hasSelection()) {
        serial = shown[row].serial;
        upTo = shown[row].id;
        // A selected row that is not a calibration command is refused, even though its serial is
        // known.
        if (!IsCalibrationCommand(shown[row].command)) {
            prompts->message(
                QStringLiteral("Выберите запись установки 0, градуировки или подстройки тока."));
            return std::nullopt;
        }
    } else if (SelectedSerial) {
        serial = SelectedSerial();
    }
    if (serial == 0) {
        prompts->message(QStringLiteral("Выберите прибор или запись журнала."));
        return std::nullopt;
    }
    JournalFilter f;
    f.serial = serial;
    // A fresh filter: every entry for this serial, regardless of the dates shown in the window.
    const QVector<JournalEntry> entries = journal->Entries(f);
    std::optional<CalibrationRecord> r = MakeCalibrationRecord(entries, upTo);
    // Without a row: the newest visit that holds a calibration.
    for (qsizetype i = 0; !r && upTo == 0 && i < entries.size(); ++i) {
        if (IsCalibrationCommand(entries[i].command))
            r = MakeCalibrationRecord(entries, entries[i].id);
    }
    if (!r)
        prompts->message(QStringLiteral("В журнале нет градуировки прибора %1.").arg(serial));
    return r;
}

void TFormJournal::BtRecordClick() {
    const std::optional<CalibrationRecord> r = record();
    if (!r)
        return;
    const QString path = prompts->saveFileName(kPdfFilter, kPdfSuffix, QStringLiteral("*.pdf"));
    if (path.isEmpty())
        return;
    const QString failure = SaveCalibrationPdf(path, *r);
    if (!failure.isEmpty())
        prompts->error(failure);
}

void TFormJournal::BtPrintClick() {
    const std::optional<CalibrationRecord> r = record();
    if (!r)
        return;
    // A4 at high resolution with 15 mm margins on every side.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    // False on cancel, or from a Prompts with no print dialog; nothing is printed then.
    if (!prompts->print(printer))
        return;
    QPainter painter;
    // begin() fails when the chosen printer cannot be opened.
    if (!painter.begin(&printer)) {
        prompts->error(QStringLiteral("Принтер недоступен."));
        return;
    }
    PaintCalibrationRecord(painter, printer, *r);
    // end() finishes the page and sends the job.
    painter.end();
}
