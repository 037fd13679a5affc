#pragma once
// The Zilog Z80 processor every emulated machine runs.
//
// The whole processor state is a plain register block that snapshot code, scripts,
// the debugger and the machines read and write directly. The processor reaches the
// outside world only through the virtual bus operations below; each machine derives
// a bus adapter from this class that adds contention and routes the accesses.
//
// Time is a 32-bit count of T-states within the current frame (`m_tstates`). The
// processor adds time only through AddMemoryCycles and AddIdleCycles (which an adapter
// may stretch with contention) and through the fixed acknowledge cycles of interrupts.
// A port access carries no time from the processor: the adapter's ReadPort and
// WritePort charge the whole I/O cycle themselves.
//
// An adapter may also describe its memory bus in m_bus (Z80FastBus.h): the processor
// then charges every cycle from that description, and reads and writes the pages it
// hands out itself, calling the adapter only for the pages it keeps.
#include <bit>
#include <cstdint>

#include "emulation/z80/Z80FastBus.h"
#include "emulation/z80/Z80Registers.h"

namespace zude80 {

static_assert(std::endian::native == std::endian::little,
              "register pairs are addressed byte-wise, low byte first");

// Why the last run of the processor ended. The values reach scripts.
enum class Z80ExecutionState : uint32_t {
    Running = 0,        // still running (only seen during a run)
    Exhausted = 1,      // the target T-state was reached
    DdfdLoop = 2,       // 65,536 index prefixes in a row were executed
    ExitRequested = 3,  // m_exitRequested was set
    RCountdownZero = 4, // the R countdown reached zero
};

class Z80 {
public:
    // Index prefix values of m_indexPrefix.
    static constexpr uint32_t kPrefixNone = 0;
    static constexpr uint32_t kPrefixIX = 1;
    static constexpr uint32_t kPrefixIY = 2;

    // A run stops with DdfdLoop after this many index prefixes in a row.
    static constexpr uint32_t kMaxPrefixRun = 65536;

    Z80() = default;
    virtual ~Z80();
    Z80(const Z80&) = delete;
    Z80& operator=(const Z80&) = delete;

    // ---- Bus operations, in slot order -------------------------------------------
    // The defaults of the two charging operations and of BeforeFetch are defined here
    // so that the compiler can call them directly when an adapter keeps them.
    //
    // Charges a machine cycle: 4 before each opcode fetch, 3 before each data read or
    // write, 1 for a single internal cycle. Default: m_tstates += tstates.
    virtual void AddMemoryCycles(uint32_t tstates, uint16_t /*address*/) { m_tstates += tstates; }
    // Charges a run of 2, 4, 5 or 7 internal cycles with `address` on the bus.
    // Default: m_tstates += tstates.
    virtual void AddIdleCycles(uint32_t tstates, uint16_t /*address*/) { m_tstates += tstates; }
    // Maskable interrupt acknowledge; busByte was just set to 0xFF. Default: nothing.
    virtual void InterruptAckByte(uint8_t& busByte);
    // First step of NMI acceptance. Default: nothing.
    virtual void BeforeNmi();
    // Called by the run loop before each instruction step that is not an interrupt,
    // while m_bus.beforeFetch is on. Adapters test execute breakpoints here. Default:
    // nothing.
    virtual void BeforeFetch(uint16_t /*pc*/) {}
    // Last step of maskable interrupt acceptance. Default: nothing.
    virtual void AfterInterrupt();
    // Last step of NMI acceptance. Default: nothing.
    virtual void AfterNmi();
    // An undefined ED opcode at `address` (the ED byte). Default: nothing.
    virtual void UnknownEDOpcode(uint16_t address, uint8_t opcode);
    // After RETI, with the new PC. Default: nothing.
    virtual void AfterReti(uint16_t pc);
    // HALT executed while IFF1 is 0; `address` is that of the HALT. Default: nothing.
    virtual void OnHalt(uint16_t address);
    // Every memory read, opcode fetches included.
    virtual uint8_t ReadMemory(uint16_t address) = 0;
    // Every memory write.
    virtual void WriteMemory(uint16_t address, uint8_t value) = 0;
    // Every port input; the adapter charges the I/O cycle.
    virtual uint8_t ReadPort(uint16_t port) = 0;
    // Every port output; the adapter charges the I/O cycle.
    virtual void WritePort(uint16_t port, uint8_t value) = 0;

    // ---- Execution ----------------------------------------------------------------
    // One instruction step: a step while halted, one DD or FD prefix byte, or one whole
    // instruction (CB, ED, DD CB and FD CB forms included).
    void ExecuteInstruction();
    // Accepts a pending NMI, else a maskable interrupt, when one can be accepted now.
    bool AcceptInterrupt();
    // A maskable interrupt would be accepted now.
    bool IsInterruptPending() const;
    // An NMI is pending and no prefix holds it off.
    bool IsNmiPending() const;
    // The run loop, the only way the processor is run: executes instruction steps and
    // accepts interrupts until `duration` T-states have passed (tested between
    // instructions only) or another exit reason arises. Leaves the reason in
    // m_exitReason and returns it; the caller adds m_tstates - m_startTstates to its
    // totals.
    Z80ExecutionState Run(uint32_t duration);

    // ---- Registers by id ------------------------------------------------------------
    // The value of a register id as an unsigned number; 0 for an unknown id.
    uint32_t GetRegister(Z80Register id) const;
    // Writes a register id, the value cut to the field's width; im accepts only 0 to 2,
    // iff1 and iff2 only 0 or 1; intvec, affectedflags, halted and ei-pending ignore it.
    void SetRegister(Z80Register id, uint32_t value);
    // R as software sees it: the counted low 7 bits with the stored bit 7.
    uint8_t VisibleR() const { return static_cast<uint8_t>((m_r & 0x7F) | m_r7); }

    // ---- Register block -----------------------------------------------------------
    // Pairs are stored low byte first: F, C, E, L, IXl, IYl and Z are the low bytes.
    uint64_t m_exitToken = 0;         // who asked the run to stop: breakpoint id, or 0
    uint16_t m_af = 0xFFFF;
    uint16_t m_bc = 0xFFFF;
    uint16_t m_de = 0xFFFF;
    uint16_t m_hl = 0xFFFF;
    uint16_t m_ix = 0xFFFF;
    uint16_t m_iy = 0xFFFF;
    uint16_t m_afAlt = 0xFFFF;
    uint16_t m_bcAlt = 0xFFFF;
    uint16_t m_deAlt = 0xFFFF;
    uint16_t m_hlAlt = 0xFFFF;
    uint16_t m_sp = 0xFFFF;
    uint16_t m_wz = 0xFFFF;           // internal memory pointer (MEMPTR)
    uint8_t m_i = 0;
    uint8_t m_r = 0;                  // counted as a whole byte; only bits 0-6 count
    uint8_t m_r7 = 0;                 // bit 7 of R, held as value AND 0x80
    uint8_t m_intBusByte = 0xFF;      // data bus during interrupt acknowledge
    uint16_t m_pc = 0;
    uint8_t m_iff1 = 0;
    uint8_t m_iff2 = 0;
    // The run loop tests these four side by side, as one word, before every step.
    uint8_t m_exitRequested = 0;      // stop the run at the next instruction boundary
    uint8_t m_rCountdownEnabled = 0;
    uint8_t m_nmiPending = 0;
    uint8_t m_halted = 0;
    uint8_t m_notM1 = 1;              // 0 while the first byte of a step is fetched
    uint8_t m_nmiLine = 1;            // shown by state dumps; the processor ignores it
    uint8_t m_intLine = 1;            // INT pin: 1 high, 0 low (interrupt requested)
    uint8_t m_notMreq = 1;            // 0 while a data-moving memory cycle is charged
    uint8_t m_im = 0;
    uint8_t m_eiPending = 0;          // the step just executed was EI
    uint8_t m_setFlags = 0;           // the current step computes flags
    uint8_t m_lastSetFlags = 0;       // the previous step computed flags
    uint32_t m_indexPrefix = kPrefixNone;
    Z80ExecutionState m_exitReason = Z80ExecutionState::Exhausted;
    uint32_t m_tstates = 0;           // T-states elapsed in the current frame
    uint32_t m_targetTstates = 0;
    uint32_t m_startTstates = 0;
    uint64_t m_instructionCount = 0;  // steps since construction; interrupts excluded
    int32_t m_rCountdown = 0;         // opcode fetches left before r_countdown_zero
    uint16_t m_instructionPc = 0;     // first byte of the instruction being executed
    int8_t m_displacement = 0;        // d of the current DD CB / FD CB instruction
    // The memory bus as the adapter describes it; by default every access goes
    // through the bus operations above.
    Z80FastBus m_bus;

private:
    // Byte halves of a register pair.
    static uint8_t& High(uint16_t& pair) { return reinterpret_cast<unsigned char*>(&pair)[1]; }
    static uint8_t& Low(uint16_t& pair) { return reinterpret_cast<unsigned char*>(&pair)[0]; }
    uint8_t& A() { return High(m_af); }
    uint8_t& F() { return Low(m_af); }
    uint8_t& B() { return High(m_bc); }
    uint8_t& C() { return Low(m_bc); }
    uint16_t IR() const { return static_cast<uint16_t>((m_i << 8) | VisibleR()); }

    // Register operands (defined in Z80Operands.h).
    // B, C, D, E, H, L, -, A by register code (never IXh or IXl).
    uint8_t& RegisterByCode(uint32_t code);
    // HL, IX or IY by the pending prefix.
    template <uint32_t Prefix> uint16_t& HLRegister();
    // B, C, D, E, H (IXh, IYh), L (IXl, IYl), -, A by register code.
    template <uint32_t Prefix, uint32_t Code> uint8_t& Register8();
    // BC, DE, HL (IX, IY), then SP or, for PUSH and POP, AF.
    template <uint32_t Prefix, uint32_t Pair, bool WithAF> uint16_t& RegisterPair();
    // NZ, Z, NC, C, PO, PE, P, M.
    template <uint32_t Condition> bool ConditionHolds();

    // Bus cycles (defined in Z80Cycles.h).
    void CountRefresh();
    template <bool MovesData> void ChargeCycle(uint32_t tstates, uint16_t address);
    uint8_t ReadPage(uintptr_t entry, uint16_t address, uint32_t tstates);
    uint8_t FetchOpcode();
    uint8_t FetchSecondOpcode();
    uint8_t ReadData(uint16_t address);
    void WriteData(uint16_t address, uint8_t value);
    // The same cycles on pages the adapter keeps (defined in Z80.cpp), out of line so
    // that the inline paths stay short.
    [[gnu::noinline]] uint8_t FetchThroughAdapter();
    [[gnu::noinline]] uint8_t ReadThroughAdapter(uint16_t address, uint32_t tstates);
    [[gnu::noinline]] void WriteThroughAdapter(uint16_t address, uint8_t value);
    uint8_t ReadImmediate();
    uint16_t ReadImmediateWord();
    void InternalCycle(uint16_t address);
    void IdleCycles(uint32_t tstates, uint16_t address);
    void Push(uint16_t value);
    uint16_t Pop();
    // Address of the (HL) operand; under a prefix the displacement is read here.
    template <uint32_t Prefix> uint16_t MemoryOperandAddress();
    void JumpRelative(bool taken);

    // Arithmetic and logic that set F (defined in Z80Alu.h).
    void Add8(uint8_t value, uint8_t carry);
    void Sub8(uint8_t value, uint8_t carry);
    void Compare8(uint8_t value);
    void And8(uint8_t value);
    void Xor8(uint8_t value);
    void Or8(uint8_t value);
    template <uint32_t Operation> void Alu8(uint8_t value);
    uint8_t Inc8(uint8_t value);
    uint8_t Dec8(uint8_t value);
    uint16_t Add16(uint16_t left, uint16_t right);
    void AdcHL(uint16_t value);
    void SbcHL(uint16_t value);
    void RotateAccumulator(uint32_t operation);
    uint8_t RotateShift(uint32_t operation, uint8_t value);
    uint8_t BitOperation(uint32_t group, uint32_t bit, uint8_t value);
    void TestBit(uint32_t bit, uint8_t value, uint8_t undocumentedBits);
    void DecimalAdjust();
    void CarryFlagOperation(bool complement);
    void BlockPortFlags(uint8_t value, uint32_t k);
    void RepeatPortFlags(uint8_t value);

    // Instruction groups and the step.
    // True when the opcode was a DD or FD prefix.
    template <uint32_t Prefix> bool ExecuteMain(uint8_t opcode);
    template <uint32_t Prefix, uint32_t Opcode> void ExecuteOpcode();
    void ExecuteCB();
    template <uint32_t Opcode> void ExecuteCBOpcode();
    void ExecuteIndexedCB(uint16_t indexRegister);
    void ExecuteED();
    template <uint32_t Opcode> void ExecuteBlock();
    void Halt();
    // One step of a halted processor, and the run of such steps to the end of the run.
    // What the run loop does after HandleRareCases: stop, go on to the next step (one
    // was taken), or take the step it was about to.
    enum class RareCase { Stop, Handled, None };
    [[gnu::noinline]] RareCase HandleRareCases(Z80ExecutionState& reason);
    void BeginStep();
    void HaltedStep();
    bool CanSkipHaltedSteps() const;
    void SkipHaltedSteps();
    // True when the step left a prefix pending.
    template <uint32_t Prefix> bool Step();
};

} // namespace zude80
