/*
 * Exercises the path from a name to loaded bytes: a text is split into a file path and an optional
 * archive member, then loaded under a size limit, with the outcome left in a status field. The
 * early tests need no disk or only a plain file, while the fixture tests write a zip with sound
 * and damaged members into a temporary folder and address them as archive path, colon, member
 * name. Loading can also change the source itself, since a bare archive path may turn into a
 * member path when accepted extensions are set.
 */
#include "foundation/DataSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZipFixture.h"
#include "foundation/FsPath.h"
#include "support/SharedData.h"

namespace {

using lumo::test::ZipEntry;

std::wstring WideOf(const std::filesystem::path& path) { return platform::FromFsPath(path); }

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read back at once. Opening it also truncates, which lets a test replace a file's contents.
void WriteSourceBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// An empty member means that the text is not split: path then equals text and kind is
// DATASOURCE_FILE.
struct PathCase {
    std::wstring text;
    std::wstring path;
    std::wstring member;
    DataSourceKind kind;
};

// A separator counts only with a name before ".zip" and at least one character after the colon. In
// "C:\\x.zip:y.zip:" the last colon has nothing after it, so the split falls back to the earlier
// one and the member is "y.zip:". The extension matches in either case, and the original text
// survives whole in fullName.
TEST(DataSource, SplitsMemberPathsAtTheLastZipSeparator)
{
    const PathCase cases[] = {
        {L"C:\\a.zip:b.sna", L"C:\\a.zip", L"b.sna", DATASOURCE_ARCHIVE_MEMBER},
        {L"C:\\a.ZIP:b.sna", L"C:\\a.ZIP", L"b.sna", DATASOURCE_ARCHIVE_MEMBER},
        {L"C:\\a.zIp:dir\\b.sna", L"C:\\a.zIp", L"dir\\b.sna", DATASOURCE_ARCHIVE_MEMBER},
        {L"C:\\x.zip:inner.zip:c.sna", L"C:\\x.zip:inner.zip", L"c.sna", DATASOURCE_ARCHIVE_MEMBER},
        {L"C:\\x.zip:y.zip:", L"C:\\x.zip", L"y.zip:", DATASOURCE_ARCHIVE_MEMBER},
        {L"a.zip:/", L"a.zip", L"/", DATASOURCE_ARCHIVE_MEMBER},
        {L"/games/a.zip:b", L"/games/a.zip", L"b", DATASOURCE_ARCHIVE_MEMBER},
        {L"C:\\a.zip:", L"C:\\a.zip:", L"", DATASOURCE_FILE},
        {L".zip:b", L".zip:b", L"", DATASOURCE_FILE},
        {L"C:\\a.zip", L"C:\\a.zip", L"", DATASOURCE_FILE},
        {L"C:\\a.zipx:b", L"C:\\a.zipx:b", L"", DATASOURCE_FILE},
        {L"C:\\games\\game.sna", L"C:\\games\\game.sna", L"", DATASOURCE_FILE},
        {L"", L"", L"", DATASOURCE_FILE},
    };
    for (const PathCase& c : cases) {
        DataSource source;
        source.SetPath(c.text);
        const std::string shown = utils::WideToUtf8(c.text);
        EXPECT_EQ(source.path, c.path) << shown;
        EXPECT_EQ(source.member, c.member) << shown;
        EXPECT_EQ(source.kind, c.kind) << shown;
        EXPECT_EQ(source.fullName, c.text) << shown;
        const int64_t separator = DataSource::FindArchiveSeparator(c.text);
        // The returned index is that of the member's first character, just past the colon.
        // "C:\\a.zip:b.sna" has 14 characters and a member of 5, so the result is 9.
        EXPECT_EQ(separator, c.member.empty() ? -1 : static_cast<int64_t>(c.text.size() - c.member.size())) << shown;
    }
}

TEST(DataSource, TakesUtf8Paths)
{
    const DataSource source("/tmp/caf\xC3\xA9.zip:d\xC3\xBC/x.sna");
    EXPECT_EQ(source.path, L"/tmp/caf\u00E9.zip");
    EXPECT_EQ(source.member, L"d\u00FC/x.sna");
    EXPECT_EQ(source.GetFullNameUtf8(), "/tmp/caf\xC3\xA9.zip:d\xC3\xBC/x.sna");
    // Constructing a source only parses the name. The file need not exist, and the status stays
    // LS_OK until a load fails.
    EXPECT_EQ(source.fileType, FILETYPE_NONE);
    EXPECT_EQ(source.status, LS_OK);
}

TEST(DataSource, NamesFilesAndSiblings)
{
    struct Case {
        std::wstring path;
        std::wstring fileName;
        std::wstring sibling; // after ReplaceFileName(L"other/game.sym")
    };
    // The two calls cut at different places. For a member, GetFileName gives the whole member
    // path, folders included, while ReplaceFileName drops those folders and keeps the archive
    // prefix. A drive without a slash is no folder, so "C:a.sna" becomes plain "game.sym".
    const Case cases[] = {
        {L"C:\\games\\a.sna", L"a.sna", L"C:\\games\\game.sym"},
        {L"/games/a.sna", L"a.sna", L"/games/game.sym"},
        {L"C:\\games\\", L"", L"C:\\games\\game.sym"},
        {L"C:a.sna", L"a.sna", L"game.sym"},
        {L"a.sna", L"a.sna", L"game.sym"},
        {L"C:\\a.zip:dir/b.tzx", L"dir/b.tzx", L"C:\\a.zip:game.sym"},
    };
    for (const Case& c : cases) {
        DataSource source;
        source.SetPath(c.path);
        EXPECT_EQ(source.GetFileName(), c.fileName) << utils::WideToUtf8(c.path);
        // Both slash styles count as separators in the argument too, and only its last part,
        // "game.sym", is used.
        source.ReplaceFileName(L"other\\folder/game.sym");
        EXPECT_EQ(source.fullName, c.sibling) << utils::WideToUtf8(c.path);
    }

    // A memory source has a label instead of a location, so there is no folder to put a sibling in
    // and the name stays.
    DataSource memory;
    memory.SetName(L"typed text");
    memory.ReplaceFileName(L"x.sym");
    EXPECT_EQ(memory.fullName, L"typed text");
    EXPECT_EQ(memory.kind, DATASOURCE_MEMORY);

    DataSource member("C:\\a.zip:b.sna");
    // Clearing the member also removes the colon; otherwise the full name would end in a separator
    // with nothing behind it.
    member.SetArchiveMember(L"");
    EXPECT_EQ(member.fullName, L"C:\\a.zip");
}

TEST(DataSource, LoadsMemorySourcesWithinTheLimit)
{
    const std::string abc = "abc";
    DataSource source;
    source.SetMemory(ByteSpan(abc), L"snippet");
    EXPECT_EQ(source.kind, DATASOURCE_MEMORY);
    EXPECT_EQ(source.fullName, L"snippet");
    std::vector<uint8_t> unused;
    // A memory source already holds its data in its own bytes, so Load only checks the size and
    // leaves the caller's vector untouched. The limit is inclusive: 3 bytes pass a limit of 3 and
    // fail a limit of 2.
    EXPECT_TRUE(source.Load(unused, 3));
    EXPECT_TRUE(unused.empty());
    EXPECT_EQ(source.status, LS_OK);
    EXPECT_EQ(source.GetSHA1(), "a9993e364706816aba3e25717850c26c9cd0d89d");

    EXPECT_FALSE(source.Load(source.bytes, 2));
    EXPECT_EQ(source.status, LS_SNAPSHOT_BAD_SIZE);
    // Failing the limit must not discard the data, because a memory source has no file to read it
    // from again.
    EXPECT_EQ(Text(source.bytes), "abc");

    // Empty data counts as a bad size whatever the limit, but its digest is still defined: it is
    // the SHA-1 of zero bytes.
    source.SetMemory(ByteSpan(), L"nothing");
    EXPECT_FALSE(source.Load(source.bytes, 100));
    EXPECT_EQ(source.status, LS_SNAPSHOT_BAD_SIZE);
    EXPECT_EQ(source.kind, DATASOURCE_MEMORY);
    EXPECT_EQ(source.GetSHA1(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    DataSource unassigned;
    EXPECT_FALSE(unassigned.Load(unassigned.bytes, 100));
    EXPECT_EQ(unassigned.status, LS_ERROR_OPENING_FILE);
}

TEST(DataSource, LoadsPlainFilesWithinTheLimit)
{
    lumo::test::TempFolder folder;
    WriteSourceBytes(folder / "a.sna", std::string(100, 'a'));
    DataSource source(utils::WideToUtf8(WideOf(folder / "a.sna")));

    ASSERT_TRUE(source.Load(source.bytes, 100));
    EXPECT_EQ(source.status, LS_OK);
    EXPECT_EQ(source.bytes.size(), 100u);
    // Asking for the digest before the reload matters: if a stored digest outlived the load, the
    // comparison below would find the old value. Both files have 100 bytes, so size alone cannot
    // tell them apart.
    const std::string firstDigest = source.GetSHA1();

    WriteSourceBytes(folder / "a.sna", std::string(100, 'b'));
    ASSERT_TRUE(source.Load(source.bytes, 100));
    EXPECT_NE(source.GetSHA1(), firstDigest);
    EXPECT_EQ(source.sha1Text, source.GetSHA1());

    // Unlike a memory source, a file over the limit reports LS_ERROR_OPENING_FILE and loses its
    // earlier bytes and digest, so stale contents cannot pass for the new load.
    EXPECT_FALSE(source.Load(source.bytes, 99));
    EXPECT_EQ(source.status, LS_ERROR_OPENING_FILE);
    EXPECT_TRUE(source.bytes.empty());
    EXPECT_TRUE(source.sha1Text.empty());

    DataSource missing(utils::WideToUtf8(WideOf(folder / "missing.sna")));
    EXPECT_FALSE(missing.Load(missing.bytes, 100));
    EXPECT_EQ(missing.status, LS_ERROR_OPENING_FILE);
}

// One archive with nested folders, a backslash name and names that differ in case.
class DataSourceArchive : public ::testing::Test {
protected:
    // The last three entries are built to fail in different ways. damaged.sna carries bytes that
    // do not inflate, bomb.sna holds 1 MiB of zeros but declares 10 bytes with a matching checksum
    // for those ten, and badcrc.sna has sound data under a wrong checksum. A fatal failure here
    // keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(lumo::test::WriteZip(m_folder / "games.zip", {
            {"top.sna", "top"},
            {"dir/sub/game.tzx", "nested"},
            {"Dir/Case.tap", "upper"},
            {"dir/case.tap", "lower"},
            {"back\\slash.z80", "backslash"},
            {"big.sna", std::string(2000, 'b')},
            {"damaged.sna", "xyz", Z_DEFLATED, 3, lumo::test::Crc("xyz"), "\xFF\xFF garbage"},
            {"bomb.sna", std::string(1 << 20, '\0'), Z_DEFLATED, 10, lumo::test::Crc(std::string(10, '\0'))},
            {"badcrc.sna", "abc", Z_DEFLATED, std::nullopt, 0x12345678},
        }));
    }

    // The colon directly after ".zip" forms the separator that the source splits at, so the name
    // must not be empty if a member is wanted.
    std::string Member(const std::string& name) const
    {
        return utils::WideToUtf8(WideOf(m_folder / "games.zip")) + ":" + name;
    }

    // Googletest creates a new fixture object for each test, so one test's extra files and
    // permission changes stay out of the next.
    lumo::test::TempFolder m_folder;
};

TEST_F(DataSourceArchive, FindsMembersBySeparatorInsensitiveCaseSensitivePaths)
{
    struct Case {
        const char* member;
        size_t maxSize;
        LSError status;
        const char* contents;
    };
    // Slashes of either kind and repeated slashes match each other, but a leading or trailing
    // slash, a bare folder name or a difference in case does not. bomb.sna declares 10 bytes,
    // which fits the limit of 1000, and must still end in LS_SNAPSHOT_BAD_SIZE, so the declared
    // size alone cannot decide.
    const Case cases[] = {
        {"top.sna", 1000, LS_OK, "top"},
        {"dir/sub/game.tzx", 1000, LS_OK, "nested"},
        {"dir\\sub\\game.tzx", 1000, LS_OK, "nested"},
        {"dir//sub\\/game.tzx", 1000, LS_OK, "nested"},
        {"back/slash.z80", 1000, LS_OK, "backslash"},
        {"Dir/Case.tap", 1000, LS_OK, "upper"},
        {"dir/case.tap", 1000, LS_OK, "lower"},
        {"DIR/CASE.TAP", 1000, LS_ERROR_OPENING_FILE, ""},
        {"dir/SUB/game.tzx", 1000, LS_ERROR_OPENING_FILE, ""},
        {"/dir/sub/game.tzx", 1000, LS_ERROR_OPENING_FILE, ""},
        {"dir/sub", 1000, LS_ERROR_OPENING_FILE, ""},
        {"dir/sub/game.tzx/", 1000, LS_ERROR_OPENING_FILE, ""},
        {"missing.sna", 1000, LS_ERROR_OPENING_FILE, ""},
        {"big.sna", 2000, LS_OK, nullptr},
        {"big.sna", 1999, LS_SNAPSHOT_BAD_SIZE, ""},
        {"damaged.sna", 1000, LS_INCOMPLETE_FILE, ""},
        {"bomb.sna", 1000, LS_SNAPSHOT_BAD_SIZE, ""},
        {"badcrc.sna", 1000, LS_INCOMPLETE_FILE, ""},
    };
    for (const Case& c : cases) {
        DataSource source(Member(c.member));
        ASSERT_EQ(source.kind, DATASOURCE_ARCHIVE_MEMBER) << c.member;
        EXPECT_EQ(source.Load(source.bytes, c.maxSize), c.status == LS_OK) << c.member;
        EXPECT_EQ(source.status, c.status) << c.member;
        // A null contents pointer skips the comparison; the big.sna case that loads is about the
        // inclusive limit of 2000.
        if (c.contents != nullptr) {
            EXPECT_EQ(Text(source.bytes), c.contents) << c.member;
        }
    }
}

TEST_F(DataSourceArchive, RefusesCorruptArchives)
{
    const std::string zip = utils::WideToUtf8(WideOf(m_folder / "games.zip"));
    std::ifstream in(m_folder / "games.zip", std::ios::binary);
    const std::string archive((std::istreambuf_iterator<char>(in)), {});
    WriteSourceBytes(m_folder / "cut.zip", archive.substr(0, archive.size() / 2));
    // A zip is read from the directory record at its end, so losing just the last 10 bytes makes
    // the archive unreadable although the member data is intact.
    WriteSourceBytes(m_folder / "end-cut.zip", archive.substr(0, archive.size() - 10));
    WriteSourceBytes(m_folder / "text.zip", "not an archive at all");

    for (const char* name : {"cut.zip", "end-cut.zip", "text.zip", "missing.zip"}) {
        DataSource source(utils::WideToUtf8(WideOf(m_folder / name)) + ":top.sna");
        EXPECT_FALSE(source.Load(source.bytes, 1000)) << name;
        EXPECT_EQ(source.status, LS_ERROR_OPENING_FILE) << name;
        EXPECT_TRUE(source.bytes.empty()) << name;
    }
}

// The last ".zip:" separates, so an archive whose own name holds one still loads.
TEST_F(DataSourceArchive, SplitsNestedNamesAtTheLastSeparator)
{
    std::filesystem::copy_file(m_folder / "games.zip", m_folder / "outer.zip:games.zip");
    // Splitting at the first separator would look for "games.zip:top.sna" inside "outer.zip", a
    // file that does not exist here.
    DataSource source(utils::WideToUtf8(WideOf(m_folder / "outer.zip:games.zip")) + ":top.sna");
    EXPECT_EQ(source.member, L"top.sna");
    EXPECT_TRUE(source.Load(source.bytes, 1000));
    EXPECT_EQ(Text(source.bytes), "top");
}

TEST_F(DataSourceArchive, PicksTheFirstFittingMemberOfAnAcceptedType)
{
    ASSERT_TRUE(lumo::test::WriteZip(m_folder / "carts.ZIP", {
        {"readme.txt", "read me"},
        {"huge.mdr", std::string(3000, 'h')},
        {"noext", "n"},
        {"carts/Second.MDR", "second"},
        {"third.mdr", "third"},
    }));
    const std::string zipPath = utils::WideToUtf8(WideOf(m_folder / "carts.ZIP"));

    DataSource source(zipPath);
    source.acceptedExtensions = {".dsk", ".mdr"};
    // The search follows archive order. readme.txt has the wrong type, huge.mdr fits the type but
    // its 3000 bytes exceed the limit of 1000, and noext has no extension. carts/Second.MDR then
    // matches without regard to case, so third.mdr is not taken.
    ASSERT_TRUE(source.Load(source.bytes, 1000));
    EXPECT_EQ(source.kind, DATASOURCE_ARCHIVE_MEMBER);
    EXPECT_EQ(source.member, L"carts/Second.MDR");
    EXPECT_EQ(source.fullName, WideOf(m_folder / "carts.ZIP") + L":carts/Second.MDR");
    EXPECT_EQ(Text(source.bytes), "second");

    // With no member of an accepted type the archive is loaded as an ordinary file, so the limit
    // has to cover the whole zip. An empty extension list, as in the last case, gives the same
    // result.
    DataSource noMatch(zipPath);
    noMatch.acceptedExtensions = {".tap"};
    ASSERT_TRUE(noMatch.Load(noMatch.bytes, 100000));
    EXPECT_EQ(noMatch.kind, DATASOURCE_FILE);
    EXPECT_EQ(noMatch.bytes.size(), std::filesystem::file_size(m_folder / "carts.ZIP"));

    DataSource whole(zipPath);
    ASSERT_TRUE(whole.Load(whole.bytes, 100000));
    EXPECT_EQ(whole.kind, DATASOURCE_FILE);
}

TEST_F(DataSourceArchive, ReportsReadOnlyFilesAndArchives)
{
    WriteSourceBytes(m_folder / "plain.sna", "x");
    DataSource plain(utils::WideToUtf8(WideOf(m_folder / "plain.sna")));
    DataSource member(Member("top.sna"));
    DataSource missing(utils::WideToUtf8(WideOf(m_folder / "missing.sna")));
    DataSource memory;
    memory.SetName(L"memory");
    EXPECT_FALSE(plain.IsReadOnly());
    EXPECT_FALSE(member.IsReadOnly());
    EXPECT_FALSE(missing.IsReadOnly());
    EXPECT_FALSE(memory.IsReadOnly());

    using std::filesystem::perms;
    // The sources were created and asked while the files were writable, so a changed answer from
    // the same objects shows that the permission is looked up per call. A member takes its answer
    // from the archive file.
    for (const char* name : {"plain.sna", "games.zip"}) {
        std::filesystem::permissions(m_folder / name, perms::owner_write | perms::group_write | perms::others_write,
                                     std::filesystem::perm_options::remove);
    }
    EXPECT_TRUE(plain.IsReadOnly());
    EXPECT_TRUE(member.IsReadOnly());
}

} // namespace
