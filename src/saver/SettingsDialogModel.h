#pragma once
// What the settings dialog (106) holds and what its OK stores, apart from the window
// that shows it: the values of its controls taken from the settings record, the texts
// and states of the selection radio and the Select button, and the settings record as
// OK leaves it. The Windows dialog only shows these values and reports the user's edits.
#include <cstddef>
#include <cstdint>
#include <string>

struct Settings;

// The controls' ids in the dialog's resource.
namespace settings_dialog {
inline constexpr int kOkButton = 1;
inline constexpr int kCancelButton = 2;
inline constexpr int kDisplaySettings = 1006;
inline constexpr int kPlayTime = 1007;
inline constexpr int kBrowse = 1008;
inline constexpr int kViewLog = 1009;
inline constexpr int kSequential = 1010;
inline constexpr int kRandom = 1012;
inline constexpr int kPlayAll = 1013;
inline constexpr int kPlaySelection = 1014;
inline constexpr int kSelect = 1015;
inline constexpr int kEmulateBeeper = 1016;
inline constexpr int kEmulateAY = 1017;
inline constexpr int kLog = 1018;
inline constexpr int kArchiveFolder = 1020;
inline constexpr int kAbout = 1021;
inline constexpr int kIncludeDefaultArchive = 1022;
inline constexpr int kVerticalSync = 1023;
inline constexpr int kHotKey = 1027;
// The picture control and the bitmap it shows.
inline constexpr int kPicture = 111;
inline constexpr int kPictureBitmap = 107;
// The change interval takes this many digits at most.
inline constexpr size_t kPlayTimeDigits = 4;
} // namespace settings_dialog

class SettingsDialogModel {
public:
    // The controls as the dialog opens over `settings`, with `scripts` packages listed
    // and `selected` of them selected.
    SettingsDialogModel(const Settings& settings, size_t scripts, size_t selected);

    // After the script selection changed: the radio's caption and states follow the new
    // counts, and the selection radio is chosen exactly when something is selected.
    void SelectionChanged(size_t scripts, size_t selected);
    // OK: every control's value into `settings`. A change interval without leading
    // digits is stored as 0.
    void ApplyTo(Settings& settings) const;

    // "Play &all N scripts".
    std::wstring PlayAllCaption() const;
    // "Play s&election", with the count in brackets while something is selected.
    std::wstring PlaySelectionCaption() const;
    bool PlaySelectionEnabled() const { return m_selected != 0; }
    bool SelectEnabled() const { return m_scripts != 0; }

    // The controls' values, as the dialog shows and edits them.
    bool playSelection = false; // radio 1014 rather than 1013
    bool playRandom = false;    // radio 1012 rather than 1010
    std::wstring playTime;      // the text of edit 1007
    uint32_t hotKey = 0;        // virtual key in the low byte, modifiers in the high byte
    std::wstring archiveFolder;
    bool includeDefaultArchive = false;
    bool emulateBeeper = false;
    bool emulateAY = false;
    bool log = false;
    bool verticalSync = false;

private:
    size_t m_scripts = 0;
    size_t m_selected = 0;
};

// The about text of control 1021, with the build's date and time as the compiler gives
// them (__DATE__, __TIME__).
std::wstring SettingsAboutText(const std::string& buildDate, const std::string& buildTime);
