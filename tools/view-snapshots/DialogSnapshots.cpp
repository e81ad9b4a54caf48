// The looper's dialogs with a text field or a long message (the name dialogs, the prompts
// before a loop is replaced, the autosave restore, the usage-statistics question and the
// Controls window's message boxes), each raised as the user raises it on a main window in a
// home of its own, on the tool's private display.

#include "Snapshots.h"

#include "ui/DialogCases.h"
#include "ui/XvfbDisplay.h"

#include <iostream>

bool writeDialogSnapshots (const juce::File& folder)
{
    if (! XvfbDisplay::getShared().isRunning())
    {
        std::cerr << "dialogs left out: no display (" << XvfbDisplay::getShared().getProblem() << ")\n";
        return true;
    }

    const DialogCases::Session session;
    bool ok = true;

    for (const auto& c : DialogCases::all())
    {
        MainWindowFixture f;

        if (auto* alert = DialogCases::raise (c, f))
        {
            ok &= writeSnapshot (*alert, folder, c.name);
            alert->exitModalState (0);      // Cancel, Discard or No thanks
            dispatchPendingMessages();
        }
        else
        {
            std::cerr << c.name << ": the dialog did not open\n";
            ok = false;
        }
    }

    return ok;
}
