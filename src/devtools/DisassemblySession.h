#pragma once
// One disassembly of a range of memory into an assembler listing file, written with the
// number base, letter case and spacing the user chose for the debugger. The session
// reads its bytes from a DisassemblyMemory (an emulated machine's paged memory, or plain
// bytes), applying the page qualifiers of the range's start to every read, and turns the
// engine's result into a status. The engine runs quiet: nothing is logged.
#include <cstdint>
#include <string>

#include "devtools/DisassemblerContext.h"
#include "devtools/DisassemblyMemory.h"
#include "foundation/LSError.h"
#include "foundation/PagedAddress.h"

class DisassemblySession {
public:
    // Output paths this long in UTF-8, or longer, are refused.
    static constexpr size_t kMaxOutputPathBytes = 259;

    // Takes the debugger's settings now; `memory` must outlive the session.
    explicit DisassemblySession(DisassemblyMemory& memory);
    DisassemblySession(const DisassemblySession&) = delete;
    DisassemblySession& operator=(const DisassemblySession&) = delete;

    // Disassembles from the start's address to `end`, both included (a reversed pair is
    // put in order), into `outputPath`; an empty path prints the lines, without header,
    // to standard output. Label mode writes l%04x labels at jump and call targets and
    // leaves the address column out.
    LSError Run(const std::wstring& outputPath, const PagedAddress& start, uint16_t end, bool addressColumn,
                bool labels);

    // The engine's read callback: the byte at `address` in the start's pages.
    uint8_t ReadMemory(uint16_t address);

private:
    DisassemblyMemory& m_memory;
    zude80::DisassemblerContext m_context;
    PagedAddress m_start;
};
