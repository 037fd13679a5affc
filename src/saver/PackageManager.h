#pragma once
// Chooses and starts the screensaver's scripts, once per displayed frame. The program
// has no script runtime yet, so no package can be listed or played: the playlist is
// empty, and the first frame reports that nothing can be played, as an empty Scripts
// folder would.
#include <string>

class CD3DScreensaver;

class PackageManager {
public:
    // Does nothing while the user plays the running program; otherwise, finding no
    // script to play, logs it and puts the saver into its error state.
    void Update(CD3DScreensaver& saver);
};

// The path of the current playlist entry, or an empty text when no script is current.
const std::wstring& GetCurrentScriptPath();
// Ends the current script, if any (marking its entry failed when asked): the next frame
// starts the next playable one.
void EndCurrentScript(bool markFailed);
