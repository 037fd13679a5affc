#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TextEncoding.h"
#include "platform/Registry.h"
#include "saver/D3DScreensaver.h"

// The per-screen display settings live under the program's key of the current user: the
// value "AllScreensSame" there, and for each monitor with an adapter a subkey "Screen n"
// (n counting the monitors from 1) with "Leave Black", "Disable Hardware", "Width",
// "Height" and "Format" (0 for an automatic mode) and "Adapter ID", the identifier of the
// adapter the others were chosen for.
namespace {

using platform::RegistryHive;
using platform::RegistryValue;

constexpr const char* kAllScreensSame = "AllScreensSame";
constexpr const char* kAdapterId = "Adapter ID";
constexpr const char* kLeaveBlack = "Leave Black";
constexpr const char* kDisableHardware = "Disable Hardware";
constexpr const char* kWidth = "Width";
constexpr const char* kHeight = "Height";
constexpr const char* kFormat = "Format";

using AdapterId = std::array<uint8_t, 16>;

std::string ScreenKey(const std::string& programKey, size_t monitorIndex)
{
    return programKey + "\\Screen " + std::to_string(monitorIndex + 1);
}

// Leaves `field` as it is when the value cannot be read.
void ReadNumber(const std::string& key, const char* name, uint32_t& field)
{
    if (const std::optional<uint32_t> value = platform::GetRegistry().ReadDword(RegistryHive::CurrentUser, key, name)) {
        field = *value;
    }
}

void ReadFlag(const std::string& key, const char* name, bool& field)
{
    if (const std::optional<uint32_t> value = platform::GetRegistry().ReadDword(RegistryHive::CurrentUser, key, name)) {
        field = *value != 0;
    }
}

// All zero when there is none: the values then count for any adapter.
AdapterId ReadAdapterId(const std::string& key)
{
    AdapterId id{};
    const std::optional<std::vector<uint8_t>> value =
        platform::GetRegistry().ReadBinary(RegistryHive::CurrentUser, key, kAdapterId);
    if (value && value->size() == id.size()) std::copy(value->begin(), value->end(), id.begin());
    return id;
}

RegistryValue AdapterIdValue(const AdapterRecord& adapter)
{
    const AdapterId& id = adapter.identifier.deviceIdentifier;
    return {kAdapterId, std::vector<uint8_t>(id.begin(), id.end())};
}

} // namespace

void CD3DScreensaver::LoadScreenSettings()
{
    if (m_registryKeyPath.empty()) return;
    const std::string programKey = utils::WideToUtf8(m_registryKeyPath);
    ReadNumber(programKey, kAllScreensSame, m_allScreensSame);
    for (size_t i = 0; i < m_monitorCount; ++i) {
        if (m_monitors[i].adapterIndex >= m_adapters.size()) continue;
        AdapterRecord& adapter = m_adapters[m_monitors[i].adapterIndex];
        const std::string key = ScreenKey(programKey, i);
        const AdapterId storedId = ReadAdapterId(key);
        ReadFlag(key, kLeaveBlack, adapter.leaveBlack);
        // The rest was chosen for a particular adapter; another one may not offer it.
        if (storedId != adapter.identifier.deviceIdentifier && storedId != AdapterId{}) continue;
        ReadFlag(key, kDisableHardware, adapter.disableHardware);
        ReadNumber(key, kWidth, adapter.preferredWidth);
        ReadNumber(key, kHeight, adapter.preferredHeight);
        ReadNumber(key, kFormat, adapter.preferredFormat);
    }
}

void CD3DScreensaver::SaveScreenSettings()
{
    if (m_registryKeyPath.empty()) return;
    platform::Registry& registry = platform::GetRegistry();
    const std::string programKey = utils::WideToUtf8(m_registryKeyPath);
    if (!registry.WriteValues(RegistryHive::CurrentUser, programKey, {{kAllScreensSame, m_allScreensSame}})) return;
    for (size_t i = 0; i < m_monitorCount; ++i) {
        if (m_monitors[i].adapterIndex >= m_adapters.size()) continue;
        const AdapterRecord& adapter = m_adapters[m_monitors[i].adapterIndex];
        registry.WriteValues(RegistryHive::CurrentUser, ScreenKey(programKey, i),
                             {{kLeaveBlack, uint32_t{adapter.leaveBlack}},
                              {kDisableHardware, uint32_t{adapter.disableHardware}},
                              {kWidth, adapter.preferredWidth},
                              {kHeight, adapter.preferredHeight},
                              {kFormat, adapter.preferredFormat},
                              AdapterIdValue(adapter)});
    }
}

void CD3DScreensaver::StoreFallbackMode(AdapterRecord& adapter, const platform::PresentParameters& parameters)
{
    adapter.preferredWidth = parameters.backBufferWidth;
    adapter.preferredHeight = parameters.backBufferHeight;
    adapter.preferredFormat = parameters.backBufferFormat;
    // A failed write only means the fallback is searched for again next time.
    platform::GetRegistry().WriteValues(RegistryHive::CurrentUser,
                                        ScreenKey(utils::WideToUtf8(m_registryKeyPath), adapter.monitorIndex),
                                        {{kWidth, adapter.preferredWidth},
                                         {kHeight, adapter.preferredHeight},
                                         {kFormat, adapter.preferredFormat},
                                         AdapterIdValue(adapter)});
}
