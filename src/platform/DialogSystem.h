#pragma once
// The settings dialogs' window system: modal dialogs built from the program's resources,
// whose controls a handler fills when the dialog opens and reads when a control reports
// a command, in the shapes of Win32 dialog boxes. Controls are named by their resource
// ids; a list or combo box is filled whole. Also the string table, the shell's folder
// browser and opening a document with the program the user chose for it; message boxes
// come from the WindowSystem.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowTypes.h"

namespace platform {

// The notification a list box or combo box sends when its selection changed.
inline constexpr int kSelectionChangedNotification = 1;

class DialogControls {
public:
    virtual WindowId Window() = 0;
    virtual void SetText(int control, const std::wstring& text) = 0;
    virtual std::wstring Text(int control) = 0;
    virtual void SetChecked(int control, bool checked) = 0;
    virtual bool IsChecked(int control) = 0;
    virtual void Enable(int control, bool enabled) = 0;
    // An edit control takes at most `characters` characters from the user.
    virtual void LimitText(int control, size_t characters) = 0;
    // A hot key control's value: virtual key in the low byte, modifiers in the high byte.
    virtual void SetHotKey(int control, uint32_t hotKey) = 0;
    virtual uint32_t HotKey(int control) = 0;
    // A list box's items, replacing those it had; its selected items and the one with
    // the caret (nothing when it has none).
    virtual void SetListItems(int control, const std::vector<std::wstring>& items) = 0;
    virtual std::vector<size_t> ListSelection(int control) = 0;
    virtual std::optional<size_t> ListCaret(int control) = 0;
    // A drop-down list's items, replacing those it had, with item `selected` chosen; the
    // chosen item.
    virtual void SetComboItems(int control, const std::vector<std::wstring>& items, size_t selected) = 0;
    virtual std::optional<size_t> ComboSelection(int control) = 0;
    // A picture control shows bitmap `resource` of the program's resources, which the
    // dialog keeps until it closes.
    virtual void SetBitmap(int control, int resource) = 0;
    // Closes the dialog: RunDialog returns `result`.
    virtual void End(int result) = 0;

protected:
    ~DialogControls() = default;
};

class DialogHandler {
public:
    virtual void OnInit(DialogControls& controls) = 0;
    virtual void OnCommand(DialogControls& controls, int control, int notification) = 0;

protected:
    ~DialogHandler() = default;
};

class DialogSystem {
public:
    virtual ~DialogSystem() = default;
    // Shows dialog `resource` owned by `owner` until the handler ends it; its result,
    // or -1 when the dialog could not be shown.
    virtual int RunDialog(int resource, WindowId owner, DialogHandler& handler) = 0;
    // Text `id` of the string table; empty when there is none.
    virtual std::wstring ResourceString(int id) = 0;
    // The folder the user picks, starting at `initial` when that is not empty; nothing
    // when the user cancels.
    virtual std::optional<std::wstring> BrowseForFolder(WindowId owner, const std::wstring& title,
                                                        const std::wstring& initial) = 0;
    // Opens `path` with the program the user chose for its kind of file.
    virtual void OpenDocument(const std::wstring& path) = 0;
};

} // namespace platform
