/*
 * Reads environment variables as UTF-8 text through one shared object, which SetEnvironment can
 * swap for a replacement until it is called with null.
 */
#include "platform/Environment.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace platform {
namespace {

class WindowsEnvironment final : public Environment {
public:
    // Read through the wide API: the narrow one gives the ANSI code page, not UTF-8.
    std::optional<std::string> Variable(const std::string& name) override
    {
        const std::wstring wideName = windows::WideFromUtf8(name);
        const DWORD units = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
        // This size counts the closing null: "abc" gives 4, and a variable set to nothing gives 1
        // and so passes.
        if (units == 0) return std::nullopt;
        std::wstring value(units, L'\0');
        const DWORD written = GetEnvironmentVariableW(wideName.c_str(), value.data(), units);
        // A value that grew between the two calls reports its new size here and counts as unread.
        if (written >= units) return std::nullopt;
        value.resize(written);
        return windows::Utf8FromWide(value);
    }
};

Environment* g_environmentReplacement = nullptr;

} // namespace

Environment& GetEnvironment()
{
    static WindowsEnvironment system;
    return g_environmentReplacement ? *g_environmentReplacement : system;
}

void SetEnvironment(Environment* replacement) { g_environmentReplacement = replacement; }

} // namespace platform
