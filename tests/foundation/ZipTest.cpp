#include "foundation/Zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ZipFixture.h"
#include "foundation/FsPath.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::Crc;
using lumo::test::Deflate;
using lumo::test::PaddedEntry;
using lumo::test::ZipEntry;

std::wstring Wide(const std::filesystem::path& path) { return platform::FromFsPath(path); }

std::wstring Units(std::initializer_list<uint32_t> units)
{
    std::wstring out;
    for (uint32_t u : units) out.push_back(static_cast<wchar_t>(u));
    return out;
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CZip, WalksEntriesInArchiveOrderAndDecodesTheirNames)
{
    lumo::test::TempFolder folder;
    const std::string longName = std::string(300, 'n') + ".sna";
    ASSERT_TRUE(lumo::test::WriteZip(folder / "names.zip", {
        {"first.sna", "1"},
        {"dir/sub/second.tzx", "2"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80.tap", "3"},
        {"bad\xFF\xC3.z80", "4"},
        {longName, "5"},
    }));
    const std::wstring expected[] = {
        L"first.sna",
        L"dir/sub/second.tzx",
        L"caf" + Units({0xE9}) + L" " + Units({0xD83D, 0xDE00}) + L".tap",
        L"bad" + Units({0xFFFD, 0xFFFD}) + L".z80",
        std::wstring(300, L'n') + L".sna",
    };

    CZip zip;
    ASSERT_TRUE(zip.Open(Wide(folder / "names.zip")));
    EXPECT_EQ(zip.GetArchivePath(), Wide(folder / "names.zip"));
    std::vector<std::wstring> names;
    for (bool more = zip.GoToFirstEntry(); more; more = zip.GoToNextEntry()) {
        EXPECT_EQ(zip.ReadCurrentEntryInfo(), UNZ_OK);
        names.push_back(zip.GetEntryName());
    }
    EXPECT_EQ(names, std::vector<std::wstring>(std::begin(expected), std::end(expected)));

    zip.Close();
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_TRUE(zip.GetArchivePath().empty());
}

TEST(CZip, RefusesWhatIsNoArchive)
{
    lumo::test::TempFolder folder;
    ASSERT_TRUE(lumo::test::WriteZip(folder / "good.zip", {{"a.sna", std::string(1000, 'a')}}));
    const std::string good = ReadBytes(folder / "good.zip");
    WriteBytes(folder / "truncated.zip", good.substr(0, good.size() / 2));
    WriteBytes(folder / "garbage.zip", std::string(500, '\x50'));
    WriteBytes(folder / "empty.zip", "");

    for (const char* name : {"missing.zip", "truncated.zip", "garbage.zip", "empty.zip"}) {
        CZip zip;
        EXPECT_FALSE(zip.Open(Wide(folder / name))) << name;
        EXPECT_FALSE(zip.IsOpen()) << name;
        EXPECT_FALSE(zip.GoToFirstEntry()) << name;
        EXPECT_EQ(zip.ReadCurrentEntryInfo(), UNZ_INTERNALERROR) << name;
        EXPECT_TRUE(zip.GetEntryName().empty()) << name;
        std::vector<uint8_t> out;
        EXPECT_EQ(zip.ReadCurrentEntry(out, 1000), LS_ERROR_OPENING_FILE) << name;
    }
}

// Entries this reader cannot read: refused when opened, before any data is read.
TEST(CZip, RefusesEntriesItCannotRead)
{
    lumo::test::TempFolder folder;
    ASSERT_TRUE(lumo::test::WriteZip(folder / "good.zip", {{"a.sna", "contents"}}));
    const std::string good = ReadBytes(folder / "good.zip");
    std::string encrypted = good;
    lumo::test::PatchFirstEntry(encrypted, lumo::test::kLocalFlags, lumo::test::kCentralFlags, 1);
    std::string unknownMethod = good;
    lumo::test::PatchFirstEntry(unknownMethod, lumo::test::kLocalMethod, lumo::test::kCentralMethod, 12);
    const std::pair<const char*, const std::string*> cases[] = {{"encrypted", &encrypted},
                                                                {"unknown compression method", &unknownMethod}};
    for (const auto& [what, bytes] : cases) {
        WriteBytes(folder / "entry.zip", *bytes);
        CZip zip;
        ASSERT_TRUE(zip.Open(Wide(folder / "entry.zip"))) << what;
        ASSERT_TRUE(zip.GoToFirstEntry()) << what;
        std::vector<uint8_t> out;
        EXPECT_EQ(zip.ReadCurrentEntry(out, 1000), LS_ERROR_OPENING_FILE) << what;
    }
}

// The names a walk of the whole archive visits.
std::vector<std::wstring> WalkedNames(CZip& zip)
{
    std::vector<std::wstring> names;
    for (bool more = zip.GoToFirstEntry(); more; more = zip.GoToNextEntry()) {
        zip.ReadCurrentEntryInfo();
        names.push_back(zip.GetEntryName());
    }
    return names;
}

// A central directory may list millions of entries in a few megabytes, and a walk reads
// them one by one: an archive that lists more than its caller takes is refused when it
// opens, on the count its end record gives, with a line that says why.
TEST(CZip, RefusesAnArchiveThatListsMoreEntriesThanTheCallerTakes)
{
    lumo::test::TempFolder folder;
    const std::filesystem::path tenEntries = folder / "ten.zip";
    ASSERT_TRUE(lumo::test::WriteZipWithEmptyEntriesFirst(tenEntries, 9, "a.lua", "return 1"));
    const std::filesystem::path overTheDefault = folder / "many.zip";
    ASSERT_TRUE(lumo::test::WriteZipWithEmptyEntriesFirst(overTheDefault, CZip::kMaxEntries, "a.lua", "return 1"));

    lumo::test::LogCapture log;
    CZip zip;
    ASSERT_TRUE(zip.Open(Wide(tenEntries), 10));
    const std::vector<std::wstring> names = WalkedNames(zip);
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.back(), L"a.lua");
    EXPECT_TRUE(log.Texts().empty());

    EXPECT_FALSE(zip.Open(Wide(tenEntries), 9));
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_FALSE(zip.Open(Wide(overTheDefault)));
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               "[ZIPR] Refused \"" + tenEntries.string() +
                                   "\": its central directory lists 10 entries, more than 9",
                               "[ZIPR] Refused \"" + overTheDefault.string() +
                                   "\": its central directory lists 65536 entries, more than 65535"}));
}

// An end record without the 64-bit extensions says 65,535 for any larger count, and
// minizip then walks on until a header fails to read: the walk still ends at the bound.
TEST(CZip, AWalkEndsAtTheBoundWhateverTheArchiveHolds)
{
    lumo::test::TempFolder folder;
    const std::filesystem::path file = folder / "classic.zip";
    ASSERT_TRUE(lumo::test::WriteZipWithEmptyEntriesFirst(file, 70000, "a.lua", "return 1", false));
    CZip zip;
    ASSERT_TRUE(zip.Open(Wide(file)));
    const std::vector<std::wstring> names = WalkedNames(zip);
    EXPECT_EQ(names.size(), CZip::kMaxEntries);
    EXPECT_EQ(std::count(names.begin(), names.end(), L"a.lua"), 0);
}

// minizip reads every central header's extra field in blocks of four bytes, which a
// hostile archive pads with empty blocks: an archive whose directory takes more bytes
// than the entries its caller takes can need is refused when it opens, with a line.
// Within the bound such a field, and a long comment after the directory, read as ever.
TEST(CZip, RefusesAnArchiveWhoseDirectoryTakesMoreThanItsEntriesCanNeed)
{
    lumo::test::TempFolder folder;
    const std::filesystem::path file = folder / "extra.zip";
    ASSERT_TRUE(lumo::test::WriteZip(
        file, {{.name = "a.sna", .data = "first", .centralExtra = lumo::test::PaddedExtraField(6000)}, {"b.sna", "second"}},
        std::string(40000, 'c')));
    // Two headers of 46 bytes, their names and the extra field.
    const uint64_t directoryBytes = 2 * (46 + 5) + 6000;

    lumo::test::LogCapture log;
    CZip zip;
    EXPECT_FALSE(zip.Open(Wide(file), 10));
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"[ZIPR] Refused \"" + file.string() +
                                                     "\": its central directory takes " +
                                                     std::to_string(directoryBytes) + " bytes, more than " +
                                                     std::to_string(10 * CZip::kMaxDirectoryBytesPerEntry)}));
    ASSERT_TRUE(zip.Open(Wide(file), 12));
    EXPECT_EQ(WalkedNames(zip), (std::vector<std::wstring>{L"a.sna", L"b.sna"}));
    std::vector<uint8_t> out;
    ASSERT_EQ(zip.ReadCurrentEntry(out, 100), LS_OK);
    EXPECT_EQ(std::string(out.begin(), out.end()), "second");
}

struct PastEndCase {
    const char* what;
    lumo::test::DeclaredBeyond beyond;
    LSError status;
    // The line's text after the archive's or the member's path, or nothing.
    std::string refusal;
};

// minizip takes a header's lengths as they are and reads nothing for what lies past the
// end of the file, walking an extra field declared there four bytes at a time: an entry
// whose fields run past the end is refused with a line, and reads past the end never
// reach the file, which is read once when it fits one buffer, whatever it declares.
TEST(CZip, RefusesAnEntryWhoseFieldsRunPastTheEndOfTheFile)
{
    const std::string data = "return 1";
    const uint64_t localBytes = 30 + 5 + data.size();
    const uint64_t fileBytes = localBytes + 46 + 5 + 22;
    const auto pastEnd = [&](const std::string& what, uint64_t end) {
        return what + " runs past the end of the file (to byte " + std::to_string(end) + " of " +
               std::to_string(fileBytes) + ")";
    };
    const std::string header = "\": the header of its entry 1";
    const std::string member = ":a.lua\": its ";
    const uint64_t headerBytes = localBytes + 46 + 5;
    const PastEndCase cases[] = {
        {"nothing", {}, LS_OK, ""},
        {"a name", {.nameBytes = 300}, LS_ERROR_OPENING_FILE, pastEnd(header, headerBytes + 300)},
        {"an extra field", {.centralExtra = 65280}, LS_ERROR_OPENING_FILE, pastEnd(header, headerBytes + 65280)},
        {"a comment", {.centralComment = 65535}, LS_ERROR_OPENING_FILE, pastEnd(header, headerBytes + 65535)},
        {"a local header", {.localHeaderAt = 0xFFFFFF00}, LS_ERROR_OPENING_FILE,
         pastEnd(member + "local header", 0xFFFFFF00ull + 30)},
        {"a local extra field", {.localExtra = 65535}, LS_ERROR_OPENING_FILE,
         pastEnd(member + "local header", 30 + 5 + 65535)},
        {"data", {.dataBytes = 100000}, LS_INCOMPLETE_FILE, pastEnd(member + "data", localBytes + 100000)},
    };
    lumo::test::TempFolder folder;
    const std::filesystem::path file = folder / "past-end.zip";
    for (const PastEndCase& c : cases) {
        const std::string archive = lumo::test::ArchiveDeclaringBeyond("a.lua", data, c.beyond);
        ASSERT_EQ(archive.size(), fileBytes) << c.what;
        WriteBytes(file, archive);
        lumo::test::LogCapture log;
        CZip zip;
        ASSERT_TRUE(zip.Open(Wide(file))) << c.what;
        ASSERT_TRUE(zip.GoToFirstEntry()) << c.what;
        std::vector<uint8_t> out;
        EXPECT_EQ(zip.ReadCurrentEntry(out, 1 << 20), c.status) << c.what;
        EXPECT_FALSE(zip.GoToNextEntry()) << c.what;
        const std::vector<std::string> lines =
            c.refusal.empty() ? std::vector<std::string>{}
                              : std::vector<std::string>{"[ZIPR] Refused \"" + file.string() + c.refusal};
        EXPECT_EQ(log.Texts(), lines) << c.what;
        EXPECT_EQ(zip.GetFileReads().fileReads, 1u) << c.what;
    }
}

// An entry found once is gone back to by its place, without a walk, also after the
// members' data changed; a place that no longer holds that entry (the members changed)
// is refused.
TEST(CZip, GoesBackToAnEntryByItsPlaceWhileItIsStillThere)
{
    lumo::test::TempFolder folder;
    const std::filesystem::path file = folder / "places.zip";
    ASSERT_TRUE(lumo::test::WriteZip(file, {{"readme.txt", "hello"}, {"a.lua", "return 1"}, {"b.lua", "return 2"}}));
    CZip zip;
    ASSERT_TRUE(zip.Open(Wide(file)));
    ASSERT_TRUE(zip.GoToFirstEntry() && zip.GoToNextEntry());
    ASSERT_EQ(zip.ReadCurrentEntryInfo(), UNZ_OK);
    ZipEntryPlace place;
    ASSERT_TRUE(zip.GetCurrentEntryPlace(place));
    EXPECT_EQ(place.name, L"a.lua");

    ASSERT_TRUE(zip.GoToFirstEntry());
    ASSERT_TRUE(zip.GoToEntry(place));
    std::vector<uint8_t> out;
    ASSERT_EQ(zip.ReadCurrentEntry(out, 100), LS_OK);
    EXPECT_EQ(std::string(out.begin(), out.end()), "return 1");

    ASSERT_TRUE(lumo::test::WriteZip(file, {{"readme.txt", "a longer hello"}, {"a.lua", "return 10"}}));
    ASSERT_TRUE(zip.Open(Wide(file)));
    ASSERT_TRUE(zip.GoToEntry(place));
    ASSERT_EQ(zip.ReadCurrentEntry(out, 100), LS_OK);
    EXPECT_EQ(std::string(out.begin(), out.end()), "return 10");

    ASSERT_TRUE(lumo::test::WriteZip(file, {{"readme.tx", "hello"}, {"a.lua", "return 1"}}));
    ASSERT_TRUE(zip.Open(Wide(file)));
    EXPECT_FALSE(zip.GoToEntry(place));
    ASSERT_TRUE(lumo::test::WriteZip(file, {{"readme.txt", "hello"}, {"b.lua", "return 2"}}));
    ASSERT_TRUE(zip.Open(Wide(file)));
    EXPECT_FALSE(zip.GoToEntry(place));
    zip.Close();
    EXPECT_FALSE(zip.GoToEntry(place));
}

struct EntryCase {
    const char* what;
    ZipEntry entry;
    size_t maxSize;
    LSError status;
};

// Bytes no compressor can shorten, the same in every run.
std::string Incompressible(size_t size)
{
    std::mt19937 random(75);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

TEST(CZip, ReadsAnEntryOnlyWhenItMatchesWhatItDeclares)
{
    const std::string text = std::string(5000, 'x') + "end";
    const std::string zeros(1 << 20, '\0');
    const std::string garbage = "\xFF\xFF\xFF\xFF garbage that is no deflate stream";
    const std::string noise = Incompressible(100000);
    // zlib's longest stream of such bytes: its smallest memory setting, Huffman codes only.
    const std::string longestZlib = Deflate(noise, 1, Z_HUFFMAN_ONLY);
    const size_t mostForText = CZip::MaxDeflatedSize(text.size());
    const EntryCase cases[] = {
        {"deflated", {"a", text}, 10000, LS_OK},
        {"stored", {"a", text, 0}, 10000, LS_OK},
        {"incompressible, deflated by zlib's default", {"a", noise}, noise.size(), LS_OK},
        {"incompressible, in zlib's longest stream",
         {"a", noise, Z_DEFLATED, std::nullopt, std::nullopt, longestZlib}, noise.size(), LS_OK},
        {"empty blocks to the most its size can need", PaddedEntry("a", text, mostForText), 10000, LS_OK},
        {"empty blocks to one byte more", PaddedEntry("a", text, mostForText + 1), 10000, LS_SNAPSHOT_BAD_SIZE},
        {"empty", {"a", ""}, 10, LS_OK},
        {"empty without any stored bytes", {"a", "", Z_DEFLATED, 0, Crc(""), ""}, 10, LS_OK},
        {"exactly the limit", {"a", text}, text.size(), LS_OK},
        {"one byte over the limit", {"a", text}, text.size() - 1, LS_SNAPSHOT_BAD_SIZE},
        {"over the limit is refused before inflating", {"a", "", Z_DEFLATED, 100, 0, garbage}, 50,
         LS_SNAPSHOT_BAD_SIZE},
        {"inflates to more than declared", {"a", zeros, Z_DEFLATED, 10, Crc(zeros.substr(0, 10))}, 10000,
         LS_SNAPSHOT_BAD_SIZE},
        {"inflates to less than declared", {"a", text, Z_DEFLATED, text.size() + 1, Crc(text)}, 10000,
         LS_INCOMPLETE_FILE},
        {"damaged deflate data", {"a", text, Z_DEFLATED, text.size(), Crc(text), garbage}, 10000, LS_INCOMPLETE_FILE},
        {"deflate stream cut short", {"a", text, Z_DEFLATED, text.size(), Crc(text), Deflate(text).substr(0, 10)},
         10000, LS_INCOMPLETE_FILE},
        {"wrong checksum", {"a", text, Z_DEFLATED, std::nullopt, Crc(text) ^ 1}, 10000, LS_INCOMPLETE_FILE},
        {"stored, fewer bytes than declared", {"a", text, 0, text.size() + 1, Crc(text)}, 10000, LS_INCOMPLETE_FILE},
        {"stored, more bytes than declared", {"a", text, 0, text.size() - 1, Crc(text)}, 10000, LS_SNAPSHOT_BAD_SIZE},
    };
    lumo::test::TempFolder folder;
    for (const EntryCase& c : cases) {
        const std::filesystem::path file = folder / "case.zip";
        ASSERT_TRUE(lumo::test::WriteZip(file, {c.entry})) << c.what;
        CZip zip;
        ASSERT_TRUE(zip.Open(Wide(file))) << c.what;
        ASSERT_TRUE(zip.GoToFirstEntry()) << c.what;
        std::vector<uint8_t> out;
        EXPECT_EQ(zip.ReadCurrentEntry(out, c.maxSize), c.status) << c.what;
        if (c.status == LS_OK) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.entry.data) << c.what;
        }
    }
}

// Deflate can pad a few bytes with any number of empty blocks, each of which zlib
// decodes at some cost: an entry with more compressed bytes than its declared size can
// need is refused before any of them is read, with a line that names it. A stored entry
// holds exactly its size.
TEST(CZip, RefusesAnEntryLongerThanItsSizeCanNeedWithALine)
{
    const std::string script(211, 's');
    lumo::test::TempFolder folder;
    const std::filesystem::path file = folder / "long.zip";
    ASSERT_TRUE(lumo::test::WriteZip(file, {PaddedEntry("padded.lua", script, 100000),
                                            {"stored.lua", script, 0, script.size() - 1}}));
    lumo::test::LogCapture log;
    CZip zip;
    ASSERT_TRUE(zip.Open(Wide(file)));
    std::vector<LSError> statuses;
    for (bool more = zip.GoToFirstEntry(); more; more = zip.GoToNextEntry()) {
        std::vector<uint8_t> out;
        statuses.push_back(zip.ReadCurrentEntry(out, 1000));
    }
    EXPECT_EQ(statuses, (std::vector<LSError>{LS_SNAPSHOT_BAD_SIZE, LS_SNAPSHOT_BAD_SIZE}));
    const std::string refused = "[ZIPR] Refused \"" + file.string();
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               refused + ":padded.lua\": it holds 100000 compressed bytes for 211 bytes, more than " +
                                   std::to_string(CZip::MaxDeflatedSize(211)),
                               refused + ":stored.lua\": it holds 211 compressed bytes for 210 bytes, more than 210"}));
}

// Deflate's shortest code makes 258 bytes of two bits: no stream inflates to more than
// 1,032 bytes for each of its bytes, and 258 more are allowed. The arithmetic saturates
// rather than wraps, whatever size an entry declares.
TEST(CZip, BoundsWhatACompressedSizeCanInflateTo)
{
    constexpr uint64_t kLargestExact = (UINT64_MAX - 258) / 1032;
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 258},
        {1, 1290},
        {108, 111714},
        {UINT32_MAX, uint64_t{UINT32_MAX} * 1032 + 258},
        {kLargestExact, kLargestExact * 1032 + 258},
        {kLargestExact + 1, UINT64_MAX},
        {UINT64_MAX, UINT64_MAX},
    };
    for (const auto& [compressed, most] : cases) {
        EXPECT_EQ(CZip::MaxInflatedSize(compressed), most) << compressed;
    }
}

struct ReservationCase {
    const char* what;
    ZipEntry entry;
    LSError status;
    size_t capacity;
};

// A deflated member's output is reserved once, at its declared size or at the most its
// compressed bytes can make when that is smaller: an honest member is never moved as it
// inflates (its capacity is what was reserved), and a few bytes declaring 32 MiB are
// given no more room than they can fill. A stored member is allocated only once its
// bytes are known to be in the file.
TEST(CZip, ReservesAMembersOutputOnceAtTheMostItCanHold)
{
    constexpr size_t kDeclared = 32 << 20;
    const std::string megabyte(1 << 20, 'z');
    // Zeros inflate at very nearly deflate's greatest ratio.
    const std::string zeros(4 << 20, '\0');
    const std::string zerosStream = Deflate(zeros);
    const std::string fewZeros(100000, '\0');
    const std::string fewZerosStream = Deflate(fewZeros);
    const std::string noise = Incompressible(100000);
    const std::string emptyStream("\x03\x00", 2);
    const ReservationCase cases[] = {
        {"a megabyte, as declared", {"a", megabyte}, LS_OK, megabyte.size()},
        {"4 MiB of zeros, as declared", {"a", zeros}, LS_OK, zeros.size()},
        {"4 MiB of zeros declaring 32 MiB", {"a", zeros, Z_DEFLATED, kDeclared, Crc(zeros), zerosStream},
         LS_INCOMPLETE_FILE, CZip::MaxInflatedSize(zerosStream.size())},
        {"100,000 zeros declaring 32 MiB", {"a", fewZeros, Z_DEFLATED, kDeclared, Crc(fewZeros), fewZerosStream},
         LS_INCOMPLETE_FILE, CZip::MaxInflatedSize(fewZerosStream.size())},
        {"an empty stream declaring 32 MiB", {"a", "", Z_DEFLATED, kDeclared, Crc(""), emptyStream},
         LS_INCOMPLETE_FILE, CZip::MaxInflatedSize(emptyStream.size())},
        // Its bytes could make more than it declares.
        {"100,000 bytes of noise declaring 32 MiB", {"a", noise, Z_DEFLATED, kDeclared, Crc(noise)},
         LS_INCOMPLETE_FILE, kDeclared},
        {"stored, 10 bytes declaring 32 MiB", {"a", "0123456789", 0, kDeclared}, LS_INCOMPLETE_FILE, 0},
    };
    lumo::test::TempFolder folder;
    for (const ReservationCase& c : cases) {
        const std::filesystem::path file = folder / "reserved.zip";
        ASSERT_TRUE(lumo::test::WriteZip(file, {c.entry})) << c.what;
        CZip zip;
        ASSERT_TRUE(zip.Open(Wide(file))) << c.what;
        ASSERT_TRUE(zip.GoToFirstEntry()) << c.what;
        std::vector<uint8_t> out;
        EXPECT_EQ(zip.ReadCurrentEntry(out, kDeclared), c.status) << c.what;
        EXPECT_EQ(out.capacity(), c.capacity) << c.what;
        if (c.status == LS_OK) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.entry.data) << c.what;
        }
    }
}

TEST(ZipPaths, RecogniseTheZipExtensionInAnyCase)
{
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"C:\\games\\a.zip", true}, {L"a.ZIP", true}, {L"/x/y/a.Zip", true}, {L"a.zip.sna", false},
        {L"a.zipx", false},          {L"zip", false},  {L".zip", false},       {L"dir.zip\\a", false},
        {L"dir.zip/", false},        {L"", false},
    };
    for (const auto& [path, isZip] : cases) {
        EXPECT_EQ(IsZipPath(path), isZip) << platform::ToFsPath(path);
    }
    EXPECT_TRUE(IsZipExtension(L".zIP"));
    EXPECT_FALSE(IsZipExtension(L"zip"));
    EXPECT_FALSE(IsZipExtension(L".zip "));
}

} // namespace
