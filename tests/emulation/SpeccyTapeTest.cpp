// How a Spectrum meets the cassette deck: the EAR bit while a tape is inserted, the
// command auto-start types on each model, and the trap on the ROM's SAVE routine.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestSupport.h"
#include "TestMachine.h"
#include "emulation/MachineFactory.h"
#include "emulation/Speccy.h"
#include "support/SettingsConfig.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lumo::test::FakeDeck;
using lumo::test::FakeHost;
using lumo::test::SpeccySettingsGuard;

// Builds a model from the settings as they stand at the call, so a test must change them first.
// The machine gets a plain pointer to the host, which therefore has to outlive it.
std::unique_ptr<Speccy> MakeModel(MachineType type, FakeHost& host)
{
    std::unique_ptr<Speccy> machine = ConstructModel<Speccy>(type, &host, lumo::test::ConfigFromSettings());
    machine->PowerOn();
    return machine;
}

// A block as long as a standard tape header: flag 0x00, the type, and spaces for the rest. The
// last byte is a space too, not a computed checksum, so this suits only code that does not check
// parity.
Bytes Header(uint8_t type)
{
    Bytes header(19, ' ');
    header[0] = 0x00;
    header[1] = type;
    return header;
}

class SpeccyTapeTest : public ::testing::Test {
protected:
    SpeccySettingsGuard m_guard;
    FakeHost m_host;
    FakeDeck m_deck;
};

struct LoadCommandCase {
    const char* name;
    MachineType model;
    std::vector<Bytes> blocks;
    std::string command;
    uint8_t port7FFD = 0; // the paging written before the command is asked for
    uint8_t port1FFD = 0;
    uint8_t flags = 0; // the system variable FLAGS (bit 4 set in 128 BASIC)
};

class LoadCommand : public SpeccyTapeTest, public ::testing::WithParamInterface<LoadCommandCase> {};

TEST_P(LoadCommand, IsChosenByTheFirstHeader)
{
    const LoadCommandCase& c = GetParam();
    m_deck.m_blocks = c.blocks;
    auto machine = MakeModel(c.model, m_host);
    machine->Write1FFD(c.port1FFD);
    machine->Write7FFD(c.port7FFD);
    // Written after the paging, so that the byte lands in the memory that is in place when the
    // command is chosen.
    machine->WriteByte(0x5C3B, c.flags);
    EXPECT_EQ(machine->GetTapeLoadCommand(m_deck), c.command);
}

const Bytes kData(40, 0xFF);
// As long as a header but filled with 0xFF. Its row expects the plain LOAD although a type 3
// header follows, so it is the length that picks the block, not the flag byte.
const Bytes kNineteenDataBytes(19, 0xFF);

// On the +3, bit 4 of 7FFD and bit 2 of 1FFD pick the ROM together: 0x10 with 0x04 pages in 48
// BASIC, 0x10 with 0x00 the syntax ROM, and 0x05 also sets bit 0, which puts RAM everywhere. A hex
// escape in a C++ string swallows every hex digit after it; those here end at a backslash or the L
// of LOAD, so text starting with A to F would have to be split off.
INSTANTIATE_TEST_SUITE_P(
    Models, LoadCommand,
    ::testing::Values(
        LoadCommandCase{"ProgramOn48K", MACHINE_ZXSPECTRUM48, {Header(0), kData}, "LOAD \"\""},
        LoadCommandCase{"CodeOn48K", MACHINE_ZXSPECTRUM48, {Header(3), kData}, "LOAD \"\"CODE"},
        LoadCommandCase{"CodeOn16K", MACHINE_ZXSPECTRUM16, {kData, Header(3), kData}, "LOAD \"\"CODE"},
        LoadCommandCase{"ALoneHeaderIsNotLookedAt", MACHINE_ZXSPECTRUM48, {Header(3)}, "LOAD \"\""},
        LoadCommandCase{"NineteenDataBytesDecide", MACHINE_ZXSPECTRUM48, {kNineteenDataBytes, Header(3), kData},
                        "LOAD \"\""},
        LoadCommandCase{"ProgramOn128TypesNothing", MACHINE_ZXSPECTRUM128, {Header(0), kData}, ""},
        LoadCommandCase{"SingleBlockOn128TypesNothing", MACHINE_ZXSPECTRUM128, {kData}, ""},
        LoadCommandCase{"CodeOn128GoesThroughTheMenu", MACHINE_ZXSPECTRUM128, {Header(3), kData},
                        "\x0A\x0D\x01\x01LOAD \"\"CODE"},
        LoadCommandCase{"CodeOnPlus2A", MACHINE_ZXSPECTRUMPLUS2A, {Header(3), kData}, "\x0A\x0D\x01\x01LOAD \"\"CODE"},
        LoadCommandCase{"CodeOnPlus3TurnsToTheTapeFirst", MACHINE_ZXSPECTRUMPLUS3, {Header(3), kData},
                        "\x0A\x0D\x01\x01LOAD \"t:\"\x0D\x01\x01\x01\x01LOAD \"\"CODE"},
        // 48 BASIC paged in (as USR 0 leaves it) has no menu: the 48K's command.
        LoadCommandCase{"ProgramOn128In48Basic", MACHINE_ZXSPECTRUM128, {Header(0), kData}, "LOAD \"\"", 0x10},
        LoadCommandCase{"CodeOn128In48Basic", MACHINE_ZXSPECTRUM128, {Header(3), kData}, "LOAD \"\"CODE", 0x10},
        LoadCommandCase{"ProgramOnPlus3In48Basic", MACHINE_ZXSPECTRUMPLUS3, {Header(0), kData}, "LOAD \"\"", 0x10,
                        0x04},
        LoadCommandCase{"Plus3SyntaxRomIsNot48Basic", MACHINE_ZXSPECTRUMPLUS3, {Header(0), kData}, "", 0x10, 0x00},
        LoadCommandCase{"Plus3AllRamIsNot48Basic", MACHINE_ZXSPECTRUMPLUS3, {Header(0), kData}, "", 0x10, 0x05},
        LoadCommandCase{"Plus3BasicCallingThe48RomIsNot48Basic", MACHINE_ZXSPECTRUMPLUS3, {Header(0), kData}, "",
                        0x10, 0x04, 0x10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeccyTapeTest, EarFollowsAnInsertedTape)
{
    m_host.m_deck = &m_deck;
    auto machine = MakeModel(MACHINE_ZXSPECTRUM48, m_host);
    // After reset the ULA was last given 0x18, so without a tape EAR reads 1.
    EXPECT_EQ(machine->ReadPort(0xFEFE) & 0x40, 0x40);
    m_deck.m_loaded = true;
    // The last ULA write is still 0x18, which reads as 1 by itself, so a 0 can come only from the
    // tape.
    m_deck.m_earHigh = false;
    EXPECT_EQ(machine->ReadPort(0xFEFE) & 0x40, 0x00);
    m_deck.m_earHigh = true;
    // The reverse: after a write of 0x00 the bit would be 0 without a tape, so the 1 is the
    // tape's.
    machine->WritePort(0x00FE, 0x00);
    EXPECT_EQ(machine->ReadPort(0xFEFE) & 0x40, 0x40);
}

// One port write and the registers at that moment. DE is one more than the block's length, so 11
// stands for ten bytes.
struct TrapCase {
    const char* name;
    uint16_t port;
    uint8_t value;
    uint8_t iff1;
    uint16_t af;      // A' is the high byte of AF'
    uint16_t bc;
    uint16_t de;
    bool recording;   // the deck takes the block
    bool trapped;
};

class SaveTrap : public SpeccyTapeTest, public ::testing::WithParamInterface<TrapCase> {};

TEST_P(SaveTrap, HandsTheBlockToTheDeck)
{
    const TrapCase& c = GetParam();
    m_host.m_deck = &m_deck;
    m_deck.m_recording = c.recording;
    auto machine = MakeModel(MACHINE_ZXSPECTRUM48, m_host);
    zude80::Z80& cpu = *machine->GetZ80();
    cpu.m_af = 0x1234;
    // AF and AF' start out different because the trap is expected to leave them exchanged.
    cpu.m_afAlt = c.af;
    cpu.m_bc = c.bc;
    cpu.m_de = c.de;
    cpu.m_ix = 0x7FFF;
    cpu.m_sp = 0x9000;
    cpu.m_iff1 = c.iff1;
    cpu.m_pc = 0x04D8;
    // The return address 0x053F, low byte first. The trap has to pop it as a RET would, which
    // gives the PC and the SP of 0x9002 checked at the end.
    lumo::test::Poke(*machine, 0x9000, {0x3F, 0x05});

    // The port is written directly, with no instruction run, so any change in the registers is the
    // trap's doing.
    machine->WritePort(c.port, c.value);
    if (!c.trapped) {
        EXPECT_EQ(cpu.m_pc, 0x04D8);
        EXPECT_EQ(cpu.m_de, c.de);
        // Only a deck that does not record is asked and refuses.
        EXPECT_EQ(m_deck.m_saved.size(), c.recording ? 0u : 1u);
        return;
    }
    ASSERT_EQ(m_deck.m_saved.size(), 1u);
    EXPECT_EQ(m_deck.m_saved[0].address, 0x8000);
    EXPECT_EQ(m_deck.m_saved[0].length, c.de - 1);
    EXPECT_EQ(m_deck.m_saved[0].dataBlock, (c.af & 0x8000) != 0);
    EXPECT_EQ(cpu.m_de, 0xFFFF);
    EXPECT_EQ(cpu.m_af, c.af);
    EXPECT_EQ(cpu.m_afAlt, 0x1234);
    // One past the last byte saved: with DE at 11 the block is 0x8000 to 0x8009 and IX ends at
    // 0x800A.
    EXPECT_EQ(cpu.m_ix, static_cast<uint16_t>(0x7FFF + c.de));
    EXPECT_EQ(cpu.m_pc, 0x053F);
    EXPECT_EQ(cpu.m_sp, 0x9002);
}

// Each refused row differs in a single value from one that would be trapped, so it pins down one
// condition. In the first row C is 0x3B, which shows that only B has to be zero. A DE of 0x8002
// means 0x8001 bytes from 0x8000, one more than fits below 64K.
INSTANTIATE_TEST_SUITE_P(
    Conditions, SaveTrap,
    ::testing::Values(TrapCase{"DataBlock", 0x00FE, 0x00, 0, 0xFF00, 0x003B, 11, true, true},
                      TrapCase{"HeaderOnAnyHighByte", 0x7FFE, 0x02, 0, 0x0000, 0x0000, 18, true, true},
                      TrapCase{"MicHigh", 0x00FE, 0x08, 0, 0xFF00, 0x0000, 11, true, false},
                      TrapCase{"InterruptsOn", 0x00FE, 0x00, 1, 0xFF00, 0x0000, 11, true, false},
                      TrapCase{"FlagNeitherHeaderNorData", 0x00FE, 0x00, 0, 0x0100, 0x0000, 11, true, false},
                      TrapCase{"BNotCountedOut", 0x00FE, 0x00, 0, 0xFF00, 0x0100, 11, true, false},
                      TrapCase{"OtherUlaPort", 0x00FC, 0x00, 0, 0xFF00, 0x0000, 11, true, false},
                      TrapCase{"PastTheTopOfMemory", 0x00FE, 0x00, 0, 0xFF00, 0x0000, 0x8002, true, false},
                      TrapCase{"DeckNotRecording", 0x00FE, 0x00, 0, 0xFF00, 0x0000, 11, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
