// Everything the disassembler writes into a line: numbers, labels, mnemonics, operands
// and comments; the composition of a listing line; and the listing file's header.
#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>

#include "devtools/DisassemblerContext.h"
#include "devtools/DisassemblerEngine.h"
#include "foundation/LocalTime.h"
#include "foundation/TextEncoding.h"
#include "platform/Clock.h"

namespace zude80::disassembler {

namespace {

using namespace disassembler_flags;

// Builds the text of a listing and sends it out. During the output pass the Append functions
// collect an instruction in instructionText and its remark in commentText; WriteLine then joins
// these with the optional columns or a label and passes the finished line to standard output or
// the open file. All state between calls lives in the DisassemblerContext, so the order of Append
// calls is the order of the text. WriteHeader has to come before the first WriteLine, because it
// opens the file that WriteLine writes to.
constexpr const char* kEngineVersion = "2.01";
constexpr size_t kMnemonicWidth = 8;
constexpr size_t kOpcodeBytesWidth = 8;
constexpr size_t kCommentColumn = 40;
// A line without a column or a label starts this far in.
constexpr const char* kIndent = "        ";

// The buffer bounds what may be formatted: snprintf returns the length the full text would have,
// and that length is used unchecked for the copy. The values passed here have at most 16 bits, so
// the longest result is six octal digits, 177777 for 0xFFFF. A wider format needs a larger buffer.
std::string Printf(const char* format, unsigned value)
{
    char text[16];
    const int length = std::snprintf(text, sizeof(text), format, value);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// The digits of `value` in the context's base; `word` selects the 16-bit width.
std::string Digits(const DisassemblerContext& context, unsigned value, bool word)
{
    switch (context.numberBase) {
    case NumberBase::Decimal: return Printf("%u", value);
    case NumberBase::Octal: return Printf("%o", value);
    case NumberBase::Hexadecimal: break;
    }
    // Only hexadecimal has a fixed width, so 5 gives "05" as a byte and "0005" as a word, while
    // decimal and octal give "5" for both.
    return Printf(word ? "%04x" : "%02x", value);
}

std::string WithAffixes(const DisassemblerContext& context, const std::string& digits)
{
    // The prefix "{" stands for the assemblers that need a leading 0 only where the
    // number would otherwise start with a letter (0ffh, but 3eh).
    if (context.numberPrefix == "{") {
        // A word such as 0xc000 also gets the extra 0, but 0x00ff does not, since its padded
        // digits "00ff" already start with a digit.
        const bool startsWithLetter = !digits.empty() && !std::isdigit(static_cast<unsigned char>(digits[0]));
        return (startsWithLetter ? "0" : "") + digits + context.numberSuffix;
    }
    return context.numberPrefix + digits + context.numberSuffix;
}

// The widths fit the largest address in each base (65535, 177777, ffff), which keeps the text
// after the column aligned. The number prefix and suffix are left out here.
std::string AddressColumn(const DisassemblerContext& context, uint16_t address)
{
    switch (context.numberBase) {
    case NumberBase::Decimal: return Printf("%5u", address);
    case NumberBase::Octal: return Printf("%6o", address);
    case NumberBase::Hexadecimal: break;
    }
    return Printf("%04x", address);
}

// Hexadecimal in every number base. The label's own line and the operands that refer to it both
// get their text here, so the two spellings agree.
std::string Label(uint16_t address) { return Printf("l%04x", address); }

// The empty check has to come before the indexing, because the map may hold no entries at all.
bool IsMarkedTarget(const DisassemblerContext& context, uint16_t address)
{
    return context.labelMode && !context.functionMap.empty() && context.functionMap[address] != 0;
}

void PadTo(std::string& text, size_t width)
{
    if (text.size() < width) text.append(width - text.size(), ' ');
}

const char* CpuName(DisassemblerCpu cpu)
{
    switch (cpu) {
    case DisassemblerCpu::GameBoy: return "Z80GB";
    case DisassemblerCpu::Z180: return "Z180";
    case DisassemblerCpu::Z80: break;
    }
    return "Z80";
}

// "on Monday, 05 of December 2022 at 03:15 PM" for the clock's time in the local zone.
std::string CreationTimeText()
{
    std::tm local{};
    if (!utils::ToLocalTime(platform::GetClock().UtcMicroseconds() / 1000000, local)) return {};
    char text[340];
    const size_t length = std::strftime(text, sizeof(text), "on %A, %d of %B %Y at %I:%M %p", &local);
    return std::string(text, length);
}

} // namespace

bool WriteListingText(utils::ReplacingFileWriter& file, std::string_view text)
{
    // Writes the text piece by piece, replacing each "\n" with "\r\n"; "a\nb" goes out as "a", CR
    // LF, "b". Whatever follows the last line break is written after the loop without one. The
    // text must not already contain CR LF, or the CR would be doubled.
    for (size_t lineEnd = text.find('\n'); lineEnd != std::string_view::npos; lineEnd = text.find('\n')) {
        if (!file.Write(text.substr(0, lineEnd)) || !file.Write("\r\n")) return false;
        text.remove_prefix(lineEnd + 1);
    }
    return file.Write(text);
}

std::string FormatByteNumber(const DisassemblerContext& context, uint8_t value)
{
    return WithAffixes(context, Digits(context, value, false));
}

std::string FormatWordNumber(const DisassemblerContext& context, uint16_t value)
{
    return WithAffixes(context, Digits(context, value, true));
}

void AppendText(DisassemblerContext& context, std::string_view text)
{
    if (!IsOutputPass(context)) return;
    if (!HasFlag(context, kUpperCase)) {
        context.instructionText += text;
        return;
    }
    // Numbers come through here too, so upper case also changes their prefix and suffix: 0ffh
    // becomes 0FFH. The cast to unsigned char is needed because toupper is undefined for negative
    // char values.
    for (const char c : text) context.instructionText += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void AppendMnemonic(DisassemblerContext& context, std::string_view mnemonic)
{
    if (!IsOutputPass(context)) return;
    AppendText(context, mnemonic);
    // Padding applies to the whole instruction text, so "ld" is followed by six spaces and
    // operands start at offset 8. A later call on the same line adds its text unpadded, because
    // mnemonicWritten is already set.
    if (!context.mnemonicWritten) {
        PadTo(context.instructionText, kMnemonicWidth);
        context.mnemonicWritten = true;
    }
}

void AppendByteOperand(DisassemblerContext& context, uint8_t value)
{
    if (IsOutputPass(context)) AppendText(context, FormatByteNumber(context, value));
}

void AppendWordNumber(DisassemblerContext& context, uint16_t value)
{
    if (IsOutputPass(context)) AppendText(context, FormatWordNumber(context, value));
}

void AppendAddress(DisassemblerContext& context, uint16_t address)
{
    if (!IsOutputPass(context)) return;
    // Labels keep their case in upper-case listings, so that an operand still names the
    // label its line defines.
    if (HasFlag(context, kLabelOperands) && IsMarkedTarget(context, address)) {
        // Added directly instead of through AppendText, which would upper-case it.
        context.instructionText += Label(address);
    } else {
        AppendWordNumber(context, address);
    }
}

void AppendIndexForm(DisassemblerContext& context)
{
    if (!IsOutputPass(context)) return;
    // Widened to int so that the sign can be split off safely: -128 negates to 128, which fits the
    // uint8_t operand as 0x80.
    const int displacement = context.displacement;
    AppendText(context, (context.prefixState & kPrefixIY) != 0 ? "(iy" : "(ix");
    AppendText(context, displacement < 0 ? "-" : "+");
    AppendByteOperand(context, static_cast<uint8_t>(displacement < 0 ? -displacement : displacement));
    AppendText(context, ")");
}

// The prefix is added only while the comment is empty. Further words are joined on with no
// separator, so a caller adding a second remark has to supply its own space or comma. Comments are
// not upper-cased.
void AppendComment(DisassemblerContext& context, std::string_view words)
{
    if (!IsOutputPass(context)) return;
    if (context.commentText.empty()) context.commentText = context.commentPrefix;
    context.commentText += words;
}

void AppendZ180Comment(DisassemblerContext& context) { AppendComment(context, "Z180 instruction"); }

void AppendUndocumentedComment(DisassemblerContext& context) { AppendComment(context, "Undocumented"); }

void AppendUndocumentedNop(DisassemblerContext& context)
{
    AppendText(context, "nop");
    AppendUndocumentedComment(context);
}

void AppendUnknownOpcode(DisassemblerContext& context, const char* comment)
{
    if (!IsOutputPass(context)) return;
    AppendMnemonic(context, context.dataDirective);
    // Fetch the instruction's bytes again, rebuilding the opcode-bytes text as well.
    context.opcodeBytesText.clear();
    // Saved and put back after the loop, so that fetching the same bytes a second time leaves the
    // count as it was.
    const uint32_t bytesProcessed = context.bytesProcessed;
    const uint16_t stop = context.readAddress;
    context.readAddress = context.instructionAddress;
    AppendByteOperand(context, FetchByte(context));
    // Compares for inequality because the read address can wrap: a two-byte instruction at 0xFFFF
    // ends with the read address at 0x0001, which is below its start.
    while (context.readAddress != stop) {
        AppendText(context, ", ");
        AppendByteOperand(context, FetchByte(context));
    }
    context.bytesProcessed = bytesProcessed;
    AppendComment(context, comment != nullptr ? comment : "Unknown opcode");
}

DisassemblerResult WriteLine(DisassemblerContext& context, uint16_t address)
{
    // The label pass skips the composition but still counts the line and resets the line state
    // below.
    if (IsOutputPass(context)) {
        std::string& line = context.lineText;
        line.clear();
        if (HasFlag(context, kAddressColumn)) line += AddressColumn(context, address) + ' ';
        if (HasFlag(context, kOpcodeBytes)) {
            const size_t width = context.opcodeBytesText.size();
            line += context.opcodeBytesText;
            // Shorter opcode text is filled up to eight characters so that instructions line up;
            // longer text is kept whole and moves the rest of the line right.
            if (width < kOpcodeBytesWidth) line.append(kOpcodeBytesWidth - width, ' ');
            line += "  ";
        }
        if (IsMarkedTarget(context, address)) {
            line = Label(address) + ":  ";
        } else if (!HasFlag(context, kOpcodeBytes | kAddressColumn)) {
            // As wide as a label with its colon and two spaces ("l8000:  " is eight characters),
            // so labelled and unlabelled instructions start in the same column.
            line += kIndent;
        }
        line += context.instructionText;
        if (!context.commentText.empty()) {
            PadTo(line, kCommentColumn);
            line += context.commentText;
        }
        line += '\n';
        if (HasFlag(context, kBlankAfterBranch) && (context.instructionFlags & kInstructionIsBranch) != 0) line += '\n';

        // Standard output takes precedence over the file. With neither in use, the text is still
        // left in lineText.
        if (context.toStandardOutput) {
            std::fputs(line.c_str(), stdout);
        } else if (context.outputFile.IsOpen() && !WriteListingText(context.outputFile, line)) {
            // Frees the maps and lists as well as closing the file, so the run cannot go on after
            // this result.
            ReleaseResources(context);
            return DISASSEMBLER_WRITE_FAILED;
        }
    }
    ++context.linesWritten;
    // With kSingleInstruction the line's text is kept, because the caller reads instructionText
    // after the run; SiteDecoder depends on this.
    if (!HasFlag(context, kSingleInstruction)) ResetLineState(context);
    return DISASSEMBLER_DONE;
}

DisassemblerResult WriteHeader(DisassemblerContext& context)
{
    const std::string created = CreationTimeText();
    // With no output path there is no header either, and the run goes on normally.
    if (context.outputPath.empty()) return DISASSEMBLER_DONE;
    if (!context.outputFile.Open(utils::Utf8ToWide(context.outputPath))) {
        SendError(context, "Couldn't create the output file " + context.outputPath + "\n");
        ReleaseResources(context);
        return DISASSEMBLER_OUTPUT_NOT_CREATED;
    }
    const std::string& p = context.commentPrefix;
    // Each header line begins with the comment prefix, so the listing can be read as source. The
    // pieces end with the prefix of the line that follows, which is why the optional script line
    // adds its own trailing prefix.
    std::string header = p + "Disassembly of the file \"" + context.sourceName + "\"\n" + p + "\n";
    header += p + "CPU Type: " + CpuName(context.cpuType) + "\n" + p + "\n";
    if (!context.opcodeMapPath.empty()) header += p + "Using the opcode map file \"" + context.opcodeMapPath + "\"\n" + p + "\n";
    header += p + "Created with Qorv " + kEngineVersion + "\n" + p;
    if (!context.scriptPath.empty()) header += "   using script \"" + context.scriptPath + "\"\n" + p;
    header += "\n" + p + created + "\n" + p + "\n";
    // A failed write shows at the first line, which is checked.
    WriteListingText(context.outputFile, header);
    return DISASSEMBLER_DONE;
}

} // namespace zude80::disassembler
