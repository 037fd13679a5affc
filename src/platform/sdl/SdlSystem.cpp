#include "platform/sdl/SdlSystem.h"

#include <sys/resource.h>

#include <cstdio>

#include "foundation/TextEncoding.h"

namespace platform::sdl {
namespace {

// The lowest priority a process can give itself.
constexpr int kSdlIdleNiceness = 19;

} // namespace

std::wstring SdlSystem::CommandLine()
{
    std::wstring line;
    for (const std::string& argument : m_arguments) {
        if (!line.empty()) line += L' ';
        const bool quoted = argument.empty() || argument.find(' ') != std::string::npos;
        line += quoted ? L"\"" + utils::Utf8ToWide(argument) + L"\"" : utils::Utf8ToWide(argument);
    }
    return line;
}

void SdlSystem::SetIdlePriority() { setpriority(PRIO_PROCESS, 0, kSdlIdleNiceness); }

void SdlSystem::WriteDebugText(const std::wstring& text) { std::fputs(utils::WideToUtf8(text).c_str(), stderr); }

} // namespace platform::sdl
