/*
 * Drives the disassembly engine through one context that lives as long as the session. The
 * constructor fills in the settings that stay the same, and Run adds the path, range and flags
 * before it calls Disassemble. During that call the engine comes back through ReadMemory, which
 * takes its pages from the start Run saved.
 */
#include "devtools/DisassemblySession.h"

#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"

namespace {

using namespace zude80::disassembler_flags;

LSError StatusOfResult(zude80::DisassemblerResult result)
{
    switch (result) {
    case zude80::DISASSEMBLER_DONE: return LS_OK;
    case zude80::DISASSEMBLER_NO_MEMORY: return LS_OUT_OF_MEMORY;
    case zude80::DISASSEMBLER_OUTPUT_NOT_CREATED: return LS_ERROR_OPENING_FILE;
    case zude80::DISASSEMBLER_WRITE_FAILED: return LS_ERROR_SAVING_FILE;
    case zude80::DISASSEMBLER_NO_SOURCE: return LS_BAD_PARAM;
    case zude80::DISASSEMBLER_OPCODE_MAP_NOT_OPENED: return LS_ERROR_OPENING_FILE;
    }
    return LS_OK;
}

void SetFlag(uint32_t& flags, uint32_t flag, bool on)
{
    flags = on ? flags | flag : flags & ~flag;
}

} // namespace

DisassemblySession::DisassemblySession(DisassemblyMemory& memory) : m_memory(memory)
{
    m_context.commentPrefix = "; ";
    m_context.dataDirective = "db";
    m_context.cpuType = zude80::DisassemblerCpu::Z80;
    m_context.flags = kQuiet | kSpacedOpcodeBytes;
    // The callback holds this session's address, so the session must stay where it was built.
    m_context.readByte = [this](uint16_t address) { return ReadMemory(address); };

    const Settings& settings = GetSettings();
    const bool hex = settings.DebuggerResolveInHex;
    m_context.numberBase = hex ? zude80::NumberBase::Hexadecimal : zude80::NumberBase::Decimal;
    // Gives "$" for hexadecimal and an empty prefix for decimal.
    m_context.numberPrefix.assign(hex ? 1 : 0, '$');
    SetFlag(m_context.flags, kUpperCase, settings.DebuggerUppercaseDisassembly);
    SetFlag(m_context.flags, kBlankAfterBranch, settings.DebuggerBlankLineAfterBranch);
}

LSError DisassemblySession::Run(const std::wstring& outputPath, const PagedAddress& start, uint16_t end,
                                bool addressColumn, bool labels)
{
    // Must be set before Disassemble, because ReadMemory uses its pages.
    m_start = start;
    std::string path = utils::WideToUtf8(outputPath);
    if (path.size() >= kMaxOutputPathBytes) return LS_BAD_PARAM;

    m_context.flags &= ~(kSingleInstruction | kNoSingleLine);
    m_context.outputPath = std::move(path);
    m_context.sourceName = "Memory";
    m_context.startAddress = start.address;
    m_context.endAddress = end;
    // Set on every run, since the engine clears this flag in label mode.
    SetFlag(m_context.flags, kAddressColumn, addressColumn);
    SetFlag(m_context.flags, kLabelMode, labels);
    return StatusOfResult(zude80::Disassemble(m_context));
}

uint8_t DisassemblySession::ReadMemory(uint16_t address)
{
    // A new address for each read keeps a page filled in by the reader from carrying over to the
    // next one.
    PagedAddress paged{address, m_start.ramPage, m_start.romId};
    return m_memory.ReadPagedByte(paged);
}
