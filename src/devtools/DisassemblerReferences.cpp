// The ports and addresses the disassembled code uses: collected in the output pass and
// written, after the last pass, as a reference file listing every value with the
// instructions that use it.
#include <new>
#include <string>

#include "devtools/DisassemblerContext.h"
#include "devtools/DisassemblerEngine.h"
#include "foundation/TextEncoding.h"

namespace zude80::disassembler {

namespace {

using namespace disassembler_flags;

// Collects which instructions use which port or address and turns that into a report. AddReference
// fills the context's references and referenceCounts during the output pass; WriteReferenceFile
// reads them afterwards, so it has to run before ReleaseResources frees the lists. Only the
// addresses of the instructions are stored. Their text is produced again by SiteDecoder, which
// disassembles one address at a time in a context of its own.
constexpr const char* kReferencesEngineVersion = "2.01";
// Indexed by ReferenceKind, so the order must match the enumeration.
constexpr const char* kKindNames[REFERENCE_KIND_COUNT] = {
    "Input Port", "Output Port", "Direct address", "Indirect address",
};

// Relies on the reference flags being adjacent bits in the order of the kinds: kind 0 tests
// kInputPortReferences itself, kind 2 the bit two places above it.
uint32_t FlagOfKind(ReferenceKind kind) { return kInputPortReferences << kind; }

std::string Underlined(const std::string& title) { return title + "\n" + std::string(title.size(), '-') + "\n\n"; }

std::string RightAligned(const std::string& text, size_t width)
{
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// Decodes single instructions at given addresses with the run's memory source and
// text settings.
class SiteDecoder {
public:
    // Copies what affects reading and number style. Label mode, the file paths and the collected
    // references are not carried over.
    explicit SiteDecoder(const DisassemblerContext& run)
    {
        m_context.memoryImage = run.memoryImage;
        m_context.readByte = run.readByte;
        m_context.flags = run.flags | kSingleInstruction;
        m_context.cpuType = run.cpuType;
        m_context.numberBase = run.numberBase;
        m_context.commentPrefix = run.commentPrefix;
        m_context.dataDirective = run.dataDirective;
        m_context.numberPrefix = run.numberPrefix;
        m_context.numberSuffix = run.numberSuffix;
    }

    // Start and end are the same address, which limits the run to the instruction there. The
    // returned reference points into the decoder's own context, so its text must be used or copied
    // before the next call.
    const std::string& InstructionAt(uint16_t address)
    {
        m_context.startAddress = address;
        m_context.endAddress = address;
        Disassemble(m_context);
        return m_context.instructionText;
    }

private:
    DisassemblerContext m_context;
};

} // namespace

void AddReference(DisassemblerContext& context, ReferenceKind kind, uint16_t value)
{
    if (!IsOutputPass(context) || !HasFlag(context, FlagOfKind(kind))) return;
    const bool isAddress = kind == REFERENCE_DIRECT_ADDRESS || kind == REFERENCE_INDIRECT_ADDRESS;
    // Applies to addresses only; port numbers are kept whatever their value. With a range of
    // 0x8000 to 0x8FFF, a use of 0x8123 is dropped and a use of 0x0005 is recorded.
    if (isAddress && HasFlag(context, kSkipReferencesInRange) && value >= context.effectiveStart &&
        value <= context.effectiveEnd) {
        return;
    }
    try {
        context.references[kind][value].push_back(context.instructionAddress);
        // Counts uses, not distinct values: three instructions reading one port add three. It
        // follows the push_back so that a failed allocation is not counted.
        ++context.referenceCounts[kind];
    } catch (const std::bad_alloc&) {
        // A reference that cannot be recorded is left out of the file.
    }
}

void WriteReferenceFile(const DisassemblerContext& context)
{
    if (!HasFlag(context, kAllReferences)) return;
    if (context.referencePath.empty()) {
        SendError(context, "Missing reference filename.");
        return;
    }
    SendInfo(context, "Writing reference file: " + context.referencePath);
    const std::string cannotCreate = "Couldn't create the reference file \"" + context.referencePath + "\".";
    utils::ReplacingFileWriter file;
    if (!file.Open(utils::Utf8ToWide(context.referencePath))) {
        SendError(context, cannotCreate);
        return;
    }
    SiteDecoder decoder(context);
    bool written = WriteListingText(file, std::string("Qorv ") + kReferencesEngineVersion + " Reference file from the disassembly of \"" +
                                              context.sourceName + "\".\n\n");
    for (uint8_t kind = 0; kind < REFERENCE_KIND_COUNT; ++kind) {
        if (context.referenceCounts[kind] == 0) continue;
        const std::string name = kKindNames[kind];
        std::string text =
            Underlined(name + " Reference (" + std::to_string(context.referenceCounts[kind]) + " entries)");
        for (const auto& [value, sites] : context.references[kind]) {
            text += Underlined(name + " " + FormatWordNumber(context, value) + ". " + std::to_string(sites.size()) +
                               " references:");
            for (const uint16_t site : sites) {
                text += RightAligned(FormatWordNumber(context, site), 8) + ": " + decoder.InstructionAt(site) + "\n";
            }
            text += "\n";
        }
        text += "\n";
        // The write comes first in the expression so that it is still attempted after an earlier
        // failure, while a false result stays false to the end.
        written = WriteListingText(file, text) && written;
    }
    written = WriteListingText(file, "End of reference file for \"" + context.sourceName + "\"\n\n") && written;
    // Commit is reached only when every write succeeded; a failed write and a failed commit both
    // give the same message as a failed open.
    if (!written || !file.Commit()) SendError(context, cannotCreate);
}

} // namespace zude80::disassembler
