/*
 * Works directly on the caller's adapter records: a choice is written into them at once, and there
 * is no separate step that accepts it. The constructor copies the records and the flag, then
 * settles which monitor is edited, and that index stays fixed for the model's life. Queries and
 * setters find the adapter anew through Adapter(), so a text asked for after a change already
 * reflects it. Where the monitor has no adapter, queries answer with fallback values and setters
 * do nothing.
 */
#include "saver/DisplaySettingsModel.h"

#include <optional>

namespace {

// The colour depth the mode list names: 32 for the 24- and 32-bit formats (R8G8B8,
// A8R8G8B8, X8R8G8B8), 16 for every other.
int DisplayDialogModeBits(uint32_t format) { return format >= 20 && format <= 22 ? 32 : 16; }

// Two passes, because a usable hardware device on a late monitor beats a software device on an
// early one. With no usable hardware and software usable on monitors 0 and 2, the answer is 2,
// since the second pass keeps overwriting its find. disableHardware plays no part here.
std::optional<size_t> DisplayDialogCurrentMonitor(std::span<const MonitorRecord> monitors,
                                         const std::vector<AdapterRecord>& adapters)
{
    // A monitor's adapterIndex may lie outside the list, which counts as having no adapter.
    const auto adapterOf = [&](const MonitorRecord& monitor) -> const AdapterRecord* {
        return monitor.adapterIndex < adapters.size() ? &adapters[monitor.adapterIndex] : nullptr;
    };
    for (size_t i = 0; i < monitors.size(); ++i) {
        const AdapterRecord* adapter = adapterOf(monitors[i]);
        if (adapter != nullptr && adapter->hardwareDeviceUsable) return i;
    }
    std::optional<size_t> software;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const AdapterRecord* adapter = adapterOf(monitors[i]);
        if (adapter != nullptr && adapter->softwareDeviceUsable) software = i;
    }
    return software;
}

} // namespace

// The copies must be taken before any setter runs, as Cancel has nothing else to go back to. With
// no usable device the index falls back to 0, which may still be out of range when there are no
// monitors; Adapter() checks for that.
DisplaySettingsModel::DisplaySettingsModel(std::span<const MonitorRecord> monitors,
                                           std::vector<AdapterRecord>& adapters, uint32_t& allScreensSame)
    : m_monitors(monitors),
      m_adapters(adapters),
      m_allScreensSame(allScreensSame),
      m_savedAdapters(adapters),
      m_savedAllScreensSame(allScreensSame),
      m_current(DisplayDialogCurrentMonitor(monitors, adapters).value_or(0))
{
}

// Null when the monitor list is empty or the monitor's adapter index is out of range. The other
// methods rely on this one check of both indices.
const AdapterRecord* DisplaySettingsModel::Adapter() const
{
    if (m_current >= m_monitors.size()) return nullptr;
    const uint32_t index = m_monitors[m_current].adapterIndex;
    return index < m_adapters.size() ? &m_adapters[index] : nullptr;
}

// Shares the const overload's checks. Casting const away is legal because m_adapters refers to a
// vector that is not const.
AdapterRecord* DisplaySettingsModel::Adapter()
{
    return const_cast<AdapterRecord*>(static_cast<const DisplaySettingsModel&>(*this).Adapter());
}

const DeviceRecord* DisplaySettingsModel::CurrentDevice() const
{
    const AdapterRecord* adapter = Adapter();
    if (adapter == nullptr || adapter->currentDevice >= adapter->devices.size()) return nullptr;
    return &adapter->devices[adapter->currentDevice];
}

const std::wstring& DisplaySettingsModel::MonitorName() const
{
    // Static because the method returns a reference, which must outlive the call.
    static const std::wstring kNoMonitorName;
    return m_current < m_monitors.size() ? m_monitors[m_current].monitorDescription : kNoMonitorName;
}

int DisplaySettingsModel::RenderingTextId() const
{
    const AdapterRecord* adapter = Adapter();
    if (adapter == nullptr) return display_dialog::kCannotDisplayText;
    // Disabling the hardware moves the answer on to the software test, so the text changes with
    // the check box.
    if (adapter->hardwareTypePresent && adapter->hardwareDeviceUsable && !adapter->disableHardware) {
        return display_dialog::kCanUseHardwareText;
    }
    if (adapter->softwareTypePresent && adapter->softwareDeviceUsable) return display_dialog::kCanUseSoftwareText;
    return display_dialog::kCannotDisplayText;
}

bool DisplaySettingsModel::HardwareSwitchEnabled() const
{
    const AdapterRecord* adapter = Adapter();
    return adapter != nullptr && adapter->hardwareTypePresent && adapter->hardwareDeviceUsable;
}

bool DisplaySettingsModel::HardwareSwitchChecked() const
{
    // The stored flag can be set while the hardware is unusable; the box then shows as unchecked,
    // but the record keeps its value.
    return HardwareSwitchEnabled() && Adapter()->disableHardware;
}

std::vector<DisplayModeItem> DisplaySettingsModel::ModeItems() const
{
    std::vector<DisplayModeItem> items;
    if (Adapter() == nullptr) return items;
    items.push_back({L"Automatic", display_dialog::kAutomaticMode});
    // An adapter without a valid current device still gets the "Automatic" item alone. A 1024 by
    // 768 mode of format 22 reads "1024 by 768, 32 bit color".
    if (const DeviceRecord* device = CurrentDevice()) {
        for (size_t i = 0; i < device->modes.size(); ++i) {
            const DisplayModeRecord& mode = device->modes[i];
            items.push_back({std::to_wstring(mode.width) + L" by " + std::to_wstring(mode.height) + L", " +
                                 std::to_wstring(DisplayDialogModeBits(mode.format)) + L" bit color",
                             static_cast<int32_t>(i)});
        }
    }
    return items;
}

size_t DisplaySettingsModel::SelectedModeItem() const
{
    const AdapterRecord* adapter = Adapter();
    const DeviceRecord* device = CurrentDevice();
    if (adapter == nullptr || device == nullptr) return 0;
    for (size_t i = 0; i < device->modes.size(); ++i) {
        const DisplayModeRecord& mode = device->modes[i];
        if (mode.width == adapter->preferredWidth && mode.height == adapter->preferredHeight &&
            mode.format == adapter->preferredFormat) {
            // "Automatic" takes item 0, so the mode at index 2 is item 3. This must stay in step
            // with the order ModeItems builds.
            return i + 1;
        }
    }
    return 0;
}

// The first row of the help table that matches wins (H hardware present, HU hardware
// usable, D hardware disabled, S software present, SU software usable).
int DisplaySettingsModel::HelpTextId() const
{
    const AdapterRecord* adapter = Adapter();
    // Indexing m_monitors is within range here, since a non-null adapter proves m_current was
    // checked.
    if (adapter == nullptr || m_monitors[m_current].monitor == 0) return 2206;
    const bool h = adapter->hardwareTypePresent;
    const bool hu = adapter->hardwareDeviceUsable;
    const bool d = adapter->disableHardware;
    const bool s = adapter->softwareTypePresent;
    const bool su = adapter->softwareDeviceUsable;
    // Disabled is tested before usable, so present, usable but disabled hardware with usable
    // software gives 2207, not 2200.
    if (h && d) return !s ? 2209 : !su ? 2208 : 2207;
    if (h) return hu ? 2200 : !s ? 2203 : !su ? 2202 : 2201;
    return !s ? 2206 : !su ? 2205 : 2204;
}

void DisplaySettingsModel::SetDisableHardware(bool disable)
{
    if (AdapterRecord* adapter = Adapter()) adapter->disableHardware = disable;
}

void DisplaySettingsModel::ChooseMode(int32_t data)
{
    AdapterRecord* adapter = Adapter();
    if (adapter == nullptr) return;
    // Three zeros stand for the automatic choice; SelectedModeItem finds no mode of that size and
    // so returns item 0.
    if (data == display_dialog::kAutomaticMode) {
        adapter->preferredWidth = 0;
        adapter->preferredHeight = 0;
        adapter->preferredFormat = 0;
        return;
    }
    const DeviceRecord* device = CurrentDevice();
    // The sign is tested before the cast, which would turn a negative value into a huge index. A
    // rejected value leaves the earlier choice in place.
    if (device == nullptr || data < 0 || static_cast<size_t>(data) >= device->modes.size()) return;
    const DisplayModeRecord& mode = device->modes[static_cast<size_t>(data)];
    adapter->preferredWidth = mode.width;
    adapter->preferredHeight = mode.height;
    adapter->preferredFormat = mode.format;
}

void DisplaySettingsModel::Cancel()
{
    // Replaces the whole vector, so pointers into the adapter records must not be kept across this
    // call.
    m_adapters = m_savedAdapters;
    m_allScreensSame = m_savedAllScreensSame;
}
