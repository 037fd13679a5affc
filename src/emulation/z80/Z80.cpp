// The processor's run loop and instruction step, interrupt acceptance, default bus
// hooks and register access by id. The unprefixed opcodes are inlined here from
// Z80InstructionsMain.h; the CB and ED groups live in their own files.
#include "emulation/z80/Z80.h"

#include <algorithm>

#include "emulation/z80/Z80Cycles.h"
#include "emulation/z80/Z80InstructionsMain.h"

namespace zude80 {

namespace {

constexpr uint16_t kNmiAddress = 0x0066;
constexpr uint16_t kIm1Address = 0x0038;
constexpr uint32_t kNmiAcknowledgeTstates = 5;
constexpr uint32_t kIntAcknowledgeTstates = 7;

} // namespace

Z80::~Z80() = default;

void Z80::InterruptAckByte(uint8_t&) {}
void Z80::BeforeNmi() {}
void Z80::AfterInterrupt() {}
void Z80::AfterNmi() {}
void Z80::UnknownEDOpcode(uint16_t, uint8_t) {}
void Z80::AfterReti(uint16_t) {}
void Z80::OnHalt(uint16_t) {}

bool Z80::IsInterruptPending() const
{
    return m_intLine == 0 && m_iff1 != 0 && m_indexPrefix == kPrefixNone && m_eiPending == 0;
}

bool Z80::IsNmiPending() const { return m_nmiPending != 0 && m_indexPrefix == kPrefixNone; }

bool Z80::AcceptInterrupt()
{
    if (IsNmiPending()) {
        BeforeNmi();
        ++m_r;
        m_iff1 = 0;
        if (m_halted != 0) {
            ++m_pc;
            m_halted = 0;
        }
        m_tstates += kNmiAcknowledgeTstates;
        Push(m_pc);
        m_pc = m_wz = kNmiAddress;
        m_nmiPending = 0;
        AfterNmi();
        return true;
    }
    if (!IsInterruptPending()) {
        return false;
    }
    m_intBusByte = 0xFF;
    InterruptAckByte(m_intBusByte);
    ++m_r;
    if (m_halted != 0) {
        ++m_pc;
        m_halted = 0;
    }
    m_iff1 = m_iff2 = 0;
    m_tstates += kIntAcknowledgeTstates;
    Push(m_pc);
    if (m_im == 2) {
        const auto vector = static_cast<uint16_t>((m_i << 8) | m_intBusByte);
        const uint8_t low = ReadData(vector);
        const uint8_t high = ReadData(static_cast<uint16_t>(vector + 1));
        m_pc = static_cast<uint16_t>(low | (high << 8));
    } else {
        // IM 0 does not execute the bus byte: every IM 0 interrupt acts as RST 38h.
        m_pc = kIm1Address;
    }
    m_wz = m_pc;
    m_lastSetFlags = 0;
    AfterInterrupt();
    return true;
}

// The bookkeeping every step starts with.
[[gnu::always_inline]] inline void Z80::BeginStep()
{
    ++m_instructionCount;
    m_instructionPc = m_pc;
    m_setFlags = 0;
    m_eiPending = 0;
}

// A step of a processor that is not halted.
template <uint32_t Prefix>
[[gnu::always_inline]] inline bool Z80::Step()
{
    BeginStep();
    const bool prefixPending = ExecuteMain<Prefix>(FetchOpcode());
    m_lastSetFlags = m_setFlags;
    return prefixPending;
}

// A halted processor keeps fetching the byte after the HALT, without M1 and without
// a data-moving cycle as far as contention goes.
void Z80::HaltedStep()
{
    BeginStep();
    const auto next = static_cast<uint16_t>(m_pc + 1);
    ChargeCycle<false>(4, next);
    const uint32_t page = Z80FastBus::PageOf(next);
    if (const uintptr_t entry = m_bus.read[page]; entry != 0) {
        if (m_bus.contended[page] != 0) m_bus.contendedByte = *Z80FastBus::At(entry, next);
    } else {
        ReadMemory(next);
    }
    CountRefresh();
}

void Z80::ExecuteInstruction()
{
    if (m_halted != 0) {
        HaltedStep();
        return;
    }
    switch (m_indexPrefix) {
    case kPrefixNone: Step<kPrefixNone>(); break;
    case kPrefixIX: Step<kPrefixIX>(); break;
    default: Step<kPrefixIY>(); break;
    }
}

// Nothing can end a halt before the run's target but an interrupt, and interrupts only
// arrive between runs: with no adapter to see the steps, they can all be taken at once.
bool Z80::CanSkipHaltedSteps() const
{
    return !m_bus.beforeFetch && m_bus.read[Z80FastBus::PageOf(static_cast<uint16_t>(m_pc + 1))] != 0;
}

// The halted steps up to the run's target (or to the end of the R countdown), with the
// T-states, R and counters that stepping through them would leave.
void Z80::SkipHaltedSteps()
{
    const auto next = static_cast<uint16_t>(m_pc + 1);
    const uint32_t page = Z80FastBus::PageOf(next);
    const uint64_t limit = m_rCountdownEnabled != 0 ? static_cast<uint64_t>(m_rCountdown) : ~uint64_t{0};
    uint64_t steps = 0;
    if (m_bus.contendInternalCycles && m_bus.contended[page] != 0) {
        do {
            m_tstates += 4 + m_bus.DelayAt(m_tstates);
            ++steps;
        } while (m_tstates < m_targetTstates && steps < limit);
    } else {
        steps = std::min<uint64_t>(limit, (uint64_t{m_targetTstates} - m_tstates + 3) / 4);
        m_tstates += static_cast<uint32_t>(steps * 4);
    }
    if (m_bus.contended[page] != 0) m_bus.contendedByte = *Z80FastBus::At(m_bus.read[page], next);
    BeginStep();
    m_instructionCount += steps - 1;
    m_r = static_cast<uint8_t>(m_r + steps);
    m_rCountdown = static_cast<int32_t>(static_cast<uint32_t>(m_rCountdown) - static_cast<uint32_t>(steps));
}

uint8_t Z80::FetchThroughAdapter()
{
    m_notMreq = 0;
    m_notM1 = 0;
    ChargeCycle<true>(4, m_pc);
    const uint8_t opcode = ReadMemory(m_pc);
    m_notMreq = 1;
    m_notM1 = 1;
    return opcode;
}

uint8_t Z80::ReadThroughAdapter(uint16_t address, uint32_t tstates)
{
    m_notMreq = 0;
    ChargeCycle<true>(tstates, address);
    const uint8_t value = ReadMemory(address);
    m_notMreq = 1;
    return value;
}

void Z80::WriteThroughAdapter(uint16_t address, uint8_t value)
{
    m_notMreq = 0;
    ChargeCycle<true>(3, address);
    WriteMemory(address, value);
    m_notMreq = 1;
}


// In their order of precedence: an exit request, the end of the R countdown, an
// interrupt to accept, a halted step (or the run of them).
Z80::RareCase Z80::HandleRareCases(Z80ExecutionState& reason)
{
    if (m_exitRequested != 0) {
        reason = Z80ExecutionState::ExitRequested;
        return RareCase::Stop;
    }
    if (m_rCountdownEnabled != 0 && m_rCountdown < 1) {
        m_rCountdown = 0;
        m_rCountdownEnabled = 0;
        reason = Z80ExecutionState::RCountdownZero;
        return RareCase::Stop;
    }
    // A low INT line with interrupts disabled is common (the ZX81 drives it from R):
    // test for it here rather than in a call.
    if ((m_nmiPending | m_iff1) != 0 && AcceptInterrupt()) return RareCase::Handled;
    if (m_halted == 0) return RareCase::None;
    if (CanSkipHaltedSteps()) {
        SkipHaltedSteps();
        return RareCase::Handled;
    }
    if (m_bus.beforeFetch) {
        BeforeFetch(m_pc);
        if (m_exitRequested != 0) {
            reason = Z80ExecutionState::ExitRequested;
            return RareCase::Stop;
        }
    }
    HaltedStep();
    return RareCase::Handled;
}

Z80ExecutionState Z80::Run(uint32_t duration)
{
    uint32_t start = m_tstates;
    if (uint64_t{start} + duration > 0xFFFFFFFFu) {
        m_tstates = 0;
        start = 0;
    }
    m_startTstates = start;
    m_targetTstates = start + duration;
    m_exitReason = Z80ExecutionState::Running;
    m_exitToken = 0;
    m_exitRequested = 0;

    // Steps in a row that left a prefix pending. A run never stops inside a chain, so
    // it matters only while a prefix is pending; an ordinary step sets it to 1 in case
    // it turns out to have been a prefix.
    uint32_t prefixRun = 0;
    bool prefixPending = m_indexPrefix != kPrefixNone;
    const uint32_t target = m_targetTstates;
    Z80ExecutionState reason = Z80ExecutionState::Running;
    for (;;) {
        if (!prefixPending) {
            if (m_tstates >= target) {
                reason = Z80ExecutionState::Exhausted;
                break;
            }
            // One test for the rare cases, which are handled out of line.
            const uint32_t rare = m_exitRequested | (m_rCountdownEnabled << 8) | (m_nmiPending << 16) |
                                  (static_cast<uint32_t>(m_halted) << 24);
            if (rare != 0 || m_intLine == 0) {
                const RareCase handled = HandleRareCases(reason);
                if (handled == RareCase::Stop) break;
                if (handled == RareCase::Handled) continue;
            }
            if (m_bus.beforeFetch) {
                BeforeFetch(m_pc);
                if (m_exitRequested != 0) {
                    reason = Z80ExecutionState::ExitRequested;
                    break;
                }
            }
            prefixPending = Step<kPrefixNone>();
            prefixRun = 1;
        } else {
            if (prefixRun >= kMaxPrefixRun) {
                reason = Z80ExecutionState::DdfdLoop;
                break;
            }
            // Neither the target, an exit request, the countdown nor an interrupt is
            // honoured inside a chain of prefixes.
            if (m_bus.beforeFetch) BeforeFetch(m_pc);
            prefixPending = m_indexPrefix == kPrefixIX ? Step<kPrefixIX>() : Step<kPrefixIY>();
            ++prefixRun;
        }
    }
    m_exitReason = reason;
    return reason;
}

void Z80::Halt()
{
    m_pc = static_cast<uint16_t>(m_pc - 1);
    m_halted = 1;
    if (m_iff1 == 0) {
        OnHalt(m_pc);
    }
}

uint32_t Z80::GetRegister(Z80Register id) const
{
    switch (id) {
    case Z80Register::Pc: return m_pc;
    case Z80Register::Sp: return m_sp;
    case Z80Register::Af: return m_af;
    case Z80Register::Bc: return m_bc;
    case Z80Register::De: return m_de;
    case Z80Register::Hl: return m_hl;
    case Z80Register::AfAlt: return m_afAlt;
    case Z80Register::BcAlt: return m_bcAlt;
    case Z80Register::DeAlt: return m_deAlt;
    case Z80Register::HlAlt: return m_hlAlt;
    case Z80Register::Ix: return m_ix;
    case Z80Register::Iy: return m_iy;
    case Z80Register::I: return m_i;
    case Z80Register::R: return VisibleR();
    case Z80Register::Im: return m_im;
    case Z80Register::Wz: return m_wz;
    case Z80Register::IntVec: return m_im == 2 ? (m_i << 8) | m_intBusByte : kIm1Address;
    case Z80Register::AffectedFlags: return m_lastSetFlags;
    case Z80Register::Iff1: return m_iff1;
    case Z80Register::Iff2: return m_iff2;
    case Z80Register::Halted: return m_halted;
    case Z80Register::EiPending: return m_eiPending;
    }
    return 0;
}

void Z80::SetRegister(Z80Register id, uint32_t value)
{
    const auto word = static_cast<uint16_t>(value);
    const auto byte = static_cast<uint8_t>(value);
    switch (id) {
    case Z80Register::Pc: m_pc = word; break;
    case Z80Register::Sp: m_sp = word; break;
    case Z80Register::Af: m_af = word; break;
    case Z80Register::Bc: m_bc = word; break;
    case Z80Register::De: m_de = word; break;
    case Z80Register::Hl: m_hl = word; break;
    case Z80Register::AfAlt: m_afAlt = word; break;
    case Z80Register::BcAlt: m_bcAlt = word; break;
    case Z80Register::DeAlt: m_deAlt = word; break;
    case Z80Register::HlAlt: m_hlAlt = word; break;
    case Z80Register::Ix: m_ix = word; break;
    case Z80Register::Iy: m_iy = word; break;
    case Z80Register::I: m_i = byte; break;
    case Z80Register::R:
        m_r = byte;
        m_r7 = byte & 0x80;
        break;
    case Z80Register::Im:
        if (byte <= 2) {
            m_im = byte;
        }
        break;
    case Z80Register::Wz: m_wz = word; break;
    case Z80Register::Iff1:
        if (byte <= 1) {
            m_iff1 = byte;
        }
        break;
    case Z80Register::Iff2:
        if (byte <= 1) {
            m_iff2 = byte;
        }
        break;
    case Z80Register::IntVec:
    case Z80Register::AffectedFlags:
    case Z80Register::Halted:
    case Z80Register::EiPending:
        break;
    }
}

} // namespace zude80
