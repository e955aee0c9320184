#include "AppWindows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KPX Tool"));
    QApplication::setApplicationVersion(QStringLiteral("2.1.3"));
    // Lets the desktop match the window to the installed menu entry and show its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kpxtool.kpxtool"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Service tool for gas detectors on a Modbus RTU line"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Preselect the serial port (a name or a path), or a serial device "
                       "server's port: tcp://HOST:PORT, rfc2217://HOST:PORT."),
        QStringLiteral("NAME"));
    parser.addOption(portOption);
    // How the scan probes, for this run only (the program keeps no settings).
    struct ScanOption {
        QCommandLineOption option;
        QString (*parse)(const QString&, ScanSettings&);
    };
    const ScanOption scanOptions[] = {
        {{QStringLiteral("scan-timeout"),
          QStringLiteral("Reply time-out of one scan probe, 20..10000 ms (default 500)."),
          QStringLiteral("MS")},
         ParseScanTimeout},
        {{QStringLiteral("scan-pause"),
          QStringLiteral("Pause between scan probes, 15..10000 ms (default 100)."),
          QStringLiteral("MS")},
         ParseScanPause},
        {{QStringLiteral("scan-range"),
          QStringLiteral("Addresses to scan, FIRST-LAST or one address, 1..247 (default 1-247)."),
          QStringLiteral("FIRST-LAST")},
         ParseScanRange},
        {{QStringLiteral("scan-stop"),
          QStringLiteral("End the scan after N detectors found, 0 = no limit (default 0)."),
          QStringLiteral("N")},
         ParseScanStop},
    };
    for (const ScanOption& o : scanOptions)
        parser.addOption(o.option);
    parser.process(app);

    ScanSettings scan;
    for (const ScanOption& o : scanOptions) {
        if (!parser.isSet(o.option))
            continue;
        const QString problem = o.parse(parser.value(o.option), scan);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "kpxtool: %s\n", qPrintable(problem));
            return 2;
        }
    }

    try {
        AppWindows windows;
        TFormMain& formMain = windows.formMain;
        formMain.ScanSetup = scan;
        if (parser.isSet(portOption))
            formMain.PreselectPort(parser.value(portOption));
        formMain.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString());
    }
    return 1;
}
