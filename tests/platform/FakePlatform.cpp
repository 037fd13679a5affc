#include "FakePlatform.h"

namespace lumo::test {

std::optional<std::string> FakeEnvironment::Variable(const std::string& name)
{
    const auto found = m_variables.find(name);
    if (found == m_variables.end()) return std::nullopt;
    return found->second;
}

bool FakeFileSystem::IsDirectory(const std::filesystem::path& path)
{
    return m_folders.count(path.generic_string()) != 0;
}

bool FakeFileSystem::IsReadOnly(const std::filesystem::path& path)
{
    return m_readOnlyFiles.count(path.generic_string()) != 0;
}

bool FakeFileSystem::CreateFolder(const std::filesystem::path& path)
{
    const std::string text = path.generic_string();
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

bool FakeRegistry::KeyExists(platform::RegistryHive hive, const std::string& keyPath)
{
    for (const auto& [key, value] : m_values) {
        if (std::get<0>(key) == hive && std::get<1>(key) == keyPath) return true;
    }
    return false;
}

std::optional<std::string> FakeRegistry::ReadString(platform::RegistryHive hive, const std::string& keyPath,
                                                    const std::string& name)
{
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

FakePlatform::FakePlatform()
{
    platform::SetClock(&m_clock);
    platform::SetEnvironment(&m_environment);
    platform::SetFileSystem(&m_fileSystem);
    platform::SetKnownFolders(&m_knownFolders);
    platform::SetRegistry(&m_registry);
}

FakePlatform::~FakePlatform()
{
    platform::SetClock(nullptr);
    platform::SetEnvironment(nullptr);
    platform::SetFileSystem(nullptr);
    platform::SetKnownFolders(nullptr);
    platform::SetRegistry(nullptr);
}

} // namespace lumo::test
