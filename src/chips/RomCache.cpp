#include "chips/RomCache.h"

#include <mutex>

#include "foundation/FileUtils.h"
#include "foundation/Folders.h"
#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"
#include "foundation/FsPath.h"

const std::array<RomCatalogueEntry, ROM_COUNT> kRomCatalogue = {{
    {L"48.rom", 16384},
    {L"128-0.rom", 16384},
    {L"128-1.rom", 16384},
    {L"plus2-0.rom", 16384},
    {L"plus2-1.rom", 16384},
    {L"if1-2.rom", 8192},
    {L"", 16384}, // the Interface 2 cartridge slot: images come from cartridges
    {L"zx80.rom", 4096},
    {L"zx81.rom", 8192},
    {L"plus3-40-0.rom", 16384},
    {L"plus3-40-1.rom", 16384},
    {L"plus3-40-2.rom", 16384},
    {L"plus3-40-3.rom", 16384},
    {L"ace.rom", 8192},
    {L"currah.rom", 2048},
    {L"microsource.rom", 8192},
    {L"mf1.rom", 8192},
    {L"mf128.rom", 8192},
    {L"mf3.rom", 8192},
    {L"", 16384}, // a placeholder that symbol files name; it has no image
}};

namespace {

struct CacheStore {
    std::mutex lock;
    std::array<RomImage, ROM_COUNT> entries;
};

CacheStore& Store()
{
    static CacheStore store;
    return store;
}

// The catalogue name appended to the Roms folder as a path component; an empty name
// gives the folder itself, which no read accepts.
std::wstring RomsFolderPath(const std::wstring& fileName)
{
    std::wstring path = GetFolders().GetRomsFolder();
    if (fileName.empty()) return path;
    if (!path.empty() && !utils::IsPathSeparator(path.back())) path += platform::kPathSeparator;
    return path + fileName;
}

} // namespace

bool RomCache::GetRom(RomId id, const RomSetting& setting, RomImage& out, std::vector<std::wstring>* unreadFiles)
{
    CacheStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);

    if (id >= ROM_COUNT) {
        GetLogger()->Write(0, "[ROMC] Warning - no ROM in the catalogue for id " + std::to_string(id));
        out = RomImage{};
        return false;
    }

    RomImage& entry = store.entries[id];
    const RomCatalogueEntry& catalogue = kRomCatalogue[id];
    if (entry.bytes.empty()) {
        entry.romId = id;
        if (setting.useRom && !setting.romFile.empty()) {
            LoadRomFile(entry, id, setting.romFile, true, unreadFiles);
        }
        if (entry.bytes.empty()) {
            LoadRomFile(entry, id, RomsFolderPath(catalogue.fileName), false, unreadFiles);
        }
    }
    // Only a failed read leaves the entry short: it becomes a blank image, which later
    // requests hand out without trying the files again.
    if (entry.bytes.size() < catalogue.length) entry.bytes.resize(catalogue.length, 0xFF);

    out = entry;
    return !out.bytes.empty();
}

void RomCache::LoadRomFile(RomImage& entry, RomId id, const std::wstring& path, bool custom,
                           std::vector<std::wstring>* unreadFiles)
{
    const size_t length = kRomCatalogue[id].length;
    if (utils::ReadFileBytes(path, entry.bytes, length, true) && entry.bytes.size() == length) {
        entry.romId = id;
        entry.custom = custom;
        return;
    }
    GetLogger()->Write(0, "[ROMC] Warning - unable to read ROM: \"" + utils::WideToUtf8(path) + "\"");
    if (unreadFiles != nullptr) unreadFiles->push_back(path);
    entry = RomImage{};
}

void RomCache::Clear()
{
    CacheStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    store.entries.fill(RomImage{});
}
