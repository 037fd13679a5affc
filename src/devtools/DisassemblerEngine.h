#pragma once
// The operations the disassembler engine's parts share: the run (DisassemblerRun.cpp),
// the text it writes (DisassemblerOutput.cpp), the reference lists
// (DisassemblerReferences.cpp) and the instruction decoder (DisassemblerDecoder.cpp).
// Only the engine includes this header; callers use DisassemblerContext.h.
//
// Every Append operation writes text only in the output pass; the decoder fetches the
// operand bytes in every pass, so both passes step through the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "devtools/DisassemblerContext.h"

namespace zude80::disassembler {

// Bits of DisassemblerContext::prefixState.
inline constexpr uint32_t kPrefixIX = 0x01;
inline constexpr uint32_t kPrefixIY = 0x02;
inline constexpr uint32_t kDisplacementFetched = 0x04;

// Bit of DisassemblerContext::instructionFlags.
inline constexpr uint32_t kInstructionIsBranch = 0x01;

// ---- Run ------------------------------------------------------------------------------
inline bool IsOutputPass(const DisassemblerContext& context) { return context.pass == 1; }
inline bool HasFlag(const DisassemblerContext& context, uint32_t flag) { return (context.flags & flag) != 0; }

// Reads the byte at the read address and advances it, wrapping from 0xFFFF to 0.
uint8_t FetchByte(DisassemblerContext& context);
// True while the read address has not passed the end of the range.
bool MoreToDisassemble(const DisassemblerContext& context);
// Closes the output file (uncommitted) and frees the maps and reference lists.
void ReleaseResources(DisassemblerContext& context);
// In the label pass of label mode, marks `target` as a jump or call target.
void MarkTarget(DisassemblerContext& context, uint16_t target);
// Clears what one line collects and puts the next instruction at the read address.
void ResetLineState(DisassemblerContext& context);
void SendInfo(const DisassemblerContext& context, const std::string& message);
void SendError(const DisassemblerContext& context, const std::string& message);

// ---- Output ---------------------------------------------------------------------------
// Numbers in the context's base, with the number prefix and suffix.
std::string FormatByteNumber(const DisassemblerContext& context, uint8_t value);
std::string FormatWordNumber(const DisassemblerContext& context, uint16_t value);

// The mnemonic, padded to eight characters on the line's first call.
void AppendMnemonic(DisassemblerContext& context, std::string_view mnemonic);
// Operand text, upper-cased with kUpperCase.
void AppendText(DisassemblerContext& context, std::string_view text);
void AppendByteOperand(DisassemblerContext& context, uint8_t value);
// A 16-bit number that is never written as a label.
void AppendWordNumber(DisassemblerContext& context, uint16_t value);
// A 16-bit number, or the label of a marked target with kLabelOperands in label mode.
void AppendAddress(DisassemblerContext& context, uint16_t address);
// "(ix+$05)" or "(iy-$80)" with the context's displacement.
void AppendIndexForm(DisassemblerContext& context);
// Adds words to the line's comment, opening it with the comment prefix.
void AppendComment(DisassemblerContext& context, std::string_view words);
void AppendZ180Comment(DisassemblerContext& context);
void AppendUndocumentedComment(DisassemblerContext& context);
// "nop" without padding, commented as undocumented.
void AppendUndocumentedNop(DisassemblerContext& context);
// The instruction's bytes as a data statement; `comment` null means "Unknown opcode".
void AppendUnknownOpcode(DisassemblerContext& context, const char* comment);

// Writes text to a listing or reference file, each line break as CR LF.
bool WriteListingText(utils::ReplacingFileWriter& file, std::string_view text);
// Composes and emits the line of the instruction at `address`.
DisassemblerResult WriteLine(DisassemblerContext& context, uint16_t address);
// Opens the output file and writes the header.
DisassemblerResult WriteHeader(DisassemblerContext& context);

// ---- References -----------------------------------------------------------------------
// In the output pass, records that the current instruction uses `value` as `kind`.
void AddReference(DisassemblerContext& context, ReferenceKind kind, uint16_t value);
// Writes the reference file when references were requested.
void WriteReferenceFile(const DisassemblerContext& context);

// ---- Decoding -------------------------------------------------------------------------
// Decodes the instruction at the read address.
void DecodeInstruction(DisassemblerContext& context);

} // namespace zude80::disassembler
