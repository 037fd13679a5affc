// Snapshot loading and saving through the host: the reader by extension or size, the
// playback reader kept whatever the outcome, the machine reset after a failed decode,
// saving by extension, and a running program saved and loaded that goes on counting.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulation/Machine.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "support/LogCapture.h"
#include "HostFixture.h"
#include "HostTestFiles.h"

namespace {

using lumo::test::LogCapture;
using lumo::test::Sna48K;

constexpr int64_t kSnapshotFrame = 20000000; // ns at 100 %

std::shared_ptr<DataSource> MemoryFile(std::vector<uint8_t> bytes, const std::wstring& name)
{
    auto source = std::make_shared<DataSource>();
    source->SetName(name);
    source->bytes = std::move(bytes);
    return source;
}

class HostSnapshotTest : public lumo::test::HostFixture {
protected:
    uint16_t Counter() const { return static_cast<uint16_t>(host->GetMachine()->ReadWord(0x4000)); }

    // Runs `frames` emulated frames on the fake clock.
    void RunFrames(int frames)
    {
        for (int i = 0; i < frames; ++i, m_now += kSnapshotFrame) ASSERT_TRUE(host->Update(m_now));
    }

    int64_t m_now = 0;
};

TEST_F(HostSnapshotTest, ReaderByExtensionOrBySize)
{
    struct Case {
        const char* name;
        std::wstring fileName;
        size_t size;
        LSError status;
    };
    EXPECT_EQ(host->GetCurrentReader().m_creator, "<no snapshot loaded>") << "the idle reader";
    const Case cases[] = {
        {"48K size without an extension", L"game", 49179, LS_OK},
        {"48K size with an unknown extension", L"game.bin", 49179, LS_OK},
        {"any other size", L"game.bin", 6913, LS_UNKNOWN_SNAPSHOT},
        {"a known extension wins over the size", L"game.sna", 6913, LS_SNAPSHOT_BAD_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(host->LoadSnapshot(MemoryFile(Sna48K(0x1234), L"first.sna")), LS_OK);
        std::vector<uint8_t> bytes = Sna48K(0x4321);
        bytes.resize(c.size);
        EXPECT_EQ(host->LoadSnapshot(MemoryFile(bytes, c.fileName)), c.status);
        // The new reader is kept whatever its decode gave; without one the old is gone.
        EXPECT_EQ(host->GetPlaybackReader() != nullptr, c.status != LS_UNKNOWN_SNAPSHOT);
        EXPECT_EQ(&host->GetCurrentReader() == host->GetPlaybackReader(), c.status != LS_UNKNOWN_SNAPSHOT);
        if (c.status == LS_OK) {
            EXPECT_EQ(host->GetMachine()->GetZ80()->m_pc, 0x4321);
        }
    }
}

TEST_F(HostSnapshotTest, FileTooBigIsRefusedBeforeAnyReader)
{
    ASSERT_EQ(host->LoadSnapshot(MemoryFile(Sna48K(0x1234), L"first.sna")), LS_OK);
    const SnapshotReader* previous = host->GetPlaybackReader();
    EXPECT_EQ(host->LoadSnapshot(MemoryFile(std::vector<uint8_t>(MachineHost::kMaxLoadSize + 1), L"huge.sna")),
              LS_SNAPSHOT_BAD_SIZE);
    EXPECT_EQ(host->GetPlaybackReader(), previous);
}

// A file the reader refuses before it makes its machine leaves the user's machine as it
// was; the reader is kept and no listener hears of a load.
TEST_F(HostSnapshotTest, RefusedFileLeavesTheMachineAsItWas)
{
    ASSERT_EQ(host->LoadFile(WriteFile("good.sna", Sna48K(0x1234)), false), LS_OK);
    Machine* machine = host->GetMachine();
    ASSERT_TRUE(host->Update(0));
    const uint16_t pc = machine->GetZ80()->m_pc;
    const uint16_t sp = machine->GetZ80()->m_sp;
    const uint64_t tstates = machine->GetTotalTstates();
    events.list.clear();
    EXPECT_EQ(host->LoadFile(WriteFile("bad.sna", std::vector<uint8_t>(100)), false), LS_SNAPSHOT_BAD_SIZE);
    EXPECT_EQ(host->GetMachine(), machine);
    EXPECT_EQ(machine->GetZ80()->m_pc, pc);
    EXPECT_EQ(machine->GetZ80()->m_sp, sp);
    EXPECT_EQ(machine->GetTotalTstates(), tstates);
    ASSERT_NE(host->GetPlaybackReader(), nullptr);
    EXPECT_EQ(host->GetPlaybackReader()->GetType(), FILETYPE_SNA);
    EXPECT_TRUE(events.ValuesOf(kEventSnapshotLoaded).empty());
    EXPECT_FALSE(host->IsPlayingRZX());
}

// A snapshot file that holds nothing (cut short, never written) is refused, whatever its
// kind: an archive scan lists it, and a package that loads it learns it is no game. The
// formats that begin with a signature find none.
TEST_F(HostSnapshotTest, AnEmptySnapshotFileIsRefused)
{
    const struct {
        const char* name;
        LSError status;
    } cases[] = {
        {"e.sna", LS_SNAPSHOT_BAD_SIZE}, {"e.snx", LS_SNAPSHOT_BAD_SIZE}, {"e.z80", LS_SNAPSHOT_BAD_SIZE},
        {"e.slt", LS_SNAPSHOT_BAD_SIZE}, {"e.scr", LS_SNAPSHOT_BAD_SIZE}, {"e.mlt", LS_SNAPSHOT_BAD_SIZE},
        {"e.rom", LS_SNAPSHOT_BAD_SIZE}, {"e.sp", LS_SNAPSHOT_BAD_SIZE},  {"e.ace", LS_SNAPSHOT_BAD_SIZE},
        {"e.rzx", LS_BAD_SNAPSHOT},      {"e.szx", LS_BAD_SNAPSHOT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host->LoadFile(WriteFile(c.name, std::vector<uint8_t>()), false), c.status);
    }
}

TEST_F(HostSnapshotTest, SavingByExtension)
{
    struct Case {
        const char* name;
        MachineType model; // MACHINE_NONE: no machine
        std::string file;
        LSError status;
    };
    const Case cases[] = {
        {"48K as SNA", MACHINE_ZXSPECTRUM48, "a.sna", LS_OK},
        {"128 as SNA", MACHINE_ZXSPECTRUM128, "b.sna", LS_OK},
        {"+3 as Z80", MACHINE_ZXSPECTRUMPLUS3, "b.z80", LS_OK},
        {"48K as SNX", MACHINE_ZXSPECTRUM48, "b.snx", LS_OK},
        {"a model SNX cannot hold", MACHINE_ZXSPECTRUM128, "c.snx", LS_UNSUPPORTED_BY_SNAPSHOT},
        {"no writer for RZX", MACHINE_ZXSPECTRUM48, "c.rzx", LS_UNSUPPORTED_BY_SNAPSHOT},
        {"no writer for SLT", MACHINE_ZXSPECTRUM48, "d.slt", LS_UNSUPPORTED_BY_SNAPSHOT},
        {"no writer for ROM", MACHINE_ZXSPECTRUM48, "e.rom", LS_UNSUPPORTED_BY_SNAPSHOT},
        {"unknown extension", MACHINE_ZXSPECTRUM48, "f.xyz", LS_UNSUPPORTED_BY_SNAPSHOT},
        {"a model SNA cannot hold", MACHINE_ZXSPECTRUMPLUS3, "g.sna", LS_UNSUPPORTED_BY_SNAPSHOT},
        {"no machine", MACHINE_NONE, "h.sna", LS_NO_MACHINE},
        {"no such folder", MACHINE_ZXSPECTRUM48, "missing/i.sna", LS_ERROR_SAVING_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->SwitchToMachine(c.model);
        GetSettings().Recent(RecentListId::Snapshot).Clear();
        LogCapture log;
        const std::wstring path = Path(c.file);
        EXPECT_EQ(host->SaveSnapshot(path, true), c.status);
        const std::string pathText = utils::WideToUtf8(path);
        const std::string expected = c.status == LS_OK
                                         ? "[HOST] Successfully saved: " + pathText
                                         : "[HOST] Unable to save: " + pathText + " (" + StatusToString(c.status) + ")";
        EXPECT_EQ(log.Texts(), std::vector<std::string>{expected});
        EXPECT_EQ(std::filesystem::exists(folder / c.file), c.status == LS_OK);
        EXPECT_EQ(GetSettings().Recent(RecentListId::Snapshot).Entries().size(), c.status == LS_OK ? 1u : 0u);
    }
    EXPECT_EQ(StatusToString(LS_UNSUPPORTED_BY_SNAPSHOT), "Unsupported by snapshot");
}

// A machine-code loop that counts in the first word of the screen, saved while it runs
// and loaded again, goes on counting from where it was.
TEST_F(HostSnapshotTest, SavedRunningProgramGoesOnCountingAfterLoading)
{
    // 8000 DI; loop: LD HL,($4000); INC HL; LD ($4000),HL; JR loop
    const std::vector<uint8_t> program = {0xF3, 0x2A, 0x00, 0x40, 0x23, 0x22, 0x00, 0x40, 0x18, 0xF7};
    const std::pair<MachineType, const char*> cases[] = {
        {MACHINE_ZXSPECTRUM48, "counting.sna"}, {MACHINE_ZXSPECTRUM128, "counting.sna"},
        {MACHINE_ZXSPECTRUM48, "counting.z80"}, {MACHINE_ZXSPECTRUMPLUS3, "counting.z80"},
        {MACHINE_ZXSPECTRUM48, "counting.snx"},
    };
    for (const auto& [model, file] : cases) {
        SCOPED_TRACE(MachineTypeName(model) + " as " + file);
        Machine& machine = *host->SwitchToMachine(model);
        for (size_t i = 0; i < program.size(); ++i) machine.WriteByte(static_cast<uint16_t>(0x8000 + i), program[i]);
        machine.WriteByte(0x4000, 0);
        machine.WriteByte(0x4001, 0);
        machine.GetZ80()->m_pc = 0x8000;
        RunFrames(3);
        const uint16_t saved = Counter();
        ASSERT_GT(saved, 3000) << "about 1,300 turns a frame";
        const std::wstring path = Path(file);
        ASSERT_EQ(host->SaveSnapshot(path, false), LS_OK);
        RunFrames(2);
        const uint16_t continued = Counter();

        ASSERT_EQ(host->LoadFile(path, false), LS_OK);
        EXPECT_EQ(host->GetMachine()->GetMachineType(), model);
        EXPECT_EQ(Counter(), saved);
        RunFrames(2);
        // The loaded machine starts its frame at T-state 0 rather than a few T-states in,
        // which may shift the count by one turn.
        EXPECT_NEAR(Counter(), continued, 1);
    }
}

} // namespace
