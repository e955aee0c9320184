#pragma once

#include "ScanSettings.h"

#include <QDialog>
#include <QSerialPort>
#include <memory>

class Prompts;
class QLineEdit;
class QLabel;
class QProgressBar;
class QPushButton;

namespace Ui {
class PortSettingsDialog;
}

// Line settings of the PC's serial port, opened by the "..." button beside the port list;
// also how the bus scan probes, and the finder of a detector's line settings.
class PortSettingsDialog : public QDialog {
    Q_OBJECT

public:
    // Without prompts, bad scan settings are refused without a word.
    explicit PortSettingsDialog(QWidget* parent = nullptr, Prompts* prompts = nullptr);
    ~PortSettingsDialog() override;

    void setSettings(qint32 baud, QSerialPort::DataBits dataBits, QSerialPort::Parity parity,
                     QSerialPort::StopBits stopBits);

    // 0 while the typed rate is not a positive number; the dialog cannot be confirmed then.
    qint32 baudRate() const;
    QSerialPort::DataBits dataBits() const;
    QSerialPort::Parity parity() const;
    QSerialPort::StopBits stopBits() const;

    // The scan section. scanSettings() is what the fields say; a field that is no
    // number gives -1, which ScanSettingsProblem() refuses.
    void setScanSettings(const ScanSettings& settings);
    ScanSettings scanSettings() const;

    // The finder section: its addresses and probe time-out as typed (pause fixed), and
    // what is wrong with them (empty when they can be used).
    ScanSettings finderSettings() const;
    static constexpr int FinderTimeoutMs = 50;
    static constexpr int FinderPauseMs = 20;
    // While running the button cancels; progress and a line of text below it.
    void showFinderRunning(bool running);
    void showFinderProgress(int done, int total, const QString& text);
    void showFinderText(const QString& text);

    QPushButton* finderButton() const { return btFind_; }

public slots:
    void accept() override;

signals:
    // The finder's button: start, or cancel while running.
    void finderClicked();

private:
    void updateOkButton();
    void buildScanSection();

    std::unique_ptr<Ui::PortSettingsDialog> ui;
    Prompts* prompts_;
    QLineEdit* editScanTimeout_ = nullptr;
    QLineEdit* editScanPause_ = nullptr;
    QLineEdit* editScanFirst_ = nullptr;
    QLineEdit* editScanLast_ = nullptr;
    QLineEdit* editScanStop_ = nullptr;
    QLineEdit* editFindFirst_ = nullptr;
    QLineEdit* editFindLast_ = nullptr;
    QLineEdit* editFindTimeout_ = nullptr;
    QPushButton* btFind_ = nullptr;
    QProgressBar* progressFind_ = nullptr;
    QLabel* labelFind_ = nullptr;
};
