#include "platform/Registry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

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
// A 32-bit value is written as regedit exports it, "dword:" and eight hex digits, and so
// is a binary value, "hex:" and its bytes as two hex digits each, separated by commas.
// Section and value names match regardless of ASCII letter case, as on Windows. Blanks
// around names and values are dropped; lines starting with ";" or "#" are comments.
//
// A write changes only the lines of the values it writes (a new value goes at the end of
// its key's section, a new key at the end of the file) and replaces the file at once, so
// a reader never sees it half written. A file that cannot be read is never replaced.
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

std::optional<uint32_t> HexDigit(char c)
{
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f') return static_cast<uint32_t>(AsciiLower(c) - 'a' + 10);
    return std::nullopt;
}

// The rest of `text` after `prefix`, when it starts with that regardless of case.
std::optional<std::string_view> AfterPrefix(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size() || !EqualIgnoringCase(text.substr(0, prefix.size()), prefix)) return std::nullopt;
    return text.substr(prefix.size());
}

std::optional<uint32_t> ParseDword(std::string_view text)
{
    const std::optional<std::string_view> digits = AfterPrefix(text, "dword:");
    if (!digits || digits->size() != 8) return std::nullopt;
    uint32_t value = 0;
    for (const char c : *digits) {
        const std::optional<uint32_t> digit = HexDigit(c);
        if (!digit) return std::nullopt;
        value = value << 4 | *digit;
    }
    return value;
}

std::optional<std::vector<uint8_t>> ParseBinary(std::string_view text)
{
    std::optional<std::string_view> rest = AfterPrefix(text, "hex:");
    if (!rest) return std::nullopt;
    std::vector<uint8_t> bytes;
    while (!rest->empty()) {
        if (!bytes.empty()) {
            if (rest->front() != ',') return std::nullopt;
            rest->remove_prefix(1);
        }
        const std::string_view pair = Trim(rest->substr(0, rest->find(',')));
        if (pair.size() != 2) return std::nullopt;
        const std::optional<uint32_t> high = HexDigit(pair[0]);
        const std::optional<uint32_t> low = HexDigit(pair[1]);
        if (!high || !low) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(*high << 4 | *low));
        rest->remove_prefix(std::min(rest->size(), rest->find(',')));
    }
    return bytes;
}

std::string FormatValue(const RegistryValue& value)
{
    char digits[16];
    if (const uint32_t* number = std::get_if<uint32_t>(&value.data)) {
        std::snprintf(digits, sizeof digits, "dword:%08x", *number);
        return digits;
    }
    std::string text = "hex:";
    for (const uint8_t byte : std::get<std::vector<uint8_t>>(value.data)) {
        std::snprintf(digits, sizeof digits, text.size() == 4 ? "%02x" : ",%02x", byte);
        text += digits;
    }
    return text;
}

std::string SectionName(RegistryHive hive, const std::string& keyPath)
{
    const char* hiveName = hive == RegistryHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    return std::string(hiveName) + "\\" + keyPath;
}

// A line as the parser sees it: without its line end, its blanks and (on the first
// line) the UTF-8 byte order mark.
std::string_view CleanLine(std::string_view line, bool first)
{
    if (first && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return Trim(line);
}

bool IsComment(std::string_view line) { return line.empty() || line.front() == ';' || line.front() == '#'; }

bool IsHeader(std::string_view line) { return line.size() >= 2 && line.front() == '[' && line.back() == ']'; }

bool IsHeaderOf(std::string_view line, const std::string& section)
{
    return IsHeader(line) && EqualIgnoringCase(Trim(line.substr(1, line.size() - 2)), section);
}

bool IsValueLine(std::string_view line, const std::string& name)
{
    const size_t equals = line.find('=');
    return equals != std::string_view::npos && EqualIgnoringCase(Trim(line.substr(0, equals)), name);
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

// Walks the file's lines; `visit` gets (in the wanted section?, trimmed line) and stops
// the walk by returning true.
template <class Visitor>
void WalkSection(const std::string& text, const std::string& section, Visitor visit)
{
    const std::vector<std::string> lines = SplitLines(text);
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = CleanLine(lines[i], i == 0);
        if (IsComment(line)) continue;
        if (IsHeader(line)) {
            inSection = IsHeaderOf(line, section);
            if (visit(inSection, std::string_view())) return;
            continue;
        }
        if (inSection && visit(true, line)) return;
    }
}

// Names and paths that would change the file's structure cannot be stored in it.
bool IsStorable(const std::string& keyPath, const std::vector<RegistryValue>& values)
{
    const auto lineSafe = [](const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; };
    if (keyPath.empty() || !lineSafe(keyPath) || keyPath.find(']') != std::string::npos) return false;
    return std::all_of(values.begin(), values.end(), [&](const RegistryValue& value) {
        const std::string_view name = Trim(value.name);
        return !name.empty() && name.size() == value.name.size() && lineSafe(value.name) &&
               value.name.find('=') == std::string::npos && name.front() != '[' && !IsComment(name);
    });
}

// `lines` with the values set in the first section named `section`, which is added at
// the end when there is none.
void SetValues(std::vector<std::string>& lines, const std::string& section, const std::vector<RegistryValue>& values)
{
    // The first such section's header, and the line after its last entry.
    std::optional<size_t> header;
    size_t end = 0;
    bool inFirst = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = CleanLine(lines[i], i == 0);
        if (IsHeader(line)) {
            inFirst = !header && IsHeaderOf(line, section);
            if (inFirst) header = i;
        }
        if (inFirst && !IsComment(line)) end = i + 1;
    }
    if (!header) {
        if (!lines.empty() && !CleanLine(lines.back(), lines.size() == 1).empty()) lines.emplace_back();
        lines.push_back("[" + section + "]");
        header = lines.size() - 1;
        end = lines.size();
    }
    for (const RegistryValue& value : values) {
        const std::string line = value.name + "=" + FormatValue(value);
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(*header + 1);
        const auto last = lines.begin() + static_cast<std::ptrdiff_t>(end);
        const auto existing = std::find_if(first, last, [&](const std::string& entry) {
            return IsValueLine(CleanLine(entry, false), value.name);
        });
        if (existing != last) {
            *existing = line;
        } else {
            lines.insert(last, line);
            ++end;
        }
    }
}

bool ReplaceFile(const fs::path& path, const std::vector<std::string>& lines)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    fs::path temporary = path;
    temporary += ".new";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) stream << line << '\n';
        stream.flush();
        if (!stream) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error) fs::remove(temporary, error);
    return !error;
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

    std::optional<std::vector<uint8_t>> ReadBinary(RegistryHive hive, const std::string& keyPath,
                                                   const std::string& name) override
    {
        const std::optional<std::string> text = ReadString(hive, keyPath, name);
        if (!text) return std::nullopt;
        return ParseBinary(*text);
    }

    bool WriteValues(RegistryHive hive, const std::string& keyPath, const std::vector<RegistryValue>& values) override
    {
        const fs::path path = RegistryFile();
        if (path.empty() || !IsStorable(keyPath, values)) return false;
        std::error_code error;
        std::string text;
        if (fs::exists(path, error)) {
            const std::optional<std::string> existing = ReadWholeFile(path);
            if (!existing) return false;
            text = *existing;
        } else if (error) {
            return false;
        }
        std::vector<std::string> lines = SplitLines(text);
        SetValues(lines, SectionName(hive, keyPath), values);
        return ReplaceFile(path, lines);
    }
};

Registry* g_registryReplacement = nullptr;

} // namespace

Registry& GetRegistry()
{
    static LinuxRegistry system;
    return g_registryReplacement ? *g_registryReplacement : system;
}

void SetRegistry(Registry* replacement) { g_registryReplacement = replacement; }

} // namespace platform
