#pragma once
// What the display settings dialog (200) holds and what it changes: the monitor it
// edits, its adapter's rendering text and hardware switch, the list of display modes
// with the chosen one, the help text for the adapter, and Cancel's return of every
// adapter record and the all-screens-same flag to what they were when it opened. The
// Windows dialog only shows these values and reports the user's choices.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "saver/SaverDisplayRecords.h"

namespace display_dialog {
inline constexpr int kAdapterName = 2002;
inline constexpr int kRendering = 2003;
inline constexpr int kHelp = 2004;
inline constexpr int kDisableHardware = 2005;
inline constexpr int kModeGroup = 2009;
inline constexpr int kModeLabel = 2010;
inline constexpr int kModeList = 2011;
inline constexpr int kModeNote = 2013;
// String-table texts.
inline constexpr int kCanUseHardwareText = 2210;
inline constexpr int kCanUseSoftwareText = 2211;
inline constexpr int kCannotDisplayText = 2212;
// The item data of "Automatic" in the mode list.
inline constexpr int32_t kAutomaticMode = -1;
} // namespace display_dialog

struct DisplayModeItem {
    std::wstring text;
    int32_t data = display_dialog::kAutomaticMode; // the mode's index, or kAutomaticMode
};

class DisplaySettingsModel {
public:
    // Keeps the adapters and the flag as they are now, for Cancel.
    DisplaySettingsModel(std::span<const MonitorRecord> monitors, std::vector<AdapterRecord>& adapters,
                         uint32_t& allScreensSame);

    // The monitor the dialog edits: the first, in monitor order, whose adapter's hardware
    // device is usable; else the last whose software device is usable; else the first.
    size_t CurrentMonitor() const { return m_current; }
    const std::wstring& MonitorName() const;
    // The string-table id of the rendering text.
    int RenderingTextId() const;
    bool HardwareSwitchEnabled() const;
    bool HardwareSwitchChecked() const;
    bool ModesEnabled() const { return Adapter() != nullptr; }
    // "Automatic" first, then every mode of the adapter's current device; empty without
    // an adapter.
    std::vector<DisplayModeItem> ModeItems() const;
    // The item of ModeItems that shows the chosen mode ("Automatic" when none matches).
    size_t SelectedModeItem() const;
    // The string-table id of the help text.
    int HelpTextId() const;

    // The check box 2005 changed.
    void SetDisableHardware(bool disable);
    // The mode list's item with `data` was chosen.
    void ChooseMode(int32_t data);
    // Cancel: every adapter record and the flag as they were.
    void Cancel();

private:
    AdapterRecord* Adapter();
    const AdapterRecord* Adapter() const;
    const DeviceRecord* CurrentDevice() const;

    std::span<const MonitorRecord> m_monitors;
    std::vector<AdapterRecord>& m_adapters;
    uint32_t& m_allScreensSame;
    std::vector<AdapterRecord> m_savedAdapters;
    uint32_t m_savedAllScreensSame;
    size_t m_current = 0;
};
