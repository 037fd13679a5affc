// The directives that say what becomes of the assembled program: which output files to
// write, which snapshots and tape to make, the tape's archive information, how the host
// starts the program, which registers it presets, and the import of the target's
// system variables as labels. They only record; the files are written after a
// successful assembly, and the host acts on the rest.
#include "devtools/Z80Assembler.h"

#include <filesystem>

#include "emulation/SystemVariables.h"
#include "emulation/z80/Z80Registers.h"
#include "foundation/AsciiCase.h"
#include "foundation/DataSource.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"
#include "foundation/HexText.h"
#include "foundation/Suggestions.h"
#include "foundation/TextEncoding.h"
#include "tape/TapeMetadata.h"

namespace zude80 {

namespace {

constexpr uint8_t kOutputNoPage = PagedAddress::kNoPage;
constexpr size_t kMaxSaveTapeArguments = 2;

// The tables IMPORT SYSVARS brings in for a target, in order; null where a target has
// fewer.
struct SystemVariableSet {
    const SystemVariable* tables[2] = {nullptr, nullptr};
};

SystemVariableSet SystemVariablesOf(MachineType target)
{
    switch (target) {
    case MACHINE_ZXSPECTRUM16:
    case MACHINE_ZXSPECTRUM48: return {{kSpectrumSystemVariables, nullptr}};
    case MACHINE_ZXSPECTRUM128:
    case MACHINE_ZXSPECTRUMPLUS2:
    case MACHINE_ZXSPECTRUMPLUS2A:
    case MACHINE_ZXSPECTRUMPLUS3: return {{kSpectrumSystemVariables, kSpectrum128SystemVariables}};
    case MACHINE_ZX80: return {{kZX80SystemVariables, nullptr}};
    case MACHINE_ZX81: return {{kZX81SystemVariables, nullptr}};
    case MACHINE_JUPITERACE: return {{kJupiterSystemVariables, nullptr}};
    default: return {};
    }
}

bool SamePagedAddress(const PagedAddress& a, const PagedAddress& b)
{
    return a.address == b.address && a.ramPage == b.ramPage && a.romId == b.romId;
}

} // namespace

// Without an argument: the name of the file being read with `extension` in its place,
// in that file's folder (for text held in memory, in the base folder).
std::wstring Z80Assembler::GetOutputPath(const std::wstring& extension)
{
    if (!m_tokens.empty()) {
        ExpectArguments(1);
        return ResolvePath(m_tokens.front().text);
    }
    return PathBesideSource(m_currentFile, extension);
}

std::wstring Z80Assembler::PathBesideSource(uint64_t fileIndex, const std::wstring& extension) const
{
    // A member of a zip archive gives its own name, and the file goes beside the archive.
    std::filesystem::path name =
        platform::ToFsPath(utils::LastPathComponent(m_sourceFiles[fileIndex].source->GetFileName()));
    name.replace_extension(platform::ToFsPath(extension));
    return ResolvePathFrom(fileIndex, name);
}

void Z80Assembler::RequestOutputFile(const wchar_t* extension, std::wstring& path, bool& wanted)
{
    path = GetOutputPath(extension);
    wanted = true;
}

void Z80Assembler::DirectiveSaveSymbols() { RequestOutputFile(L".sym", m_options.symbolFile, m_options.writeSymbols); }

void Z80Assembler::DirectiveSaveListing()
{
    RequestOutputFile(L".lst", m_options.listingFile, m_options.writeListing);
}

void Z80Assembler::DirectiveSaveBin() { RequestOutputFile(L".bin", m_options.binaryFile, m_options.writeBinary); }

void Z80Assembler::DirectiveSaveHex() { RequestOutputFile(L".hex", m_options.hexFile, m_options.writeHex); }

void Z80Assembler::DirectiveSaveSnap()
{
    ExpectSomeArgument();
    if (m_pass != AssemblerPass::Main) return;
    for (const StatementToken& token : m_tokens) m_result.m_snapshotFiles.push_back(ResolvePath(token.text));
}

void Z80Assembler::DirectiveSaveTape()
{
    ExpectSomeArgument();
    if (m_tokens.size() > kMaxSaveTapeArguments) {
        Fail("Expected at most " + std::to_string(kMaxSaveTapeArguments) + " arguments, but got " +
                 std::to_string(m_tokens.size()),
             GetFirstArgumentColumn());
    }
    m_result.m_tapeFile = ResolvePath(m_tokens[0].text);
    m_result.m_loadingScreenFile = m_tokens.size() == 2 ? ResolvePath(m_tokens[1].text) : std::wstring();
}

// The category and its text are one quoted argument, "Title: My Game", because a colon
// outside quotes ends an argument.
void Z80Assembler::DirectiveTapeInfo()
{
    if (m_pass != AssemblerPass::Main) return;
    ExpectArguments(1);
    const uint64_t column = GetFirstArgumentColumn();
    const std::string_view argument = Unquoted(m_tokens.front().text);
    const size_t colon = argument.find(':');
    if (colon == std::string_view::npos) Fail("Expected colon in TAPEINFO parameter:", column);
    const std::string category(utils::TrimWhiteSpace(argument.substr(0, colon)));
    const std::string_view text = utils::TrimWhiteSpace(argument.substr(colon + 1));
    if (category.empty()) Fail("Missing category in TAPEINFO parameter:", column);
    if (text.empty()) Fail("Missing text in TAPEINFO parameter:", column);

    uint8_t id = 0;
    if (!ArchiveInfoIdFromName(category, &id)) {
        std::string message = "Unrecognised TAPEINFO category '" + category + "'";
        utils::SuggestSimilar(ArchiveInfoNames(), category, message);
        Fail(message, column);
    }
    m_result.m_tapeInfo.push_back(TapeInfoEntry{id, std::string(text)});
}

void Z80Assembler::DirectiveExecute()
{
    ExpectArguments(1);
    const std::string mode(m_tokens.front().text);
    const std::optional<size_t> index = FindKeyword(kExecuteModes, mode);
    if (!index) {
        std::string message = "Unrecognised EXECUTE mode '" + mode + "'";
        utils::SuggestSimilar(kExecuteModes, mode, message);
        Fail(message, GetFirstArgumentColumn());
    }
    m_result.m_executeMode = static_cast<ExecuteMode>(*index);
}

void Z80Assembler::DirectiveImport()
{
    ExpectArguments(1);
    const std::string type(m_tokens.front().text);
    if (!FindKeyword(kImportTypes, type)) {
        std::string message = "Unrecognised IMPORT type '" + type + "'";
        utils::SuggestSimilar(kImportTypes, type, message);
        Fail(message, GetFirstArgumentColumn());
    }
    ImportSystemVariables();
}

// Pairs of a register name and its value: SETREGISTER sp 65280, hl 1234.
void Z80Assembler::DirectiveSetRegister()
{
    if (m_pass != AssemblerPass::Main) return;
    for (size_t i = 0; i < m_tokens.size(); i += 2) {
        const StatementToken& name = m_tokens[i];
        const Z80RegisterName* found = nullptr;
        for (const Z80RegisterName& entry : kZ80RegisterNames) {
            if (utils::EqualIgnoringAsciiCase(entry.name, name.text)) {
                found = &entry;
                break;
            }
        }
        if (found == nullptr) Fail("Unrecognised register name '" + std::string(name.text) + "'", name.column);
        if (i + 1 == m_tokens.size()) Fail("Expected register value", m_statementEnd);
        int64_t value = 0;
        Evaluate(m_tokens[i + 1].text, value, m_tokens[i + 1].column, true);
        m_result.m_registerSettings.push_back(RegisterSetting{found->name, static_cast<uint16_t>(value)});
    }
}

void Z80Assembler::ImportSystemVariables()
{
    if (m_pass != AssemblerPass::Main) return;
    if (m_target == MACHINE_NONE) {
        m_log("Imported 0 system variables because TARGET is NONE");
        return;
    }
    size_t count = 0;
    for (const SystemVariable* table : SystemVariablesOf(m_target).tables) {
        for (const SystemVariable* variable = table; variable != nullptr && variable->name != nullptr; ++variable) {
            ++count;
            const PagedAddress address{variable->address, kOutputNoPage, kOutputNoPage};
            const std::string_view name = variable->name;
            const auto existing = m_labels.find(name);
            if (existing == m_labels.end()) {
                Label label;
                label.address = address;
                label.imported = true;
                m_labels.emplace(name, std::move(label));
            } else if (!SamePagedAddress(existing->second.address, address)) {
                m_log("Warning: imported label '" + std::string(name) +
                      "' is overwriting existing with a different address. Old: " +
                      utils::FormatPagedAddress(existing->second.address) +
                      ". New: " + utils::FormatPagedAddress(address));
                existing->second.address = address;
            }
        }
    }
    m_log("Imported " + std::to_string(count) + " system variable symbols from " + MachineTypeName(m_target));
}

} // namespace zude80
