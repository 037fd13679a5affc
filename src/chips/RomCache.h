#pragma once
// The one process-wide store of ROM images. Every machine model and every add-on with
// firmware of its own asks it for the image of a RomId: the catalogue says which file
// of the Roms folder holds it and how long it must be, the user may name a replacement
// file per slot, and each slot is read at most once per process. Callers get their own
// copy, so a machine may patch or replace its images without touching the cache.
//
// A file that cannot be read never stops a machine from being built: the caller gets a
// blank image of 0xFF bytes of the catalogue length (with the id ROM_NONE), and the
// cache logs one warning per file tried, on the first request only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "chips/RomImage.h"
#include "foundation/NameTables.h"
#include "foundation/Settings.h"

// One slot of the catalogue: the file name relative to the Roms folder (empty for the
// two slots never read from a file) and the length of the image in bytes.
struct RomCatalogueEntry {
    const wchar_t* fileName;
    uint32_t length;
};

extern const std::array<RomCatalogueEntry, ROM_COUNT> kRomCatalogue;

class RomCache {
public:
    // Fills `out` with a copy of the image of `id`, reading it first when this is the
    // slot's first request, from the replacement file that `setting` names if it is in
    // use. True when the image holds bytes, which the blank fill makes always so for an
    // id of the catalogue; an id beyond it is refused (false, `out` emptied). When
    // `unreadFiles` is given, the path of every file that this call tried and could not
    // use is appended to it, so the caller can tell the user.
    static bool GetRom(RomId id, const RomSetting& setting, RomImage& out,
                       std::vector<std::wstring>* unreadFiles = nullptr);

    // Forgets every image, so that the next request reads its file again. The cache
    // lives for the whole process; only tests that change the files call this.
    static void Clear();

private:
    // Reads `path` into `entry`; on any failure logs the warning, records the path and
    // leaves the entry empty.
    static void LoadRomFile(RomImage& entry, RomId id, const std::wstring& path, bool custom,
                            std::vector<std::wstring>* unreadFiles);
};
