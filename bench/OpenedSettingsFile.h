#pragma once
// A settings file the saver opened, in a folder of its own under the temporary folder
// (`name` and the process's number), removed with what it holds.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "database/Database.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"

class OpenedSettingsFile {
public:
    explicit OpenedSettingsFile(const std::string& name)
        : m_root(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(m_root);
        GetSettings().programKind = kScreensaverProgramKind;
        m_database.SetMode(Database::kModeFile);
        m_database.Open(utils::Utf8ToWide((m_root / "LumoScrive.sqlite").string()));
    }
    ~OpenedSettingsFile()
    {
        m_database.Close();
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    OpenedSettingsFile(const OpenedSettingsFile&) = delete;
    OpenedSettingsFile& operator=(const OpenedSettingsFile&) = delete;

    Database& Get() { return m_database; }
    const std::filesystem::path& Root() const { return m_root; }

private:
    std::filesystem::path m_root;
    Database m_database;
};
