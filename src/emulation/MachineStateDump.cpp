// The state dump: a text description of the whole machine for diagnosis, which scripts
// ask for and the snapshot loader, input playback and the fast tape loader log. Every
// ROM id and RAM page that the memory sections show is gathered on the way and named
// at the end.
#include <set>
#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "foundation/ByteSpan.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/Sha1.h"
#include "emulation/Peripheral.h"

namespace {

using utils::DollarHex2;
using utils::DollarHex4;

// Ten lines of one 16-bit word each, so the dump covers the 20 bytes from SP upwards.
constexpr uint32_t kStackDumpLines = 10;
constexpr uint32_t kBytesPerStackLine = 8;
// Must divide kPageCount evenly: the inner loop of AddMappingSection checks only its own line's
// bound and would otherwise ask for pages past the last.
constexpr uint32_t kPagesPerMappingLine = 4;

// The ROM ids and RAM pages the dump has shown, in ascending order.
struct ReferencedPages {
    // Sets, because the same page usually turns up in several sections and should be named once.
    std::set<uint8_t> roms;
    std::set<uint8_t> rams;
};

// A heading framed by two lines of dashes as long as itself.
void AddBanner(std::vector<std::string>& lines, const std::string& heading)
{
    const std::string dashes(heading.size(), '-');
    lines.push_back(dashes);
    lines.push_back(heading);
    lines.push_back(dashes);
}


// Any value but 0 and 1 is printed as bad rather than taken for high, so a corrupted line state
// shows up in the dump.
const char* LineStateText(uint8_t state)
{
    switch (state) {
    case 0: return "low";
    case 1: return "high";
    default: return "<bad LineState>";
    }
}

// Serves both the full dump and LogCPUState. It takes no ReferencedPages, as it prints addresses
// and bytes but no page ids.
void AddCpuSection(const Machine& machine, std::vector<std::string>& lines)
{
    const zude80::Z80& cpu = *machine.GetZ80Const();
    AddBanner(lines, "Z80");
    lines.push_back("  T-States: " + std::to_string(cpu.m_tstates));
    lines.push_back("  PC : " + DollarHex4(cpu.m_pc) + ", SP : " + DollarHex4(cpu.m_sp) +
                    ", WZ : " + DollarHex4(cpu.m_wz));
    lines.push_back("  AF : " + DollarHex4(cpu.m_af) + ", BC : " + DollarHex4(cpu.m_bc) +
                    ", DE : " + DollarHex4(cpu.m_de) + ", HL : " + DollarHex4(cpu.m_hl));
    lines.push_back("  AF': " + DollarHex4(cpu.m_afAlt) + ", BC': " + DollarHex4(cpu.m_bcAlt) +
                    ", DE': " + DollarHex4(cpu.m_deAlt) + ", HL': " + DollarHex4(cpu.m_hlAlt));
    lines.push_back("  IM: " + DollarHex2(cpu.m_im) + ", I: " + DollarHex2(cpu.m_i) + ", R: " +
                    DollarHex2(cpu.VisibleR()) + ", IFF1: " + DollarHex2(cpu.m_iff1) +
                    ", IFF2: " + DollarHex2(cpu.m_iff2));
    lines.push_back(std::string("  Halted: ") + utils::TrueFalse(cpu.m_halted != 0) + ", Post-EI: " +
                    utils::TrueFalse(cpu.m_eiPending != 0) +
                    ", Last Instruction Set Flags: " + utils::TrueFalse(cpu.m_lastSetFlags != 0));
    lines.push_back(std::string("  INT line: ") + LineStateText(cpu.m_intLine) +
                    ", interrupt pending: " + utils::TrueFalse(cpu.IsInterruptPending()));
    lines.push_back(std::string("  NMI line: ") + LineStateText(cpu.m_nmiLine) +
                    ", NMI pending: " + utils::TrueFalse(cpu.IsNmiPending()));

    // Each word on the stack is treated as a pointer, and the eight bytes it points to are shown
    // beside it. For a return address these are the instructions that execution would come back
    // to.
    lines.push_back("Stack Dump:");
    uint16_t slot = cpu.m_sp;
    // The cast wraps the address as the Z80 does: with SP at 0xFFFE the second line reads from
    // 0x0000.
    for (uint32_t i = 0; i < kStackDumpLines; ++i, slot = static_cast<uint16_t>(slot + 2)) {
        const uint16_t target = machine.ReadWord(slot);
        std::string line = "  (" + DollarHex4(slot) + ") = " + DollarHex4(target) + " ->";
        for (uint32_t b = 0; b < kBytesPerStackLine; ++b) {
            line += ' ';
            // Wraps in the same way: for a target of 0xFFFC the fifth byte comes from 0x0000.
            line += utils::Hex2(machine.ReadByte(static_cast<uint16_t>(target + b)));
        }
        lines.push_back(line);
    }
}

// One region of a memory-map list: its addresses, its page, its access and the digest
// of its data.
std::string EntryLine(const MemoryMapEntry& entry, ReferencedPages& referenced)
{
    // The last address is inclusive: a start of 0xC000 and a size of 0x4000 give 0xFFFF.
    const uint16_t last = static_cast<uint16_t>(entry.start + entry.size - 1);
    std::string line = "  " + DollarHex4(entry.start) + "-" + DollarHex4(last) + " ";
    // A ROM id takes precedence, so an entry that carried both ids would be listed, and recorded
    // for the closing section, as ROM only.
    if (entry.romId != kNoPageId) {
        line += "ROM " + DollarHex2(entry.romId);
        referenced.roms.insert(entry.romId);
    } else if (entry.ramPage != kNoPageId) {
        line += "RAM " + DollarHex2(entry.ramPage);
        referenced.rams.insert(entry.ramPage);
    } else {
        line += "Unmapped";
    }
    line += " ";
    // Access follows from which data pointers are set, not from the kind of page. With neither set
    // the access text stays empty.
    if (entry.readData != nullptr && entry.writeData != nullptr) {
        line += "R/W";
    } else if (entry.readData != nullptr) {
        line += "R/O";
    } else if (entry.writeData != nullptr) {
        line += "W/O";
    }
    line += ": ";
    // The digest covers what a read would see; the write side is hashed only when there is nothing
    // to read. It spans readLength or writeLength bytes, while the count at the end of the line is
    // the region's size in the address space.
    if (entry.readData != nullptr) {
        line += utils::SHA1Hex(ByteSpan(entry.readData, entry.readLength));
    } else if (entry.writeData != nullptr) {
        line += utils::SHA1Hex(ByteSpan(entry.writeData, entry.writeLength));
    }
    return line + " (" + std::to_string(entry.size) + " bytes)";
}

// Goes from the current mapping to the whole stock: first what the address space holds now, then
// the RAM pages and ROM images, paged in or not. Comparing digests between the lists shows which
// contents are mapped.
void AddMemorySection(Machine& machine, std::vector<std::string>& lines, ReferencedPages& referenced)
{
    AddBanner(lines, "Base System Memory");
    lines.push_back("Memory Map");
    for (const MemoryMapEntry& entry : machine.GetMemoryMap()) lines.push_back(EntryLine(entry, referenced));

    lines.push_back("System RAM");
    lines.push_back(std::string("  Pageable: ") + (machine.IsPageable() ? "yes" : "no"));
    std::vector<uint8_t> pageIds;
    machine.GetRAMPageIds(pageIds);
    for (uint8_t id : pageIds) {
        const std::span<uint8_t> page = machine.GetRAMPage(id);
        // An id without storage behind it is left out here and is not recorded as referenced by
        // this list.
        if (page.data() == nullptr || page.empty()) continue;
        lines.push_back("  RAM " + DollarHex2(id) + ": " + utils::SHA1Hex(ByteSpan(page.data(), page.size())) +
                        " (" + std::to_string(page.size()) + " bytes)");
        referenced.rams.insert(id);
    }

    lines.push_back("System ROMs");
    for (const RomImage& rom : machine.GetRoms()) {
        std::string line = "  ROM " + DollarHex2(rom.romId) + ": " + utils::SHA1Hex(ByteSpan(rom.bytes));
        // Compares ids, not addresses, so the mark depends on what the machine reports as its
        // current ROM.
        if (machine.GetCurrentRomId() == rom.romId) line += " (paged in)";
        if (rom.custom) line += " (custom ROM)";
        lines.push_back(line);
        // A blank image (no readable file) carries no id, and no name to list.
        if (rom.romId != kNoPageId) referenced.roms.insert(rom.romId);
    }
}

// The page tables as the CPU sees them, four 1 KB pages to a line.
void AddMappingSection(const Machine& machine, std::vector<std::string>& lines, ReferencedPages& referenced)
{
    AddBanner(lines, "Active Address Mapping");
    // With 1 KB pages each line spans 4 KB, so the second line starts at page 4, address 0x1000.
    for (uint32_t first = 0; first < kPageCount; first += kPagesPerMappingLine) {
        std::string line = "  ";
        for (uint32_t page = first; page < first + kPagesPerMappingLine; ++page) {
            if (page != first) line += ", ";
            // Page 5, for example, starts at 0x1400 and ends at 0x17FF.
            const uint16_t start = static_cast<uint16_t>(page * kPageSize);
            line += DollarHex4(start) + "-" + DollarHex4(static_cast<uint16_t>(start + kPageSize - 1)) + " ";
            const uint8_t romId = machine.GetPageRomId(page);
            const uint8_t ramPage = machine.GetPageRamPage(page);
            // Only a page with neither id counts as unmapped; its access is not looked up.
            if (romId == kNoPageId && ramPage == kNoPageId) {
                line += "<unmapped> ";
                continue;
            }
            const bool readable = machine.IsPageReadable(page);
            const bool writable = machine.IsPageWritable(page);
            // Taken from the page tables' own read and write state, so it can differ from what the
            // page's kind suggests, such as RAM that is mapped read-only.
            line += readable && writable ? "R/W" : readable ? "R/O" : writable ? "W/O" : "";
            line += " ";
            if (romId != kNoPageId) {
                line += "ROM " + DollarHex2(romId);
                referenced.roms.insert(romId);
            }
            // Tested independently of the ROM id, unlike in EntryLine, so a page that has both ids
            // records both.
            if (ramPage != kNoPageId) {
                line += "RAM " + DollarHex2(ramPage);
                referenced.rams.insert(ramPage);
            }
        }
        lines.push_back(line);
    }
}

// Walks the type numbers from 0, which keeps the order of devices the same from dump to dump. Each
// attached device appends its own description, followed by the regions of its memory map.
void AddPeripheralSection(const Machine& machine, std::vector<std::string>& lines, ReferencedPages& referenced)
{
    AddBanner(lines, "Peripherals");
    for (uint32_t type = 0; type < kPeripheralTypeCount; ++type) {
        Peripheral* device = machine.GetPeripheral(static_cast<PeripheralType>(type));
        if (device == nullptr) continue;
        device->DescribeState(lines);
        for (const MemoryMapEntry& entry : device->GetMemoryMap()) lines.push_back(EntryLine(entry, referenced));
    }
}

// Must run after the sections that fill `referenced`, since it names only what has been gathered
// by then.
void AddReferencedSection(const ReferencedPages& referenced, std::vector<std::string>& lines)
{
    if (referenced.roms.empty() && referenced.rams.empty()) return;
    AddBanner(lines, "Referenced ROM and RAM Pages");
    for (uint8_t id : referenced.roms) lines.push_back("  ROM " + DollarHex2(id) + "=" + RomIdName(id));
    for (uint8_t page : referenced.rams) lines.push_back("  RAM " + DollarHex2(page) + "=" + RamPageName(page));
}

// The number in the heading counts distinct ports, not accesses: three reads of one port and one
// of another give (2). The map keeps the ports in ascending order, and an empty map adds no
// heading.
void AddPortSection(const std::map<uint16_t, uint64_t>& counts, const std::string& title, const std::string& unit,
                    std::vector<std::string>& lines)
{
    if (counts.empty()) return;
    AddBanner(lines, title + " (" + std::to_string(counts.size()) + ") :");
    for (const auto& [port, count] : counts) {
        lines.push_back("  Port " + DollarHex4(port) + ", " + std::to_string(count) + " " + unit);
    }
}

// Writes each line as a log entry of its own, so every one carries the prefix and can be filtered
// by it.
void LogLines(const std::vector<std::string>& lines)
{
    Logger* logger = GetLogger();
    for (const std::string& line : lines) logger->Write(0, "[MACH] " + line);
}

} // namespace

// Appends to `lines` without clearing it, so a caller can put text of its own in front.
void Machine::GetStateDump(std::vector<std::string>& lines)
{
    ReferencedPages referenced;
    AddCpuSection(*this, lines);
    AddMemorySection(*this, lines, referenced);
    AddMappingSection(*this, lines, referenced);
    AddBanner(lines, "Base Machine");
    AppendStateDump(lines);
    AddPeripheralSection(*this, lines, referenced);
    AddReferencedSection(referenced, lines);
    AddPortSection(m_portCounters.Reads(), "Ports Read", "reads", lines);
    AddPortSection(m_portCounters.Writes(), "Port Writes", "writes", lines);
    // The pending events are added only while event logging is switched on.
    if (GetSettings().EventLogLevel != 0) m_scheduler.Dump(lines);
}

// Gathers the whole dump before writing any of it, so the text is the same as a caller of
// GetStateDump receives.
void Machine::LogStateDump()
{
    std::vector<std::string> lines;
    GetStateDump(lines);
    LogLines(lines);
}

// The short form: registers, interrupt lines and stack only, without hashing any memory.
void Machine::LogCPUState()
{
    std::vector<std::string> lines;
    AddCpuSection(*this, lines);
    LogLines(lines);
}
