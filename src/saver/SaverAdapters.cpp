/*
 * Finds out what each graphics adapter can do and records the devices and full-screen modes the
 * saver may use. BuildAdapterList fills m_adapters anew, links each adapter to its monitor and
 * gathers display modes and back-buffer formats; BuildDeviceRecords then tests those formats per
 * device type and keeps the modes whose format passed. The monitor records must be filled
 * beforehand, since adapters and monitors are matched by monitor handle and each stores the
 * other's index. HasUsableDevice reads the flags this leaves behind, so it is meaningful only
 * afterwards.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "saver/D3DScreensaver.h"

namespace {

namespace d3d = platform::d3d;

// At most 99 modes, each in one format, so a device record never holds more.
constexpr size_t kMaxCollectedModes = 99;
constexpr size_t kMaxBackBufferFormats = 19;
// Display modes smaller than this are not offered.
constexpr uint32_t kMinModeWidth = 640;
constexpr uint32_t kMinModeHeight = 400;

// The formats whose full-screen modes are collected, in this order.
constexpr std::array<uint32_t, 3> kModeFormats = {d3d::kFormatX8R8G8B8, d3d::kFormatX1R5G5B5, d3d::kFormatR5G6B5};

struct DeviceTypeName {
    uint32_t type;
    const wchar_t* name;
};
constexpr std::array<DeviceTypeName, 3> kDeviceTypes = {{
    {d3d::kDeviceHal, L"HAL"},
    {d3d::kDeviceSw, L"SW"},
    {d3d::kDeviceRef, L"REF"},
}};

// Vertex-processing creation flags in the order they are tried, each with the device
// capabilities it needs.
struct BehaviourChoice {
    // Every bit set here must be present in the device's capabilities; 0 asks for nothing, so that
    // row is open to any device.
    uint32_t requiredCaps;
    uint32_t flags;
};
constexpr std::array<BehaviourChoice, 4> kBehaviourChoices = {{
    {d3d::kCapsHwTransformAndLight | d3d::kCapsPureDevice,
     d3d::kCreateHardwareVertexProcessing | d3d::kCreatePureDevice},
    {d3d::kCapsHwTransformAndLight, d3d::kCreateHardwareVertexProcessing},
    {d3d::kCapsHwTransformAndLight, d3d::kCreateMixedVertexProcessing},
    {0, d3d::kCreateSoftwareVertexProcessing},
}};

// A depth-stencil format and the most depth and stencil bits it serves.
struct DepthCandidate {
    uint32_t format;
    uint32_t maxDepthBits;
    uint32_t maxStencilBits;
};
constexpr std::array<DepthCandidate, 6> kDepthCandidates = {{
    {d3d::kFormatD16, 16, 0},
    {d3d::kFormatD15S1, 15, 1},
    {d3d::kFormatD24X8, 24, 0},
    {d3d::kFormatD24S8, 24, 8},
    {d3d::kFormatD24X4S4, 24, 4},
    {d3d::kFormatD32, 32, 0},
}};

bool Is16BitFormat(uint32_t format)
{
    return format == d3d::kFormatR5G6B5 || format == d3d::kFormatX1R5G5B5 || format == d3d::kFormatA1R5G5B5;
}

// Width ascending, then height ascending, then the larger format first.
bool ComesBefore(const platform::DisplayMode& a, const platform::DisplayMode& b)
{
    if (a.width != b.width) return a.width < b.width;
    if (a.height != b.height) return a.height < b.height;
    // Among modes of equal size this decides which 16-bit format DefaultMode meets first.
    return a.format > b.format;
}

// The distinct full-screen modes of at least 640 x 400 (refresh rates are not kept),
// and the back-buffer formats: the desktop's first, then each mode's.
void CollectDisplayModes(platform::GraphicsSystem& graphics, uint32_t adapterIndex, uint32_t desktopFormat,
                         std::vector<platform::DisplayMode>& modes, std::vector<uint32_t>& formats)
{
    // The desktop's format must stay at the front: BuildDeviceRecords compares against
    // formats.front() to decide whether a type can run windowed.
    formats.assign(1, desktopFormat);
    for (const uint32_t format : kModeFormats) {
        for (const platform::DisplayMode& mode : graphics.ListModes(adapterIndex, format)) {
            if (mode.width < kMinModeWidth || mode.height < kMinModeHeight) continue;
            const bool known = std::any_of(modes.begin(), modes.end(), [&mode](const platform::DisplayMode& m) {
                return m.width == mode.width && m.height == mode.height && m.format == mode.format;
            });
            // The limit applies before sorting, so once 99 modes are held, later ones are dropped
            // in listing order, whatever their size. A format found only in dropped modes is not
            // added to the formats either.
            if (known || modes.size() == kMaxCollectedModes) continue;
            // With the refresh rate stored as 0, the same size and format listed at 60 and 75 Hz
            // gives one entry.
            modes.push_back({mode.width, mode.height, 0, mode.format});
            if (std::find(formats.begin(), formats.end(), mode.format) == formats.end() &&
                formats.size() < kMaxBackBufferFormats) {
                formats.push_back(mode.format);
            }
        }
    }
    std::sort(modes.begin(), modes.end(), ComesBefore);
}

// The first 640 x 480 mode in a 16-bit format, else the last 640 x 480 mode, else 0.
uint32_t DefaultMode(const std::vector<DisplayModeRecord>& modes)
{
    std::optional<uint32_t> last640;
    for (uint32_t i = 0; i < modes.size(); ++i) {
        if (modes[i].width != 640 || modes[i].height != 480) continue;
        if (Is16BitFormat(modes[i].format)) return i;
        last640 = i;
    }
    // For an empty list the 0 is not a valid index; BuildDeviceRecords discards a record without
    // modes, so it is never used there.
    return last640.value_or(0);
}

} // namespace

HResult CD3DScreensaver::BuildAdapterList()
{
    // The records are built from scratch, so choices held in them, such as the preferred mode,
    // fall back to their defaults.
    m_adapters.clear();
    const uint32_t adapterCount = std::min<uint32_t>(m_graphics->AdapterCount(), kMaxAdapters);
    for (uint32_t a = 0; a < adapterCount; ++a) {
        // The reference stays valid for the whole pass because m_adapters grows only at the start
        // of the next one.
        AdapterRecord& adapter = m_adapters.emplace_back();
        adapter.identifier = m_graphics->Identifier(a);
        adapter.desktopMode = m_graphics->DesktopMode(a);
        const platform::MonitorId monitor = m_graphics->AdapterMonitor(a);
        for (uint32_t m = 0; m < m_monitorCount; ++m) {
            // A handle of 0 means no place on the desktop, so two such records must not be taken
            // for a match.
            if (monitor != 0 && m_monitors[m].monitor == monitor) {
                adapter.monitorIndex = m;
                m_monitors[m].adapterIndex = a;
                break;
            }
        }
        std::vector<platform::DisplayMode> modes;
        std::vector<uint32_t> formats;
        CollectDisplayModes(*m_graphics, a, adapter.desktopMode.format, modes, formats);
        BuildDeviceRecords(a, adapter, modes, formats);
    }
    return kOk;
}

void CD3DScreensaver::BuildDeviceRecords(uint32_t adapterIndex, AdapterRecord& adapter,
                                         const std::vector<platform::DisplayMode>& modes,
                                         const std::vector<uint32_t>& formats)
{
    for (const DeviceTypeName& type : kDeviceTypes) {
        if (type.type == d3d::kDeviceRef && !m_referenceDeviceAllowed) continue;
        DeviceRecord record;
        record.deviceType = type.type;
        record.caps = m_graphics->Caps(adapterIndex, type.type);
        record.typeName = type.name;

        // The formats this type can show full screen, each with its creation flags and
        // depth-stencil format.
        std::vector<DisplayModeRecord> compatible;
        for (const uint32_t format : formats) {
            if (!m_graphics->CheckDeviceType(adapterIndex, type.type, format, format, false)) continue;
            // Presence is noted before the flags and depth format are chosen, so a type can be
            // present yet not usable.
            if (type.type == d3d::kDeviceSw) adapter.softwareTypePresent = true;
            if (type.type == d3d::kDeviceHal) adapter.hardwareTypePresent = true;
            std::optional<uint32_t> flags = ChooseBehaviourFlags(record.caps, format);
            if (!flags) continue;
            // Added after the choice, so ValidateDevice is asked about the flags without this one.
            if (m_multithreadedDevices) *flags |= d3d::kCreateMultithreaded;
            uint32_t depthFormat = 0;
            if (m_useDepthBuffer && !PickDepthFormat(adapterIndex, type.type, format, depthFormat)) continue;
            compatible.push_back({0, 0, format, *flags, depthFormat});
        }

        // Going through the modes on the outside keeps their sorted order in the record. The
        // formats are distinct, so a mode is added at most once.
        for (const platform::DisplayMode& mode : modes) {
            for (const DisplayModeRecord& choice : compatible) {
                if (choice.format != mode.format) continue;
                record.modes.push_back({mode.width, mode.height, mode.format, choice.behaviourFlags,
                                        choice.depthStencilFormat});
            }
        }
        record.currentMode = DefaultMode(record.modes);
        // The compatible formats keep the order they were tested in, so the desktop's format, if
        // it passed, is the first.
        record.windowedCapable = !compatible.empty() && compatible.front().format == formats.front();

        // A type that works windowed but has no full-screen mode is dropped as well.
        if (record.modes.empty()) continue;
        if (type.type == d3d::kDeviceSw) adapter.softwareDeviceUsable = true;
        if (type.type == d3d::kDeviceHal) adapter.hardwareDeviceUsable = true;
        adapter.devices.push_back(std::move(record));
    }
}

std::optional<uint32_t> CD3DScreensaver::ChooseBehaviourFlags(const platform::DeviceCaps& caps, uint32_t format)
{
    for (const BehaviourChoice& choice : kBehaviourChoices) {
        if ((caps.deviceCaps & choice.requiredCaps) != choice.requiredCaps) continue;
        // A refusal moves on to the next row: a device with hardware transform and lighting but no
        // pure support tries hardware, then mixed, then software processing. If all are refused,
        // the caller skips the format.
        if (!Failed(ValidateDevice(caps, choice.flags, format))) return choice.flags;
    }
    return std::nullopt;
}

bool CD3DScreensaver::PickDepthFormat(uint32_t adapterIndex, uint32_t deviceType, uint32_t format,
                                      uint32_t& depthFormat) const
{
    for (const DepthCandidate& candidate : kDepthCandidates) {
        // With minimums of 24 depth and 8 stencil bits, D16, D15S1 and D24X8 are passed over and
        // D24S8 is the first one tested. The first candidate that passes wins, so table order is
        // the preference.
        if (m_minDepthBits > candidate.maxDepthBits || m_minStencilBits > candidate.maxStencilBits) continue;
        if (m_graphics->CheckDepthFormat(adapterIndex, deviceType, format, candidate.format) &&
            m_graphics->CheckDepthStencilMatch(adapterIndex, deviceType, format, format, candidate.format)) {
            // Written only on success; on failure the caller's value is left as it was.
            depthFormat = candidate.format;
            return true;
        }
    }
    return false;
}

bool CD3DScreensaver::HasUsableDevice() const
{
    // A reference device alone does not count, as it sets neither flag.
    return std::any_of(m_adapters.begin(), m_adapters.end(), [](const AdapterRecord& adapter) {
        return adapter.hardwareDeviceUsable || adapter.softwareDeviceUsable;
    });
}
