// File loading through the host: the class by extension, zip archives and their members,
// the refusals before any handler runs, the recent-file lists, the add-ons configured
// per file, and the handlers of tapes, microdrive cartridges and +3 disks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "foundation/Settings.h"
#include "foundation/Sha1.h"
#include "foundation/TextEncoding.h"
#include "foundation/Zip.h"
#include "foundation/ZipFixture.h"
#include "support/LogCapture.h"
#include "HostFixture.h"
#include "HostTestFiles.h"

namespace {

using lumo::test::SmallTap;

using lumo::test::LogCapture;
using lumo::test::PaddedEntry;
using lumo::test::Sna48K;
using lumo::test::ZipEntry;
using Lines = std::vector<std::string>;

// ZipEntry takes its content as a string. Building it from the iterator range keeps zero bytes,
// where a C string would end at the first one.
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }


// Each test gets its own host, event log and folder from HostFixture, while the recent lists and
// the add-on choices are reached through GetSettings(). A check that a whole list is empty, or
// equals given entries, holds only if nothing else was put there before.
class HostLoadingTest : public lumo::test::HostFixture {
protected:
    // The member hides the support function of the same name, so the call inside must be
    // qualified. A failed write marks the test as failed, but the path is still returned.
    std::wstring WriteZip(const std::string& name, const std::vector<ZipEntry>& entries) const
    {
        EXPECT_TRUE(lumo::test::WriteZip(folder / name, entries));
        return Path(name);
    }

    // Returns a reference, so Add in a test changes the list that the host itself works with.
    RecentList& Recent(RecentListId id) { return GetSettings().Recent(id); }
};

TEST_F(HostLoadingTest, SnapshotByPathRunsAndIsRemembered)
{
    const std::wstring path = WriteFile("game.sna", Sna48K(0x1234));
    LogCapture log;
    ASSERT_EQ(host->LoadFile(path, true), LS_OK);
    ASSERT_NE(host->GetMachine(), nullptr);
    EXPECT_EQ(host->GetMachine()->GetZ80()->m_pc, 0x1234);
    EXPECT_EQ(Recent(RecentListId::Snapshot).Entries().front(), path);
    EXPECT_EQ(events.ValuesOf(kEventSnapshotLoaded), std::vector<int>{0});
    // The event that ends a load carries the load's status as its value. The int{} makes make_pair
    // give the pair of ints that the log stores, not a pair of enums.
    EXPECT_EQ(events.list.back(), std::make_pair(int{kEventFileLoaded}, int{LS_OK}));
    const std::string name = utils::WideToUtf8(path);
    // The whole list is compared, so an extra or missing message fails the test; of the log only
    // the first line is fixed.
    EXPECT_EQ(host->GetLoadMessages().Lines(), (Lines{"Loading " + name, "Creating machine: ZX Spectrum 48k"}));
    EXPECT_EQ(log.Texts().front(), "[HOST] Loading " + name);
}

TEST_F(HostLoadingTest, FilesRefusedBeforeAnyHandlerChangeNothing)
{
    const std::wstring garbageZip = WriteFile("bad.zip", {'n', 'o', 't', ' ', 'z', 'i', 'p'});
    const std::wstring textOnlyZip = WriteZip("docs.zip", {{"readme.txt", "hello"}});
    const std::wstring text = WriteFile("notes.txt", {'h', 'i'});
    struct Case {
        const char* name;
        std::wstring path;
        LSError status;
        // Only the start of the line; the loop appends the path of the case to it.
        std::string logged; // empty: nothing
    };
    const Case cases[] = {
        {"empty path", L"", LS_ERROR_OPENING_FILE, ""},
        {"unknown extension", text, LS_NOT_SUPPORTED, "[HOST] Not a supported file: "},
        {"zip that will not open", garbageZip, LS_ERROR_OPENING_FILE, "[HOST] Unable to open the .zip file "},
        {"zip without a usable member", textOnlyZip, LS_NOT_SUPPORTED,
         "[HOST] No supported file found within .zip file: "},
    };
    // The tape is put straight into the deck and set playing before the loop, so each case can
    // show that a refusal leaves it running.
    ASSERT_EQ(host->GetCassette().LoadTape(SmallTap(), false), LS_OK);
    host->GetCassette().Play();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is put at the front of both lists first: a load that fails later than these
        // refusals drops its entry, as the bad.sna test shows, so finding it still there proves
        // that nothing was forgotten.
        for (RecentListId id : {RecentListId::Snapshot, RecentListId::Script}) Recent(id).Add(c.path);
        events.list.clear();
        LogCapture log;
        EXPECT_EQ(host->LoadFile(c.path, true), c.status);
        EXPECT_EQ(log.Texts(), c.logged.empty() ? Lines{} : Lines{c.logged + utils::WideToUtf8(c.path)});
        // The log was cleared for this case, so this asks for exactly one event: the end of the
        // load with its status, and no machine or snapshot event before it.
        EXPECT_EQ(events.list, (std::vector<std::pair<int, int>>{{kEventFileLoaded, c.status}}));
        for (RecentListId id : {RecentListId::Snapshot, RecentListId::Script}) {
            EXPECT_EQ(Recent(id).Entries().front(), c.path);
        }
        EXPECT_TRUE(host->GetCassette().IsPlaying()) << "the tape keeps playing";
    }
}

// A name can come from a script: whatever bytes it holds, the host's lines about it stay
// one line each.
TEST_F(HostLoadingTest, ANameWithControlCharactersCannotForgeLogLines)
{
    // Path only builds the name and no file is written. LS_NOT_SUPPORTED, not an error on opening,
    // is expected because the extension is judged first.
    const std::wstring forged = Path("x\n[PKGS] Script loaded OK: \"y.lua\"\r.txt");
    LogCapture log;
    EXPECT_EQ(host->LoadFile(forged, false), LS_NOT_SUPPORTED);
    // An ASSERT, since front() below needs an entry to exist. One entry without a line break in it
    // is one line in the log.
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_EQ(log.Texts().front().find_first_of("\r\n"), std::string::npos) << log.Texts().front();
}

TEST_F(HostLoadingTest, ZipGivesItsFirstMemberOfAKnownTypeThatFits)
{
    // The order matters: readme.txt fails by type, big.tap has a known type but gives its size as
    // 40 MB, and game.sna is the first to pass both checks. The two snapshots differ in PC, 0x4321
    // against 0x1111, which tells which one was loaded.
    const std::wstring zip = WriteZip("game.zip", {{"readme.txt", "hello"},
                                                   {"big.tap", "x", 0, 40u * 1024 * 1024},
                                                   {"game.sna", Text(Sna48K(0x4321))},
                                                   {"other.sna", Text(Sna48K(0x1111))}});
    ASSERT_EQ(host->LoadFile(zip, true), LS_OK);
    EXPECT_FALSE(host->GetCassette().IsTapeLoaded()) << "the 40 MB tape is passed over";
    EXPECT_EQ(host->GetMachine()->GetZ80()->m_pc, 0x4321);
    // The entry is the archive's path, a colon and the member picked, the same form that LoadFile
    // accepts below, so it can be opened again from the list.
    EXPECT_EQ(Recent(RecentListId::Snapshot).Entries().front(), zip + L":game.sna");

    // A member named in the path is loaded as named.
    ASSERT_EQ(host->LoadFile(zip + L":other.sna", true), LS_OK);
    EXPECT_EQ(host->GetMachine()->GetZ80()->m_pc, 0x1111);
    EXPECT_EQ(Recent(RecentListId::Snapshot).Entries().front(), zip + L":other.sna");
}

// Deflate can pad a snapshot with any number of empty blocks, each of which zlib decodes
// at some cost: a member with more compressed bytes than its size can need is refused
// before it is read, picked from its archive or named; one in the longest stream its size
// can need loads.
TEST_F(HostLoadingTest, AMemberLongerThanItsSizeCanNeedIsRefusedBeforeItIsRead)
{
    const std::string sna = Text(Sna48K(0x4321));
    // The limit depends only on the unpacked size. Both archives hold the same snapshot: edge.zip
    // uses exactly this many compressed bytes and must load, padded.zip one more and must not.
    const size_t most = CZip::MaxDeflatedSize(sna.size());
    const std::wstring edge = WriteZip("edge.zip", {PaddedEntry("game.sna", sna, most)});
    const std::wstring padded = WriteZip("padded.zip", {PaddedEntry("game.sna", sna, most + 1)});
    ASSERT_EQ(host->LoadFile(edge, false), LS_OK);
    EXPECT_EQ(host->GetMachine()->GetZ80()->m_pc, 0x4321);

    const std::string refusal = "[ZIPR] Refused \"" + utils::WideToUtf8(padded) + ":game.sna\": it holds " +
                                std::to_string(most + 1) + " compressed bytes for " + std::to_string(sna.size()) +
                                " bytes, more than " + std::to_string(most);
    // The first path leaves the choice of member to the host, the second names it. Both must give
    // the same line, with the member's name in it.
    for (const std::wstring& path : {padded, padded + L":game.sna"}) {
        LogCapture log;
        EXPECT_EQ(host->LoadFile(path, false), LS_SNAPSHOT_BAD_SIZE);
        EXPECT_THAT(log.Texts(), ::testing::Contains(refusal));
    }
}

TEST_F(HostLoadingTest, FailedLoadForgetsTheFileUnlessTheRefusalSaysNothingAboutIt)
{
    // 26 zero bytes are too few for an SNA snapshot, so the fault lies in the file itself and its
    // entry is dropped.
    const std::wstring bad = WriteFile("bad.sna", std::vector<uint8_t>(26));
    Recent(RecentListId::Snapshot).Add(bad);
    ASSERT_EQ(host->LoadFile(bad, true), LS_SNAPSHOT_BAD_SIZE);
    EXPECT_TRUE(Recent(RecentListId::Snapshot).Entries().empty());
    EXPECT_EQ(host->GetLoadMessages().Lines().back(), "Unable to load " + utils::WideToUtf8(bad) + " (Snapshot bad size)");

    const std::wstring good = WriteFile("good.sna", Sna48K(0x1234));
    Recent(RecentListId::Snapshot).Add(good);
    events.list.clear();
    LogCapture log;
    // Makes the host act as if a snippet were running. The count has to be lowered by hand, so the
    // load is checked with EXPECT: an ASSERT that failed would leave the test before the
    // decrement.
    ++host->SnippetDepth();
    EXPECT_EQ(host->LoadFile(good, true), LS_PROHIBITED);
    --host->SnippetDepth();
    EXPECT_EQ(Recent(RecentListId::Snapshot).Entries().front(), good);
    // Unlike the refusals of unsupported files, this one does not even report the end of a load.
    EXPECT_TRUE(events.list.empty());
    EXPECT_EQ(log.Texts(), Lines{"[HOST] A machine change has been prevented - probably an attempt to change the "
                                 "current machine in a snippet run by a breakpoint"});
    EXPECT_EQ(host->GetMachine(), nullptr);
}

TEST_F(HostLoadingTest, AddOnsConfiguredForTheFileAreAttachedAfterItLoads)
{
    const std::vector<uint8_t> snapshot = Sna48K(0x1234);
    const std::string sha1 = utils::SHA1Hex(snapshot);
    // The choice is found by the SHA-1 of the file's content, not by its path. Each set bit of the
    // mask is the number of an add-on: 0b101 has bits 0 and 2 set, hence the attach events 0 and 2
    // below.
    GetSettings().SetSnapshotCustom({sha1, "game", MACHINE_NONE, 0b101, false});
    ASSERT_EQ(host->LoadFile(WriteFile("game.sna", snapshot), false), LS_OK);
    EXPECT_EQ(events.ValuesOf(kEventPeripheralAttached), (std::vector<int>{0, 2}));
    EXPECT_EQ(host->GetLoadMessages().Lines().back(), "Adding configured peripherals for " + sha1);

    // The configured add-ons of a tape are attached to the machine the deck made for it.
    const std::vector<uint8_t> tap = {3, 0, 0xFF, 0x42, 0xBD};
    GetSettings().SetSnapshotCustom({utils::SHA1Hex(tap), "tape", MACHINE_NONE, 0b100, false});
    // Without this the attach events of the snapshot would still be in the log, and back() could
    // be satisfied by one of them.
    events.list.clear();
    ASSERT_EQ(host->LoadFile(WriteFile("t.tap", tap), false), LS_OK);
    EXPECT_EQ(events.ValuesOf(kEventPeripheralAttached).back(), PERIPHERAL_FULLER_BOX);
    EXPECT_EQ(host->GetLoadMessages().Lines().back(), "Adding configured peripherals for " + utils::SHA1Hex(tap));
}

// A tape goes to the deck, which makes its machine and types the load command; loading
// a snapshot stops the tape, a file refused before any handler does not.
TEST_F(HostLoadingTest, TapesGoToTheDeckAndOtherFilesStopIt)
{
    const std::vector<uint8_t> tap = {3, 0, 0xFF, 0x42, 0xBD};
    const std::wstring tape = WriteFile("game.tap", tap);
    ASSERT_EQ(host->LoadFile(tape, true), LS_OK);
    // The deck belongs to the host and not to a machine, so this reference stays good while the
    // loads below change the machine.
    CassettePlayer& deck = host->GetCassette();
    EXPECT_TRUE(deck.IsTapeLoaded());
    EXPECT_EQ(deck.GetSource()->fullName, tape);
    ASSERT_NE(host->GetMachine(), nullptr);
    // No frame is run in this test, so the command is still waiting in the queue.
    EXPECT_NE(host->GetMachine()->GetKeyboardQueueState(), KeyboardQueueState::Idle) << "LOAD \"\" is typed";
    EXPECT_TRUE(deck.IsPlaying());
    EXPECT_EQ(Recent(RecentListId::Tape).Entries().front(), tape);

    ASSERT_EQ(host->LoadFile(WriteFile("game.sna", Sna48K(0x1234)), false), LS_OK);
    // Stopping is not ejecting: the phase changes, but the tape stays in the deck.
    EXPECT_EQ(deck.GetPhase(), TapePhase::Stopped);
    EXPECT_TRUE(deck.IsTapeLoaded());

    const std::wstring broken = WriteFile("broken.tap", {1, 0});
    Recent(RecentListId::Tape).Add(broken);
    EXPECT_EQ(host->LoadFile(broken, true), LS_BAD_SNAPSHOT);
    // The broken file also costs the deck its earlier tape, which is left only as an entry in the
    // recent list.
    EXPECT_FALSE(deck.IsTapeLoaded());
    EXPECT_EQ(Recent(RecentListId::Tape).Entries(), std::deque<std::wstring>{tape}) << "the failed file is forgotten";
}

TEST_F(HostLoadingTest, MicrodriveCartridgeNeedsASpectrumWithAnInterface1)
{
    LUMO_REQUIRE_SHARED(mdr, "testdata/media/spectrum/success.mdr");
    // The host is given a copy in the test's own folder, not the shared file.
    std::filesystem::copy_file(mdr, folder / "tape.mdr");
    const std::wstring cartridge = Path("tape.mdr");
    struct Case {
        const char* name;
        MachineType model; // MACHINE_NONE: no machine
        bool interface1;
        LSError status;
    };
    const Case cases[] = {
        {"no machine", MACHINE_NONE, false, LS_NO_MACHINE},
        {"a ZX81", MACHINE_ZX81, false, LS_REQUIRES_OTHER_MACHINE},
        {"a 48K without Interface 1", MACHINE_ZXSPECTRUM48, false, LS_REQUIRES_PERIPHERAL},
        {"a 48K with Interface 1", MACHINE_ZXSPECTRUM48, true, LS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets its own model. The returned pointer is used only where interface1 is set,
        // so the case without a machine does not touch it.
        Machine* machine = host->SwitchToMachine(c.model);
        if (c.interface1) {
            ASSERT_TRUE(machine->AddPeripheral(PERIPHERAL_INTERFACE1));
        }
        EXPECT_EQ(host->LoadFile(cartridge, false), c.status);
    }
}

TEST_F(HostLoadingTest, DiskMakesAPlus3AndBootsIt)
{
    const std::filesystem::path disk = lumo::test::FixturesDir() / "disk" / "plus3.dsk";
    // Set before the load, which decides then whether to type the key that starts the disk.
    GetSettings().FloppyAutoBoot = true;
    host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    // Drops what the switch to the 48K reported, so the one creation expected below is that of the
    // +3.
    events.list.clear();
    ASSERT_EQ(host->LoadFile(platform::FromFsPath(disk), true), LS_OK);
    Machine* machine = host->GetMachine();
    EXPECT_EQ(machine->GetMachineType(), MACHINE_ZXSPECTRUMPLUS3);
    EXPECT_EQ(events.ValuesOf(kEventMachineCreated), std::vector<int>{MACHINE_ZXSPECTRUMPLUS3});
    EXPECT_EQ(events.ValuesOf(kEventDiskChanged), std::vector<int>{0});
    EXPECT_NE(machine->GetKeyboardQueueState(), KeyboardQueueState::Idle) << "ENTER picks the loader";

    // A +3 that is there already is reset, not replaced.
    events.list.clear();
    ASSERT_EQ(host->LoadFile(platform::FromFsPath(disk), false), LS_OK);
    // The same address and no creation event together show that the machine was kept.
    EXPECT_EQ(host->GetMachine(), machine);
    EXPECT_TRUE(events.ValuesOf(kEventMachineCreated).empty());

    // Without a drive, and no +3 to be made inside a snippet.
    host->SwitchToMachine(MACHINE_ZXSPECTRUMPLUS2A);
    auto source = std::make_shared<DataSource>();
    source->SetPath(platform::FromFsPath(disk));
    // InsertDisk is called directly because LoadFile refuses inside a snippet with LS_PROHIBITED.
    // With the way to a new +3 closed, the +2A's lack of a drive decides the status.
    ++host->SnippetDepth();
    EXPECT_EQ(host->InsertDisk(source), LS_HARDWARE_NOT_PRESENT);
    --host->SnippetDepth();
}

} // namespace
