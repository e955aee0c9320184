/*
 * Builds the program's windows and hands the main window a pointer to each secondary window so it
 * can show them. Each secondary window is made a separate window that does not keep the program
 * running.
 */
#include "AppWindows.h"

AppWindows::AppWindows() {
    for (QWidget* w :
         {static_cast<QWidget*>(&formDlg), static_cast<QWidget*>(&aboutBox),
          static_cast<QWidget*>(&formLog), static_cast<QWidget*>(&formTrend),
          static_cast<QWidget*>(&formLine), static_cast<QWidget*>(&formJournal),
          static_cast<QWidget*>(&formOverview), static_cast<QWidget*>(&formSettings)}) {
        // Qt::Window makes each form its own top-level window even when it has a parent widget.
        w->setWindowFlag(Qt::Window);
        // Closing the main window ends the program whatever else is open.
        w->setAttribute(Qt::WA_QuitOnClose, false);
    }
    formMain.SetHelpWindow(&aboutBox);
    formMain.SetGasDialog(&formDlg);
    formMain.SetLogWindow(&formLog);
    formMain.SetTrendWindow(&formTrend);
    formMain.SetLineWindow(&formLine);
    formMain.SetJournalWindow(&formJournal);
    formMain.SetOverviewWindow(&formOverview);
    formMain.SetSettingsWindow(&formSettings);
}
