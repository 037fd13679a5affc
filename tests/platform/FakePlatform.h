#pragma once
// Stand-ins for the operating-system services behind the platform seam. A FakePlatform
// installs all of them for its lifetime, so a test decides what the clock says, which
// variables and folders exist and what the registry holds, and sees what the code did.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/headless/PretendThreadCpu.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "platform/ProcessLauncher.h"
#include "platform/Registry.h"

namespace lumo::test {

class FakeClock final : public platform::Clock {
public:
    int64_t SteadyNanoseconds() override { return m_steadyNanoseconds; }
    int64_t UtcMicroseconds() override { return m_utcMicroseconds; }
    // Sleeping moves both clocks on at once.
    void SleepMilliseconds(uint32_t milliseconds) override
    {
        m_steadyNanoseconds += int64_t{milliseconds} * 1'000'000;
        m_utcMicroseconds += int64_t{milliseconds} * 1'000;
    }
    bool PassesWhileWaiting() const override { return false; }
    // Pretend processor time: a test spends it with PretendThreadCpu::Spend.
    int64_t CallingThreadCpuNanoseconds() override
    {
        return platform::headless::PretendThreadCpu::CallingThreadNanoseconds();
    }
    std::unique_ptr<platform::ThreadCpu> WatchCallingThread() override
    {
        return platform::headless::PretendThreadCpu::WatchCallingThread();
    }

    void SetSteadyNanoseconds(int64_t value) { m_steadyNanoseconds = value; }
    void AdvanceSteadyNanoseconds(int64_t delta) { m_steadyNanoseconds += delta; }
    void SetUtcMicroseconds(int64_t value) { m_utcMicroseconds = value; }

private:
    int64_t m_steadyNanoseconds = 0;
    int64_t m_utcMicroseconds = 0;
};

class FakeEnvironment final : public platform::Environment {
public:
    std::optional<std::string> Variable(const std::string& name) override;
    void Set(const std::string& name, const std::string& value) { m_variables[name] = value; }

private:
    std::map<std::string, std::string> m_variables;
};

// Folders are known by their generic path text ("/a/b"); everything else is a file
// (IsRegularFile answers for what really stands at a path).
class FakeFileSystem final : public platform::FileSystem {
public:
    bool IsDirectory(const std::filesystem::path& path) override;
    bool IsRegularFile(const std::filesystem::path& path) override;
    bool IsReadOnly(const std::filesystem::path& path) override;
    // As IsReadOnly tells: a file the fake lets write is refused by the system.
    bool PermissionsLetWrite(const std::filesystem::path& path) override { return !IsReadOnly(path); }
    // What SetFreeBytes set, for every folder; nothing until then.
    std::optional<std::uintmax_t> FreeBytes(const std::filesystem::path&) override { return m_freeBytes; }
    // As IsReadOnly tells as well.
    bool MayWrite(const std::filesystem::path& path) override { return !IsReadOnly(path); }
    bool CreateFolder(const std::filesystem::path& path) override;
    bool SetCurrentFolder(const std::filesystem::path& path) override;
    // Flushes nothing, and fails, as the system would, for a file that does not exist
    // (on the real disk) and after FailFlushes.
    bool FlushFile(const std::filesystem::path& path) override;
    bool FlushFolder(const std::filesystem::path& path) override;

    void AddFolder(const std::string& path) { m_folders.insert(path); }
    void AddReadOnlyFile(const std::string& path) { m_readOnlyFiles.insert(path); }
    void FailCreateFolder() { m_failCreate = true; }
    void FailFlushes() { m_failFlush = true; }
    void SetFreeBytes(std::optional<std::uintmax_t> bytes) { m_freeBytes = bytes; }

    // Every folder created and every current-folder change, in order.
    const std::vector<std::string>& CreatedFolders() const { return m_createdFolders; }
    const std::vector<std::string>& CurrentFolderChanges() const { return m_currentFolderChanges; }
    // Every flush asked for, in order: "file <path>" or "folder <path>".
    const std::vector<std::string>& Flushes() const { return m_flushes; }

private:
    std::set<std::string> m_folders;
    std::set<std::string> m_readOnlyFiles;
    std::vector<std::string> m_createdFolders;
    std::vector<std::string> m_currentFolderChanges;
    std::vector<std::string> m_flushes;
    bool m_failCreate = false;
    bool m_failFlush = false;
    std::optional<std::uintmax_t> m_freeBytes;
};

class FakeKnownFolders final : public platform::KnownFolders {
public:
    std::filesystem::path RoamingAppData() override { return m_roamingAppData; }
    std::filesystem::path UserData() override { return m_userData; }
    std::filesystem::path ExecutablePath() override { return m_executablePath; }

    void SetRoamingAppData(const std::filesystem::path& path) { m_roamingAppData = path; }
    void SetUserData(const std::filesystem::path& path) { m_userData = path; }
    void SetExecutablePath(const std::filesystem::path& path) { m_executablePath = path; }

private:
    std::filesystem::path m_roamingAppData;
    std::filesystem::path m_userData;
    std::filesystem::path m_executablePath;
};

// Key paths and value names match exactly; a key exists once it holds a value.
class FakeRegistry final : public platform::Registry {
public:
    bool KeyExists(platform::RegistryHive hive, const std::string& keyPath) override;
    std::optional<std::string> ReadString(platform::RegistryHive hive, const std::string& keyPath,
                                          const std::string& name) override;
    std::optional<uint32_t> ReadDword(platform::RegistryHive hive, const std::string& keyPath,
                                      const std::string& name) override;
    std::optional<std::vector<uint8_t>> ReadBinary(platform::RegistryHive hive, const std::string& keyPath,
                                                   const std::string& name) override;
    // Fails, writing nothing, after FailWrites.
    bool WriteValues(platform::RegistryHive hive, const std::string& keyPath,
                     const std::vector<platform::RegistryValue>& values) override;

    void SetString(platform::RegistryHive hive, const std::string& keyPath, const std::string& name,
                   const std::string& value);
    void SetDword(platform::RegistryHive hive, const std::string& keyPath, const std::string& name, uint32_t value);
    void SetBinary(platform::RegistryHive hive, const std::string& keyPath, const std::string& name,
                   const std::vector<uint8_t>& value);
    void FailWrites() { m_failWrites = true; }
    // The keys written to, one entry per write, in order.
    const std::vector<std::string>& WrittenKeys() const { return m_writtenKeys; }

private:
    using ValueKey = std::tuple<platform::RegistryHive, std::string, std::string>;
    std::map<ValueKey, std::string> m_values;
    std::map<ValueKey, uint32_t> m_dwords;
    std::map<ValueKey, std::vector<uint8_t>> m_binaries;
    std::vector<std::string> m_writtenKeys;
    bool m_failWrites = false;
};

// Records every start instead of starting anything; `succeed` decides what Start says.
class FakeProcessLauncher final : public platform::ProcessLauncher {
public:
    struct Request {
        std::filesystem::path program;
        std::vector<std::string> arguments;
    };
    bool Start(const std::filesystem::path& program, const std::vector<std::string>& arguments) override
    {
        requests.push_back({program, arguments});
        return succeed;
    }

    std::vector<Request> requests;
    bool succeed = true;
};

class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    FakeClock& Clock() { return m_clock; }
    FakeEnvironment& Environment() { return m_environment; }
    FakeFileSystem& FileSystem() { return m_fileSystem; }
    FakeKnownFolders& KnownFolders() { return m_knownFolders; }
    FakeRegistry& Registry() { return m_registry; }
    FakeProcessLauncher& ProcessLauncher() { return m_processLauncher; }

private:
    FakeClock m_clock;
    FakeEnvironment m_environment;
    FakeFileSystem m_fileSystem;
    FakeKnownFolders m_knownFolders;
    FakeRegistry m_registry;
    FakeProcessLauncher m_processLauncher;
};

} // namespace lumo::test
