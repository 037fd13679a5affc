#pragma once
// The settings dialogs over Win32: dialog boxes from the program's resources, whose
// procedure hands WM_INITDIALOG and WM_COMMAND to the handler through the controls of
// the dialog; the string table; the shell's folder browser and ShellExecuteW.
#include <windows.h>

#include "platform/DialogSystem.h"

namespace platform::windows {

class WindowsDialogs final : public DialogSystem {
public:
    explicit WindowsDialogs(HINSTANCE instance) : m_instance(instance) {}

    int RunDialog(int resource, WindowId owner, DialogHandler& handler) override;
    std::wstring ResourceString(int id) override;
    std::optional<std::wstring> BrowseForFolder(WindowId owner, const std::wstring& title,
                                                const std::wstring& initial) override;
    void OpenDocument(const std::wstring& path) override;

private:
    HINSTANCE m_instance;
    bool m_commonControlsReady = false;
};

} // namespace platform::windows
