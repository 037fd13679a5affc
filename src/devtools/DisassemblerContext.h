#pragma once
// The disassembler engine: it turns a range of Z80, Z180 or Game Boy machine code into
// assembler text, one line per instruction or data byte, written to a listing file with
// a commented header, and can list the ports and addresses the code uses in a reference
// file.
//
// The engine is one record and free functions over it. The caller fills the input
// fields of a DisassemblerContext and calls Disassemble, which runs to completion and
// returns a DisassemblerResult. A context serves any number of runs: each run resets the
// working fields it uses, and at its end, successful or not, the output file is closed
// and the maps and reference lists are released. The input fields keep their values,
// apart from the flag bits a run clears or sets (see Disassemble).
//
// Single-instruction mode (kSingleInstruction) decodes the one instruction at the start
// address and leaves its texts in the context for the caller to read.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"

namespace zude80 {

enum class DisassemblerCpu : uint8_t {
    GameBoy = 0, // named "Z80GB"
    Z80 = 1,
    Z180 = 2,
};

enum class NumberBase : uint8_t {
    Hexadecimal = 0,
    Decimal = 1,
    Octal = 2,
};

enum DisassemblerResult : int {
    DISASSEMBLER_DONE = 0,
    DISASSEMBLER_NO_MEMORY = 1,          // the opcode map or the function map
    DISASSEMBLER_OUTPUT_NOT_CREATED = 2,
    DISASSEMBLER_WRITE_FAILED = 3,
    DISASSEMBLER_NO_SOURCE = 5,          // neither a memory image nor a read callback
    DISASSEMBLER_OPCODE_MAP_NOT_OPENED = 8,
};

// The kinds of reference the engine can collect, in the order of the reference file.
enum ReferenceKind : uint8_t {
    REFERENCE_INPUT_PORT = 0,
    REFERENCE_OUTPUT_PORT = 1,
    REFERENCE_DIRECT_ADDRESS = 2,
    REFERENCE_INDIRECT_ADDRESS = 3,
    REFERENCE_KIND_COUNT = 4,
};

// Bits of DisassemblerContext::flags.
namespace disassembler_flags {
inline constexpr uint32_t kOpcodeBytes = 0x0001;       // opcode-bytes column
inline constexpr uint32_t kAddressColumn = 0x0002;
inline constexpr uint32_t kUpperCase = 0x0004;         // opcode bytes and instruction text
inline constexpr uint32_t kSingleInstruction = 0x0008;
inline constexpr uint32_t kQuiet = 0x0020;             // no information messages, no progress
inline constexpr uint32_t kLabelMode = 0x0040;         // two passes; clears both columns
inline constexpr uint32_t kInputPortReferences = 0x0080;
inline constexpr uint32_t kOutputPortReferences = 0x0100;
inline constexpr uint32_t kDirectAddressReferences = 0x0200;
inline constexpr uint32_t kIndirectAddressReferences = 0x0400;
inline constexpr uint32_t kSkipReferencesInRange = 0x0800; // address kinds only
inline constexpr uint32_t kLabelOperands = 0x1000;     // label names instead of numbers
inline constexpr uint32_t kRelativeComment = 0x2000;   // comment relative jumps with their displacement
inline constexpr uint32_t kBlankAfterBranch = 0x4000;
inline constexpr uint32_t kSpacedOpcodeBytes = 0x8000; // a blank after each opcode byte
inline constexpr uint32_t kNoSingleLine = 0x10000;     // single-instruction mode composes no line
inline constexpr uint32_t kAllReferences = 0x0780;
} // namespace disassembler_flags

struct DisassemblerContext {
    // ---- Input ------------------------------------------------------------------------
    // The bytes by address (65,536 of them); may be null when readByte is set.
    const uint8_t* memoryImage = nullptr;
    // Called for every byte, in increasing address order within an instruction, instead
    // of reading the memory image.
    std::function<uint8_t(uint16_t address)> readByte;
    uint16_t startAddress = 0;
    uint16_t endAddress = 0; // included; a reversed pair is put in order
    uint32_t flags = 0;
    std::string sourceName;    // names the source in messages, header and reference file
    std::string outputPath;    // UTF-8; empty: lines go to standard output, no header
    std::string opcodeMapPath; // UTF-8; empty: every address is code
    std::string referencePath; // UTF-8
    std::string scriptPath;    // only echoed in a message and the header
    DisassemblerCpu cpuType = DisassemblerCpu::Z80;
    NumberBase numberBase = NumberBase::Hexadecimal;
    std::string commentPrefix; // opens every comment and header line
    std::string numberPrefix;  // "{" writes "0" only before digits that start with a letter
    std::string numberSuffix;
    std::string dataDirective; // mnemonic of data bytes and unknown opcodes
    std::function<void(DisassemblerContext&)> onProgress;
    std::function<void(const std::string& message)> onError;
    std::function<void(const std::string& message)> onInfo;
    // One bit per address, least significant bit first: 1 code, 0 data. A map present
    // when a run starts is used as it is (missing bytes count as code); it is released
    // at the end of the run like the engine's own.
    std::vector<uint8_t> opcodeMap;

    // ---- Output -----------------------------------------------------------------------
    uint32_t linesWritten = 0;   // lines composed in the current pass
    std::string opcodeBytesText; // hex text of the current instruction's bytes
    std::string instructionText; // mnemonic and operands of the current line
    std::string commentText;     // the current line's comment, with the comment prefix
    uint16_t operandValue = 0;   // the last 16-bit operand or jump target decoded
    uint32_t opcode = 0;         // the main opcode of the current instruction
    uint32_t bytesToProcess = 0; // for the progress callback
    uint32_t bytesProcessed = 0;

    // ---- Working state of a run ---------------------------------------------------------
    uint16_t effectiveStart = 0;
    uint16_t effectiveEnd = 0;
    uint32_t instructionFlags = 0; // bit 0: the instruction is a branch
    int8_t displacement = 0;       // of an indexed operand
    uint32_t prefixState = 0;      // DD, FD and whether the displacement was fetched
    int32_t pass = 0;              // counts down: 2 is the label pass, 1 the output pass
    int32_t passes = 1;
    int32_t prefixCount = 0;
    std::vector<uint8_t> functionMap; // label mode: non-zero marks a jump or call target
    // Per kind, each referenced value with the addresses of the instructions that use
    // it, in the order found.
    std::array<std::map<uint16_t, std::vector<uint16_t>>, REFERENCE_KIND_COUNT> references;
    std::array<uint32_t, REFERENCE_KIND_COUNT> referenceCounts{};
    utils::ReplacingFileWriter outputFile;
    bool labelMode = false;
    bool toStandardOutput = false;
    bool mnemonicWritten = false;
    int32_t progressCountdown = 0;
    uint16_t readAddress = 0;
    uint16_t instructionAddress = 0;
    bool wrapped = false;
    std::string lineText; // the line being composed
};

// Disassembles the context's range; see the header comment.
DisassemblerResult Disassemble(DisassemblerContext& context);

} // namespace zude80
