#pragma once
// Chooses and starts the screensaver's scripts, once per displayed frame. The program
// has no script runtime yet, so no package can be listed or played: the playlist is
// empty, and the first frame reports that nothing can be played, as an empty Scripts
// folder would.
class CD3DScreensaver;

class PackageManager {
public:
    // Does nothing while the user plays the running program; otherwise, finding no
    // script to play, logs it and puts the saver into its error state.
    void Update(CD3DScreensaver& saver);
};
