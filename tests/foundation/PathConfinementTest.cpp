/*
 * Checks how a path is judged before it is opened, in three stages: the spelling of its names, one
 * plain spelling for folders, and whether it lies below an allowed folder. The first two take the
 * rule set as an argument, so Windows and Posix rules are both tested on either system. The
 * confinement tests use Posix paths and are compiled only where _WIN32 is not defined. Each table
 * row states the exact reason for a refusal, not just that there is one.
 */
#include "foundation/PathConfinement.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/DataSource.h"

namespace {

// Names that Windows would open as something else are refused under its rules only:
// on Linux they are ordinary names that users give their games.
TEST(PathConfinementTest, NamesAreJudgedByTheRulesOfTheSystemThatOpensThem)
{
    // Under Windows rules each part of the path is looked at, not just the last: "conout$" is
    // refused as a folder too. A device name is compared without case, extension or blanks before
    // the extension, so "NUL .txt" is refused but "COM0" and "Console" are not. ".." may end in a
    // dot, "..." may not. "C:s" is no full path, because Windows resolves it against the current
    // folder of drive C.
    const struct {
        PathRules rules;
        const wchar_t* path;
        PathRefusal refusal;
    } rows[] = {
        {PathRules::Posix, L"/s/Renegade: Target.z80", PathRefusal::None},
        {PathRules::Posix, L"/s/Ocean Software Ltd./game.tap", PathRefusal::None},
        {PathRules::Posix, L"/s/Con.tap", PathRefusal::None},
        {PathRules::Posix, L"/s/link /game.tap", PathRefusal::None},
        {PathRules::Posix, L"//host/share/x.z80", PathRefusal::None},
        {PathRules::Posix, L"\\s\\game.z80", PathRefusal::None},
        {PathRules::Posix, L"/s/a\nb.z80", PathRefusal::ControlCharacter},
        {PathRules::Posix, L"/s/a\x7F.z80", PathRefusal::ControlCharacter},
        {PathRules::Posix, L"s/game.z80", PathRefusal::NotFullPath},
        {PathRules::Posix, L"C:\\s\\game.z80", PathRefusal::NotFullPath},
        {PathRules::Posix, L"", PathRefusal::NotFullPath},
        {PathRules::Windows, L"C:\\s\\game.z80", PathRefusal::None},
        {PathRules::Windows, L"c:/s/game.z80", PathRefusal::None},
        {PathRules::Windows, L"\\\\host\\share\\x.z80", PathRefusal::None},
        {PathRules::Windows, L"C:\\s\\COM0.tap", PathRefusal::None},
        {PathRules::Windows, L"C:\\s\\Console.tap", PathRefusal::None},
        {PathRules::Windows, L"C:\\s\\..\\game.z80", PathRefusal::None},
        {PathRules::Windows, L"C:\\s\\Renegade: Target.z80", PathRefusal::StreamName},
        {PathRules::Windows, L"C:\\s\\game.z80:stream", PathRefusal::StreamName},
        {PathRules::Windows, L"C:\\s\\Ocean Software Ltd.\\game.tap", PathRefusal::TrailingDotOrBlank},
        {PathRules::Windows, L"C:\\s\\...\\..\\game.tap", PathRefusal::TrailingDotOrBlank},
        {PathRules::Windows, L"C:\\s\\link \\game.tap", PathRefusal::TrailingDotOrBlank},
        {PathRules::Windows, L"C:\\s\\Con.tap", PathRefusal::DeviceName},
        {PathRules::Windows, L"C:\\s\\NUL .txt", PathRefusal::DeviceName},
        {PathRules::Windows, L"C:\\s\\com1", PathRefusal::DeviceName},
        {PathRules::Windows, L"C:\\s\\conout$\\x", PathRefusal::DeviceName},
        {PathRules::Windows, L"\\\\?\\C:\\s\\game.z80", PathRefusal::DevicePath},
        {PathRules::Windows, L"\\\\.\\PhysicalDrive0", PathRefusal::DevicePath},
        {PathRules::Windows, L"\\??\\C:\\s\\game.z80", PathRefusal::DevicePath},
        {PathRules::Windows, L"C:\\s\\a\tb.z80", PathRefusal::ControlCharacter},
        {PathRules::Windows, L"C:s\\game.z80", PathRefusal::NotFullPath},
        {PathRules::Windows, L"\\s\\game.z80", PathRefusal::NotFullPath},
        {PathRules::Windows, L"s\\game.z80", PathRefusal::NotFullPath},
    };
    for (const auto& row : rows) {
        // PrintToString escapes control characters, so the rows with a newline, a tab or 0x7F stay
        // readable in a failure message.
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.path)) +
                     (row.rules == PathRules::Windows ? " (Windows)" : " (Posix)"));
        EXPECT_EQ(JudgePathName(row.path, row.rules), row.refusal);
    }
}

// A folder from the settings is spelled one way before the names below it are stored,
// so that a file reached through two spellings of its folder is one name.
TEST(PathConfinementTest, PlainPathSpellsAPathOneWay)
{
    // Repeated separators, "." parts and a trailing separator go, but ".." stays: if x is a link,
    // "/base/x/.." need not be "/base". A root keeps its separator, since "C:" alone would mean
    // the current folder of that drive. The double separator before a Windows host is kept too,
    // while Posix reduces it to one. Letter case is left as it was.
    const struct {
        PathRules rules;
        const wchar_t* path;
        const wchar_t* plain;
    } rows[] = {
        {PathRules::Posix, L"/base/Snapshots", L"/base/Snapshots"},
        {PathRules::Posix, L"/base//Snapshots/", L"/base/Snapshots"},
        {PathRules::Posix, L"/base/./Snapshots/.", L"/base/Snapshots"},
        {PathRules::Posix, L"//base\\Snapshots\\", L"/base/Snapshots"},
        {PathRules::Posix, L"/base/x/../Snapshots", L"/base/x/../Snapshots"},
        {PathRules::Posix, L"/", L"/"},
        {PathRules::Posix, L"//", L"/"},
        {PathRules::Posix, L"arch//games/", L"arch/games"},
        {PathRules::Posix, L"./", L""},
        {PathRules::Posix, L"", L""},
        {PathRules::Windows, L"C:\\Games\\", L"C:\\Games"},
        {PathRules::Windows, L"c:/Games/./Spectrum/", L"c:\\Games\\Spectrum"},
        {PathRules::Windows, L"C:\\", L"C:\\"},
        {PathRules::Windows, L"C:/", L"C:\\"},
        {PathRules::Windows, L"\\\\host\\share\\games\\", L"\\\\host\\share\\games"},
        {PathRules::Windows, L"//host//share", L"\\\\host\\share"},
        {PathRules::Windows, L"C:games\\", L"C:games"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.path)) +
                     (row.rules == PathRules::Windows ? " (Windows)" : " (Posix)"));
        EXPECT_EQ(PlainPath(row.path, row.rules), row.plain);
    }
}

#ifndef _WIN32
// The text alone decides, with no file system: a path must begin with a folder as it is
// written and go on below it without a "..".
TEST(PathConfinementTest, APathMustGoDownFromAFolder)
{
    // The empty folder must allow nothing; taken as a prefix, it would match every path. The third
    // has a trailing separator to drop, and the last holds a ".." of its own.
    const PathConfinement confinement({L"/base/Archive", L"", L"/base/Snapshots/", L"/base/x/../Scripts"});
    // A ".." is accepted only as part of a folder's own spelling, so "/base/x/../Scripts/pkg.zip"
    // passes while the shorter "/base/Scripts/pkg.zip" is outside. Below a folder it is refused
    // even if the text would lead back to an allowed place, because links can make it lead
    // elsewhere. A match must end at a separator, or "Archived" would pass for "Archive", and the
    // folder itself is not below itself.
    const struct {
        const wchar_t* path;
        PathRefusal refusal;
    } rows[] = {
        {L"/base/Archive/game.z80", PathRefusal::None},
        {L"/base/Archive//sub/./game.z80", PathRefusal::None},
        {L"\\base\\Archive\\game.z80", PathRefusal::None},
        {L"//base/Snapshots/game.z80", PathRefusal::None},
        {L"/base/x/../Scripts/pkg.zip", PathRefusal::None},
        {L"/base/Snapshots/missing/../link/game.sna", PathRefusal::ParentFolder},
        {L"/base/Snapshots/game.z80/../link/game.sna", PathRefusal::ParentFolder},
        {L"/base/Archive/../Snapshots/game.z80", PathRefusal::ParentFolder},
        {L"/base/Snapshots/..", PathRefusal::ParentFolder},
        {L"/etc/../base/Archive/game.z80", PathRefusal::ParentFolder},
        {L"/base/Archive", PathRefusal::OutsideFolders},
        {L"/base/Archive/.", PathRefusal::OutsideFolders},
        {L"/base/Archived/game.z80", PathRefusal::OutsideFolders},
        {L"/base/archive/game.z80", PathRefusal::OutsideFolders},
        {L"/base/game.z80", PathRefusal::OutsideFolders},
        {L"/base/Scripts/pkg.zip", PathRefusal::OutsideFolders},
        {L"base/Archive/game.z80", PathRefusal::NotFullPath},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.path)));
        EXPECT_EQ(confinement.Confine(row.path), row.refusal);
    }
}

// The archive of a member is judged; the member's name is inside the archive, where only
// a control character could still do harm (in the log).
TEST(PathConfinementTest, ASourceIsJudgedByTheFileItOpens)
{
    const PathConfinement confinement({L"/base/Archive"});
    // The text before the colon is the archive and the rest is the member. A ".." is therefore
    // harmless in "pack.zip:../game.z80", where it only names an entry, but is refused in
    // "Archive/../pack.zip".
    const struct {
        const char* path;
        PathRefusal refusal;
    } rows[] = {
        {"/base/Archive/pack.zip:../game.z80", PathRefusal::None},
        {"/base/Archive/pack.zip:game\x1B.z80", PathRefusal::ControlCharacter},
        {"/base/pack.zip:game.z80", PathRefusal::OutsideFolders},
        {"/base/Archive/../pack.zip:game.z80", PathRefusal::ParentFolder},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(confinement.Confine(DataSource(row.path)), row.refusal);
    }
    DataSource memory;
    // As a file path this name would be refused as outside the folder, so the result shows that
    // the kind of source decides.
    memory.SetMemory({}, L"/etc/passwd");
    EXPECT_EQ(confinement.Confine(memory), PathRefusal::None) << "a memory source opens no file";
}
#endif

} // namespace
