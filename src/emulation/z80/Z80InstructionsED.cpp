// ED-prefixed opcodes: port access through C, 16-bit carry arithmetic, interrupt
// control, the I and R transfers, RRD/RLD and the block instructions. Undefined ED
// opcodes are reported to the adapter and otherwise act as 8 T-state NOPs.
#include "emulation/z80/Z80.h"
#include "emulation/z80/Z80Alu.h"
#include "emulation/z80/Z80Cycles.h"
#include "emulation/z80/Z80Operands.h"

namespace zude80 {

namespace {

// Register code 6 names no register. IN and OUT through C test for it before calling
// RegisterByCode.
constexpr uint32_t kEDMemoryOperand = 6;

// Returns a reference so that the caller can both read and load the pair. The code is opcode bits
// 5 and 4: ED 7B has y = 7, and 7 >> 1 = 3 picks SP. Code 2 is plain HL, whatever prefix came
// before.
uint16_t& PairByCode(uint32_t code, uint16_t& bc, uint16_t& de, uint16_t& hl, uint16_t& sp)
{
    switch (code) {
    case 0: return bc;
    case 1: return de;
    case 2: return hl;
    default: return sp;
    }
}

} // namespace

// LDI/CPI/INI/OUTI and their D and repeating forms (ED A0 to BB, low bits below 4).
// A repeating form winds PC back to its own address, so interrupts can be taken
// between iterations.
template <uint32_t Opcode>
void Z80::ExecuteBlock()
{
    constexpr bool decrement = (Opcode & 0x08) != 0;
    constexpr bool repeating = (Opcode & 0x10) != 0;
    // Adding 0xFFFF modulo 65536 is subtracting 1, so one 16-bit addition serves both directions.
    constexpr uint16_t step = decrement ? 0xFFFF : 0x0001;
    const uint16_t instruction = m_instructionPc;
    bool repeat = false;
    uint16_t repeatAddress = 0;

    switch (Opcode & 3) {
    case 0: { // LDI, LDD, LDIR, LDDR
        const uint8_t value = ReadData(m_hl);
        const uint16_t destination = m_de;
        WriteData(destination, value);
        IdleCycles(2, destination);
        m_hl = static_cast<uint16_t>(m_hl + step);
        m_de = static_cast<uint16_t>(m_de + step);
        // The count is tested after the decrement, so starting with BC = 0 wraps to 0xFFFF and a
        // repeating form moves 65536 bytes.
        --m_bc;
        // Bits 5 and 3 of F come from the byte moved plus A: bit 3 as it stands, but bit 5 from
        // bit 1 of the sum. A sum of 0x02 shifted left by 4 gives 0x20, which sets F5 alone.
        const uint32_t k = value + A();
        F() = static_cast<uint8_t>((F() & (flags::S | flags::Z | flags::C)) | (m_bc != 0 ? flags::PV : 0) |
                                   (k & flags::F3) | ((k << 4) & flags::F5));
        m_setFlags = 1;
        repeat = repeating && m_bc != 0;
        repeatAddress = destination;
        break;
    }
    case 1: { // CPI, CPD, CPIR, CPDR
        const uint16_t source = m_hl;
        const uint8_t value = ReadData(source);
        IdleCycles(5, source);
        const auto result = static_cast<uint8_t>(A() - value);
        // Bit 4 of this XOR is the borrow out of the low nibble, and k then takes that borrow off
        // the result. With A = 0x10 and value = 0x01 the result is 0x0F, half is 0x10 and k is
        // 0x0E, which sets both F3 and F5.
        const uint8_t half = (A() ^ value ^ result) & flags::H;
        const auto k = static_cast<uint8_t>(result - (half != 0 ? 1 : 0));
        m_hl = static_cast<uint16_t>(m_hl + step);
        --m_bc;
        m_wz = static_cast<uint16_t>(m_wz + step);
        F() = static_cast<uint8_t>((F() & flags::C) | flags::kSZ[result] | half | flags::N |
                                   (m_bc != 0 ? flags::PV : 0) | (k & flags::F3) | ((k << 4) & flags::F5));
        m_setFlags = 1;
        // A match ends the repeat with Z set; running out of BC ends it with P/V clear.
        repeat = repeating && m_bc != 0 && result != 0;
        repeatAddress = source;
        break;
    }
    case 2: { // INI, IND, INIR, INDR
        InternalCycle(IR());
        // WZ and the port address use BC before B is decremented; the output forms below use it
        // afterwards.
        m_wz = static_cast<uint16_t>(m_bc + step);
        const uint8_t value = ReadPort(m_bc);
        --B();
        const uint16_t destination = m_hl;
        WriteData(destination, value);
        m_hl = static_cast<uint16_t>(m_hl + step);
        // C plus the step is cut to 8 bits before the value is added, but the sum itself is not,
        // so it can pass 0xFF. With C = 0xFF, INI adds 0x00.
        BlockPortFlags(value, value + static_cast<uint8_t>(C() + step));
        repeat = repeating && B() != 0;
        repeatAddress = destination;
        if (repeat) {
            RepeatPortFlags(value);
        }
        break;
    }
    default: { // OUTI, OUTD, OTIR, OTDR
        InternalCycle(IR());
        const uint8_t value = ReadData(m_hl);
        // B must drop before the port write, since the new count is the high byte of the port
        // address: OUTI entered with B = 1 writes with B = 0.
        --B();
        m_wz = static_cast<uint16_t>(m_bc + step);
        WritePort(m_bc, value);
        m_hl = static_cast<uint16_t>(m_hl + step);
        // L is taken after HL has stepped.
        BlockPortFlags(value, value + Low(m_hl));
        repeat = repeating && B() != 0;
        repeatAddress = m_bc;
        if (repeat) {
            RepeatPortFlags(value);
        }
        break;
    }
    }

    // Only an iteration that will run again pays these 5 T-states and has bits 5 and 3 replaced by
    // those of the instruction address's high byte. The last one keeps the flags computed above.
    // From 0x2800 the high byte 0x28 sets both.
    if (repeat) {
        IdleCycles(5, repeatAddress);
        m_pc = instruction;
        m_wz = static_cast<uint16_t>(instruction + 1);
        F() = static_cast<uint8_t>((F() & ~flags::F53) | ((instruction >> 8) & flags::F53));
    }
}

void Z80::ExecuteED()
{
    // PC is already past the ED byte; its address must be taken before the next fetch moves PC on.
    const auto prefixAddress = static_cast<uint16_t>(m_pc - 1);
    const uint8_t opcode = FetchSecondOpcode();
    const uint32_t y = (opcode >> 3) & 7;
    const uint32_t z = opcode & 7;

    switch (opcode) {
    case 0xA0: ExecuteBlock<0xA0>(); return;
    case 0xA1: ExecuteBlock<0xA1>(); return;
    case 0xA2: ExecuteBlock<0xA2>(); return;
    case 0xA3: ExecuteBlock<0xA3>(); return;
    case 0xA8: ExecuteBlock<0xA8>(); return;
    case 0xA9: ExecuteBlock<0xA9>(); return;
    case 0xAA: ExecuteBlock<0xAA>(); return;
    case 0xAB: ExecuteBlock<0xAB>(); return;
    case 0xB0: ExecuteBlock<0xB0>(); return;
    case 0xB1: ExecuteBlock<0xB1>(); return;
    case 0xB2: ExecuteBlock<0xB2>(); return;
    case 0xB3: ExecuteBlock<0xB3>(); return;
    case 0xB8: ExecuteBlock<0xB8>(); return;
    case 0xB9: ExecuteBlock<0xB9>(); return;
    case 0xBA: ExecuteBlock<0xBA>(); return;
    case 0xBB: ExecuteBlock<0xBB>(); return;
    default: break;
    }
    // The block opcodes have returned by now, so what remains defined lies in 40 to 7F. Rejecting
    // 77 and 7F here leaves only y 0 to 5 for the z = 7 group below.
    if (opcode < 0x40 || opcode >= 0x80 || opcode == 0x77 || opcode == 0x7F) {
        UnknownEDOpcode(prefixAddress, opcode);
        return;
    }

    uint16_t& pair = PairByCode(y >> 1, m_bc, m_de, m_hl, m_sp);
    switch (z) {
    case 0: { // IN r,(C); IN (C) only sets the flags
        // WZ is set before the register is loaded, because IN B,(C) and IN C,(C) change BC.
        m_wz = static_cast<uint16_t>(m_bc + 1);
        const uint8_t value = ReadPort(m_bc);
        if (y != kEDMemoryOperand) {
            RegisterByCode(y) = value;
        }
        F() = static_cast<uint8_t>((F() & flags::C) | flags::kSZ53P[value]);
        m_setFlags = 1;
        break;
    }
    case 1: // OUT (C),r; OUT (C),0
        WritePort(m_bc, y == kEDMemoryOperand ? 0 : RegisterByCode(y));
        m_wz = static_cast<uint16_t>(m_bc + 1);
        break;
    case 2: // SBC HL,rr / ADC HL,rr
        IdleCycles(7, IR());
        if ((y & 1) == 0) {
            SbcHL(pair);
        } else {
            AdcHL(pair);
        }
        break;
    case 3: { // LD (nn),rr / LD rr,(nn)
        const uint16_t address = ReadImmediateWord();
        // The second byte's address wraps, so a word at 0xFFFF has its high byte at 0x0000.
        const auto next = static_cast<uint16_t>(address + 1);
        if ((y & 1) == 0) {
            WriteData(address, Low(pair));
            WriteData(next, High(pair));
        } else {
            const uint8_t low = ReadData(address);
            const uint8_t high = ReadData(next);
            pair = static_cast<uint16_t>(low | (high << 8));
        }
        m_wz = next;
        break;
    }
    // Computed as 0 - A. y is not looked at, so all eight opcodes of this column act as NEG.
    case 4: { // NEG
        const uint8_t value = A();
        A() = 0;
        Sub8(value, 0);
        break;
    }
    case 5: // RETN, RETI
        m_pc = m_wz = Pop();
        // Both returns restore IFF1 from IFF2; only ED 4D (y = 1) is also announced through
        // AfterReti.
        m_iff1 = m_iff2;
        if (y == 1) {
            AfterReti(m_pc);
        }
        break;
    case 6: { // IM 0, 0, 1, 2 by bits 4 and 3
        constexpr uint8_t kModes[4] = {0, 0, 1, 2};
        m_im = kModes[y & 3];
        break;
    }
    default:
        switch (y) {
        case 0: // LD I,A
            InternalCycle(IR());
            m_i = A();
            break;
        case 1: // LD R,A
            InternalCycle(IR());
            m_r = A();
            // CountRefresh increments the whole of m_r, so the loaded bit 7 is kept apart, where
            // counting cannot change it.
            m_r7 = A() & 0x80;
            break;
        case 2: // LD A,I
        case 3: // LD A,R
            InternalCycle(IR());
            A() = y == 2 ? m_i : VisibleR();
            F() = static_cast<uint8_t>((F() & flags::C) | flags::kSZ53[A()] | (m_iff2 != 0 ? flags::PV : 0));
            m_setFlags = 1;
            break;
        // The nibbles rotate through A's low half, and A's high half stays. With A = 0x12 and
        // memory 0x34, RRD leaves A = 0x14 and memory 0x23, while RLD leaves A = 0x13 and memory
        // 0x42.
        default: { // RRD (y 4), RLD (y 5)
            const uint16_t address = m_hl;
            const uint8_t memory = ReadData(address);
            IdleCycles(4, address);
            const uint8_t a = A();
            if (y == 4) {
                WriteData(address, static_cast<uint8_t>((a << 4) | (memory >> 4)));
                A() = static_cast<uint8_t>((a & 0xF0) | (memory & 0x0F));
            } else {
                WriteData(address, static_cast<uint8_t>((memory << 4) | (a & 0x0F)));
                A() = static_cast<uint8_t>((a & 0xF0) | (memory >> 4));
            }
            F() = static_cast<uint8_t>((F() & flags::C) | flags::kSZ53P[A()]);
            m_wz = static_cast<uint16_t>(address + 1);
            m_setFlags = 1;
            break;
        }
        }
        break;
    }
}

} // namespace zude80
