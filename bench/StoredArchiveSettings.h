#pragma once
// The saver's settings for an archive used as stored: its folder below `root` is never
// there, so no walk adds to or takes from the rows a benchmark wrote.
#include <filesystem>

#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"

inline void UseStoredArchive(const std::filesystem::path& root)
{
    Settings& settings = GetSettings();
    settings.programKind = kScreensaverProgramKind;
    settings.ArchiveFolder = utils::Utf8ToWide((root / "Offline").string());
    settings.IncludeDefaultArchive = false;
    settings.ArchiveRescanBeforeUse = false;
}
