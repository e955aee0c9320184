#pragma once

#include "UnitAbout.h"
#include "UnitDlg.h"
#include "UnitJournal.h"
#include "UnitLine.h"
#include "UnitLog.h"
#include "UnitMain.h"
#include "UnitOverview.h"
#include "UnitSettings.h"
#include "UnitTrend.h"

// The program's windows, made in their order at start: the main window
// first, then the ones that stay hidden until asked for.
//
// The order of the members is that order and matters twice: the secondary
// windows take the main window as their parent, so it must exist before
// them; and they are destroyed (in reverse order) before it, each leaving its
// parent as it goes, so the main window never deletes a member as its child.
struct AppWindows {
    AppWindows();

    TFormMain formMain;
    TFormDlg formDlg{&formMain};
    TAboutBox aboutBox{&formMain};
    TFormLog formLog{nullptr, &formMain};
    TFormTrend formTrend{nullptr, &formMain};
    TFormLine formLine{nullptr, &formMain};
    TFormJournal formJournal{nullptr, &formMain};
    TFormOverview formOverview{nullptr, &formMain};
    TFormSettings formSettings{nullptr, &formMain};
};
