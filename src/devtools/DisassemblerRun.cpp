// The disassembler's run: preparing the context, the opcode and function maps, the
// passes over the range and the byte source.
#include <algorithm>
#include <fstream>
#include <new>
#include <utility>

#include "devtools/DisassemblerContext.h"
#include "devtools/DisassemblerEngine.h"
#include "foundation/TextEncoding.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"

namespace zude80 {

namespace {

using namespace disassembler;
using namespace disassembler_flags;

// One bit for each 16-bit address, which makes 8192 bytes.
constexpr size_t kOpcodeMapSize = 65536 / 8;
// One byte for each 16-bit address, so a uint16_t index stays inside the map.
constexpr size_t kFunctionMapSize = 65536;
constexpr int32_t kLinesPerProgressCall = 100;

// The byte index is address / 8 and the bit counts from the lowest: 0x8003 is bit 3 of byte
// 0x1000. The map must already have its full size, which PrepareOpcodeMap sees to.
bool IsCode(const DisassemblerContext& context, uint16_t address)
{
    return (context.opcodeMap[address >> 3] >> (address & 7) & 1) != 0;
}

// The countdown restarts even when no callback runs, because RunPass relies on it to space out the
// calls.
void CallProgress(DisassemblerContext& context)
{
    if (!HasFlag(context, kQuiet) && context.onProgress) context.onProgress(context);
    context.progressCountdown = kLinesPerProgressCall;
}

// Clears what an earlier run left, so one context can serve several runs. It must come before the
// single-instruction branch, which uses the effective range set here.
void PrepareRun(DisassemblerContext& context)
{
    context.linesWritten = 0;
    context.pass = 0;
    context.labelMode = false;
    context.outputFile.Discard();
    context.functionMap.clear();
    context.passes = 1;
    context.toStandardOutput = !HasFlag(context, kSingleInstruction) && context.outputPath.empty();
    if (HasFlag(context, kLabelMode)) {
        context.labelMode = true;
        context.passes = 2;
        // The two flags are removed from the context itself and stay off after the run, so a
        // caller that wants them back must set them again.
        context.flags &= ~(kOpcodeBytes | kAddressColumn);
    }
    for (auto& entries : context.references) entries.clear();
    context.referenceCounts.fill(0);
    // From here on effectiveStart <= effectiveEnd holds, which the byte count below and
    // MoreToDisassemble depend on.
    context.effectiveStart = std::min(context.startAddress, context.endAddress);
    context.effectiveEnd = std::max(context.startAddress, context.endAddress);
    context.bytesProcessed = 0;
    // Both ends are included, hence the + 1. The sum is done in 32 bits: the full range in two
    // passes is 2 * 65536 = 131072 bytes, too many for 16 bits.
    context.bytesToProcess =
        static_cast<uint32_t>(context.passes) * (static_cast<uint32_t>(context.effectiveEnd - context.effectiveStart) + 1);
}

// readAddress has to be set before ResetLineState, which copies it into instructionAddress. As
// linesWritten restarts here, the total reported at the end is that of the last pass.
void StartPass(DisassemblerContext& context)
{
    context.readAddress = context.effectiveStart;
    context.linesWritten = 0;
    context.wrapped = false;
    ResetLineState(context);
}

DisassemblerResult DisassembleOneInstruction(DisassemblerContext& context)
{
    // Passes are numbered downwards, so 1 stands for the last one.
    context.pass = 1;
    // These flag changes stay in the context after the call. The opcode map isn't consulted on
    // this path, since it may still be empty.
    context.flags = (context.flags & ~kAllReferences) | kQuiet;
    StartPass(context);
    DecodeInstruction(context);
    if (!HasFlag(context, kNoSingleLine)) WriteLine(context, context.instructionAddress);
    return DISASSEMBLER_DONE;
}

void SendStartMessages(const DisassemblerContext& context)
{
    SendInfo(context, "       Input file: " + context.sourceName);
    SendInfo(context, "      Output file: " + (context.outputPath.empty() ? std::string("(none)") : context.outputPath));
    if (!context.scriptPath.empty()) SendInfo(context, "      Script file: " + context.scriptPath);
    if (!context.opcodeMapPath.empty()) SendInfo(context, "  Opcode Map file: " + context.opcodeMapPath);
    SendInfo(context, "Disassembly range: " + FormatWordNumber(context, context.effectiveStart) + " - " +
                          FormatWordNumber(context, context.effectiveEnd));
    SendInfo(context, "");
}

DisassemblerResult PrepareOpcodeMap(DisassemblerContext& context)
{
    try {
        // Without a map from the caller all bits are set, so every address counts as code.
        if (context.opcodeMap.empty()) context.opcodeMap.assign(kOpcodeMapSize, 0xFF);
        // A map supplied by the caller is brought to full size: a short one is padded with code
        // bits, a long one is cut.
        context.opcodeMap.resize(kOpcodeMapSize, 0xFF);
    } catch (const std::bad_alloc&) {
        SendError(context, "Couldn't allocate memory for the opcode map.");
        ReleaseResources(context);
        return DISASSEMBLER_NO_MEMORY;
    }
    if (context.opcodeMapPath.empty()) return DISASSEMBLER_DONE;

    const std::wstring opcodeMapPath = utils::Utf8ToWide(context.opcodeMapPath);
    std::ifstream file;
    // Anything but a regular file leaves the stream closed, so the check below reports it like a
    // failed open.
    if (utils::CheckFileToRead(opcodeMapPath) == utils::FileKind::Regular) {
        file.open(platform::ToFsPath(opcodeMapPath), std::ios::binary);
    }
    if (!file.is_open()) {
        SendError(context, "Couldn't open the opcode map file \"" + context.opcodeMapPath + "\"");
        ReleaseResources(context);
        return DISASSEMBLER_OPCODE_MAP_NOT_OPENED;
    }
    // The file overwrites the map from its start, and a short file leaves the remainder as it was.
    // A file of 100 bytes decides addresses 0 to 799.
    file.read(reinterpret_cast<char*>(context.opcodeMap.data()), kOpcodeMapSize);
    // The warning goes out whether or not the run is quiet.
    if (static_cast<size_t>(file.gcount()) < kOpcodeMapSize && context.onInfo) {
        context.onInfo("Warning: Couldn't read the entire opcode map file");
    }
    return DISASSEMBLER_DONE;
}

// Runs in label mode alone. In other modes the map stays empty, which MarkTarget takes as a sign
// to record nothing.
DisassemblerResult PrepareFunctionMap(DisassemblerContext& context)
{
    try {
        context.functionMap.assign(kFunctionMapSize, 0);
    } catch (const std::bad_alloc&) {
        SendError(context, "Couldn't allocate memory for the function map.");
        ReleaseResources(context);
        return DISASSEMBLER_NO_MEMORY;
    }
    return DISASSEMBLER_DONE;
}

// Takes one byte per line, so the next address is tested against the opcode map afresh.
void DisassembleDataByte(DisassemblerContext& context)
{
    AppendMnemonic(context, context.dataDirective);
    AppendByteOperand(context, FetchByte(context));
}

DisassemblerResult RunPass(DisassemblerContext& context)
{
    StartPass(context);
    if (!HasFlag(context, kQuiet)) {
        // pass counts down while the message counts up: with two passes, pass 2 prints as 2 - 2 +
        // 1 = 1.
        SendInfo(context, "Pass " + std::to_string(context.passes - context.pass + 1) + " of " +
                              std::to_string(context.passes));
    }
    while (MoreToDisassemble(context)) {
        // After a reset to 100, the call comes at the start of the hundredth line, before its
        // bytes are read.
        if (--context.progressCountdown <= 0) CallProgress(context);
        // The bit is tested where the line starts, not for the bytes that follow within the same
        // instruction.
        if (IsCode(context, context.readAddress)) {
            DecodeInstruction(context);
        } else {
            DisassembleDataByte(context);
        }
        // readAddress has moved past the line by now, so the address saved by ResetLineState is
        // passed.
        const DisassemblerResult written = WriteLine(context, context.instructionAddress);
        if (written != DISASSEMBLER_DONE) return written;
    }
    // Reports the lines since the last regular call and restarts the countdown for the next pass.
    CallProgress(context);
    return DISASSEMBLER_DONE;
}

} // namespace

// Order matters throughout: the maps must exist before a pass reads them, and the file and
// references must be dealt with before ReleaseResources drops them.
DisassemblerResult Disassemble(DisassemblerContext& context)
{
    // Checked before PrepareRun, so a refused call leaves the context unchanged.
    if (context.memoryImage == nullptr && !context.readByte) return DISASSEMBLER_NO_SOURCE;
    PrepareRun(context);
    if (HasFlag(context, kSingleInstruction)) return DisassembleOneInstruction(context);

    if (!HasFlag(context, kQuiet)) SendStartMessages(context);
    DisassemblerResult result = PrepareOpcodeMap(context);
    // The first failure skips the later steps and becomes the result.
    if (result == DISASSEMBLER_DONE && context.labelMode) result = PrepareFunctionMap(context);
    if (result == DISASSEMBLER_DONE) result = WriteHeader(context);
    if (result != DISASSEMBLER_DONE) return result;

    CallProgress(context);
    // In label mode pass 2 gathers the targets through MarkTarget and pass 1 can then use the
    // finished map. Other runs have pass 1 alone.
    for (context.pass = context.passes; context.pass >= 1; --context.pass) {
        result = RunPass(context);
        if (result != DISASSEMBLER_DONE) return result;
    }
    if (!HasFlag(context, kQuiet)) {
        SendInfo(context, "\nDisassembled " + std::to_string(context.linesWritten) + " instructions.");
    }
    // Must come before ReleaseResources, which discards the output file.
    if (context.outputFile.IsOpen() && !context.outputFile.Commit()) {
        ReleaseResources(context);
        return DISASSEMBLER_WRITE_FAILED;
    }
    // Needs the reference lists, which the next call empties.
    WriteReferenceFile(context);
    ReleaseResources(context);
    return DISASSEMBLER_DONE;
}

namespace disassembler {

uint8_t FetchByte(DisassemblerContext& context)
{
    // The callback takes precedence when both sources are set.
    const uint8_t value =
        context.readByte ? context.readByte(context.readAddress) : context.memoryImage[context.readAddress];
    ++context.readAddress;
    // The 16-bit address goes from 0xFFFF to 0. Without this flag a range ending at 0xFFFF would
    // never finish, as every address is <= 0xFFFF.
    if (context.readAddress == 0) context.wrapped = true;
    if (IsOutputPass(context) && !context.labelMode) {
        static constexpr char kLower[] = "0123456789abcdef";
        static constexpr char kUpper[] = "0123456789ABCDEF";
        const char* digits = HasFlag(context, kUpperCase) ? kUpper : kLower;
        // High digit first: 0x3E gives "3E", or "3E " with spacing, so the text then ends in a
        // blank.
        context.opcodeBytesText += digits[value >> 4];
        context.opcodeBytesText += digits[value & 0x0F];
        if (HasFlag(context, kSpacedOpcodeBytes)) context.opcodeBytesText += ' ';
    }
    // Not reset between passes, to match bytesToProcess, which covers all of them.
    ++context.bytesProcessed;
    return value;
}

bool MoreToDisassemble(const DisassemblerContext& context)
{
    return context.readAddress <= context.effectiveEnd && !context.wrapped;
}

// Swapping with an empty vector gives the memory back, where clear() would keep it. An opcode map
// supplied by the caller goes too, so it must be supplied again for another run.
void ReleaseResources(DisassemblerContext& context)
{
    context.outputFile.Discard();
    for (auto& entries : context.references) entries.clear();
    std::vector<uint8_t>().swap(context.opcodeMap);
    std::vector<uint8_t>().swap(context.functionMap);
}

// Pass 2 exists in label mode alone. Marking a target twice changes nothing.
void MarkTarget(DisassemblerContext& context, uint16_t target)
{
    if (context.pass == 2 && !context.functionMap.empty()) context.functionMap[target] = 1;
}

// readAddress must already stand at the first byte of the new line, as it becomes
// instructionAddress.
void ResetLineState(DisassemblerContext& context)
{
    context.opcodeBytesText.clear();
    context.instructionText.clear();
    context.commentText.clear();
    context.prefixCount = 0;
    context.prefixState = 0;
    context.instructionFlags = 0;
    context.mnemonicWritten = false;
    context.instructionAddress = context.readAddress;
}

void SendInfo(const DisassemblerContext& context, const std::string& message)
{
    if (!HasFlag(context, kQuiet) && context.onInfo) context.onInfo(message);
}

// Unlike SendInfo, this ignores kQuiet, so errors reach the callback in quiet runs too.
void SendError(const DisassemblerContext& context, const std::string& message)
{
    if (context.onError) context.onError(message);
}

} // namespace disassembler

} // namespace zude80
