/*
 * Edits the serial line's settings and the parameters of the bus scan and of the line-settings
 * finder. The line settings live in the designer form's combo boxes, filled here from fixed tables
 * whose item data carry QSerialPort values. The scan and finder sections are built in code and
 * inserted into the form's layout. The getters read the widgets each time they are called.
 * accept() refuses a rate that is not a positive number, or scan settings that ScanSettingsProblem
 * objects to. The dialog does not run the finder: it forwards the button as finderClicked and
 * shows what the showFinder methods are given.
 */
#include "PortSettingsDialog.h"

#include "Prompts.h"
#include "ui_PortSettingsDialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <limits>

namespace {

// A list entry: the text the box shows, and the QSerialPort value kept as its item data, which the
// getters cast back.
struct Choice {
    const char* text;
    int value;
};

// The rates offered in the editable rate box; any other positive rate can still be typed.
const char* const StandardBauds[] = {"1200",  "2400",  "4800",  "9600",
                                     "19200", "38400", "57600", "115200"};

const Choice DataBitsChoices[] = {
    {"5", QSerialPort::Data5},
    {"6", QSerialPort::Data6},
    {"7", QSerialPort::Data7},
    {"8", QSerialPort::Data8},
};

// The same names as the status bar shows for the port, so the user finds his choice there.
const Choice ParityChoices[] = {
    {"None", QSerialPort::NoParity},     {"Odd", QSerialPort::OddParity},
    {"Even", QSerialPort::EvenParity},   {"Mark", QSerialPort::MarkParity},
    {"Space", QSerialPort::SpaceParity},
};

const Choice StopBitsChoices[] = {
    {"1", QSerialPort::OneStop},
    {"1.5", QSerialPort::OneAndHalfStop},
    {"2", QSerialPort::TwoStop},
};

// Takes the array by reference, so its length comes from the type; each choice becomes one item
// with its value as data.
template <std::size_t N> void fill(QComboBox* box, const Choice (&choices)[N]) {
    for (const Choice& choice : choices)
        box->addItem(QString::fromLatin1(choice.text), choice.value);
}

// A value the list does not offer leaves the previous choice, so the getters never
// return something that is not a real setting.
void select(QComboBox* box, int value) {
    const int index = box->findData(value);
    if (index >= 0)
        box->setCurrentIndex(index);
}

// Parsed from the text rather than the validator's verdict: the validator lets
// intermediate texts such as "" or "0" stand while the user is typing.
qint32 parseBaud(const QString& text) {
    // For example, "9600" gives 9600, while "", "0", "-5" or "abc" give 0, which greys OK and
    // makes accept() refuse.
    bool ok = false;
    const int baud = text.toInt(&ok);
    return ok && baud > 0 ? baud : 0;
}

// A field that is not a whole number reads as -1, which every range refuses.
int fieldValue(const QLineEdit* edit, int whenEmpty = -1) {
    // Surrounding spaces are ignored, so " 250 " reads as 250. An empty field gives whenEmpty, and
    // any other text that is not an integer gives -1.
    const QString text = edit->text().trimmed();
    if (text.isEmpty())
        return whenEmpty;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : -1;
}

QLineEdit* numberEdit(QWidget* parent, const char* name) {
    // No validator is set, so any text can be typed; fieldValue turns the bad ones into -1.
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaximumWidth(70);
    return edit;
}

// "Адреса с: [from] по [to]": each label is tied to its own box, so that a screen reader
// announces both ends of the range.
void addRangeRow(QFormLayout* form, QWidget* parent, QLineEdit* from, QLineEdit* to) {
    // The from box, the "по" label and the to box share one row widget with no margins, and the
    // stretch keeps them at the left.
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* labelTo = new QLabel(QString::fromUtf8("по"), box);
    labelTo->setBuddy(to);
    row->addWidget(from);
    row->addWidget(labelTo);
    row->addWidget(to);
    row->addStretch();
    // This label is parented to the form's widget rather than the row widget, as it sits in the
    // form's label column.
    auto* labelFrom = new QLabel(QString::fromUtf8("Адреса с:"), parent);
    labelFrom->setBuddy(from);
    // Qt looks for a box's label among the box's siblings only, and this one sits outside.
    from->setAccessibleName(QString::fromUtf8("Адреса с"));
    form->addRow(labelFrom, box);
}

} // namespace

PortSettingsDialog::PortSettingsDialog(QWidget* parent, Prompts* prompts)
    : QDialog(parent), ui(std::make_unique<Ui::PortSettingsDialog>()), prompts_(prompts) {
    // The form must be set up first: buildScanSection inserts into its PortLayout and chains the
    // tab order from its BoxStopBits.
    ui->setupUi(this);
    buildScanSection();
    for (const char* baud : StandardBauds)
        ui->BoxBaud->addItem(QString::fromLatin1(baud));
    // The validator only accepts digits for rates from 1 up to the largest qint32. Because
    // intermediate texts may still stand, baudRate() parses the text again.
    ui->BoxBaud->setValidator(
        new QIntValidator(1, std::numeric_limits<qint32>::max(), ui->BoxBaud));
    fill(ui->BoxDataBits, DataBitsChoices);
    fill(ui->BoxParity, ParityChoices);
    fill(ui->BoxStopBits, StopBitsChoices);
    // No Qt translations are loaded, and the rest of the program speaks Russian.
    ui->ButtonBox->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("Отмена"));
    // OK follows the rate as it is typed; the call below sets its state for the text the box
    // starts with.
    connect(ui->BoxBaud, &QComboBox::editTextChanged, this, &PortSettingsDialog::updateOkButton);
    updateOkButton();
}

PortSettingsDialog::~PortSettingsDialog() = default;

void PortSettingsDialog::setSettings(qint32 baud, QSerialPort::DataBits dataBits,
                                     QSerialPort::Parity parity, QSerialPort::StopBits stopBits) {
    // A rate the list does not offer, such as 250000, is put in as edit text; editTextChanged then
    // updates the OK button.
    const QString text = QString::number(baud);
    const int index = ui->BoxBaud->findText(text);
    if (index >= 0)
        ui->BoxBaud->setCurrentIndex(index);
    else
        ui->BoxBaud->setEditText(text);
    // A value not in a list leaves that box as it was.
    select(ui->BoxDataBits, dataBits);
    select(ui->BoxParity, parity);
    select(ui->BoxStopBits, stopBits);
}

qint32 PortSettingsDialog::baudRate() const {
    return parseBaud(ui->BoxBaud->currentText());
}

QSerialPort::DataBits PortSettingsDialog::dataBits() const {
    // The item data come from the choice tables, so the cast yields one of the listed values.
    return static_cast<QSerialPort::DataBits>(ui->BoxDataBits->currentData().toInt());
}

QSerialPort::Parity PortSettingsDialog::parity() const {
    return static_cast<QSerialPort::Parity>(ui->BoxParity->currentData().toInt());
}

QSerialPort::StopBits PortSettingsDialog::stopBits() const {
    return static_cast<QSerialPort::StopBits>(ui->BoxStopBits->currentData().toInt());
}

// The greyed OK button is what the user sees; this keeps every other way of confirming
// (a default button, a caller) from taking a rate that is not a number.
void PortSettingsDialog::accept() {
    // The rate is checked first, then the scan section; the finder section is not checked here.
    if (baudRate() <= 0)
        return;
    const QString problem = ScanSettingsProblem(scanSettings());
    if (!problem.isEmpty()) {
        if (prompts_)
            prompts_->message(problem);
        return;
    }
    QDialog::accept();
}

void PortSettingsDialog::buildScanSection() {
    // The scan section holds a time-out, a pause, an address range and an optional stop count, all
    // free text read back by scanSettings().
    auto* scan = new QGroupBox(QString::fromUtf8("Поиск приборов"), this);
    scan->setObjectName(QStringLiteral("GroupScan"));
    auto* scanForm = new QFormLayout(scan);
    editScanTimeout_ = numberEdit(scan, "EditScanTimeout");
    editScanPause_ = numberEdit(scan, "EditScanPause");
    editScanFirst_ = numberEdit(scan, "EditScanFirst");
    editScanLast_ = numberEdit(scan, "EditScanLast");
    editScanStop_ = numberEdit(scan, "EditScanStop");
    // An empty stop field reads as 0 through fieldValue's whenEmpty, and setScanSettings writes 0
    // or less as empty, so the placeholder shows then.
    editScanStop_->setPlaceholderText(QString::fromUtf8("все"));
    scanForm->addRow(QString::fromUtf8("Тайм-аут ответа, мс:"), editScanTimeout_);
    scanForm->addRow(QString::fromUtf8("Пауза между запросами, мс:"), editScanPause_);
    addRangeRow(scanForm, scan, editScanFirst_, editScanLast_);
    scanForm->addRow(QString::fromUtf8("Остановить после, приборов:"), editScanStop_);

    auto* find = new QGroupBox(QString::fromUtf8("Подбор настроек линии"), this);
    find->setObjectName(QStringLiteral("GroupFind"));
    auto* findForm = new QFormLayout(find);
    editFindFirst_ = numberEdit(find, "EditFindFirst");
    editFindLast_ = numberEdit(find, "EditFindLast");
    editFindTimeout_ = numberEdit(find, "EditFindTimeout");
    // The finder's fields start at addresses 1 to 1 with a FinderTimeoutMs time-out.
    editFindFirst_->setText(QStringLiteral("1"));
    editFindLast_->setText(QStringLiteral("1"));
    editFindTimeout_->setText(QString::number(FinderTimeoutMs));
    btFind_ = new QPushButton(QString::fromUtf8("Подобрать"), find);
    btFind_->setObjectName(QStringLiteral("BtFindLine"));
    // Not an auto-default button, so focusing it does not make it the dialog's default, and Enter
    // still confirms with OK.
    btFind_->setAutoDefault(false);
    progressFind_ = new QProgressBar(find);
    progressFind_->setObjectName(QStringLiteral("ProgressFind"));
    progressFind_->setValue(0);
    labelFind_ = new QLabel(find);
    labelFind_->setObjectName(QStringLiteral("LabelFind"));
    labelFind_->setWordWrap(true);
    labelFind_->setMinimumWidth(260);
    addRangeRow(findForm, find, editFindFirst_, editFindLast_);
    findForm->addRow(QString::fromUtf8("Тайм-аут ответа, мс:"), editFindTimeout_);
    findForm->addRow(btFind_, progressFind_);
    findForm->addRow(labelFind_);
    connect(btFind_, &QPushButton::clicked, this, &PortSettingsDialog::finderClicked);

    // Above the OK and Cancel buttons.
    ui->PortLayout->insertWidget(1, scan);
    ui->PortLayout->insertWidget(2, find);
    // Tab goes through the new sections before it reaches OK and Cancel.
    QWidget* const order[] = {ui->BoxStopBits,  editScanTimeout_, editScanPause_, editScanFirst_,
                              editScanLast_,    editScanStop_,    editFindFirst_, editFindLast_,
                              editFindTimeout_, btFind_,          ui->ButtonBox};
    // Each pair chains one widget to the next, from the form's last box through both sections to
    // the button box.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Fills the scan fields from a default-constructed ScanSettings.
    setScanSettings(ScanSettings{});
}

void PortSettingsDialog::setScanSettings(const ScanSettings& s) {
    editScanTimeout_->setText(QString::number(s.timeoutMs));
    editScanPause_->setText(QString::number(s.pauseMs));
    editScanFirst_->setText(QString::number(s.first));
    editScanLast_->setText(QString::number(s.last));
    editScanStop_->setText(s.stopAfter > 0 ? QString::number(s.stopAfter) : QString());
}

ScanSettings PortSettingsDialog::scanSettings() const {
    ScanSettings s;
    s.timeoutMs = fieldValue(editScanTimeout_);
    s.pauseMs = fieldValue(editScanPause_);
    s.first = fieldValue(editScanFirst_);
    s.last = fieldValue(editScanLast_);
    // An empty stop field means 0, not -1, so leaving it blank is not an error; every other empty
    // field reads as -1.
    s.stopAfter = fieldValue(editScanStop_, 0);
    return s;
}

ScanSettings PortSettingsDialog::finderSettings() const {
    ScanSettings s;
    s.timeoutMs = fieldValue(editFindTimeout_);
    // The finder's pause is fixed rather than typed, and its stop count is left at the
    // ScanSettings default.
    s.pauseMs = FinderPauseMs;
    s.first = fieldValue(editFindFirst_);
    s.last = fieldValue(editFindLast_);
    return s;
}

void PortSettingsDialog::showFinderRunning(bool running) {
    btFind_->setText(QString::fromUtf8(running ? "Прервать" : "Подобрать"));
    // While the finder runs, its own fields and the line settings are locked; the scan section
    // stays editable.
    for (QLineEdit* edit : {editFindFirst_, editFindLast_, editFindTimeout_})
        edit->setEnabled(!running);
    ui->BoxBaud->setEnabled(!running);
    ui->BoxDataBits->setEnabled(!running);
    ui->BoxParity->setEnabled(!running);
    ui->BoxStopBits->setEnabled(!running);
    // When the run ends, OK comes back only if the typed rate is still usable.
    ui->ButtonBox->button(QDialogButtonBox::Ok)->setEnabled(!running && baudRate() > 0);
}

void PortSettingsDialog::showFinderProgress(int done, int total, const QString& text) {
    // A total of 0 would make the bar's range 0 to 0, which Qt draws as a busy indicator; the
    // floor of 1 keeps it an ordinary empty bar.
    progressFind_->setMaximum(qMax(1, total));
    progressFind_->setValue(done);
    labelFind_->setText(text);
}

void PortSettingsDialog::showFinderText(const QString& text) {
    labelFind_->setText(text);
}

void PortSettingsDialog::updateOkButton() {
    // Disables OK while the rate text does not parse to a positive number.
    ui->ButtonBox->button(QDialogButtonBox::Ok)->setEnabled(baudRate() > 0);
}
