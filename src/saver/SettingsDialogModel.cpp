/*
 * Copies the settings record into values the dialog can edit, copies them back on request, and
 * builds the captions and the about text. The record is read once, in the constructor; ApplyTo
 * writes all the values in one go, so a dialog closed without calling it leaves the record as it
 * was. The script counts steer captions and states and are not stored.
 */
#include "saver/SettingsDialogModel.h"

#include <string>

#include <lua.h>
#include <sqlite3.h>

#include "foundation/Settings.h"

namespace {

// The leading decimal digits of `text`; 0 when it has none.
int32_t SettingsLeadingNumber(const std::wstring& text)
{
    int32_t number = 0;
    // Stops at the first other character: "12a" gives 12, while "-5" and " 7" give 0.
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        number = number * 10 + (c - L'0');
    }
    return number;
}

} // namespace

SettingsDialogModel::SettingsDialogModel(const Settings& settings, size_t scripts, size_t selected)
    : playSelection(settings.PlaySelection != 0),
      playRandom(settings.PlayMode != 0),
      playTime(std::to_wstring(settings.PlayTime)),
      hotKey(static_cast<uint32_t>(settings.HotKey)),
      archiveFolder(settings.ArchiveFolder),
      includeDefaultArchive(settings.IncludeDefaultArchive),
      emulateBeeper(settings.EmulateBeeper),
      emulateAY(settings.EmulateAY),
      log(settings.Log),
      verticalSync(settings.VerticalSync),
      m_scripts(scripts),
      m_selected(selected)
{
    // A stored choice of the selection cannot stand with nothing selected: the dialog opens on
    // "play all", and OK then stores 0.
    if (m_selected == 0) playSelection = false;
}

void SettingsDialogModel::SelectionChanged(size_t scripts, size_t selected)
{
    m_scripts = scripts;
    m_selected = selected;
    playSelection = selected != 0;
}

void SettingsDialogModel::ApplyTo(Settings& settings) const
{
    settings.IncludeDefaultArchive = includeDefaultArchive;
    settings.EmulateBeeper = emulateBeeper;
    settings.EmulateAY = emulateAY;
    settings.Log = log;
    settings.VerticalSync = verticalSync;
    // Any nonzero value was read as true, so a stored 2 comes back as 1.
    settings.PlaySelection = playSelection ? 1 : 0;
    settings.PlayMode = playRandom ? 1 : 0;
    settings.HotKey = static_cast<int32_t>(hotKey);
    settings.PlayTime = SettingsLeadingNumber(playTime);
    settings.ArchiveFolder = archiveFolder;
}

std::wstring SettingsDialogModel::PlayAllCaption() const
{
    return L"Play &all " + std::to_wstring(m_scripts) + L" scripts";
}

std::wstring SettingsDialogModel::PlaySelectionCaption() const
{
    if (m_selected == 0) return L"Play s&election";
    // One script gives "(1 script)", two give "(2 scripts)"; the & marks the access key.
    return L"Play s&election (" + std::to_wstring(m_selected) + L" script" + (m_selected == 1 ? L"" : L"s") + L")";
}

std::wstring SettingsAboutText(const std::string& buildDate, const std::string& buildTime)
{
    // The Lua the program is built from and the SQLite it runs with, whichever the build
    // took.
    const std::string about = buildDate + ", " + buildTime + "\n Using " LUA_RELEASE ", SQLite " +
                              sqlite3_libversion() + " and ZudE80 0.28\n";
    return L"LumoScrive 2.0.3 [4230143c85] (64-bit)\n" + std::wstring(about.begin(), about.end());
}
