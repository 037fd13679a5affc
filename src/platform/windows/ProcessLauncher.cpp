#include "platform/ProcessLauncher.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace platform {
namespace {

// One argument as the C runtime's command-line parser reads it back: in double quotes
// when it has blanks or quotes, with quotes escaped and the backslashes before them
// (and before the closing quote) doubled.
void AppendQuotedArgument(std::wstring& line, const std::wstring& argument)
{
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The program starts with a command line of its own, not through a shell; the handles
// are closed at once, so it runs on by itself.
class WindowsProcessLauncher final : public ProcessLauncher {
public:
    bool Start(const std::filesystem::path& program, const std::vector<std::string>& arguments) override
    {
        const std::wstring programText = program.wstring();
        std::wstring line;
        AppendQuotedArgument(line, programText);
        for (const std::string& argument : arguments) AppendQuotedArgument(line, windows::WideFromUtf8(argument));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(programText.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                            nullptr, &startup, &process)) {
            return false;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }
};

ProcessLauncher* g_processLauncherReplacement = nullptr;

} // namespace

ProcessLauncher& GetProcessLauncher()
{
    static WindowsProcessLauncher system;
    return g_processLauncherReplacement ? *g_processLauncherReplacement : system;
}

void SetProcessLauncher(ProcessLauncher* replacement) { g_processLauncherReplacement = replacement; }

} // namespace platform
