// The lums functions for files: loading, saving, names and classes, recent lists,
// digests, the script's folder and the directory iterator.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HostTestFiles.h"
#include "LumsFixture.h"
#include "foundation/Folders.h"
#include "foundation/Settings.h"
#include "host/MachineHost.h"
#include "tape/CassettePlayer.h"

namespace {

namespace fs = std::filesystem;
using lumo::test::Sna48K;
using ::testing::EndsWith;
using ::testing::HasSubstr;

using LumsFilesTest = lumo::test::LumsFixture;

// A TAP file with one block: the length 3 low byte first, then flag 0xFF, data 0x42 and the
// checksum 0xFF ^ 0x42 = 0xBD.
const std::vector<uint8_t> kTapBytes = {3, 0, 0xFF, 0x42, 0xBD};

TEST_F(LumsFilesTest, LoadHandsTheFileToTheHost)
{
    const std::string game = LuaPath("game.sna");
    WriteFile("game.sna", Sna48K(0x8000));
    EXPECT_EQ(Eval("lums.load('" + game + "')"), "0");
    EXPECT_NE(host->GetMachine(), nullptr);
    // Without the second argument a load leaves no trace in the recent list; true adds the file,
    // and index 0 then finds it.
    EXPECT_TRUE(GetSettings().Recent(RecentListId::Snapshot).Entries().empty());

    EXPECT_EQ(Eval("lums.load('" + game + "', true)"), "0");
    EXPECT_EQ(Eval("lums.get_recent(0)"), game);
    // Only a boolean is a flag.
    GetSettings().Recent(RecentListId::Snapshot).Clear();
    // In Lua 1 counts as true, but the function wants a real boolean. The list was cleared first,
    // as the entry of the earlier load would otherwise still be counted.
    EXPECT_EQ(Eval("lums.load('" + game + "', 1)"), "0");
    EXPECT_EQ(Eval("lums.get_recent_count()"), "0");

    EXPECT_EQ(Eval("lums.load('" + LuaPath("missing.sna") + "')"), std::to_string(LS_ERROR_OPENING_FILE));
    // Neither file exists, yet the results differ: the extension is judged before the file is
    // opened, so an unknown type is reported first.
    EXPECT_EQ(Eval("lums.load('" + LuaPath("notes.txt") + "')"), std::to_string(LS_NOT_SUPPORTED));
}

TEST_F(LumsFilesTest, LoadAsTakesTheTypeFromTheName)
{
    WriteFile("tape.bin", kTapBytes);
    // The extension .bin says nothing about the content; the second name alone makes this a tape.
    // A missing file gives LS_NOT_FOUND here, where lums.load gives LS_ERROR_OPENING_FILE.
    EXPECT_EQ(Eval("lums.load_as('" + LuaPath("tape.bin") + "', 'x.tap')"), "0");
    EXPECT_EQ(host->GetCassette().GetBlockCount(), 1u);
    EXPECT_EQ(Eval("lums.load_as('" + LuaPath("missing.bin") + "', 'x.tap')"), std::to_string(LS_NOT_FOUND));
    EXPECT_EQ(Eval("lums.load_as('" + LuaPath("tape.bin") + "', 'x.unknown')"), std::to_string(LS_NOT_SUPPORTED));
    // The name is UTF-8 like every other text.
    EXPECT_EQ(Eval("lums.load_as('" + LuaPath("tape.bin") + "', 'b\\u{E4}nd.tap', true)"), "0");
    // The recent entry is made of load_as, a backslash and the given name, not of the path that
    // was read. The Lua escape for U+00E4 comes back as its two UTF-8 bytes, C3 and A4.
    EXPECT_EQ(Eval("lums.get_recent(0, 'tape')"), "load_as\\b\xC3\xA4nd.tap");
}

TEST_F(LumsFilesTest, ReadAsLoadsTheScriptsBytes)
{
    // The lambda keeps the bytes in one vector, so that begin and end belong to the same object.
    // Building the string from iterators also keeps zero bytes, which a C string would end at.
    SetGlobal("snapshot", [] {
        const std::vector<uint8_t> bytes = Sna48K(0x8000, 0xE5);
        return std::string(bytes.begin(), bytes.end());
    }());
    EXPECT_EQ(Eval("lums.read_as(snapshot, 'game.sna')"), "0");
    ASSERT_NE(host->GetMachine(), nullptr);
    // The first 100 bytes are too short for a snapshot, so the size check refuses them even though
    // the name is valid.
    EXPECT_EQ(Eval("lums.read_as(snapshot:sub(1, 100), 'game.sna')"), std::to_string(LS_SNAPSHOT_BAD_SIZE));
    // The decimal escapes spell the same five bytes as kTapBytes, so one tape block is expected.
    EXPECT_EQ(Eval("lums.read_as('\\3\\0\\255\\66\\189', 'x.tap')"), "0");
    EXPECT_EQ(host->GetCassette().GetBlockCount(), 1u);
}

TEST_F(LumsFilesTest, SaveWritesTheMachineInTheFormatOfItsExtension)
{
    // The machine is checked before anything is written, and this must come before the load below,
    // which creates one.
    EXPECT_EQ(Eval("lums.save('" + LuaPath("out.sna") + "')"), std::to_string(LS_NO_MACHINE));
    WriteFile("game.sna", Sna48K(0x8000, 0x5A));
    ASSERT_EQ(Eval("lums.load('" + LuaPath("game.sna") + "')"), "0");
    EXPECT_EQ(Eval("lums.save('" + LuaPath("out.sna") + "', true)"), "0");
    // A 48K SNA is a header of 27 bytes and 49152 bytes of RAM, together 49179.
    EXPECT_EQ(fs::file_size(folder / "out.sna"), 49179u);
    EXPECT_EQ(Eval("lums.get_recent(0, 'snapshot')"), LuaPath("out.sna"));
    // Saving has its own status for an unknown extension; loading reports LS_NOT_SUPPORTED
    // instead.
    EXPECT_EQ(Eval("lums.save('" + LuaPath("out.unknown") + "')"), std::to_string(LS_UNSUPPORTED_BY_SNAPSHOT));
}

TEST_F(LumsFilesTest, FileNamesClassesAndReleaseTexts)
{
    // Classes come from the extension in either case, and the path before it does not matter.
    // Class numbers run from 0 to 7, with nil on both sides, and the text '3' passes because Lua
    // converts it to a number. For the archive variant, .pok and .lua files need a second argument
    // of exactly true; 1 is not enough. A file inside an archive is judged by its own name, so the
    // readme is refused.
    const std::pair<const char*, const char*> cases[] = {
        {"lums.get_file_class('game.TZX')", "2"},
        {"lums.get_file_class('dir/game.z80')", "1"},
        {"lums.get_file_class('trainer.pok')", "5"},
        {"lums.get_file_class('script.lua')", "6"},
        {"lums.get_file_class('noext')", "0"},
        {"lums.to_file_class_string(0)", "unknown"},
        {"lums.to_file_class_string(7)", "assembly"},
        {"lums.to_file_class_string('3')", "mdrv"},
        {"lums.to_file_class_string(8)", "nil"},
        {"lums.to_file_class_string(-1)", "nil"},
        {"lums.is_supported_filename('a.sna')", "true"},
        {"lums.is_supported_filename('a.lua')", "true"},
        {"lums.is_supported_filename('a.zip')", "false"},
        {"lums.is_supported_filename('a')", "false"},
        {"lums.is_supported_filename_or_archive('a.tap')", "true"},
        {"lums.is_supported_filename_or_archive('a.pok')", "false"},
        {"lums.is_supported_filename_or_archive('a.pok', true)", "true"},
        {"lums.is_supported_filename_or_archive('a.lua')", "false"},
        {"lums.is_supported_filename_or_archive('a.lua', 1)", "false"},
        {"lums.is_supported_filename_or_archive('a.lua', true)", "true"},
        {"lums.is_supported_filename_or_archive('GAMES.ZIP')", "true"},
        {"lums.is_supported_filename_or_archive('games.zip/readme')", "false"},
        {"lums.is_supported_filename_or_archive('noext')", "false"},
        {"lums.is_supported_filename_or_archive('..')", "false"},
        {"lums.get_release_version()", "2.0.3"},
        {"lums.get_release_manifest()", "[4230143c85]"},
        {"lums.is_debug_build()", "false"},
    };
    for (const auto& [expression, value] : cases) EXPECT_EQ(Eval(expression), value) << expression;
}

TEST_F(LumsFilesTest, RecentListsByName)
{
    RecentList& tapes = GetSettings().Recent(RecentListId::Tape);
    // The order matters: the entry added last comes first, so new.tap is index 0 and old.tap index
    // 1.
    tapes.Add(L"old.tap");
    tapes.Add(L"new.tap");
    GetSettings().Recent(RecentListId::Snapshot).Add(L"game.z80");
    // An index outside the list gives nil, negative ones included. Without a list name, or with a
    // number in its place, the snapshot list is used. A known but empty list gives nil or a count
    // of 0.
    const std::pair<const char*, const char*> cases[] = {
        {"lums.get_recent(0, 'tape')", "new.tap"},
        {"lums.get_recent(1, 'tape')", "old.tap"},
        {"lums.get_recent(2, 'tape')", "nil"},
        {"lums.get_recent(10, 'tape')", "nil"},
        {"lums.get_recent(-1, 'tape')", "nil"},
        {"lums.get_recent(0)", "game.z80"},
        {"lums.get_recent(0, 5)", "game.z80"},
        {"lums.get_recent(0, 'roll')", "nil"},
        {"lums.get_recent_count('tape')", "2"},
        {"lums.get_recent_count()", "1"},
        {"lums.get_recent_count('archive')", "0"},
        {"lums.get_recent('x')", "error: "},
    };
    for (const auto& [expression, value] : cases) EXPECT_THAT(Eval(expression), ::testing::StartsWith(value)) << expression;
    // An unknown list name is an error, unlike an index out of range, and names are matched with
    // their case.
    EXPECT_THAT(Eval("lums.get_recent(0, 'Tape')"), EndsWith("Don't recognise recent list type of: Tape"));
    EXPECT_THAT(Eval("lums.get_recent_count('tapes')"), EndsWith("Don't recognise recent list type of: tapes"));
}

TEST_F(LumsFilesTest, FileDigestsAndSizes)
{
    WriteFile("abc.bin", {'a', 'b', 'c'});
    fs::create_directory(folder / "sub");
    // The status comes first and the digest second; a missing file and a folder both give 1 and
    // nil.
    EXPECT_EQ(Eval("lums.file_sha1('" + LuaPath("abc.bin") + "')"), "0,a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Eval("lums.file_sha1('" + LuaPath("missing") + "')"), "1,nil");
    EXPECT_EQ(Eval("lums.file_sha1('" + LuaPath("sub") + "')"), "1,nil");
    EXPECT_EQ(Eval("lums.file_size('" + LuaPath("abc.bin") + "')"), "3");
    // The size uses -1 for failure because 0 is a valid size for an empty file.
    EXPECT_EQ(Eval("lums.file_size('" + LuaPath("missing") + "')"), "-1");
    EXPECT_EQ(Eval("lums.file_size('" + LuaPath("sub") + "')"), "-1");
}

TEST_F(LumsFilesTest, RelativeToScriptResolvesAgainstTheScriptsFolder)
{
    fs::create_directory(folder / "data");
    WriteFile("data/level.bin", {1});
    // Running an empty script gives the later calls a script folder to resolve against, which is
    // the test's own folder.
    ASSERT_EQ(Run(""), LS_OK);
    std::string expected = LuaPath("data/level.bin");
    // Resolved paths come back with backslashes throughout, so the expected text is converted too.
    // Paths handed back unresolved keep their slashes, as the next checks show.
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(Eval("lums.relative_to_script('data/level.bin')"), expected);
    // What cannot be resolved, and absolute paths, stay as given.
    EXPECT_EQ(Eval("lums.relative_to_script('data/none.bin')"), "data/none.bin");
    EXPECT_EQ(Eval("lums.relative_to_script('/abs/x.bin')"), "/abs/x.bin");
}

TEST_F(LumsFilesTest, FoldersOfTheProgram)
{
    // The folders are shared by the whole process, so they are reset before being pointed at the
    // test's base folder and again at the end, or later tests would inherit a temporary path. The
    // checks in between are EXPECTs, so the last reset is reached even when one fails.
    ResetFolders();
    fs::create_directories(folder / "base" / "Roms");
    GetFolders().Initialise(Path("base"), Folders::kBesideExecutable);
    EXPECT_EQ(Eval("lums.get_base_folder()"), utils::WideToUtf8(GetFolders().GetBaseFolder()));
    EXPECT_EQ(Eval("lums.get_snapshots_folder()"), utils::WideToUtf8(GetFolders().GetSnapshotsFolder()));
    // The comparison above would also hold for two empty texts; this makes sure that a real folder
    // name comes back.
    EXPECT_THAT(Eval("lums.get_snapshots_folder()"), HasSubstr("Snapshots"));
    ResetFolders();
}

TEST_F(LumsFilesTest, DirWalksEveryRegularFileBelowAFolder)
{
    fs::create_directories(folder / "tree" / "a" / "b");
    fs::create_directories(folder / "tree" / "empty");
    for (const char* name : {"tree/top.sna", "tree/a/one.tap", "tree/a/b/two.z80"}) WriteFile(name, {0});
    // The file system gives entries in no fixed order, so the Lua function sorts the paths before
    // joining them. A walk that finds nothing gives an empty text.
    const std::string walk = "(function(path) local t = {} for f in dir(path) do t[#t + 1] = f end "
                             "table.sort(t) return table.concat(t, '|') end)";
    // Folders are entered but not listed themselves. In sorted order a/b/two.z80 comes before
    // a/one.tap, and both before top.sna.
    EXPECT_EQ(Eval(walk + "('" + LuaPath("tree") + "')"),
              LuaPath("tree/a/b/two.z80") + "|" + LuaPath("tree/a/one.tap") + "|" + LuaPath("tree/top.sna"));
    EXPECT_EQ(Eval(walk + "('" + LuaPath("tree/empty") + "')"), "");
    // The error comes from the call to dir itself, before the first step, so a loop over a missing
    // folder never starts.
    EXPECT_THAT(Eval("dir('" + LuaPath("none") + "')"), EndsWith("cannot open " + LuaPath("none") +
                                                                 " (No such file or directory)"));
    // A walk left half-way is collected with the state's garbage.
    EXPECT_EQ(Eval("(function() local next = dir('" + LuaPath("tree") + "') return next() ~= nil end)()"), "true");
    // A full collection disposes of the iterator left after one step, whose folder has not been
    // walked to its end. The result 0 shows that this raised no error.
    EXPECT_EQ(Eval("collectgarbage() or 0"), "0");
}

TEST_F(LumsFilesTest, BadArgumentsRaiseErrors)
{
    // Lua tells a missing argument (no value) from an explicit nil, and the texts keep that
    // difference. A number such as 1.5 passes the type check but fails as an integer, which has
    // its own text. Rows that start with a bracket compare just the tail of the message.
    const std::pair<const char*, const char*> cases[] = {
        {"lums.load()", "bad argument #1 to 'load' (string expected, got no value)"},
        {"lums.load({})", "bad argument #1 to 'load' (string expected, got table)"},
        {"lums.load_as('a.bin')", "bad argument #2 to 'load_as' (string expected, got no value)"},
        {"lums.read_as(nil, 'a.sna')", "bad argument #1 to 'read_as' (string expected, got nil)"},
        {"lums.read_as('', {})", "bad argument #2 to 'read_as' (string expected, got table)"},
        {"lums.save(true)", "bad argument #1 to 'save' (string expected, got boolean)"},
        {"lums.get_file_class()", "bad argument #1 to 'get_file_class' (string expected, got no value)"},
        {"lums.to_file_class_string('x')", "bad argument #1 to 'to_file_class_string' (number expected, got string)"},
        {"lums.to_file_class_string(1.5)", "(number has no integer representation)"},
        {"lums.is_supported_filename({})", "bad argument #1 to 'is_supported_filename' (string expected, got table)"},
        {"lums.is_supported_filename_or_archive()", "(string expected, got no value)"},
        {"lums.get_recent('x')", "bad argument #1 to 'get_recent' (number expected, got string)"},
        {"lums.relative_to_script()", "bad argument #1 to 'relative_to_script' (string expected, got no value)"},
        {"lums.file_sha1({})", "bad argument #1 to 'file_sha1' (string expected, got table)"},
        {"lums.file_size()", "bad argument #1 to 'file_size' (string expected, got no value)"},
        {"dir({})", "bad argument #1 to 'dir' (string expected, got table)"},
    };
    for (const auto& [expression, error] : cases) {
        const std::string result = Eval(expression);
        // The prefix proves that an error was raised rather than a similar text returned. The
        // message is compared at its end, so anything standing between the prefix and the message
        // does not matter.
        EXPECT_TRUE(result.starts_with("error: ")) << expression;
        EXPECT_THAT(result, EndsWith(error)) << expression;
    }
}

} // namespace
