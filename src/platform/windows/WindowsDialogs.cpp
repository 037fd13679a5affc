/*
 * Runs modal dialog boxes from resources, loads strings, and opens the folder picker and
 * documents. RunDialog keeps a DialogSession on its stack and passes its address through
 * WM_INITDIALOG into the dialog's user slot, where RunDialogProcedure finds it for later messages.
 * The handler gets OnInit once and then OnCommand for each WM_COMMAND, both with a
 * Win32DialogControls made just for that call. It closes the dialog with End, whose value
 * RunDialog returns.
 */
#include "platform/windows/WindowsDialogs.h"

#include <algorithm>
#include <vector>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

namespace platform::windows {
namespace {

// A loaded string is at most this long.
constexpr int kResourceStringUnits = 500;

// What one open dialog box needs beyond its window: its handler, and the bitmaps its
// picture controls show, which are freed once the dialog has closed.
struct DialogSession {
    HINSTANCE instance;
    // Only a reference, so the handler has to live until RunDialog returns.
    DialogHandler& handler;
    std::vector<HBITMAP> bitmaps;
};

// The controls of one open dialog box.
class Win32DialogControls final : public DialogControls {
public:
    // Made anew on the stack for each message, so a handler must not keep a reference to it
    // between calls.
    Win32DialogControls(HWND dialog, DialogSession& session) : m_dialog(dialog), m_session(session) {}

    WindowId Window() override { return reinterpret_cast<WindowId>(m_dialog); }
    void SetText(int control, const std::wstring& text) override { SetDlgItemTextW(m_dialog, control, text.c_str()); }
    std::wstring Text(int control) override
    {
        const HWND item = GetDlgItem(m_dialog, control);
        const int length = item ? GetWindowTextLengthW(item) : 0;
        if (length <= 0) return {};
        // The extra unit holds the terminator that GetWindowTextW writes: a text of 5 needs a
        // buffer of 6. The length asked for beforehand can be too high, so the string is then cut
        // to what was really copied.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        const int copied = GetWindowTextW(item, text.data(), length + 1);
        text.resize(static_cast<size_t>(std::max(copied, 0)));
        return text;
    }
    void SetChecked(int control, bool checked) override
    {
        CheckDlgButton(m_dialog, control, checked ? BST_CHECKED : BST_UNCHECKED);
    }
    // A three-state box in its indeterminate state counts as not checked.
    bool IsChecked(int control) override { return IsDlgButtonChecked(m_dialog, control) == BST_CHECKED; }
    void Enable(int control, bool enabled) override { EnableWindow(GetDlgItem(m_dialog, control), enabled); }
    void LimitText(int control, size_t characters) override
    {
        // The limit applies to what the user types; SetText can still put in a longer text. A
        // value of 0 selects the control's own maximum.
        SendDlgItemMessageW(m_dialog, control, EM_LIMITTEXT, characters, 0);
    }
    void SetHotKey(int control, uint32_t hotKey) override
    {
        // The low byte is the virtual key and the next one the modifier flags, so Ctrl+A is
        // 0x0241. Higher bits are masked off here and when reading back.
        SendDlgItemMessageW(m_dialog, control, HKM_SETHOTKEY, hotKey & 0xFFFF, 0);
    }
    uint32_t HotKey(int control) override
    {
        return static_cast<uint32_t>(SendDlgItemMessageW(m_dialog, control, HKM_GETHOTKEY, 0, 0)) & 0xFFFF;
    }
    void SetListItems(int control, const std::vector<std::wstring>& items) override
    {
        SendDlgItemMessageW(m_dialog, control, LB_RESETCONTENT, 0, 0);
        // Positions reported by ListSelection and ListCaret match those in `items` only if the
        // list box doesn't sort its entries.
        for (const std::wstring& item : items) {
            SendDlgItemMessageW(m_dialog, control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        }
    }
    std::vector<size_t> ListSelection(int control) override
    {
        const LRESULT count = SendDlgItemMessageW(m_dialog, control, LB_GETSELCOUNT, 0, 0);
        // A single-selection list box answers with an error of -1, which ends here as an empty
        // selection.
        if (count <= 0) return {};
        std::vector<int> indices(static_cast<size_t>(count));
        const LRESULT got = SendDlgItemMessageW(m_dialog, control, LB_GETSELITEMS, indices.size(),
                                                reinterpret_cast<LPARAM>(indices.data()));
        std::vector<size_t> selection;
        // Both bounds are needed: an error gives a negative `got` and no iterations, and `count`
        // keeps the reading inside the buffer.
        for (LRESULT i = 0; i < got && i < count; ++i) selection.push_back(static_cast<size_t>(indices[i]));
        return selection;
    }
    std::optional<size_t> ListCaret(int control) override
    {
        const LRESULT caret = SendDlgItemMessageW(m_dialog, control, LB_GETCARETINDEX, 0, 0);
        // The caret is the item with the focus, selected or not. In an empty list the count is 0,
        // so no index passes the check.
        if (caret < 0 || caret >= SendDlgItemMessageW(m_dialog, control, LB_GETCOUNT, 0, 0)) return std::nullopt;
        return static_cast<size_t>(caret);
    }
    void SetComboItems(int control, const std::vector<std::wstring>& items, size_t selected) override
    {
        SendDlgItemMessageW(m_dialog, control, CB_RESETCONTENT, 0, 0);
        for (const std::wstring& item : items) {
            SendDlgItemMessageW(m_dialog, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        }
        // An index past the end leaves the combo box with nothing selected, and ComboSelection
        // then returns an empty optional.
        if (selected < items.size()) SendDlgItemMessageW(m_dialog, control, CB_SETCURSEL, selected, 0);
    }
    std::optional<size_t> ComboSelection(int control) override
    {
        const LRESULT selected = SendDlgItemMessageW(m_dialog, control, CB_GETCURSEL, 0, 0);
        if (selected == CB_ERR) return std::nullopt;
        return static_cast<size_t>(selected);
    }
    void SetBitmap(int control, int resource) override
    {
        const HANDLE bitmap =
            LoadImageW(m_session.instance, MAKEINTRESOURCEW(resource), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR);
        if (bitmap == nullptr) return;
        // A bitmap loaded without LR_SHARED belongs to the caller. It is noted for deletion before
        // the control gets it, and stays alive until the dialog closes even if another picture
        // replaces it.
        m_session.bitmaps.push_back(static_cast<HBITMAP>(bitmap));
        SendDlgItemMessageW(m_dialog, control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    }
    // EndDialog only marks the dialog for closing; the window goes after the dialog procedure
    // returns, so the handler can still read controls after calling this.
    void End(int result) override { EndDialog(m_dialog, result); }

private:
    HWND m_dialog;
    DialogSession& m_session;
};

INT_PTR CALLBACK RunDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // Stored before OnInit because filling in controls can send WM_COMMAND at once, for
        // instance when an edit box's text changes. OnCommand can therefore run while OnInit is
        // still under way.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto& session = *reinterpret_cast<DialogSession*>(lParam);
        Win32DialogControls controls(dialog, session);
        session.handler.OnInit(controls);
        return TRUE;
    }
    auto* session = reinterpret_cast<DialogSession*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Messages such as WM_SETFONT come before WM_INITDIALOG, when the slot is still null.
    if (message != WM_COMMAND || session == nullptr) return FALSE;
    Win32DialogControls controls(dialog, *session);
    // The low word is the control's id and the high word its notification code. Escape and the
    // close button also arrive here, as IDCANCEL, and the dialog stays open unless the handler
    // calls End.
    session->handler.OnCommand(controls, LOWORD(wParam), HIWORD(wParam));
    return TRUE;
}

// Starts at the folder given as `data`, and shows the path of the folder selected.
int CALLBACK BrowseFolderCallback(HWND browser, UINT message, LPARAM item, LPARAM data)
{
    // TRUE says that `data` is a path string and not an item list.
    if (message == BFFM_INITIALIZED && data != 0) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
    if (message == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH];
        // Virtual folders have no file system path; for those the status text stays as it was.
        if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(item), path)) {
            SendMessageW(browser, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
        }
    }
    return 0;
}

} // namespace

int WindowsDialogs::RunDialog(int resource, WindowId owner, DialogHandler& handler)
{
    if (!m_commonControlsReady) {
        // The settings dialog's hot key control is a common control.
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_HOTKEY_CLASS | ICC_STANDARD_CLASSES};
        // On failure the flag stays false and the next dialog tries again. A dialog whose template
        // uses an unregistered control class can't be created.
        m_commonControlsReady = InitCommonControlsEx(&controls) != FALSE;
    }
    DialogSession session{m_instance, handler, {}};
    // Returns only once the dialog has closed, which keeps the session's address valid throughout.
    // If the dialog can't be created the result is -1, and callers receive that unchanged.
    const INT_PTR result = DialogBoxParamW(m_instance, MAKEINTRESOURCEW(resource), reinterpret_cast<HWND>(owner),
                                           &RunDialogProcedure, reinterpret_cast<LPARAM>(&session));
    for (const HBITMAP bitmap : session.bitmaps) DeleteObject(bitmap);
    return static_cast<int>(result);
}

std::wstring WindowsDialogs::ResourceString(int id)
{
    wchar_t text[kResourceStringUnits];
    // The buffer size includes the terminator, so a string of 600 units is cut to 499. A missing
    // id gives length 0 and an empty string.
    const int length = LoadStringW(m_instance, static_cast<UINT>(id), text, kResourceStringUnits);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

std::optional<std::wstring> WindowsDialogs::BrowseForFolder(WindowId owner, const std::wstring& title,
                                                            const std::wstring& initial)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    BROWSEINFOW browse{};
    browse.hwndOwner = reinterpret_cast<HWND>(owner);
    browse.lpszTitle = title.c_str();
    // The status line has to be asked for here, or the path sent by BrowseFolderCallback would
    // have nowhere to appear.
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    browse.lpfn = &BrowseFolderCallback;
    browse.lParam = initial.empty() ? 0 : reinterpret_cast<LPARAM>(initial.c_str());
    std::optional<std::wstring> chosen;
    // Cancelling gives a null item, and a folder without a path leaves `chosen` empty too, so
    // callers can't tell the two apart. A returned item belongs to the caller and is freed here.
    if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse)) {
        wchar_t path[MAX_PATH];
        if (SHGetPathFromIDListW(item, path)) chosen = path;
        CoTaskMemFree(item);
    }
    // Each successful CoInitializeEx needs its own CoUninitialize, including one that found COM
    // already set up. If the thread already uses another threading model the call fails, and there
    // is nothing to balance.
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
}

void WindowsDialogs::OpenDocument(const std::wstring& path)
{
    // Starts the program associated with the path and doesn't wait for it to finish; the outcome
    // is not reported to the caller.
    ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOW);
}

} // namespace platform::windows
