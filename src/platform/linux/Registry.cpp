#include "platform/Registry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/KnownFolders.h"

// Linux has no registry. Its values live in one text file, "Registry.txt", in the
// company folder "Tovrane" under the roaming application-data folder, in sections named
// by hive and key path:
//
//   [HKEY_LOCAL_MACHINE\Software\Tovrane Software\LumoScrive 2]
//   Base Folder=/home/me/LumoScrive
//
//   [HKEY_CURRENT_USER\Control Panel\Desktop]
//   ScreenSaveUsePassword=dword:00000000
//
// A 32-bit value is written as regedit exports it: "dword:" and eight hex digits.
// Section and value names match regardless of ASCII letter case, as on Windows. Blanks
// around names and values are dropped; lines starting with ";" or "#" are comments.
namespace platform {
namespace {

namespace fs = std::filesystem;

// The file is edited by hand; anything larger is not a registry file.
constexpr std::streamoff kMaxFileBytes = 1 << 20;

fs::path RegistryFile()
{
    const fs::path roaming = GetKnownFolders().RoamingAppData();
    if (roaming.empty()) return {};
    return roaming / "Tovrane" / "Registry.txt";
}

std::optional<std::string> ReadWholeFile(const fs::path& path)
{
    if (path.empty()) return std::nullopt;
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    if (!stream) return std::nullopt;
    const std::streamoff size = stream.tellg();
    if (size < 0 || size > kMaxFileBytes) return std::nullopt;
    std::string text(static_cast<size_t>(size), '\0');
    stream.seekg(0);
    if (!stream.read(text.data(), size)) return std::nullopt;
    return text;
}

std::string_view Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::optional<uint32_t> ParseDword(std::string_view text)
{
    constexpr std::string_view kPrefix = "dword:";
    if (text.size() != kPrefix.size() + 8 || !EqualIgnoringCase(text.substr(0, kPrefix.size()), kPrefix)) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (const char c : text.substr(kPrefix.size())) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f') {
            digit = static_cast<uint32_t>(AsciiLower(c) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value << 4 | digit;
    }
    return value;
}

std::string SectionName(RegistryHive hive, const std::string& keyPath)
{
    const char* hiveName = hive == RegistryHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    return std::string(hiveName) + "\\" + keyPath;
}

// Walks the file's lines; `visit` gets (in the wanted section?, trimmed line) and stops
// the walk by returning true.
template <class Visitor>
void WalkSection(const std::string& text, const std::string& section, Visitor visit)
{
    std::string_view rest(text);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    bool inSection = false;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            inSection = EqualIgnoringCase(Trim(line.substr(1, line.size() - 2)), section);
            if (visit(inSection, std::string_view())) return;
            continue;
        }
        if (inSection && visit(true, line)) return;
    }
}

class LinuxRegistry final : public Registry {
public:
    bool KeyExists(RegistryHive hive, const std::string& keyPath) override
    {
        const std::optional<std::string> text = ReadWholeFile(RegistryFile());
        if (!text) return false;
        bool found = false;
        WalkSection(*text, SectionName(hive, keyPath), [&found](bool inSection, std::string_view) {
            found = inSection;
            return found;
        });
        return found;
    }

    std::optional<std::string> ReadString(RegistryHive hive, const std::string& keyPath,
                                          const std::string& name) override
    {
        const std::optional<std::string> text = ReadWholeFile(RegistryFile());
        if (!text) return std::nullopt;
        std::optional<std::string> value;
        WalkSection(*text, SectionName(hive, keyPath), [&](bool inSection, std::string_view line) {
            const size_t equals = line.find('=');
            if (!inSection || equals == std::string_view::npos) return false;
            if (!EqualIgnoringCase(Trim(line.substr(0, equals)), name)) return false;
            value = std::string(Trim(line.substr(equals + 1)));
            return true;
        });
        return value;
    }

    std::optional<uint32_t> ReadDword(RegistryHive hive, const std::string& keyPath, const std::string& name) override
    {
        const std::optional<std::string> text = ReadString(hive, keyPath, name);
        if (!text) return std::nullopt;
        return ParseDword(*text);
    }
};

Registry* g_replacement = nullptr;

} // namespace

Registry& GetRegistry()
{
    static LinuxRegistry system;
    return g_replacement ? *g_replacement : system;
}

void SetRegistry(Registry* replacement) { g_replacement = replacement; }

} // namespace platform
