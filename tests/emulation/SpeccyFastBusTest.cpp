// The Spectrum's CPU reaches most memory through its fast bus and runs through HALT at
// once; whatever the machine watches goes through the bus adapter and every halted
// step is taken. Both ways must leave the same machine behind, T-state for T-state,
// and the fast bus must follow the paging, the add-ons and the breakpoints.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FakeHost.h"
#include "SpeccyTestSupport.h"
#include "TestPeripheral.h"
#include "emulation/MachineFactory.h"
#include "emulation/Speccy.h"
#include "emulation/SpeccyPlus3.h"
#include "foundation/ByteSpan.h"
#include "foundation/Sha1.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::SpeccySettingsGuard;
using zude80::Z80FastBus;

constexpr uint16_t kProgramStart = 0x6000;

// In contended memory, with its stack and interrupt vector there too: XORs 512 bytes
// of the screen through (HL) with a PUSH and POP each turn, then waits in HALT for the
// next IM 2 interrupt, whose handler only returns.
constexpr uint8_t kFastBusProgram[] = {
    0xF3,             // 6000  di
    0x31, 0x00, 0x7F, // 6001  ld sp,0x7F00
    0x3E, 0x70,       // 6004  ld a,0x70
    0xED, 0x47,       // 6006  ld i,a
    0xED, 0x5E,       // 6008  im 2
    0xFB,             // 600A  frame: ei
    0x21, 0x00, 0x40, // 600B  ld hl,0x4000
    0x01, 0x00, 0x02, // 600E  ld bc,0x0200
    0x7D,             // 6011  turn: ld a,l
    0xAE,             // 6012  xor (hl)
    0x77,             // 6013  ld (hl),a
    0xE5,             // 6014  push hl
    0xE1,             // 6015  pop hl
    0x23,             // 6016  inc hl
    0x0B,             // 6017  dec bc
    0x78,             // 6018  ld a,b
    0xB1,             // 6019  or c
    0x20, 0xF5,       // 601A  jr nz,turn
    0x76,             // 601C  halt
    0x18, 0xEB,       // 601D  jr frame
};
constexpr uint16_t kVector = 0x70FF;
constexpr uint16_t kHandler = 0x7200;
constexpr uint8_t kHandlerCode[] = {0xFB, 0xED, 0x4D}; // ei; reti

// Everything the run may have changed.
struct MachineState {
    uint64_t tstates;
    uint64_t instructions;
    std::vector<uint32_t> registers;
    uint8_t lastContendedByte;
    std::string memorySha1;

    bool operator==(const MachineState&) const = default;
};

void PrintTo(const MachineState& state, std::ostream* out)
{
    *out << "T-states " << state.tstates << ", steps " << state.instructions << ", contended byte "
         << int{state.lastContendedByte} << ", memory " << state.memorySha1;
}

struct ModelCase {
    const char* name;
    MachineType type;
};

void PrintTo(const ModelCase& value, std::ostream* out) { *out << value.name; }

class SpeccyFastBus : public ::testing::Test {
protected:
    std::unique_ptr<Speccy> Make(MachineType type)
    {
        auto machine = ConstructModel<Speccy>(type, &m_host, lumo::test::ConfigFromSettings());
        machine->PowerOn();
        return machine;
    }

    // Plugs a stand-in for the add-on of `type` into the machine.
    void Attach(Speccy& machine, PeripheralType type)
    {
        auto device = std::make_unique<lumo::test::TestPeripheral>(&machine, type, std::vector<MemoryMapEntry>{});
        m_host.AttachDevice(type, std::move(device));
        ASSERT_TRUE(machine.AddPeripheral(type));
    }

    SpeccySettingsGuard m_guard;
    FakeHost m_host;
};

class SpeccyFastBusTest : public SpeccyFastBus, public ::testing::WithParamInterface<ModelCase> {
protected:
    std::unique_ptr<Speccy> Make() { return SpeccyFastBus::Make(GetParam().type); }

    static MachineState RunProgram(Speccy& machine, int frames)
    {
        uint16_t address = kProgramStart;
        for (uint8_t byte : kFastBusProgram) machine.WriteByte(address++, byte);
        address = kHandler;
        for (uint8_t byte : kHandlerCode) machine.WriteByte(address++, byte);
        machine.WriteByte(kVector, kHandler & 0xFF);
        machine.WriteByte(kVector + 1, kHandler >> 8);
        zude80::Z80& cpu = *machine.GetZ80();
        cpu.m_pc = kProgramStart;
        for (int i = 0; i < frames; ++i) EXPECT_TRUE(machine.RunFrame());

        MachineState state{machine.GetTotalTstates(), cpu.m_instructionCount, {}, machine.GetLastContendedByte(), {}};
        for (uint32_t id = 0; id < static_cast<uint32_t>(zude80::Z80Register::EiPending) + 1; ++id) {
            state.registers.push_back(cpu.GetRegister(static_cast<zude80::Z80Register>(id)));
        }
        state.registers.push_back(cpu.m_tstates);
        std::vector<uint8_t> memory;
        for (uint32_t a = 0; a < 0x10000; ++a) memory.push_back(machine.ReadByte(static_cast<uint16_t>(a)));
        state.memorySha1 = utils::SHA1Hex(ByteSpan(memory));
        return state;
    }
};

TEST_P(SpeccyFastBusTest, WatchedRunLeavesTheSameMachine)
{
    constexpr int kFrames = 4;
    auto fast = Make();
    const MachineState fastState = RunProgram(*fast, kFrames);
    EXPECT_FALSE(fast->Cpu().m_bus.beforeFetch);

    // Breakpoints that never hit, but send every access through the adapter and make
    // every halted step a step of its own.
    auto watched = Make();
    for (uint32_t type : {BreakpointType::kMemRead, BreakpointType::kMemWrite, BreakpointType::kOpRead}) {
        Breakpoint breakpoint;
        breakpoint.type = type;
        breakpoint.address = PagedAddress{0xFFFF, kNoPageId, 0x42};
        watched->AddBreakpoint(breakpoint);
    }
    EXPECT_EQ(Z80FastBus::Bytes(watched->Cpu().m_bus.read, Z80FastBus::PageOf(kProgramStart)), nullptr);
    const MachineState watchedState = RunProgram(*watched, kFrames);

    EXPECT_EQ(fastState, watchedState);
    // The program ran its turns and halted in every frame.
    EXPECT_GT(fastState.instructions, 4u * 512u * 9u);
}

TEST_P(SpeccyFastBusTest, FastBusFollowsTheBreakpoints)
{
    auto machine = Make();
    const Z80FastBus& bus = machine->Cpu().m_bus;
    const uint32_t rom = Z80FastBus::PageOf(0x0800);
    const uint32_t screen = Z80FastBus::PageOf(0x4000);
    const uint32_t high = Z80FastBus::PageOf(0x8000);
    EXPECT_NE(Z80FastBus::Bytes(bus.fetch, rom), nullptr);
    EXPECT_NE(Z80FastBus::Bytes(bus.read, screen), nullptr);
    EXPECT_EQ(Z80FastBus::Bytes(bus.write, screen), nullptr) << "screen writes go to the adapter";
    EXPECT_NE(Z80FastBus::Bytes(bus.write, high), nullptr);
    EXPECT_EQ(bus.contended[screen], 1);
    EXPECT_EQ(bus.contended[high], 0);

    Breakpoint breakpoint;
    breakpoint.type = BreakpointType::kMemWrite;
    breakpoint.address = PagedAddress{0x9000, kNoPageId, kNoPageId};
    breakpoint.id = machine->AddBreakpoint(breakpoint);
    EXPECT_EQ(Z80FastBus::Bytes(bus.write, high), nullptr);
    EXPECT_NE(Z80FastBus::Bytes(bus.read, high), nullptr);
    breakpoint.enabled = false;
    machine->AmendBreakpoint(breakpoint);
    EXPECT_NE(Z80FastBus::Bytes(bus.write, high), nullptr) << "a disabled breakpoint watches nothing";
    machine->DeleteBreakpoint(breakpoint.id);

    breakpoint.type = BreakpointType::kMemRead;
    breakpoint.enabled = true;
    breakpoint.id = machine->AddBreakpoint(breakpoint);
    EXPECT_EQ(Z80FastBus::Bytes(bus.read, high), nullptr);
    EXPECT_EQ(Z80FastBus::Bytes(bus.fetch, rom), nullptr);
    machine->DeleteAllBreakpoints();
    EXPECT_NE(Z80FastBus::Bytes(bus.read, high), nullptr);

    breakpoint.type = BreakpointType::kCondition;
    breakpoint.condition = "1";
    machine->AddBreakpoint(breakpoint);
    EXPECT_TRUE(bus.beforeFetch);
    EXPECT_NE(Z80FastBus::Bytes(bus.write, high), nullptr);
}

const ModelCase kModels[] = {
    {"Spectrum48", MACHINE_ZXSPECTRUM48},
    {"Spectrum128", MACHINE_ZXSPECTRUM128},
    {"SpectrumPlus3", MACHINE_ZXSPECTRUMPLUS3},
};

INSTANTIATE_TEST_SUITE_P(Models, SpeccyFastBusTest, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

TEST_F(SpeccyFastBus, FetchesThatPageAddOnsGoToTheAdapter)
{
    auto machine = Make(MACHINE_ZXSPECTRUM48);
    const Z80FastBus& bus = machine->Cpu().m_bus;
    for (PeripheralType type : {PERIPHERAL_INTERFACE1, PERIPHERAL_MULTIFACE}) Attach(*machine, type);
    for (uint16_t entry : {0x0008, 0x0066, 0x0700, 0x1708}) {
        EXPECT_EQ(Z80FastBus::Bytes(bus.fetch, Z80FastBus::PageOf(entry)), nullptr) << entry;
        EXPECT_NE(Z80FastBus::Bytes(bus.read, Z80FastBus::PageOf(entry)), nullptr) << entry;
    }
    EXPECT_NE(Z80FastBus::Bytes(bus.fetch, Z80FastBus::PageOf(0x0800)), nullptr);

    Attach(*machine, PERIPHERAL_CURRAH_SPEECH);
    for (uint32_t page = 0; page < Z80FastBus::kPageCount; ++page) {
        EXPECT_EQ(Z80FastBus::Bytes(bus.read, page), nullptr) << "the MicroSpeech watches every read";
        EXPECT_EQ(Z80FastBus::Bytes(bus.write, page), nullptr);
    }
}

TEST_F(SpeccyFastBus, ContendedPagesFollowThe128sPaging)
{
    auto machine = Make(MACHINE_ZXSPECTRUM128);
    const Z80FastBus& bus = machine->Cpu().m_bus;
    const uint32_t top = Z80FastBus::PageOf(0xC000);
    for (uint8_t page = 0; page < 8; ++page) {
        machine->Write7FFD(page);
        EXPECT_EQ(bus.contended[top], page % 2) << "RAM page " << int{page};
        EXPECT_EQ(Z80FastBus::Bytes(bus.read, top), machine->GetRAMPagePointer(page)) << "RAM page " << int{page};
        EXPECT_EQ(Z80FastBus::Bytes(bus.write, top), machine->GetRAMPagePointer(page)) << "RAM page " << int{page};
    }
}

} // namespace
