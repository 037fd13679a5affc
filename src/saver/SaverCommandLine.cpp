#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "saver/D3DScreensaver.h"

namespace {

// The command line after the blank that ends an unquoted program path: a path with
// blanks in it must be quoted, or its later words are read as switches.
size_t SkipProgramPath(const std::wstring& commandLine)
{
    if (!commandLine.empty() && commandLine[0] == L'"') {
        const size_t closing = commandLine.find(L'"', 1);
        return closing == std::wstring::npos ? commandLine.size() : closing + 1;
    }
    const size_t blank = commandLine.find(L' ');
    return blank == std::wstring::npos ? commandLine.size() : blank + 1;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The first decimal number at or after `from`, as a window handle; 0 when there is none.
// Only the first 2,047 characters after the number's start are read; a number too large
// for a signed 64-bit value stops at the largest one.
platform::WindowId ReadWindowHandle(const std::wstring& commandLine, size_t from)
{
    constexpr size_t kMaxCharacters = 2047;
    size_t position = from;
    while (position < commandLine.size() && !IsDigit(commandLine[position])) ++position;
    const size_t end = std::min(commandLine.size(), position + kMaxCharacters);
    int64_t handle = 0;
    for (; position < end && IsDigit(commandLine[position]); ++position) {
        const int digit = commandLine[position] - L'0';
        if (handle > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::numeric_limits<int64_t>::max();
        handle = handle * 10 + digit;
    }
    return static_cast<platform::WindowId>(handle);
}

} // namespace

SaverMode CD3DScreensaver::ReadSaverMode(const std::wstring& commandLine)
{
    m_parentWindow = 0;
    const size_t arguments = SkipProgramPath(commandLine);
    if (arguments >= commandLine.size()) return SaverMode::Settings;
    const size_t switchStart = commandLine.find_first_of(L"/-", arguments);
    if (switchStart == std::wstring::npos) return SaverMode::Settings;

    const size_t letterPosition = switchStart + 1;
    const wchar_t letter = letterPosition < commandLine.size() ? commandLine[letterPosition] : L'\0';
    SaverMode mode = SaverMode::Full;
    switch (letter) {
    case L'a':
    case L'A': mode = SaverMode::ChangePassword; break;
    case L'c':
    case L'C': mode = SaverMode::Settings; break;
    case L'p':
    case L'P': mode = SaverMode::Preview; break;
    case L't':
    case L'T': return SaverMode::Test;
    default: return SaverMode::Full;
    }
    m_parentWindow = ReadWindowHandle(commandLine, letterPosition + 1);
    return mode;
}
