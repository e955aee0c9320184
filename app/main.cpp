#include "AppWindows.h"
#include "Journal.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// --help and --version print and end the program before anything needs a
// display, so that they work over ssh and in a package check.
bool OnlyAsksForText(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Whether Qt will find somewhere to put the window: the platform named by
// -platform or QT_QPA_PLATFORM (a list tried in order), or else an X or
// Wayland session. The platforms without a display server (offscreen, vnc,
// eglfs, ...) count as found.
bool DisplayReachable(int argc, char* argv[]) {
    QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platforms = argv[i + 1];
    }
    if (platforms.isEmpty())
        return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
    for (const QByteArray& entry : platforms.split(';')) {
        const QByteArray name = entry.split(':').constFirst().trimmed();
        if (name == "xcb") {
            if (EnvSet("DISPLAY"))
                return true;
        } else if (name.startsWith("wayland")) {
            if (EnvSet("WAYLAND_DISPLAY"))
                return true;
        } else if (!name.isEmpty()) {
            return true;
        }
    }
    return false;
}

void SetUpParser(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Service tool for gas detectors on a Modbus RTU line"));
    parser.addHelpOption();
    parser.addVersionOption();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("KPX Tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1.3"));
    const bool textOnly = OnlyAsksForText(argc, argv);
    if (!textOnly && !DisplayReachable(argc, argv)) {
        std::fputs("kpxtool: программе нужен графический сеанс (не заданы DISPLAY и "
                   "WAYLAND_DISPLAY): запустите её на рабочем столе или через ssh -X.\n",
                   stderr);
        return 1;
    }
    std::unique_ptr<QCoreApplication> app;
    if (textOnly) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
        // Lets the desktop match the window to the installed menu entry and show its icon.
        QGuiApplication::setDesktopFileName(QStringLiteral("org.kpxtool.kpxtool"));
    }

    QCommandLineParser parser;
    SetUpParser(parser);
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Preselect the serial port (a name or a path), or a serial device "
                       "server's port: tcp://HOST:PORT, rfc2217://HOST:PORT."),
        QStringLiteral("NAME"));
    parser.addOption(portOption);
    const QCommandLineOption noJournalOption(
        QStringLiteral("no-journal"),
        QStringLiteral("Keep no service journal in this run (it is kept by default)."));
    parser.addOption(noJournalOption);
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
    parser.process(*app);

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
        // After the window is up, so that a journal that cannot be used is
        // told over it; the work goes on either way.
        if (!parser.isSet(noJournalOption))
            formMain.OpenJournal(kpx::Journal::DefaultPath());
        return app->exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString());
    }
    return 1;
}
