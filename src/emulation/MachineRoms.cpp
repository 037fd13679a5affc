#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "foundation/TextEncoding.h"
#include "chips/RomCache.h"

bool Machine::FetchRom(RomId id, RomImage& out)
{
    // An id beyond the catalogue has no user setting; the cache refuses it.
    static const RomSetting kStockRom;
    const RomSetting& setting = id < m_config.romSettings.size() ? m_config.romSettings[id] : kStockRom;
    std::vector<std::wstring> unreadFiles;
    const bool filled = RomCache::GetRom(id, setting, out, &unreadFiles);
    if (m_host == nullptr) return filled;
    // The cache tries each file once per process, so each failure reaches the user
    // once. Without any readable file the machine runs on a blank ROM and cannot work:
    // that is an error; a replacement file that failed while the stock one served is a
    // warning.
    const int kind = out.romId == ROM_NONE ? 2 : 1;
    for (const std::wstring& path : unreadFiles) {
        m_host->QueueMessage("Unable to read ROM file \"" + utils::WideToUtf8(path) + "\"", kind);
    }
    return filled;
}
