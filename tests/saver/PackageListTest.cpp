#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"
#include "foundation/TextEncoding.h"
#include "foundation/Zip.h"
#include "saver/PackageManager.h"
#include "support/TestNames.h"

namespace lumo::test {
namespace {

const std::string kGoodPackageScript = PackageScript("name = 'Demo', version = '1.0'");

// One file of the Scripts folder: a text, or a zip archive of `members`.
struct ScriptsFile {
    std::string name;
    std::string text;
    std::optional<std::vector<ZipEntry>> members = std::nullopt;
};

struct PackageCase {
    std::string name;
    std::vector<ScriptsFile> files;
    std::vector<std::wstring> listed;      // in list order
    std::vector<std::string> errors;       // logged as "Error loading package"
    std::vector<std::string> passedOver;   // no line names them
};

const std::vector<PackageCase> kPackageCases = {
    {"PlainScript", {{"Demo.lua", kGoodPackageScript}}, {L"Demo.lua"}, {}, {}},
    {"ExtensionsIgnoreCaseAndTheMembersFolder",
     {{"a.LUA", kGoodPackageScript},
      {"b.Zip", "", std::vector<ZipEntry>{{"readme.txt", "hello"}, {"x/Run.lua", kGoodPackageScript}}},
      {"c.txt", kGoodPackageScript}},
     {L"a.LUA", L"b.Zip"},
     {},
     {"c.txt"}},
    {"MemberNamedJustDotLuaHasNoExtension",
     {{"only.zip", "", std::vector<ZipEntry>{{".lua", kGoodPackageScript}}}, {".lua", kGoodPackageScript}},
     {L".lua"},
     {},
     {"only.zip"}},
    {"ZipThatIsNoArchiveIsPassedOver", {{"broken.zip", kGoodPackageScript}}, {}, {}, {"broken.zip"}},
    {"FolderNamedLikeAScriptIsPassedOver", {}, {}, {}, {}},
    {"MissingDetailsOrStart",
     {{"nodetails.lua", "function Script_Start() end"},
      {"stringdetails.lua", "Script_Details = 'Demo'\nfunction Script_Start() end"},
      {"nostart.lua", "Script_Details = {}\nScript_Start = 1"}},
     {},
     {"nodetails.lua", "nostart.lua", "stringdetails.lua"},
     {}},
    {"TopLevelThatFailsOrUsesLums",
     {{"error.lua", "error('broken')"}, {"lums.lua", "lums.SetBackgroundColour(1)\n" + kGoodPackageScript},
      {"syntax.lua", "function Script_Start("}},
     {},
     {"error.lua", "lums.lua", "syntax.lua"},
     {}},
    {"PrecompiledChunkIsRefused", {{"binary.lua", "\x1bLua\x54" + kGoodPackageScript}}, {}, {"binary.lua"}, {}},
    {"DamagedMemberIsNotRun",
     {{"crc.zip", "", std::vector<ZipEntry>{{"a.lua", kGoodPackageScript, 0, std::nullopt, 0x12345678u}}}},
     {},
     {"crc.zip"},
     {}},
    {"OversizedMemberIsRefusedBeforeInflating",
     {{"big.zip", "", std::vector<ZipEntry>{{"a.lua", kGoodPackageScript, 0, uint64_t{1} << 32}}}},
     {},
     {"big.zip"},
     {}},
    {"OneBadPackageDoesNotStopTheOthers",
     {{"1.lua", kGoodPackageScript}, {"2.lua", "while true do end"}, {"3.lua", kGoodPackageScript}},
     {L"1.lua", L"3.lua"},
     {"2.lua"},
     {}},
};

class PackageTableTest : public ScriptsFolderTest, public ::testing::WithParamInterface<PackageCase> {};

TEST_P(PackageTableTest, ListsThePackagesThatDefineBothGlobals)
{
    const PackageCase& c = GetParam();
    std::filesystem::create_directory(Scripts() / "folder.lua");
    for (const ScriptsFile& file : c.files) {
        if (file.members) {
            WritePackage(file.name, *file.members);
        } else {
            WriteScript(file.name, file.text);
        }
    }
    PackageManager packages(m_services);
    packages.BuildScriptList();

    std::vector<std::wstring> listed;
    for (const ScriptEntry& entry : packages.GetScriptList()) listed.push_back(entry.path);
    EXPECT_EQ(listed, c.listed);

    std::vector<std::string> errors;
    const std::string errorLine = "[PKGS] Error loading package: \"";
    for (const std::string& text : m_log.Texts()) {
        if (text.rfind(errorLine, 0) == 0) errors.push_back(text.substr(errorLine.size(), text.size() - errorLine.size() - 1));
        for (const std::string& name : c.passedOver) EXPECT_EQ(text.find(name), std::string::npos) << text;
        EXPECT_EQ(text.find("folder.lua"), std::string::npos) << text;
    }
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, c.errors);
    // The list's building leaves no script loaded.
    EXPECT_EQ(packages.GetRuntime().GetState(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, PackageTableTest, ::testing::ValuesIn(kPackageCases),
                         [](const ::testing::TestParamInfo<PackageCase>& info) { return TestName(info.param.name); });

// A script of `bytes` bytes that defines both globals; the rest is a comment.
std::string ScriptOfSize(size_t bytes) { return kGoodPackageScript + "--" + std::string(bytes - kGoodPackageScript.size() - 2, 'x'); }

// A script up to the size limit loads, a larger one is refused before it is read (Lua's
// compiler could spend minutes on it), with a line that says why, as a file or as a zip
// member.
TEST_F(ScriptsFolderTest, ScriptsOverTheSizeLimitAreRefusedWithALine)
{
    constexpr size_t kLimit = PackageManager::kMaxScriptBytes;
    WriteScript("at.lua", ScriptOfSize(kLimit));
    WriteScript("over.lua", ScriptOfSize(kLimit + 1));
    WritePackage("over.zip", {{"a.lua", ScriptOfSize(kLimit + 1)}});
    PackageManager packages(m_services);
    packages.BuildScriptList();

    ASSERT_EQ(packages.GetScriptList().size(), 1u);
    EXPECT_EQ(packages.GetScriptList()[0].path, L"at.lua");
    for (const std::string name : {"over.lua", "over.zip"}) {
        EXPECT_THAT(m_log.Texts(), ::testing::Contains("[PKGS] Refused \"" + name + "\": its script holds 131073 "
                                                       "bytes, more than 131072"));
        EXPECT_THAT(m_log.Texts(), ::testing::Contains("[PKGS] Error loading package: \"" + name + "\""));
    }
    EXPECT_THAT(m_log.Texts(), ::testing::Not(::testing::Contains(::testing::HasSubstr("Refused \"at.lua\""))));
}

TEST_F(ScriptsFolderTest, DetailsAreCopiedByKeyIgnoringCase)
{
    WriteScript("demo.lua", PackageScript("NAME = 'Demo', Version = 1.5, title = 'ignored', author = 7, "
                                          "email = {}, [1] = 'ignored', Description = 'Plays', WebPage = 'w'"));
    WriteScript("plain.lua", PackageScript(""));
    PackageManager packages(m_services);
    packages.BuildScriptList();

    const std::vector<ScriptEntry>& list = packages.GetScriptList();
    ASSERT_EQ(list.size(), 2u);
    const ScriptEntry& demo = list[0];
    EXPECT_EQ(demo.name, L"Demo");
    EXPECT_EQ(demo.version, L"1.5");
    EXPECT_EQ(demo.author, L"7");
    EXPECT_EQ(demo.description, L"Plays");
    EXPECT_EQ(demo.webpage, L"w");
    EXPECT_EQ(demo.email, L"");
    EXPECT_FALSE(demo.selected);
    EXPECT_FALSE(demo.failed);
    EXPECT_EQ(demo.GetTitle(), L"Demo 1.5 by 7");
    EXPECT_EQ(list[1].GetTitle(), L"(no name) (no version) by Anonymous!");
}

// Details a script makes up in any bytes still list the package: broken sequences become
// U+FFFD, and a character beyond U+FFFF keeps both its UTF-16 halves.
TEST_F(ScriptsFolderTest, DetailsThatAreNotValidUtf8StillListThePackage)
{
    WriteScript("a.lua", PackageScript("name = '\\xff\\xfeBad', author = '\\xf0\\x9f\\x98\\x80!', version = 'x\\xe2\\x82'"));
    WriteScript("b.lua", kGoodPackageScript);
    PackageManager packages(m_services);
    packages.BuildScriptList();

    const std::vector<ScriptEntry>& list = packages.GetScriptList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, L"\xFFFD\xFFFD" L"Bad");
    EXPECT_EQ(list[0].author, std::wstring({0xD83D, 0xDE00, L'!'}));
    EXPECT_EQ(list[0].version, L"x\xFFFD");
    EXPECT_EQ(list[1].name, L"Demo");
}

// Details are cut on reading, never inside a character: a package cannot make the list
// hold its megabytes.
TEST_F(ScriptsFolderTest, DetailsAreCutOnReading)
{
    WriteScript("a.lua", "local e = string.rep('\\u{E9}', 3000)\n" +
                             PackageScript("name = 'x' .. e, description = string.rep('d', 14 << 20), author = 'me'"));
    PackageManager packages(m_services);
    packages.BuildScriptList();

    const std::vector<ScriptEntry>& list = packages.GetScriptList();
    ASSERT_EQ(list.size(), 1u);
    // 'x' and 511 two-byte characters fill 1,023 bytes; the next would end past the cut.
    EXPECT_EQ(list[0].name, L"x" + std::wstring(511, L'\xE9'));
    EXPECT_EQ(list[0].description, std::wstring(PackageManager::kMaxScriptDetailBytes, L'd'));
    EXPECT_EQ(list[0].author, L"me");
}

TEST_F(ScriptsFolderTest, BuildingTheListLogsEachPackageAndClosesOnceMore)
{
    WriteScript("a.lua", kGoodPackageScript);
    WriteScript("b.lua", "Script_Details = {}");
    PackageManager packages(m_services);
    packages.BuildScriptList();

    const std::string folder = utils::WideToUtf8(GetFolders().GetScriptsFolder());
    const std::vector<std::string> expected = {
        "[PKGS] Building list of scripts",
        "[PKGS] Extracting details from script \"a.lua\"",
        "[PKGS] Closing current script",
        "[PKGS] Script closed",
        "[LuaI]Firing up " LUA_RELEASE,
        "[LuaI]Lua fired up and functions registered",
        "[PKGS] Fully qualified script path: \"" + folder + "/a.lua\"",
        "[PKGS] Script loaded OK: \"a.lua\"",
        "[PKGS] Added package to list: \"a.lua\" (\"Demo 1.0 by Anonymous!\")",
        "[PKGS] Extracting details from script \"b.lua\"",
        "[PKGS] Closing current script",
        "[LuaI]Shutting down Lua",
        "[LuaI]Lua shut down OK",
        "[PKGS] Script closed",
        "[LuaI]Firing up " LUA_RELEASE,
        "[LuaI]Lua fired up and functions registered",
        "[PKGS] Fully qualified script path: \"" + folder + "/b.lua\"",
        "[PKGS] A package needs a Script_Details table and a Script_Start function: \"b.lua\"",
        "[PKGS] Script failed to load: \"b.lua\"",
        "[PKGS] Error loading package: \"b.lua\"",
        "[PKGS] Closing current script",
        "[LuaI]Shutting down Lua",
        "[LuaI]Lua shut down OK",
        "[PKGS] Script closed",
        "[PKGS] List of scripts built OK",
    };
    EXPECT_EQ(LogFrom("[PKGS] Building list"), expected);
    // A package's details are read in a state of their own, which shows nothing: closing
    // it leaves the texts on the screens, which are the playing script's.
    EXPECT_EQ(m_services.scriptTextClears, 0);
}

// A script's top level runs under the watchdog in both states: one that never ends is
// stopped while the list is built, and again if it turns up at the script's start.
TEST_F(ScriptsFolderTest, TopLevelThatNeverEndsIsStoppedByTheWatchdog)
{
    WriteScript("loop.lua", "while true do end\n" + kGoodPackageScript);
    PackageManager packages(m_services);
    packages.BuildScriptList();
    EXPECT_TRUE(packages.GetScriptList().empty());
    EXPECT_THAT(m_log.Texts(),
                ::testing::Contains("[LUA5] error executing buffer : [string \"(buffer)\"]:1: Script not responding"));

    ScriptEntry entry;
    entry.path = L"loop.lua";
    EXPECT_FALSE(packages.LoadScript(entry, false));
}

// A script whose details were read, rewritten before it starts, runs its new text.
TEST_F(ScriptsFolderTest, ScriptTextIsReadAgainAtItsStart)
{
    WriteScript("a.lua", kGoodPackageScript);
    PackageManager packages(m_services);
    packages.BuildScriptList();
    ASSERT_EQ(packages.GetScriptList().size(), 1u);
    WriteScript("a.lua", PackageScript("", "started = true"));
    ASSERT_TRUE(packages.LoadScript(packages.GetScriptList()[0], false));
    lua_State* state = packages.GetRuntime().GetState()->State();
    EXPECT_EQ(lua_getglobal(state, "started"), LUA_TBOOLEAN);
    lua_pop(state, 1);
}

// A zip whose central directory lists a million entries before its script would be
// walked entry by entry on the saver's thread: it is refused when it opens, from its
// end record, with the zip reader's line, and the other packages are listed.
TEST_F(ScriptsFolderTest, AZipThatListsAMillionEntriesIsRefusedAtOnce)
{
    const std::filesystem::path many = Scripts() / "Many.zip";
    ASSERT_TRUE(WriteZipWithEmptyEntriesFirst(many, 1'000'000, "a.lua", kGoodPackageScript));
    WriteScript("Good.lua", kGoodPackageScript);
    PackageManager packages(m_services);
    packages.BuildScriptList();

    ASSERT_EQ(packages.GetScriptList().size(), 1u);
    EXPECT_EQ(packages.GetScriptList()[0].path, L"Good.lua");
    EXPECT_THAT(m_log.Texts(), ::testing::Contains("[ZIPR] Refused \"" + many.string() +
                                                   "\": its central directory lists 1000001 entries, more than " +
                                                   std::to_string(PackageManager::kMaxPackageEntries)));
    EXPECT_THAT(m_log.Texts(), ::testing::Not(::testing::Contains(::testing::HasSubstr("\"Many.zip\""))));
}

// A zip whose central headers carry extra fields of empty padding blocks, which
// minizip reads four bytes at a time on the saver's thread, is refused when it opens
// once its directory takes more than its entries can need.
TEST_F(ScriptsFolderTest, AZipWhoseDirectoryIsFilledWithPaddedExtraFieldsIsRefusedAtOnce)
{
    constexpr uint64_t kMaxDirectoryBytes = PackageManager::kMaxPackageEntries * CZip::kMaxDirectoryBytesPerEntry;
    const std::string padding = PaddedExtraField(65532);
    std::vector<ZipEntry> members;
    for (uint64_t bytes = 0; bytes <= kMaxDirectoryBytes; bytes += padding.size()) {
        members.push_back({.name = "e", .data = "", .centralExtra = padding});
    }
    members.push_back({"a.lua", kGoodPackageScript});
    WritePackage("PaddedExtraFields.zip", members);
    WriteScript("Good.lua", kGoodPackageScript);
    PackageManager packages(m_services);
    packages.BuildScriptList();

    ASSERT_EQ(packages.GetScriptList().size(), 1u);
    EXPECT_EQ(packages.GetScriptList()[0].path, L"Good.lua");
    EXPECT_THAT(m_log.Texts(), ::testing::Contains(::testing::StartsWith(
                                   "[ZIPR] Refused \"" + (Scripts() / "PaddedExtraFields.zip").string() +
                                   "\": its central directory takes ")));
}

// Deflate can pad a script of a few bytes with any number of empty blocks, each of which
// zlib decodes on the saver's thread: a member with more compressed bytes than its size
// can need is refused before it is read, when the list is built and when its package
// starts. The largest script in the longest stream its size can need is read.
TEST_F(ScriptsFolderTest, AScriptInALongerStreamThanItsSizeCanNeedIsRefusedAtOnce)
{
    constexpr size_t kLimit = PackageManager::kMaxScriptBytes;
    const std::string small = ScriptOfSize(211);
    const ZipEntry padded = PaddedEntry("a.lua", small, 1 << 20);
    WritePackage("Edge.zip", {PaddedEntry("a.lua", ScriptOfSize(kLimit), CZip::MaxDeflatedSize(kLimit))});
    WritePackage("Padded.zip", {padded});
    PackageManager packages(m_services);
    packages.BuildScriptList();

    ASSERT_EQ(packages.GetScriptList().size(), 1u);
    EXPECT_EQ(packages.GetScriptList()[0].path, L"Edge.zip");
    const auto refusal = [this](const std::string& package) {
        return "[ZIPR] Refused \"" + (Scripts() / package).string() + ":a.lua\": it holds 1048576 compressed bytes " +
               "for 211 bytes, more than " + std::to_string(CZip::MaxDeflatedSize(211));
    };
    EXPECT_THAT(m_log.Texts(), ::testing::Contains(refusal("Padded.zip")));
    EXPECT_THAT(m_log.Texts(), ::testing::Contains("[PKGS] Error loading package: \"Padded.zip\""));

    WritePackage("Edge.zip", {padded});
    m_log.Clear();
    EXPECT_FALSE(packages.LoadScript(packages.GetScriptList()[0], false));
    EXPECT_THAT(m_log.Texts(), ::testing::Contains(refusal("Edge.zip")));
}

// A zip package's script is found once, when the list is built: a start goes to that
// member again. With its script's text alone changed it runs the new text; with a
// member before it renamed, it fails to start.
TEST_F(ScriptsFolderTest, AZipPackagesScriptIsFoundOnceWhenTheListIsBuilt)
{
    WritePackage("p.zip", {{"readme.txt", "about"}, {"run.lua", kGoodPackageScript}});
    PackageManager packages(m_services);
    packages.BuildScriptList();
    ASSERT_EQ(packages.GetScriptList().size(), 1u);
    ScriptEntry& entry = packages.GetScriptList()[0];
    EXPECT_EQ(entry.scriptMember.name, L"run.lua");

    WritePackage("p.zip", {{"readme.txt", "about"}, {"run.lua", PackageScript("", "started = true")}});
    ASSERT_TRUE(packages.LoadScript(entry, false));
    lua_State* state = packages.GetRuntime().GetState()->State();
    EXPECT_EQ(lua_getglobal(state, "started"), LUA_TBOOLEAN);
    lua_pop(state, 1);

    WritePackage("p.zip", {{"read.txt", "about"}, {"run.lua", kGoodPackageScript}});
    m_log.Clear();
    EXPECT_FALSE(packages.LoadScript(entry, false));
    EXPECT_THAT(m_log.Texts(),
                ::testing::Contains("[PKGS] The package's script is no longer where the list of scripts found it: "
                                    "\"p.zip\""));
}

TEST_F(ScriptsFolderTest, ReadTextFileReadsWholeFilesOnly)
{
    WriteScript("a.lua", "return 1");
    std::vector<uint8_t> text = {1, 2, 3};
    EXPECT_TRUE(ReadTextFile(text, platform::FromFsPath(Scripts() / "a.lua")));
    EXPECT_EQ(std::string(text.begin(), text.end()), "return 1");

    EXPECT_FALSE(ReadTextFile(text, platform::FromFsPath(Scripts() / "missing.lua")));
    EXPECT_TRUE(text.empty());

    std::filesystem::resize_file(Scripts() / "a.lua", PackageManager::kMaxScriptBytes + 1);
    EXPECT_FALSE(ReadTextFile(text, platform::FromFsPath(Scripts() / "a.lua")));
    EXPECT_TRUE(text.empty());
}

} // namespace
} // namespace lumo::test
