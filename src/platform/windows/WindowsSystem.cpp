#include "platform/windows/WindowsSystem.h"

#include <cstdlib>

namespace platform::windows {
namespace {

using PasswordChangeFunction = DWORD(WINAPI*)(LPCSTR provider, HWND parent, DWORD reserved1, DWORD reserved2);

} // namespace

WindowsSystem::~WindowsSystem() { CloseInstanceMutex(); }

std::wstring WindowsSystem::CommandLine()
{
    const wchar_t* line = GetCommandLineW();
    return line ? std::wstring(line) : std::wstring();
}

void WindowsSystem::SetIdlePriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE); }

// Default security: the user's own processes may open the mutex, another user's get no
// right to it (a null DACL would let any process take or hold it).
void WindowsSystem::OpenInstanceMutex(const std::wstring& name)
{
    CloseInstanceMutex();
    m_instanceMutex = CreateMutexW(nullptr, FALSE, name.c_str());
}

void WindowsSystem::CloseInstanceMutex()
{
    if (m_instanceMutex == nullptr) return;
    CloseHandle(m_instanceMutex);
    m_instanceMutex = nullptr;
}

void WindowsSystem::EndProcessNow(int code)
{
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    // Only when the system refused to end the process.
    std::_Exit(code);
}

void WindowsSystem::SetScreensaverRunning(bool running)
{
    SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, nullptr, 0);
}

void WindowsSystem::WriteDebugText(const std::wstring& text) { OutputDebugStringW(text.c_str()); }

void WindowsSystem::ChangePassword(WindowId parent)
{
    const HMODULE library = LoadLibraryW(L"MPR.DLL");
    if (library == nullptr) return;
    const auto change = reinterpret_cast<PasswordChangeFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "PwdChangePasswordA")));
    if (change != nullptr) change("SCRSAVE", reinterpret_cast<HWND>(parent), 0, 0);
    FreeLibrary(library);
}

} // namespace platform::windows
