// SNA and Z80 files made by Debian's snapconv (fuse-emulator-utils) from the shared SZX
// files of machines waiting in the ROM's tape loader, and libspectrum's own Z80 test
// files: the host loads them with the model, registers, paging and RAM that snapdump
// prints for them, and the machine runs on from there.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "emulation/Speccy.h"
#include "foundation/Sha1.h"
#include "foundation/TextEncoding.h"
#include "HostFixture.h"
#include "support/SnapdumpOutput.h"

namespace {

constexpr int64_t kIndependentFrame = 20000000; // ns at 100 %

// What snapdump prints, as fields by name and the SHA-1 of each RAM page.
using Dump = lumo::test::SnapdumpOutput;

// The text of a screen row, each character cell matched against the ROM's character set
// ("?" where none matches).
std::string ScreenRow(Machine& machine, int row)
{
    std::string text;
    for (int column = 0; column < 32; ++column) {
        char found = '?';
        for (int code = 0x20; code < 0x80 && found == '?'; ++code) {
            bool same = true;
            for (int line = 0; line < 8 && same; ++line) {
                const auto address = static_cast<uint16_t>(0x4000 + (row / 8) * 0x800 + line * 0x100 + (row % 8) * 32 + column);
                same = machine.ReadByte(address) == machine.ReadByte(static_cast<uint16_t>(0x3D00 + (code - 0x20) * 8 + line));
            }
            if (same) found = static_cast<char>(code);
        }
        text += found;
    }
    return text;
}

class HostIndependentSnapshotsTest : public lumo::test::HostFixture {
protected:
    // Converts a shared SZX file with snapconv to the format of `extension`; its
    // snapdump output in `dump`.
    std::wstring Convert(const std::string& sharedFile, Dump& dump, const std::string& extension = ".sna")
    {
        const std::filesystem::path source = lumo::test::SharedDir() / sharedFile;
        const std::filesystem::path target = folder / (source.stem().string() + extension);
        EXPECT_TRUE(lumo::test::ToolOutput("snapconv '" + source.string() + "' '" + target.string() + "' 2>/dev/null"));
        dump = Snapdump(target);
        return platform::FromFsPath(target);
    }

    static Dump Snapdump(const std::filesystem::path& file)
    {
        const std::optional<std::string> output = lumo::test::ToolOutput("snapdump '" + file.string() + "'");
        EXPECT_TRUE(output);
        return lumo::test::ParseSnapdump(output.value_or(""));
    }

    // The model, registers, paging ports and every RAM page that snapdump lists.
    static void ExpectAsDumped(Speccy& speccy, const Dump& dump)
    {
        const std::map<std::string, MachineType> models = {
            {"Spectrum 16K", MACHINE_ZXSPECTRUM16},     {"Spectrum 48K", MACHINE_ZXSPECTRUM48},
            {"Spectrum 128K", MACHINE_ZXSPECTRUM128},   {"Spectrum +2", MACHINE_ZXSPECTRUMPLUS2},
            {"Spectrum +2A", MACHINE_ZXSPECTRUMPLUS2A}, {"Spectrum +3", MACHINE_ZXSPECTRUMPLUS3},
        };
        const std::string machine = dump.Has("machine") ? dump.fields.at("machine") : "";
        ASSERT_EQ(models.count(machine), 1u) << machine;
        EXPECT_EQ(speccy.GetMachineType(), models.at(machine));
        for (const auto& [name, value] : lumo::test::SnapdumpRegisters(*speccy.GetZ80())) {
            EXPECT_EQ(value, dump.Number(name)) << name;
        }
        if (speccy.Has7FFDPaging()) {
            EXPECT_EQ(speccy.GetLast7FFD(), dump.Number("128 mem"));
        }
        if (speccy.Has1FFDPaging()) {
            EXPECT_EQ(speccy.GetLast1FFD(), dump.Number("+3 mem"));
        }
        ASSERT_FALSE(dump.pageSha1.empty());
        for (const auto& [page, sha1] : dump.pageSha1) {
            const uint8_t* bytes = speccy.GetRAMPagePointer(static_cast<uint8_t>(page));
            ASSERT_NE(bytes, nullptr) << page;
            EXPECT_EQ(utils::SHA1Hex(std::vector<uint8_t>(bytes, bytes + 0x4000)), sha1) << "RAM page " << page;
        }
    }

    // Runs frames until `done` holds, at most `limit`; false when it never did.
    template <typename Condition> bool RunUntil(int limit, Condition done)
    {
        for (int frame = 0; frame < limit; ++frame, m_now += kIndependentFrame) {
            if (done()) return true;
            host->Update(m_now);
        }
        return done();
    }

    int64_t m_now = 0;
};

TEST_F(HostIndependentSnapshotsTest, RegistersAndRamAsSnapdumpPrintsThem)
{
    LUMO_REQUIRE_TOOL("snapconv");
    LUMO_REQUIRE_TOOL("snapdump");
    for (const char* file : {"testdata/media/spectrum/tape_48.szx", "testdata/media/spectrum/tape_128.szx"}) {
        SCOPED_TRACE(file);
        LUMO_REQUIRE_SHARED(szx, file);
        Dump dump;
        const std::wstring sna = Convert(file, dump);
        ASSERT_TRUE(dump.Has("PC"));
        ASSERT_EQ(host->LoadFile(sna, false), LS_OK);
        auto& speccy = dynamic_cast<Speccy&>(*host->GetMachine());
        const zude80::Z80& cpu = *speccy.GetZ80();
        for (const auto& [name, value] : lumo::test::SnapdumpRegisters(cpu)) EXPECT_EQ(value, dump.Number(name)) << name;

        ASSERT_FALSE(dump.pageSha1.empty());
        for (const auto& [page, sha1] : dump.pageSha1) {
            const uint8_t* bytes = speccy.GetRAMPagePointer(static_cast<uint8_t>(page));
            ASSERT_NE(bytes, nullptr) << page;
            std::vector<uint8_t> copy(bytes, bytes + 0x4000);
            // Our 48K reader clears the two stack bytes it popped PC from; snapdump's copy
            // of the page still holds PC there.
            const uint16_t popped = static_cast<uint16_t>(cpu.m_sp - 2);
            if (speccy.GetMachineType() == MACHINE_ZXSPECTRUM48 && page == 0 && popped >= 0xC000) {
                copy[popped - 0xC000] = static_cast<uint8_t>(cpu.m_pc);
                copy[popped - 0xC000 + 1] = static_cast<uint8_t>(cpu.m_pc >> 8);
            }
            EXPECT_EQ(utils::SHA1Hex(copy), sha1) << "RAM page " << page;
        }
    }
}

// The 48K waits in LD-BYTES: SPACE breaks the load back into BASIC, and PRINT 2+2 typed
// through the keyboard queue answers 4 on the top line.
TEST_F(HostIndependentSnapshotsTest, LoadedMachineRunsOnIntoBasic)
{
    LUMO_REQUIRE_TOOL("snapconv");
    LUMO_REQUIRE_TOOL("snapdump");
    LUMO_REQUIRE_SHARED(szx, "testdata/media/spectrum/tape_48.szx");
    for (const char* extension : {".sna", ".z80"}) {
        SCOPED_TRACE(extension);
        Dump dump;
        ASSERT_EQ(host->LoadFile(Convert("testdata/media/spectrum/tape_48.szx", dump, extension), false), LS_OK);
        Machine& machine = *host->GetMachine();
        // The loader runs with interrupts off, so the ROM's editor never frees its key
        // slots and the keyboard queue would wait for it: SPACE is held on the keyboard.
        input.keyRows[7] = 0x01;
        ++input.generation;
        ASSERT_TRUE(RunUntil(50, [&] { return ScreenRow(machine, 23).starts_with("D BREAK - CONT repeats"); }))
            << ScreenRow(machine, 23);
        input.keyRows[7] = 0;
        ++input.generation;

        ASSERT_EQ(machine.QueueKeyboardCommand("PRINT 2+2", true), LS_OK);
        ASSERT_TRUE(RunUntil(300, [&] { return ScreenRow(machine, 0).starts_with("4 "); })) << ScreenRow(machine, 0);
    }
}

// Every model's fixture as a Z80 file (snapconv crashes on the 16K one, so it has none):
// the model, registers, paging and RAM as snapdump prints them, the frame position one
// T-state on from libspectrum's (which takes the stored counter as counting from one
// less), and BREAK takes each machine out of the loader, which runs with interrupts off,
// back to a ROM that enables them.
TEST_F(HostIndependentSnapshotsTest, Z80FilesOfEveryModelAsSnapdumpPrintsThem)
{
    LUMO_REQUIRE_TOOL("snapconv");
    LUMO_REQUIRE_TOOL("snapdump");
    for (const char* model : {"48", "128", "plus2", "plus2a", "plus3"}) {
        const std::string file = std::string("testdata/media/spectrum/tape_") + model + ".szx";
        SCOPED_TRACE(file);
        LUMO_REQUIRE_SHARED(szx, file);
        Dump dump;
        ASSERT_EQ(host->LoadFile(Convert(file, dump, ".z80"), false), LS_OK);
        auto& speccy = dynamic_cast<Speccy&>(*host->GetMachine());
        ExpectAsDumped(speccy, dump);
        EXPECT_EQ(speccy.GetFrameTState(), (dump.Number("tstates") + 1) % speccy.GetTimings().tstatesPerFrame);

        ASSERT_EQ(speccy.GetZ80()->m_iff1, 0);
        input.keyRows[7] = 0x01;
        ++input.generation;
        EXPECT_TRUE(RunUntil(50, [&] { return speccy.GetZ80()->m_iff1 != 0; }));
        input.keyRows[7] = 0;
        ++input.generation;
    }
}

// libspectrum's own Z80 test files: a 48K and a +3 (0x1FFD = 0xAA), PC 0x1234.
TEST_F(HostIndependentSnapshotsTest, LibspectrumsZ80FilesAsSnapdumpPrintsThem)
{
    LUMO_REQUIRE_TOOL("snapdump");
    for (const char* file : {"testdata/media/spectrum/empty.z80", "testdata/media/spectrum/plus3.z80"}) {
        SCOPED_TRACE(file);
        LUMO_REQUIRE_SHARED(path, file);
        ASSERT_EQ(host->LoadFile(platform::FromFsPath(path), false), LS_OK);
        ExpectAsDumped(dynamic_cast<Speccy&>(*host->GetMachine()), Snapdump(path));
    }
}

} // namespace
