/*
 * Each override passes its arguments unchanged to the wrapped file system and returns its answer
 * as it came, keeping no state but the reference to it. The questions are forwarded independently
 * of one another: a derived class that overrides IsReadOnly alone does not thereby change what
 * MayWrite asks here, so a test that needs both answers to agree overrides both.
 */
#pragma once
// A file system that hands every question to another (the system's, most often): a test's
// stand-in derives from it and answers only the questions whose answers it changes.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/FileSystem.h"

namespace lumo::test {

class ForwardingFileSystem : public platform::FileSystem {
public:
    // Keeps a reference, not a copy, so `system` must outlive this object.
    explicit ForwardingFileSystem(platform::FileSystem& system) : m_system(system) {}

    bool IsDirectory(const std::filesystem::path& path) override { return m_system.IsDirectory(path); }
    bool IsRegularFile(const std::filesystem::path& path) override { return m_system.IsRegularFile(path); }
    bool IsReadOnly(const std::filesystem::path& path) override { return m_system.IsReadOnly(path); }
    bool PermissionsLetWrite(const std::filesystem::path& path) override { return m_system.PermissionsLetWrite(path); }
    std::optional<std::uintmax_t> FreeBytes(const std::filesystem::path& folder) override
    {
        return m_system.FreeBytes(folder);
    }
    bool MayWrite(const std::filesystem::path& path) override { return m_system.MayWrite(path); }
    bool CreateFolder(const std::filesystem::path& path) override { return m_system.CreateFolder(path); }
    bool SetCurrentFolder(const std::filesystem::path& path) override { return m_system.SetCurrentFolder(path); }
    bool FlushFile(const std::filesystem::path& path) override { return m_system.FlushFile(path); }
    bool FlushFolder(const std::filesystem::path& path) override { return m_system.FlushFolder(path); }
    platform::RenameResult Rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return m_system.Rename(from, to);
    }

protected:
    // Protected so that an override can still ask the wrapped file system, for instance to change
    // the answer for one path and forward the rest.
    platform::FileSystem& m_system;
};

} // namespace lumo::test
