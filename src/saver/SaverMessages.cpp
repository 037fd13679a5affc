#include <array>

#include "foundation/Settings.h"
#include "platform/Registry.h"
#include "saver/D3DScreensaver.h"

namespace {

using platform::WindowMessageKind;

constexpr uint32_t kEscapeKey = 0x1B;
// The timer that starts the preview half a second after its window opened.
constexpr uint32_t kPreviewStartTimer = 1;
constexpr uint32_t kPreviewStartMilliseconds = 500;
// New cursor positions tolerated; the next one ends the saver.
constexpr uint32_t kMouseMovesTolerated = 5;

// The hot key setting holds the key's virtual-key code in its low byte and the modifier
// keys that go with it in the next, as platform::modifier bits (bit 3 there only marks an
// extended key).
constexpr uint32_t kHotKeyModifiers = platform::modifier::kShift | platform::modifier::kControl |
                                      platform::modifier::kAlt;

bool IsHotKey(uint32_t hotKey, const platform::WindowMessage& message)
{
    return message.key == (hotKey & 0xFF) && (message.modifiers & kHotKeyModifiers) == ((hotKey >> 8) & kHotKeyModifiers);
}

struct ModifierKey {
    uint32_t virtualKey;
    uint32_t modifier;
};
constexpr std::array<ModifierKey, 9> kModifierKeys = {{
    {0x10, platform::modifier::kShift},   {0xA0, platform::modifier::kShift},   {0xA1, platform::modifier::kShift},
    {0x11, platform::modifier::kControl}, {0xA2, platform::modifier::kControl}, {0xA3, platform::modifier::kControl},
    {0x12, platform::modifier::kAlt},     {0xA4, platform::modifier::kAlt},     {0xA5, platform::modifier::kAlt},
}};

// A modifier key of the hot key goes down on the way to the hot key itself, so it must
// not end the saver first.
bool IsHotKeyModifier(uint32_t hotKey, uint32_t key)
{
    for (const ModifierKey& modifier : kModifierKeys) {
        if (modifier.virtualKey == key) return ((hotKey >> 8) & modifier.modifier) != 0;
    }
    return false;
}

} // namespace

std::optional<intptr_t> CD3DScreensaver::HandleWindowMessage(const platform::WindowMessage& message)
{
    platform::WindowSystem& windows = m_platform.Windows();
    switch (message.kind) {
    case WindowMessageKind::Destroy:
        // A preview's window is destroyed by the window it lives in, a test window by
        // closing it: either ends the saver.
        if (m_mode == SaverMode::Preview || m_mode == SaverMode::Test) EndSaver();
        break;
    case WindowMessageKind::EraseBackground:
        // Erasing would paint over what a device shows there.
        if (!m_checkingPassword) {
            for (const ScreenTarget& target : m_targets) {
                if (m_adapters[target.adapterIndex].deviceWindow == message.window) return 1;
            }
        }
        break;
    case WindowMessageKind::Paint:
        if (IsErrorPending() || m_mode != SaverMode::Preview) {
            PaintWindow(message.window, *message.painter);
        } else {
            message.painter->FillRect(windows.ClientRect(message.window), platform::PaintBrush::Black);
        }
        return 0;
    case WindowMessageKind::ActivateApp:
        if (!message.active && m_mode != SaverMode::Test) StopOnUserActivity();
        break;
    case WindowMessageKind::MouseButtonDown:
        if (m_mode != SaverMode::Test) StopOnUserActivity();
        break;
    case WindowMessageKind::SetCursor:
        if (m_mode == SaverMode::Full && !m_checkingPassword) {
            windows.HideCursor();
            return 1;
        }
        break;
    case WindowMessageKind::KeyDown: {
        const auto hotKey = static_cast<uint32_t>(GetSettings().HotKey);
        if (m_mode == SaverMode::Full && IsHotKey(hotKey, message)) {
            m_playMode = !m_playMode;
        } else if (m_mode != SaverMode::Test && (!m_playMode || message.key == kEscapeKey) &&
                   !IsHotKeyModifier(hotKey, message.key)) {
            StopOnUserActivity();
        }
        break;
    }
    case WindowMessageKind::SystemCommand:
        // Nothing may switch away from, close or restart the full-screen saver.
        if (m_mode == SaverMode::Full && message.command != platform::SystemCommand::Other) return 0;
        break;
    case WindowMessageKind::Timer:
        m_waitingForPreviewStart = false;
        windows.KillTimer(message.window, kPreviewStartTimer);
        break;
    case WindowMessageKind::MouseMove:
        if (m_mode != SaverMode::Test) OnMouseMove(message.x, message.y);
        break;
    case WindowMessageKind::Suspend:
        if (!m_hasPasswordCheck) StopOnUserActivity();
        break;
    case WindowMessageKind::User:
        windows.SetTimer(message.window, kPreviewStartTimer, kPreviewStartMilliseconds);
        break;
    }
    return std::nullopt;
}

// Windows reports the cursor again whenever a window appears or changes under it, so
// only a new position counts, and a few are tolerated before one ends the saver.
void CD3DScreensaver::OnMouseMove(int32_t x, int32_t y)
{
    if (x == m_lastMouseX && y == m_lastMouseY) return;
    m_lastMouseX = x;
    m_lastMouseY = y;
    if (++m_mouseMoveCount > kMouseMovesTolerated) StopOnUserActivity();
}

void CD3DScreensaver::StopOnUserActivity()
{
    const bool mayEnd = m_mode == SaverMode::Test || (m_mode == SaverMode::Full && !m_checkingPassword);
    if (!mayEnd || m_ended) return;
    platform::WindowSystem& windows = m_platform.Windows();
    platform::SaverSystem& system = m_platform.System();

    if (m_windows9x && m_mode == SaverMode::Full && m_hasPasswordCheck) {
        // The password dialog needs the desktop: the devices give the screens back.
        ReleaseDevices();
        for (const AdapterRecord& adapter : m_adapters) {
            if (adapter.deviceWindow != 0) windows.RestoreAndMaximize(adapter.deviceWindow);
        }
        m_checkingPassword = true;
        const bool passwordRight = system.VerifyPassword(m_mainWindow);
        m_checkingPassword = false;
        if (!passwordRight) {
            windows.HideCursor();
            m_mouseMoveCount = 0;
            RecreateDevices();
            return;
        }
        m_targets.clear();
    }

    if (m_mode == SaverMode::Full) system.SetScreensaverRunning(false);
    EndSaver();
}

// Once only: until the quit is read, more activity can arrive (the rest of a mouse path,
// the other keys of a burst, the window's destruction), and none of it ends the saver again.
void CD3DScreensaver::EndSaver()
{
    if (m_ended) return;
    m_ended = true;
    ReleaseScreenTargets();
    OnFinalCleanup();
    FreePasswordCheck();
    m_platform.Windows().PostQuit(0);
}

void CD3DScreensaver::LoadPasswordCheck()
{
    const std::optional<uint32_t> usePassword = platform::GetRegistry().ReadDword(
        platform::RegistryHive::CurrentUser, "Control Panel\\Desktop", "ScreenSaveUsePassword");
    if (usePassword && *usePassword != 0) m_hasPasswordCheck = m_platform.System().LoadPasswordCheck();
}

void CD3DScreensaver::FreePasswordCheck()
{
    if (!m_hasPasswordCheck) return;
    m_platform.System().FreePasswordCheck();
    m_hasPasswordCheck = false;
}
