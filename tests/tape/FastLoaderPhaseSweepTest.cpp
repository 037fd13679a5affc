// A program tape made by the program's own writer loads on the real ROMs of the 128, +2,
// +2A and +3 with the default settings (auto stop/start and flash loading on), wherever
// the tape falls against the frame. The machine starts each run at another T-state of
// its frame, so the interrupts the ROM takes while it prints the header's name move its
// return to LD-BYTES against the tape's edges.
//
// The pulse-level tape comes back to LD-BYTES in the data block's pilot tone: its pauses
// are cut to a few milliseconds, as they are on transfers that trim the gaps (a real
// recording's noise in the gaps does the same). There the fast loader evaluates the
// ROM's sampler afresh while edges arrive; in some windows the ROM times its first edge
// and waits a second, so that no register counted by one between two reads. That one
// window must not stop the tape for good.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "RealRomFiles.h"
#include "TapeTestHost.h"
#include "basictext/BasicListing.h"
#include "emulation/MachineFactory.h"
#include "emulation/SpeccyTestSupport.h"
#include "foundation/LittleEndian.h"
#include "support/MemorySource.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"
#include "tape/TapeImageWriter.h"

namespace {

using lumo::test::k128Roms;
using lumo::test::kPlus2Roms;
using lumo::test::kPlus3Roms;
using lumo::test::RomFiles;
using lumo::test::SpeccySettingsGuard;

struct SweepCase {
    const char* name;
    MachineType model;
    RomFiles roms;
    const wchar_t* tapeName; // the writer's format by its extension
    bool pulseLevel;
};

constexpr int kSweepStartOffsets = 32;
// The gaps of the pulse-level tape: shorter than the 12 ms or so the ROMs take to print
// the header's name and come back to LD-BYTES.
constexpr uint32_t kSweepPauseTstates = 30000;
// The longest load: the +3's start-up, the header's 5 s pilot, the data's 2 s.
constexpr int kSweepMaxFrames = 50 * 15;

// The writer's tape of "10 REM loaded", without an auto-start line.
std::vector<uint8_t> SweepProgramImage(const wchar_t* tapeName)
{
    const std::vector<uint8_t> program{0x00, 0x0A, 8, 0, 0xEA, 'l', 'o', 'a', 'd', 'e', 'd', 0x0D};
    TapeImageWriter writer(tapeName);
    EXPECT_EQ(writer.AddProgram(ByteSpan(program), "loaded", 0x8000), LS_OK);
    return writer.Image();
}

// Every PAUS block of a PZX image cut to `tstates`, its level (bit 31) kept.
void ShortenPzxPauses(std::vector<uint8_t>& pzx, uint32_t tstates)
{
    constexpr size_t kChunkHeader = 8; // tag and body size
    for (size_t at = 0; at + kChunkHeader <= pzx.size();) {
        const uint32_t size = utils::ReadLE32(&pzx[at + 4]);
        if (std::memcmp(&pzx[at], "PAUS", 4) == 0 && size == 4 && at + kChunkHeader + size <= pzx.size()) {
            uint8_t* body = &pzx[at + kChunkHeader];
            const uint32_t pause = (utils::ReadLE32(body) & 0x80000000) | tstates;
            for (int i = 0; i < 4; ++i) body[i] = static_cast<uint8_t>(pause >> (8 * i));
        }
        at += kChunkHeader + size;
    }
}

class FastLoaderPhaseSweep : public lumo::test::SettingsFixture, public ::testing::WithParamInterface<SweepCase> {
protected:
    static bool HoldsTheProgram(Machine& machine)
    {
        std::vector<ListingLine> lines;
        return machine.DumpBASIC(lines) == LS_OK && lines == std::vector<ListingLine>{{10, "  10 REM loaded"}};
    }

    // Inserts the tape with auto-start into a machine started `offset` 32nds into its
    // frame; true once the program is in memory.
    bool Loads(const std::vector<uint8_t>& image, const wchar_t* tapeName, uint32_t offset)
    {
        lumo::test::TapeTestHost host;
        host.m_factory = ConstructMachine;
        host.m_flashLoad = GetSettings().TapeFlashLoad;
        host.UseTestMachine(GetParam().model);
        EXPECT_EQ(host.Deck().LoadTape(lumo::test::MemorySource(image, tapeName), true), LS_OK);
        Machine& machine = host.GetMachineRef();
        EXPECT_TRUE(host.m_messages.empty()) << "a ROM could not be read";
        const uint32_t frame = machine.GetTimings().tstatesPerFrame;
        machine.SetFrameTState(static_cast<uint32_t>(uint64_t{frame} * offset / kSweepStartOffsets));
        for (int frames = 0; frames < kSweepMaxFrames; ++frames) {
            if (!machine.RunFrame()) return false;
            if (HoldsTheProgram(machine)) return true;
        }
        return false;
    }
};

TEST_P(FastLoaderPhaseSweep, LoadsFromEveryStartOffset)
{
    const SweepCase& c = GetParam();
    for (const auto& [id, file] : c.roms) {
        LUMO_REQUIRE_SHARED(rom, std::string("roms/") + file);
        SpeccySettingsGuard::UseRomFile(id, rom);
    }
    ASSERT_TRUE(GetSettings().TapeAutoStopStart);
    std::vector<uint8_t> image = SweepProgramImage(c.tapeName);
    if (c.pulseLevel) ShortenPzxPauses(image, kSweepPauseTstates);

    std::vector<int> failedOffsets;
    for (int offset = 0; offset < kSweepStartOffsets; ++offset) {
        if (!Loads(image, c.tapeName, static_cast<uint32_t>(offset))) failedOffsets.push_back(offset);
    }
    EXPECT_EQ(failedOffsets, std::vector<int>{}) << "in 32nds of the frame";
}

INSTANTIATE_TEST_SUITE_P(
    Models, FastLoaderPhaseSweep,
    ::testing::Values(SweepCase{"Spectrum128Tap", MACHINE_ZXSPECTRUM128, k128Roms, L"program.tap", false},
                      SweepCase{"Spectrum128Pzx", MACHINE_ZXSPECTRUM128, k128Roms, L"program.pzx", true},
                      SweepCase{"Plus2Tap", MACHINE_ZXSPECTRUMPLUS2, kPlus2Roms, L"program.tap", false},
                      SweepCase{"Plus2Pzx", MACHINE_ZXSPECTRUMPLUS2, kPlus2Roms, L"program.pzx", true},
                      SweepCase{"Plus2ATap", MACHINE_ZXSPECTRUMPLUS2A, kPlus3Roms, L"program.tap", false},
                      SweepCase{"Plus2APzx", MACHINE_ZXSPECTRUMPLUS2A, kPlus3Roms, L"program.pzx", true},
                      SweepCase{"Plus3Tap", MACHINE_ZXSPECTRUMPLUS3, kPlus3Roms, L"program.tap", false},
                      SweepCase{"Plus3Pzx", MACHINE_ZXSPECTRUMPLUS3, kPlus3Roms, L"program.pzx", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
