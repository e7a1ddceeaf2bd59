#include "AttachCommands.h"

#include <QApplication>

#include "AboutDialog.h"
#include "AttachDialogs.h"
#include "AttachEngine.h"
#include "AttachPoints.h"
#include "Services.h"
#include "State.h"

namespace {
// The next click places the attach point of `command`.
void placeWithNextClick(DrawCommand command) {
    setDrawCommand(command);
    setInputMode(InputMode::attachPoint);
}

int runModal(QDialog& d) { return appDialogs().runModal(d); }
} // namespace

void addAttachCommands(CommandHandlers& h) {
    for (int n = 1; n <= 5; ++n) {
        h[32872 + n].run = [n] { placeWithNextClick(originPointCommand(n)); };
        h[32877 + n].run = [n] { placeWithNextClick(destinationPointCommand(n)); };
    }
    h[33128].run = [] { verifyAttachPoints(); };
    h[33131].run = [] { CAttaccoDinamicoDlg().VerifyDestinationPoints(); };
    h[33113].run = [] { selectionToAttachPoints(); };
    h[33132].run = [] {
        if (viewState.zoomLocked) platform::beep(400, 30);
        else CAttaccoDinamicoDlg().SelectionToDestinationPoints();
    };
    h[33133].run = [] { CAttaccoDinamicoDlg().AddSelectedToDestination(AskDestinationLayer()); };
    h[33130].run = [] {
        DestinationPointsDialog d(QApplication::activeWindow());
        runModal(d);
    };
    for (int i = 0; i < 5; ++i)
        h[32888 + i].run = [i] {
            CIntroduzionePtiAttaccoDlg d(QApplication::activeWindow(), i + 1);
            runModal(d);
        };
    h[33137].run = [] {
        CParametriAttaccoDlg d(QApplication::activeWindow());
        runModal(d);
    };
    h[33138].run = [] { editGeoreference(); };
    h[33141].run = [] { transformImage(1); };
}
