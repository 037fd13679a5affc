#pragma once
// The spine of the screensaver process, behind every entry point (the Windows GUI entry,
// the Linux program, a headless test): builds the application, runs the mode the
// command line asks for and tears everything down in order. Always returns 0: a
// failure is shown by the mode that runs, never by the exit code.
namespace platform {
class SaverPlatform;
}

// The name of the mutex that marks a running instance. A second instance runs as well:
// nothing acts on whether the mutex existed.
inline constexpr wchar_t kInstanceMutexName[] = L"Global\\Tovrane.Lumoscrive2";

int RunScreensaver(platform::SaverPlatform& platform);
