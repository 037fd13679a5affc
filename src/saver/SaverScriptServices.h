#pragma once
// What the screensaver's scripts need from the application: the saver's clock and play
// mode, the emulator host's random numbers, the error state, the background colour, the
// timed texts, and the saver's answers while a script's step runs. The application implements it; the package manager and the script
// runtime reach it only through this interface, so their rules run without a saver loop.
#include <cstdint>
#include <string>

class SaverScriptServices {
public:
    // While the user plays the running program, no script starts, changes or resumes.
    virtual bool ScriptsPaused() const = 0;
    // Seconds on the saver's application clock, as of the current frame.
    virtual float ScriptTime() const = 0;
    // A uniform number from 0 to 2,147,483,647 from the emulator host's generator.
    virtual int ScriptRandom() = 0;
    // Puts the saver into its error state with `text`, shown as it is. A script's thread
    // may call it: the saver's thread takes the text when it next looks.
    virtual void EnterScriptErrorState(const std::wstring& text) = 0;
    // A script starts on a black background.
    virtual void ResetBackgroundColour() = 0;
    // A timed text over the saver screens (UTF-8; colour ARGB).
    virtual void ShowTimedText(float x, float y, const std::string& text, float seconds, uint32_t colour) = 0;
    // The texts the script that ends put on the screens go with it.
    virtual void ClearScriptTexts() = 0;
    // Called again and again while a script's step runs on its own thread: answers the
    // saver's messages and shows the last picture, touching nothing a script reaches.
    // True once the saver is ending, when nothing waits for the step any more.
    virtual bool AnswerWhileScriptRuns() = 0;
    // Called between two packages while the list of scripts is built, before the saver
    // loop runs, and every so many entries of a package's zip: answers the saver's
    // messages as above. True once the saver is ending.
    virtual bool AnswerWhileScanning() = 0;
    // Whether the saver is ending: no script step starts any more.
    virtual bool SaverEnding() const = 0;

protected:
    ~SaverScriptServices() = default;
};
