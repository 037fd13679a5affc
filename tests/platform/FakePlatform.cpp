/*
 * Puts test-controlled answers behind the operating-system seam and records what the code under
 * test asked for. Building a FakePlatform hands the addresses of its members to the platform
 * setters, so calls through the seam land in the fakes until the destructor takes them out. A test
 * stocks the fakes with variables, folders, registry values or failure switches, runs its code and
 * reads the recorded calls. Nothing is written to the disk or a real registry, but IsRegularFile
 * and FlushFile do look at the real disk.
 */
#include "FakePlatform.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace lumo::test {

std::optional<std::string> FakeEnvironment::Variable(const std::string& name)
{
    const auto found = m_variables.find(name);
    // A variable set to empty text is found, so it differs from one that was never set.
    if (found == m_variables.end()) return std::nullopt;
    return found->second;
}

bool FakeFileSystem::IsDirectory(const std::filesystem::path& path)
{
    return m_folders.count(path.generic_string()) != 0;
}

// A path that is really there answers as it is, so that tests can put FIFOs and links in
// real folders; any other is a file unless it is a known folder.
bool FakeFileSystem::IsRegularFile(const std::filesystem::path& path)
{
    if (IsDirectory(path)) return false;
    std::error_code error;
    // symlink_status looks at a link itself, so a link whose target is gone counts as there; the
    // next line follows it and answers false. A path that is not on the disk answers true.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return true;
    return std::filesystem::is_regular_file(path, error);
}

bool FakeFileSystem::IsReadOnly(const std::filesystem::path& path)
{
    return m_readOnlyFiles.count(path.generic_string()) != 0;
}

bool FakeFileSystem::CreateFolder(const std::filesystem::path& path)
{
    const std::string text = path.generic_string();
    // A folder already known makes the call fail, and a failed call is not recorded. Parents are
    // not checked.
    if (m_failCreate || m_folders.count(text) != 0) return false;
    m_folders.insert(text);
    m_createdFolders.push_back(text);
    return true;
}

bool FakeFileSystem::SetCurrentFolder(const std::filesystem::path& path)
{
    m_currentFolderChanges.push_back(path.generic_string());
    return true;
}

bool FakeFileSystem::FlushFile(const std::filesystem::path& path)
{
    // Recorded before the outcome is known, so failed flushes are listed too.
    m_flushes.push_back("file " + path.generic_string());
    std::error_code error;
    return !m_failFlush && std::filesystem::is_regular_file(path, error);
}

bool FakeFileSystem::FlushFolder(const std::filesystem::path& path)
{
    m_flushes.push_back("folder " + path.generic_string());
    return !m_failFlush;
}

bool FakeRegistry::KeyExists(platform::RegistryHive hive, const std::string& keyPath)
{
    // The maps differ in value type, hence the generic lambda. A key with values just in its
    // subkeys does not count.
    const auto inKey = [&](const auto& entry) {
        return std::get<0>(entry.first) == hive && std::get<1>(entry.first) == keyPath;
    };
    return std::any_of(m_values.begin(), m_values.end(), inKey) ||
           std::any_of(m_dwords.begin(), m_dwords.end(), inKey) ||
           std::any_of(m_binaries.begin(), m_binaries.end(), inKey);
}

std::optional<std::string> FakeRegistry::ReadString(platform::RegistryHive hive, const std::string& keyPath,
                                                    const std::string& name)
{
    // Each kind of value has its own map, so a number stored under this name is not found here.
    const auto found = m_values.find({hive, keyPath, name});
    if (found == m_values.end()) return std::nullopt;
    return found->second;
}

void FakeRegistry::SetString(platform::RegistryHive hive, const std::string& keyPath, const std::string& name,
                             const std::string& value)
{
    m_values[{hive, keyPath, name}] = value;
}

std::optional<uint32_t> FakeRegistry::ReadDword(platform::RegistryHive hive, const std::string& keyPath,
                                                const std::string& name)
{
    const auto found = m_dwords.find({hive, keyPath, name});
    if (found == m_dwords.end()) return std::nullopt;
    return found->second;
}

void FakeRegistry::SetDword(platform::RegistryHive hive, const std::string& keyPath, const std::string& name,
                            uint32_t value)
{
    m_dwords[{hive, keyPath, name}] = value;
}

std::optional<std::vector<uint8_t>> FakeRegistry::ReadBinary(platform::RegistryHive hive, const std::string& keyPath,
                                                             const std::string& name)
{
    const auto found = m_binaries.find({hive, keyPath, name});
    if (found == m_binaries.end()) return std::nullopt;
    return found->second;
}

void FakeRegistry::SetBinary(platform::RegistryHive hive, const std::string& keyPath, const std::string& name,
                             const std::vector<uint8_t>& value)
{
    m_binaries[{hive, keyPath, name}] = value;
}

bool FakeRegistry::WriteValues(platform::RegistryHive hive, const std::string& keyPath,
                               const std::vector<platform::RegistryValue>& values)
{
    if (m_failWrites) return false;
    // One entry per call, even with no values; a failing call leaves none.
    m_writtenKeys.push_back(keyPath);
    for (const platform::RegistryValue& value : values) {
        if (const uint32_t* number = std::get_if<uint32_t>(&value.data)) {
            SetDword(hive, keyPath, value.name, *number);
        } else {
            SetBinary(hive, keyPath, value.name, std::get<std::vector<uint8_t>>(value.data));
        }
    }
    return true;
}

FakePlatform::FakePlatform()
{
    platform::SetClock(&m_clock);
    platform::SetEnvironment(&m_environment);
    platform::SetFileSystem(&m_fileSystem);
    platform::SetKnownFolders(&m_knownFolders);
    platform::SetRegistry(&m_registry);
    platform::SetProcessLauncher(&m_processLauncher);
}

FakePlatform::~FakePlatform()
{
    // This runs before the members are destroyed, so the seam does not keep pointers to dead
    // fakes. It leaves null rather than whatever was installed before, so two FakePlatforms must
    // not overlap.
    platform::SetClock(nullptr);
    platform::SetEnvironment(nullptr);
    platform::SetFileSystem(nullptr);
    platform::SetKnownFolders(nullptr);
    platform::SetRegistry(nullptr);
    platform::SetProcessLauncher(nullptr);
}

} // namespace lumo::test
