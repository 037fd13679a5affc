/*
 * Checks the file helpers in utils: reading under a size limit, refusing what is not a regular
 * file, saving through a temporary file, and taking path strings apart. The disk tests work in a
 * TempFolder of their own and use Put and Contents, which are plain stream code, to prepare files
 * and to look at the result independently of the helpers. Paths are built as fs::path and go
 * through W, because the helpers take wide strings. The flush test installs a FakePlatform for a
 * limited scope, so that flushes can be recorded or made to fail while the files themselves stay
 * real.
 */
#include "foundation/FileUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "FakePlatform.h"
#include "foundation/DataSource.h"
#include "foundation/FsPath.h"
#include "foundation/Zip.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"

namespace {

namespace fs = std::filesystem;

std::wstring W(const fs::path& path) { return platform::FromFsPath(path); }

// The values step by 7 modulo 256: 0, 7, 14 and so on, until element 37 wraps to 3 (259 - 256).
// The pattern repeats only after 256 bytes, so a shorter shift or gap shows in a comparison. A
// short sequence is a prefix of a longer one.
std::vector<uint8_t> Sequence(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

std::vector<uint8_t> Contents(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // An unopened file gives an empty vector, so a missing file and an empty one look the same to
    // the caller.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void Put(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary that closes at the end of the statement, so the bytes have left
    // its buffer before Put returns. Opening it truncates a file that is already there.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(ReadFileBytes, AppliesTheSizeLimit)
{
    lumo::test::TempFolder folder;
    const std::vector<uint8_t> hundred = Sequence(100);
    Put(folder / "data.bin", hundred);
    const std::wstring path = W(folder / "data.bin");

    struct Case {
        size_t maxSize;
        bool truncate;
        bool ok;
        size_t size;
    };
    // A limit of 0 without truncation means no limit, so all 100 bytes arrive; with truncation it
    // is a real limit and gives an empty success. A limit equal to the size still passes, 64 is
    // refused or cut to the first 64 bytes, and 200 adds no padding.
    const Case cases[] = {
        {0, false, true, 100},  {100, false, true, 100}, {64, false, false, 0},
        {64, true, true, 64},   {200, true, true, 100},  {0, true, true, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(utils::ReadFileBytes(path, bytes, c.maxSize, c.truncate), c.ok) << c.maxSize << " " << c.truncate;
        // The output after a refusal is not compared, so the size in that row is only a filler.
        if (c.ok) {
            EXPECT_EQ(bytes, std::vector<uint8_t>(hundred.begin(), hundred.begin() + c.size));
        }
    }
}

TEST(ReadFileBytes, FailsWithoutTouchingTheOutput)
{
    lumo::test::TempFolder folder;
    // The output starts filled, so a reader that clears it before it knows the file can be read
    // would fail the last check.
    std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_FALSE(utils::ReadFileBytes(W(folder / "missing.bin"), bytes));
    EXPECT_FALSE(utils::ReadFileBytes(W(folder.Path()), bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
}

// Only regular files are opened: a FIFO would block the read until a writer came and a
// device can be endless. Each reader refuses anything else with one line naming it; a
// missing file is its reader's to report.
TEST(CheckFileToRead, OnlyRegularFilesAreOpened)
{
    lumo::test::TempFolder folder;
    Put(folder / "file", {1, 2});
    fs::create_directory(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // A link to itself: the relative target is looked up in the link's own folder, so following it
    // never ends at a file.
    fs::create_symlink("loop", folder / "loop");
    fs::create_symlink("missing", folder / "dangling");
    fs::create_symlink("file", folder / "link");

    struct Case {
        fs::path path;
        utils::FileKind kind;
        LSError loadStatus;
    };
    // A link counts as what it leads to. Missing means that there is no entry of that name at all;
    // the dangling link is an entry, so it is Other and gets the log line, while the missing file
    // is refused without one.
    const Case cases[] = {
        {folder / "file", utils::FileKind::Regular, LS_OK},
        {folder / "link", utils::FileKind::Regular, LS_OK},
        {folder / "missing", utils::FileKind::Missing, LS_ERROR_OPENING_FILE},
        {folder / "folder", utils::FileKind::Other, LS_NOT_A_FILE},
        {folder / "fifo", utils::FileKind::Other, LS_NOT_A_FILE},
        {folder / "loop", utils::FileKind::Other, LS_NOT_A_FILE},
        {folder / "dangling", utils::FileKind::Other, LS_NOT_A_FILE},
        {"/dev/zero", utils::FileKind::Other, LS_NOT_A_FILE},
    };
    for (const Case& c : cases) {
        lumo::test::LogCapture log;
        const std::wstring path = W(c.path);
        EXPECT_EQ(utils::CheckFileToRead(path), c.kind) << c.path;
        std::vector<uint8_t> bytes;
        EXPECT_EQ(utils::ReadFileBytes(path, bytes), c.kind == utils::FileKind::Regular) << c.path;
        CZip archive;
        // Open fails even on the regular files, since two bytes are no archive. For this reader it
        // is the log line, not the result, that tells the rows apart.
        EXPECT_FALSE(archive.Open(path)) << c.path;
        DataSource source(c.path.string());
        source.Load(source.bytes, 1024);
        EXPECT_EQ(source.status, c.loadStatus) << c.path;

        const std::string line = "[FILE] Not a regular file (a folder, FIFO, device, socket or a link that leads "
                                 "nowhere), not opened: \"" + c.path.string() + "\"";
        // One line each from the direct check, ReadFileBytes, the archive and the data source.
        // Another reader added to the loop raises this number.
        const size_t checks = 4;
        EXPECT_EQ(log.Texts(), c.kind == utils::FileKind::Other ? std::vector<std::string>(checks, line)
                                                                 : std::vector<std::string>())
            << c.path;
    }
}

TEST(ReadFileBytes, ReadsAnEmptyFileAndUnicodeNames)
{
    lumo::test::TempFolder folder;
    Put(folder / "empty.bin", {});
    // The leftover byte must be gone afterwards: a successful read of nothing clears the output,
    // unlike a failed read.
    std::vector<uint8_t> bytes{9};
    EXPECT_TRUE(utils::ReadFileBytes(W(folder / "empty.bin"), bytes));
    EXPECT_TRUE(bytes.empty());

    // "Jätte 😀.sna" as UTF-16 units, the pair stored in two elements.
    const std::wstring name = {L'J', 0xE4, L't', L't', L'e', L' ', 0xD83D, 0xDE00, L'.', L's', L'n', L'a'};
    // The last four bytes before the extension are the UTF-8 form of U+1F600. The pair in the wide
    // name gives the same: 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600. The conversion has to join
    // the two elements, or the name on the disk would not match.
    Put(folder / "J\xC3\xA4tte \xF0\x9F\x98\x80.sna", {5, 6});
    EXPECT_TRUE(utils::ReadFileBytes(W(folder.Path()) + L"\\" + name, bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{5, 6}));
}

TEST(WriteFileBytes, WritesAndReplacesFiles)
{
    lumo::test::TempFolder folder;
    const fs::path target = folder / "out.bin";
    // The contents shrink from 70000 bytes to one and then to none, so a tail left over from the
    // longer file would show.
    const std::vector<uint8_t> first = Sequence(70000);
    ASSERT_TRUE(utils::WriteFileBytes(W(target), first));
    EXPECT_EQ(Contents(target), first);

    const std::vector<uint8_t> second = {0xAA};
    ASSERT_TRUE(utils::WriteFileBytes(W(target), second));
    EXPECT_EQ(Contents(target), second);
    EXPECT_TRUE(utils::WriteFileBytes(W(target), ByteSpan()));
    EXPECT_TRUE(Contents(target).empty());
    // One entry means that the target is there and no temporary file is.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

// A save that cannot complete must leave the user's previous file as it was and must
// leave no temporary file behind.
TEST(WriteFileBytes, AFailedSaveKeepsThePreviousFile)
{
    lumo::test::TempFolder folder;
    const std::vector<uint8_t> previous = Sequence(10);
    const std::vector<uint8_t> replacement = Sequence(20);

    const fs::path readOnly = folder / "locked.sna";
    Put(readOnly, previous);
    // On POSIX a rename needs write permission for the folder, not for the file it replaces, so a
    // read-only target is not protected by the rename itself. The save has to look at the target's
    // own permissions.
    fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_FALSE(utils::WriteFileBytes(W(readOnly), replacement));
    EXPECT_EQ(Contents(readOnly), previous);

    // A folder where the file should be: the rename cannot replace it.
    const fs::path folderInTheWay = folder / "game.z80";
    fs::create_directory(folderInTheWay);
    EXPECT_FALSE(utils::WriteFileBytes(W(folderInTheWay), replacement));
    EXPECT_TRUE(fs::is_directory(folderInTheWay));

    EXPECT_FALSE(utils::WriteFileBytes(W(folder / "no-such-folder" / "x.bin"), replacement));
    // The two entries are the locked file and the folder in the way. The count also shows that the
    // missing folder was not created.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);
}

// The target keeps its old contents while the writes go on, gets the new ones on
// Commit, and keeps the old ones when the writer is dropped uncommitted.
TEST(ReplacingFileWriter, ReplacesTheTargetOnlyOnCommit)
{
    lumo::test::TempFolder folder;
    const fs::path target = folder / "listing.asm";
    Put(target, {'o', 'l', 'd'});
    {
        // The inner scope ends without a Commit, so the destructor has to discard the temporary
        // file.
        utils::ReplacingFileWriter file;
        ASSERT_TRUE(file.Open(W(target)));
        ASSERT_TRUE(file.Write("new "));
        ASSERT_TRUE(file.Write("text"));
        EXPECT_EQ(Contents(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
    EXPECT_EQ(Contents(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);

    utils::ReplacingFileWriter file;
    ASSERT_TRUE(file.Open(W(target)));
    ASSERT_TRUE(file.Write("new"));
    ASSERT_TRUE(file.Commit());
    // Commit closes the writer, so a later Write reports failure and adds nothing to the target.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Write("late"));
    EXPECT_EQ(Contents(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);

    // A missing folder is reported by Open, before anything is written.
    EXPECT_FALSE(file.Open(W(folder / "no-such-folder" / "x.asm")));
}

// A save killed before its rename leaves "<target>.lumo-save.tmp"; the next save to the
// target replaces it, and writes neither through a link nor into a FIFO found there.
TEST(WriteFileBytes, ReplacesWhatAKilledSaveLeftBehind)
{
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to a plain function pointer. A failed
        // ASSERT inside one returns from that lambda only, not from the test.
        void (*leave)(const fs::path& temporary, const fs::path& elsewhere);
    };
    const Case cases[] = {
        {"stale file", [](const fs::path& temporary, const fs::path&) { Put(temporary, Sequence(5)); }},
        {"link", [](const fs::path& temporary, const fs::path& elsewhere) { fs::create_symlink(elsewhere, temporary); }},
        {"fifo", [](const fs::path& temporary, const fs::path&) { ASSERT_EQ(mkfifo(temporary.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumo::test::TempFolder folder;
        const fs::path target = folder / "game.sna";
        const fs::path elsewhere = folder / "elsewhere.bin";
        Put(target, Sequence(10));
        Put(elsewhere, {1, 2, 3});
        c.leave(folder / "game.sna.lumo-save.tmp", elsewhere);

        ASSERT_TRUE(utils::WriteFileBytes(W(target), Sequence(20)));
        EXPECT_EQ(Contents(target), Sequence(20));
        EXPECT_EQ(Contents(elsewhere), (std::vector<uint8_t>{1, 2, 3}));
        // symlink_status looks at the entry itself, so even a leftover link that leads nowhere
        // would count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "game.sna.lumo-save.tmp")));
    }
}

// The new contents are on the disk before the rename makes them the target, and the
// folder after it; a file that cannot be flushed is not put in the target's place.
TEST(ReplacingFileWriter, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt)
{
    lumo::test::TempFolder folder;
    const fs::path target = folder / "game.z80";
    Put(target, {'o', 'l', 'd'});
    {
        lumo::test::FakePlatform platform;
        ASSERT_TRUE(utils::WriteFileBytes(W(target), Sequence(3)));
        // The first entry carries the temporary name, which shows that the flush came before the
        // rename. The rename itself is not recorded.
        EXPECT_EQ(platform.FileSystem().Flushes(),
                  (std::vector<std::string>{"file " + (folder / "game.z80.lumo-save.tmp").generic_string(),
                                            "folder " + folder.Path().generic_string()}));
    }
    EXPECT_EQ(Contents(target), Sequence(3));

    lumo::test::FakePlatform platform;
    platform.FileSystem().FailFlushes();
    // After the failed flush the target still has the three bytes of the save before, and the
    // temporary file is gone.
    EXPECT_FALSE(utils::WriteFileBytes(W(target), Sequence(9)));
    EXPECT_EQ(Contents(target), Sequence(3));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST(ResolveRelativePath, ResolvesExistingPaths)
{
    lumo::test::TempFolder folder;
    fs::create_directories(folder / "scripts" / "demo");
    Put(folder / "scripts" / "game.tap", {1});
    const std::wstring base = W(folder / "scripts" / "demo");

    std::wstring path = L"..\\game.tap";
    ASSERT_TRUE(utils::ResolveRelativePath(base, path));
    // The helper returns the canonical path with backslashes, so links in the temporary folder's
    // own path are resolved here and the slashes are turned before comparing.
    std::wstring expected = W(fs::canonical(folder / "scripts" / "game.tap"));
    for (wchar_t& c : expected) {
        if (c == L'/') c = L'\\';
    }
    EXPECT_EQ(path, expected);
    EXPECT_TRUE(fs::exists(platform::ToFsPath(path)));
}

TEST(ResolveRelativePath, RefusesAbsoluteAndMissingPaths)
{
    lumo::test::TempFolder folder;
    const std::wstring base = W(folder.Path());

    const std::wstring absolute = W(folder / "x.tap");
    std::wstring path = absolute;
    EXPECT_FALSE(utils::ResolveRelativePath(base, path));
    EXPECT_EQ(path, absolute);

    path = L"missing.tap";
    EXPECT_FALSE(utils::ResolveRelativePath(base, path));
    // A missing file also gives false, but here the path has been changed to the joined one. Only
    // the absolute path above comes back as it was.
    EXPECT_EQ(platform::ToFsPath(path), folder / "missing.tap");
}

TEST(ParentFolder, DropsTheLastComponent)
{
    // A root keeps its separator and is its own parent: "C:\a" gives "C:\", and so does "C:\". A
    // trailing separator ends in an empty component, so "C:\a\" gives "C:\a". Doubled separators
    // go together, and a bare name has an empty parent.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\a\\b", L"C:\\a"}, {L"C:\\a\\", L"C:\\a"}, {L"C:\\a", L"C:\\"}, {L"C:\\", L"C:\\"},
        {L"game.sna", L""},      {L"/home/u/x", L"/home/u"}, {L"/x", L"/"}, {L"a/b\\c", L"a/b"},
        {L"a\\\\b", L"a"},       {L"", L""},
    };
    for (const auto& [path, parent] : cases) {
        EXPECT_EQ(utils::ParentFolder(path), parent) << utils::WideToUtf8(path);
    }
}

TEST(LastPathComponent, KeepsWhatFollowsTheLastSeparator)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\src\\demo.asm", L"demo.asm"}, {L"a/b\\c.asm", L"c.asm"}, {L"demo.asm", L"demo.asm"},
        {L"folder/", L""},                    {L"", L""},
    };
    for (const auto& [path, last] : cases) {
        EXPECT_EQ(utils::LastPathComponent(path), last) << utils::WideToUtf8(path);
    }
}

TEST(ReplaceExtension, ChangesOnlyTheFileName)
{
    struct Case {
        std::string path;
        const char* extension;
        const char* expected;
    };
    // Only a dot after the last separator of either kind starts an extension, so "old.dir\game"
    // gets one appended instead of being cut at "old". Only the last one is replaced:
    // "game.tar.tzx" becomes "game.tar.tap". The new extension is given without its dot.
    const Case cases[] = {
        {"", "tap", ".tap"},
        {"game.sna", "z80", "game.z80"},
        {"game", "z80", "game.z80"},
        {"game.tar.tzx", "tap", "game.tar.tap"},
        {"old.dir\\game", "z80", "old.dir\\game.z80"},
        {"old.dir/game", "z80", "old.dir/game.z80"},
        {"old.dir\\game.sna", "z80", "old.dir\\game.z80"},
        {"game.", "z80", "game.z80"},
    };
    // Taken by value, because ReplaceExtension edits the path in place and the table is const.
    for (Case c : cases) {
        utils::ReplaceExtension(c.path, c.extension);
        EXPECT_EQ(c.path, c.expected);
    }
}

} // namespace
