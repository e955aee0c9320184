// The line window: what the main window hands it.
#include "UnitMain.h"

#include "UnitLine.h"

void TFormMain::SetLineWindow(TFormLine* form) {
    LineWindow = form;
    if (LineWindow)
        LineWindow->Watch(Modbus->Line(), Modbus->Master());
}

void TFormMain::ActLineExecute() {
    if (!LineWindow)
        return;
    // Not modal: the main window stays usable; pressed again, it comes to the front.
    LineWindow->show();
    LineWindow->raise();
    LineWindow->activateWindow();
}
