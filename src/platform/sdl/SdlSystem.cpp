/*
 * Joins the arguments into one command line, ends the process on request and writes debug text.
 */
#include "platform/sdl/SdlSystem.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/TextEncoding.h"

namespace platform::sdl {

std::wstring SdlSystem::CommandLine()
{
    std::wstring line;
    for (const std::string& argument : m_arguments) {
        if (!line.empty()) line += L' ';
        // An empty argument is quoted so that it still shows as "" instead of vanishing between
        // blanks.
        const bool quoted = argument.empty() || argument.find(' ') != std::string::npos;
        line += quoted ? L"\"" + utils::Utf8ToWide(argument) + L"\"" : utils::Utf8ToWide(argument);
    }
    return line;
}

// _Exit runs no destructors and no atexit handlers.
void SdlSystem::EndProcessNow(int code) { std::_Exit(code); }

void SdlSystem::WriteDebugText(const std::wstring& text) { std::fputs(utils::WideToUtf8(text).c_str(), stderr); }

} // namespace platform::sdl
