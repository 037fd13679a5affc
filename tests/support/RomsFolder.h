#pragma once
// The ROM cache, the settings record and the program's folders are process-wide. A
// RomsFolder gives a test a base folder of its own whose Roms subfolder it fills, with
// an empty cache and freshly built settings, and puts all three back when it ends.
//
// API:
//   RomsFolder roms;                         an empty Roms folder
//   roms.LinkTo(SharedDir() / "roms")        the Roms folder becomes a link to a folder
//   roms.Write("48.rom", bytes)              a file in the Roms folder
//   roms.WriteElsewhere("mine.rom", bytes)   a file outside it; returns its UTF-16 path
//   roms.RomsPath() / roms.Base()
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Folders.h"
#include "foundation/Settings.h"
#include "chips/RomCache.h"
#include "foundation/FsPath.h"
#include "support/SharedData.h"

namespace lumo::test {

class RomsFolder {
public:
    RomsFolder()
    {
        Restore();
        std::filesystem::create_directories(RomsPath());
        GetFolders().Initialise(platform::FromFsPath(m_base.Path()), Folders::kBesideExecutable);
    }
    ~RomsFolder() { Restore(); }
    RomsFolder(const RomsFolder&) = delete;
    RomsFolder& operator=(const RomsFolder&) = delete;

    std::filesystem::path Base() const { return m_base.Path(); }
    std::filesystem::path RomsPath() const { return m_base / "Roms"; }

    void LinkTo(const std::filesystem::path& folder)
    {
        std::filesystem::remove(RomsPath());
        std::filesystem::create_directory_symlink(folder, RomsPath());
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        WriteFile(RomsPath() / name, bytes);
    }

    std::wstring WriteElsewhere(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        WriteFile(m_base / name, bytes);
        return platform::FromFsPath(m_base / name);
    }

private:
    static void Restore()
    {
        RomCache::Clear();
        ResetFolders();
        GetSettings() = Settings();
    }

    static void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    TempFolder m_base;
};

} // namespace lumo::test
