/*
 * Saves, compares and writes back detector settings by turning each button press into a queue of
 * steps that a 10 ms timer sends one at a time. Each handler first checks lineFree, then builds
 * its Step closures, sets onDone and calls run. pump sends the next step only when the main window
 * reports the line idle, and finish runs onDone unless the user stopped the queue. readSteps pairs
 * one read with a check that either stores the detector's settings in fresh or adds its address to
 * unanswered. compare and showComparison turn fresh and the open file into pairs and a tree, and
 * BtWriteClick turns the ticked rows of that tree into write plans.
 */
#include "UnitSettings.h"

#include "DeviceTexts.h"
#include "RegisterMap.h"
#include "SafeFile.h"
#include "UnitMain.h"
#include "ui_UnitSettings.h"

#include <QDateTime>
#include <QDir>
#include <QTreeWidgetItem>
#include <memory>

using namespace kpx;

namespace {
const QString kSettingsFilter = QStringLiteral("KPX settings file (*.json)|*.json");
const QString kSettingsSuffix = QStringLiteral("json");
// Interval of pumpTimer; each tick sends at most one step, and only once the line is idle.
constexpr int kPumpMs = 10;
// kPairRole holds the pair index on a top-level tree item; kSettingRole holds the Setting on each
// of its child rows.
constexpr int kPairRole = Qt::UserRole;
constexpr int kSettingRole = Qt::UserRole + 1;

// Local time with its UTC offset, as the event-log and trend files stamp.
QString SavedStamp() {
    // Converting to a fixed offset equal to the current one keeps the same wall time, but the ISO
    // text then carries that offset explicitly.
    const QDateTime t = QDateTime::currentDateTime();
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Turns {3, 17} into "#3, #17"; an empty list gives an empty string.
QString addressList(const QList<int>& addresses) {
    QStringList texts;
    for (int a : addresses)
        texts << QStringLiteral("#%1").arg(a);
    return texts.join(QStringLiteral(", "));
}
} // namespace

TFormSettings::TFormSettings(Prompts* prompts_, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TFormSettings>()) {
    ui->setupUi(this);
    // Without a supplied Prompts the window owns a WidgetPrompts of its own, so prompts is never
    // null after construction.
    if (!prompts_) {
        ownPrompts = std::make_unique<WidgetPrompts>(this);
        prompts_ = ownPrompts.get();
    }
    prompts = prompts_;
    ui->Table->header()->setStretchLastSection(true);
    ui->Table->setColumnWidth(0, 300);
    ui->Table->setColumnWidth(1, 270);
    ui->Progress->setVisible(false);

    connect(ui->BtSaveSelected, &QPushButton::clicked, this, [this] { BtSaveSelectedClick(); });
    connect(ui->BtSaveAll, &QPushButton::clicked, this, [this] { BtSaveAllClick(); });
    connect(ui->BtOpen, &QPushButton::clicked, this, [this] { BtOpenClick(); });
    connect(ui->BtWrite, &QPushButton::clicked, this, [this] { BtWriteClick(); });
    connect(ui->BtStop, &QPushButton::clicked, this, [this] { BtStopClick(); });
    // The timer is only connected here; run starts it and finish stops it.
    pumpTimer.setInterval(kPumpMs);
    connect(&pumpTimer, &QTimer::timeout, this, [this] { pump(); });
}

TFormSettings::~TFormSettings() = default;

void TFormSettings::SetMainWindow(TFormMain* m) {
    // main is a QPointer, so it reads as null once the main window is gone; pump and lineFree test
    // for that.
    main = m;
}

QTreeWidgetItem* TFormSettings::Row(int pairIndex, Setting setting) const {
    QTreeWidgetItem* top = ui->Table->topLevelItem(pairIndex);
    // Child rows are looked up by int(setting), and a pair index outside the tree gives null.
    return top ? top->child(int(setting)) : nullptr;
}

// Every button handler calls this before touching main, so main is known to be non-null past it. A
// missing main window or a running queue refuse silently; the other two cases tell the user why.
bool TFormSettings::lineFree() {
    if (!main)
        return false;
    if (Busy())
        return false;
    if (main->TimerRead.isActive()) {
        prompts->message(QStringLiteral("Остановите автоматическое чтение («Стоп») и повторите."));
        return false;
    }
    if (!main->LineIdle()) {
        prompts->message(QStringLiteral("Линия занята: дождитесь конца текущей команды."));
        return false;
    }
    return true;
}

void TFormSettings::setBusy(bool busy) {
    for (QWidget* w : {static_cast<QWidget*>(ui->BtSaveSelected),
                       static_cast<QWidget*>(ui->BtSaveAll), static_cast<QWidget*>(ui->BtOpen)})
        w->setEnabled(!busy);
    // Writing also needs an open file and at least one compared pair.
    ui->BtWrite->setEnabled(!busy && fileOpen && !pairs.isEmpty());
    ui->BtStop->setEnabled(busy);
    ui->Progress->setVisible(busy);
}

// Resets the queue state and fixes total for the progress bar. pump is called at once, so the
// first step can go out without waiting for a tick. An empty queue finishes straight away and
// still runs onDone.
void TFormSettings::run(const QList<Step>& queue, const QString& what) {
    steps = queue;
    total = int(queue.size());
    stopped = false;
    active = true;
    ui->Progress->setRange(0, total);
    ui->Progress->setValue(0);
    ui->LState->setText(what);
    setBusy(true);
    pumpTimer.start();
    pump();
}

// Called on every timer tick and once from run; the checks are ordered so that a lost main window
// or a scan takes precedence over waiting for the line.
void TFormSettings::pump() {
    if (!main) {
        steps.clear();
        finish();
        return;
    }
    // A scan or the reading cycle started meanwhile takes the line and the
    // selection: the rest of the queue would read or write the wrong detector.
    if (main->Searching || main->TimerRead.isActive()) {
        // Clearing the steps together with setting stopped makes finish skip onDone, so no file is
        // saved and no comparison is shown from a partial queue.
        steps.clear();
        stopped = true;
        finish();
        prompts->message(QStringLiteral("Чтение и запись настроек прерваны: начат поиск или "
                                        "автоматическое чтение."));
        return;
    }
    // Each step goes out only once the one before has ended on the line,
    // including the read a write asks for a second after it.
    if (!main->LineIdle())
        return;
    if (steps.isEmpty()) {
        finish();
        return;
    }
    const Step step = steps.takeFirst();
    main->Guard(step);
    // Progress counts the steps taken: with total 5, after the first takeFirst 4 remain and the
    // bar shows 1.
    ui->Progress->setValue(total - int(steps.size()));
}

void TFormSettings::finish() {
    pumpTimer.stop();
    std::function<void()> done;
    // onDone is moved out before it is called, so it is cleared even when the queue was stopped. A
    // new onDone set from inside done would also survive.
    std::swap(done, onDone);
    ui->LState->setText(stopped ? QStringLiteral("Остановлено") : QString());
    if (!stopped && done)
        done();
    // active stays true while done runs, so lineFree refuses any new queue until this point.
    active = false;
    setBusy(false);
}

// The timer keeps running: the next tick with the line idle finds no steps and calls finish with
// stopped set, which skips onDone and shows the stopped label.
void TFormSettings::BtStopClick() {
    if (!Busy())
        return;
    // The request on the line ends by itself; nothing after it goes out.
    steps.clear();
    stopped = true;
}

QList<TFormSettings::Step> TFormSettings::readSteps(int address) {
    // Shared by both closures of a read. It holds the reply count taken before ReadOnce, and stays
    // -1 if ReadOnce did not start.
    auto repliesBefore = std::make_shared<int>(-1);
    return {[this, address, repliesBefore] {
                const int before = main->RxCount;
                if (main->ReadOnce(address))
                    *repliesBefore = before;
            },
            [this, address, repliesBefore] {
                const TDevice* device = main->Record(address);
                // Kept only if a reply came in after the read started, the panel shows this
                // address and a record exists. For example, before=12 and RxCount=13 with the
                // matching panel address stores the settings. Otherwise any earlier entry is
                // dropped, so stale settings cannot pass for a fresh read.
                if (*repliesBefore >= 0 && main->RxCount > *repliesBefore &&
                    main->PanelAddress == address && device) {
                    fresh.insert(address, SavedFromRecord(address, *device));
                } else {
                    fresh.remove(address);
                    unanswered << address;
                }
            }};
}

void TFormSettings::BtSaveSelectedClick() {
    if (!lineFree())
        return;
    if (!main->DetectorSelected()) {
        prompts->warning(QStringLiteral("Укажите прибор!"));
        return;
    }
    // The address is taken before the file dialog, so the file belongs to the detector selected at
    // the press.
    const int address = main->SelectedAddress();
    const QString path =
        prompts->saveFileName(kSettingsFilter, kSettingsSuffix, QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    unanswered.clear();
    onDone = [this, address, path] {
        // fresh is not cleared for this queue, but readSteps removes the address when the read
        // fails, so only a new reading gets here.
        if (!fresh.contains(address)) {
            prompts->message(
                QStringLiteral("Прибор #%1 не ответил: настройки не сохранены.").arg(address));
            return;
        }
        SettingsFile out;
        out.program = ProgramVersionText();
        out.saved = SavedStamp();
        out.detectors << fresh.value(address);
        const QString failure = WriteFileWhole(path, WriteSettingsFile(out));
        if (!failure.isEmpty())
            prompts->error(failure);
    };
    run(readSteps(address), QStringLiteral("Чтение прибора #%1").arg(address));
}

void TFormSettings::BtSaveAllClick() {
    if (!lineFree())
        return;
    const QList<int> addresses = main->ListedAddresses();
    if (addresses.isEmpty()) {
        prompts->message(QStringLiteral("Нет найденных приборов: сначала найдите их («Найти»)."));
        return;
    }
    const QString path =
        prompts->saveFileName(kSettingsFilter, kSettingsSuffix, QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    unanswered.clear();
    // Remembers the detector selected when the queue is built; -1 means none. The last step puts
    // that detector back, and the selected > 0 test skips the step when there was none.
    const int selected = main->DetectorSelected() ? main->SelectedAddress() : -1;
    QList<Step> queue;
    for (int a : addresses)
        queue << readSteps(a);
    queue << [this, selected] {
        if (selected > 0)
            main->SelectDetector(selected);
    };
    onDone = [this, path, addresses] {
        SettingsFile out;
        // Detectors go into the file in listed order, and only those that answered during this
        // queue.
        for (int a : addresses) {
            if (fresh.contains(a) && !unanswered.contains(a))
                out.detectors << fresh.value(a);
        }
        if (out.detectors.isEmpty()) {
            prompts->message(QStringLiteral("Ни один прибор не ответил: файл не сохранён."));
            return;
        }
        out.program = ProgramVersionText();
        out.saved = SavedStamp();
        // Marks the file as holding every detector of the line; BtOpenClick uses this flag to
        // decide which detectors to read for the comparison.
        out.site = true;
        const QString failure = WriteFileWhole(path, WriteSettingsFile(out));
        if (!failure.isEmpty()) {
            prompts->error(failure);
            return;
        }
        if (!unanswered.isEmpty())
            prompts->message(
                QStringLiteral("Не ответили, в файл не вошли: %1.").arg(addressList(unanswered)));
    };
    run(queue, QStringLiteral("Чтение приборов"));
}

void TFormSettings::BtOpenClick() {
    if (!lineFree())
        return;
    const QString path =
        prompts->openFileName(kSettingsFilter, kSettingsSuffix, QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    const SettingsReadResult read = ReadSettingsFileAt(path);
    // A file that cannot be read leaves the previously opened file, fileOpen and the table as they
    // were.
    if (!read.ok) {
        // The file open before, and its comparison, stay.
        prompts->message(read.error);
        return;
    }
    file = read.file;
    fileOpen = true;
    filePath = path;
    ui->LFile->setText(
        QStringLiteral("%1: %2, %3, %4")
            .arg(QDir::toNativeSeparators(path),
                 file.site ? QStringLiteral("все приборы линии") : QStringLiteral("один прибор"),
                 file.program, file.saved));
    // Cleared so the comparison rests only on the reads of this queue.
    fresh.clear();
    unanswered.clear();
    QList<int> addresses;
    // A site file is compared with every listed detector, a single-detector file only with the
    // selected one. If nothing is selected the queue is empty, and compare runs at once with
    // nothing read.
    if (file.site)
        addresses = main->ListedAddresses();
    else if (main->DetectorSelected())
        addresses << main->SelectedAddress();
    const int selected = main->DetectorSelected() ? main->SelectedAddress() : -1;
    QList<Step> queue;
    for (int a : addresses)
        queue << readSteps(a);
    if (file.site)
        queue << [this, selected] {
            if (selected > 0)
                main->SelectDetector(selected);
        };
    onDone = [this] { compare(); };
    run(queue, QStringLiteral("Чтение приборов"));
}

void TFormSettings::compare() {
    now.clear();
    pairs.clear();
    if (!file.site) {
        // A detector's file goes with the selected detector, whatever its
        // number: replacing a detector is the common case.
        for (const SavedDetector& d : std::as_const(fresh))
            now << d;
        // The only pair links file entry 0 with the first detector read, or with -1 when nothing
        // answered; its last field records whether the serial numbers agree.
        pairs << DetectorPair{0, now.isEmpty() ? -1 : 0,
                              !now.isEmpty() && now[0].serial == file.detectors[0].serial};
    } else {
        for (const SavedDetector& d : std::as_const(fresh))
            now << d;
        // For a site file the pairing is left to MatchDetectors.
        pairs = MatchDetectors(file.detectors, now);
    }
    showComparison();
}

QString TFormSettings::detectorTitle(const SavedDetector& d) const {
    return NodeLabel(d.address, d.serial) + QStringLiteral(" (%1)").arg(KindCaption(d.kind));
}

void TFormSettings::showComparison() {
    ui->Table->clear();
    const QBrush changed(QColor(255, 236, 179));
    bool anyDifference = false;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const DetectorPair& p = pairs[i];
        const SavedDetector* inFile = p.fileIndex >= 0 ? &file.detectors[p.fileIndex] : nullptr;
        const SavedDetector* onBus = p.nowIndex >= 0 ? &now[p.nowIndex] : nullptr;
        auto* top = new QTreeWidgetItem(ui->Table);
        top->setData(0, kPairRole, int(i));
        // The title prefers the detector on the line and falls back to the file's entry.
        top->setText(0, detectorTitle(onBus ? *onBus : *inFile));
        top->setText(1, inFile ? detectorTitle(*inFile) : QStringLiteral("нет в файле"));
        top->setText(2, onBus ? detectorTitle(*onBus) : QStringLiteral("нет на линии"));
        QFont bold = top->font(0);
        bold.setBold(true);
        for (int c = 0; c < 3; ++c)
            top->setFont(c, bold);
        for (Setting s : AllSettings) {
            auto* row = new QTreeWidgetItem(top);
            row->setData(0, kSettingRole, int(s));
            row->setText(0, SettingLabel(s));
            row->setText(1, inFile ? SettingText(*inFile, s) : QStringLiteral("—"));
            row->setText(2, onBus ? SettingText(*onBus, s) : QStringLiteral("—"));
            // A row gets a check box only when both sides exist and the values differ; rows
            // without one are skipped by BtWriteClick through the isValid test.
            if (!inFile || !onBus || inFile->value(s) == onBus->value(s))
                continue;
            anyDifference = true;
            // Ticked unless it moves the detector: the line settings are
            // ticked by hand.
            row->setCheckState(0, s == Setting::Line ? Qt::Unchecked : Qt::Checked);
            for (int c = 0; c < 3; ++c) {
                row->setBackground(c, changed);
                row->setFont(c, bold);
            }
            row->setToolTip(0, QStringLiteral("Отличается от файла"));
        }
        top->setExpanded(true);
    }
    // Write is enabled only when at least one setting differs.
    ui->BtWrite->setEnabled(anyDifference);
    ui->LState->setText(anyDifference ? QStringLiteral("Отличия выделены")
                                      : QStringLiteral("Отличий нет"));
}

void TFormSettings::BtWriteClick() {
    if (!fileOpen || !lineFree())
        return;
    struct Job {
        int address;
        int readBack;
        SavedDetector inFile;
        QSet<Setting> chosen;
        WriteBackPlan plan;
    };
    QList<Job> jobs;
    QList<Setting> skipped;
    // One job per pair that has both a file entry and a detector on the line, at least one ticked
    // row and a record in the main window.
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const DetectorPair& p = pairs[i];
        if (p.fileIndex < 0 || p.nowIndex < 0)
            continue;
        QSet<Setting> chosen;
        for (Setting s : AllSettings) {
            const QTreeWidgetItem* row = Row(int(i), s);
            if (row && row->data(0, Qt::CheckStateRole).isValid() &&
                row->checkState(0) == Qt::Checked)
                chosen.insert(s);
        }
        if (chosen.isEmpty())
            continue;
        const int address = now[p.nowIndex].address;
        const TDevice* device = main->Record(address);
        if (!device)
            continue;
        Job job{address, address, file.detectors[p.fileIndex], chosen, {}};
        job.plan = PlanWriteBack(job.inFile, address, *device, chosen);
        // Any refusal cancels the whole write before anything goes on the line.
        if (!job.plan.refusal.isEmpty()) {
            prompts->message(QStringLiteral("Прибор #%1: %2").arg(address).arg(job.plan.refusal));
            return;
        }
        // Settings the plan will not write are collected; when no job remains, the message names
        // only the first of them.
        skipped << job.plan.skipped;
        // When the line word moves the detector, the read-back goes to the address it will have
        // after the write.
        if (job.plan.line)
            job.readBack = DecodeLineWord(*job.plan.line).address;
        if (!job.plan.empty())
            jobs << job;
    }
    if (jobs.isEmpty()) {
        prompts->message(skipped.isEmpty()
                             ? QStringLiteral("Не отмечено ни одной отличающейся настройки.")
                             : QStringLiteral("Прибор не принимает из файла: %1. Ничего не "
                                              "записано.")
                                   .arg(SettingLabel(skipped.first())));
        return;
    }
    // Each job whose serial differs from the file needs its own confirmation, and declining any of
    // them cancels every job.
    for (const Job& job : std::as_const(jobs)) {
        if (job.plan.serialDiffers &&
            !prompts->confirm(QStringLiteral("Номер прибора #%1 (0%2) не тот, что в файле (0%3). "
                                             "Записать в него настройки из файла?")
                                  .arg(job.address)
                                  .arg(main->Record(job.address)->SerialNumber)
                                  .arg(job.inFile.serial)))
            return;
    }

    unanswered.clear();
    QList<Step> queue;
    for (const Job& job : std::as_const(jobs)) {
        // A write refused at its start ends the job's writes; the read-back
        // still shows where the detector stands.
        auto failed = std::make_shared<bool>(false);
        const int address = job.address;
        // Steps for a job run in a fixed order: select, range, parameters, line, then the
        // read-back.
        queue << [this, address, failed] { *failed = !main->SelectDetector(address); };
        if (job.plan.range)
            queue << [this, address, failed, range = *job.plan.range] {
                if (!*failed)
                    *failed = !main->StartRangeWrite(address, range);
            };
        if (job.plan.parameters)
            queue << [this, failed, chain = *job.plan.parameters] {
                if (!*failed)
                    *failed = !main->StartParametersWrite(chain);
            };
        if (job.plan.line)
            queue << [this, address, failed, word = *job.plan.line] {
                if (!*failed)
                    *failed = !main->StartLineWrite(address, word);
            };
        if (job.readBack != address)
            queue << [this, address] { fresh.remove(address); };
        queue << readSteps(job.readBack);
    }
    onDone = [this, jobs] {
        // Done only when what the detector holds now is what the file says.
        QStringList mismatches;
        for (const Job& job : jobs) {
            const auto it = fresh.constFind(job.readBack);
            QStringList labels;
            for (Setting s : AllSettings) {
                // A chosen setting counts as a mismatch if the read-back got no answer or returned
                // a value other than the file's.
                if (job.chosen.contains(s) &&
                    (it == fresh.constEnd() || it->value(s) != job.inFile.value(s)))
                    labels << SettingLabel(s);
            }
            if (!labels.isEmpty())
                mismatches << QStringLiteral("#%1: %2").arg(job.readBack).arg(labels.join(", "));
        }
        // The table is rebuilt from what was just read, so the shown differences reflect the
        // detectors after the write.
        compare();
        prompts->message(mismatches.isEmpty()
                             ? QStringLiteral("Настройки записаны: прибор совпадает с файлом.")
                             : QStringLiteral("После записи прибор не совпадает с файлом. %1.")
                                   .arg(mismatches.join(QStringLiteral("; "))));
    };
    run(queue, QStringLiteral("Запись настроек"));
}
