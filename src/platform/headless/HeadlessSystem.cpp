/*
 * Stands in for the operating system's services by journalling requests and answering from the
 * configuration. Password answers are used up as they are given, so the configuration changes
 * during the run and is held by a non-const reference.
 */
#include "platform/headless/HeadlessSystem.h"

#include <cstdlib>

namespace platform::headless {
namespace {

// The journal is ASCII: anything else shows as '?'.
std::string JournalText(const std::wstring& text)
{
    std::string ascii;
    // One '?' for each wchar_t, so a character held as a surrogate pair gives two.
    for (const wchar_t c : text) ascii += c < 0x80 ? static_cast<char>(c) : '?';
    return ascii;
}

} // namespace

// std::_Exit runs no destructors or atexit handlers, so the journal is lost with the process.
void HeadlessSystem::EndProcessNow(int code) { std::_Exit(code); }

void HeadlessSystem::SetIdlePriority() { m_journal.push_back("SetIdlePriority"); }

void HeadlessSystem::OpenInstanceMutex(const std::wstring& name)
{
    m_journal.push_back("OpenInstanceMutex " + JournalText(name));
}

void HeadlessSystem::WriteDebugText(const std::wstring& text)
{
    m_journal.push_back("DebugText " + JournalText(text));
    // The entry is already in the journal when the callback runs, and the callback gets the text
    // with its non-ASCII characters intact.
    if (m_config.onDebugText) m_config.onDebugText(text);
}

void HeadlessSystem::CloseInstanceMutex() { m_journal.push_back("CloseInstanceMutex"); }

void HeadlessSystem::SetScreensaverRunning(bool running)
{
    m_journal.push_back(running ? "SetScreensaverRunning on" : "SetScreensaverRunning off");
}

bool HeadlessSystem::LoadPasswordCheck()
{
    m_journal.push_back("LoadPasswordCheck");
    return m_config.hasPasswordCheck;
}

bool HeadlessSystem::VerifyPassword(WindowId)
{
    bool right = true;
    // With the answers false and true, the first check is wrong and the second right; later ones
    // are right because the list is empty.
    if (!m_config.passwordAnswers.empty()) {
        right = m_config.passwordAnswers.front();
        m_config.passwordAnswers.pop_front();
    }
    m_journal.push_back(right ? "VerifyPassword right" : "VerifyPassword wrong");
    return right;
}

void HeadlessSystem::FreePasswordCheck() { m_journal.push_back("FreePasswordCheck"); }

void HeadlessSystem::ChangePassword(WindowId parent) { m_journal.push_back("ChangePassword " + std::to_string(parent)); }

} // namespace platform::headless
