// Assembling from the host: one assembly, the program put into a machine with its
// register presets and start address, the snapshots and tape it asks for, the start of
// a loaded source, and the user's editor opened at an error.
#include "host/MachineHost.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <utility>

#include "emulation/Machine.h"
#include "emulation/MachineTapeImageWriter.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "platform/ProcessLauncher.h"
#include "tape/TapeImageWriter.h"

namespace {

using zude80::AssemblyResult;
using zude80::ExecuteMode;
using zude80::Z80Assembler;

void LogAssemblerHostLine(const std::string& text) { GetLogger()->Write(0, "[HOST] " + text); }

// "Assembled <source> successfully." and the line count with the time it took.
std::string AssemblySummary(const Z80Assembler& assembler)
{
    const AssemblyResult& result = assembler.GetResult();
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%f", static_cast<double>(result.m_seconds));
    std::string summary = "Assembled " + assembler.GetOptions().source->GetFullNameUtf8() + " successfully.\n" +
                          std::to_string(result.m_lineCount) + " lines processed in " + seconds + " seconds.";
    if (result.m_seconds != 0) {
        const double rate = static_cast<double>(result.m_lineCount) / static_cast<double>(result.m_seconds);
        const auto linesPerSecond = static_cast<uint32_t>(std::min(rate, double{UINT32_MAX}));
        summary += " (" + std::to_string(linesPerSecond) + " lines/sec)";
    }
    return summary;
}

// One word of the editor's command line with the error's place put in. One scan from
// left to right, so that a file name holding "$(LINE)" stays as it is.
std::string FillEditorWord(const std::string& word, const std::string& path, uint64_t line, uint64_t column)
{
    const std::pair<std::string_view, std::string> fields[] = {
        {"$(PATH)", path}, {"$(LINE)", std::to_string(line)}, {"$(COL)", std::to_string(column)}};
    std::string filled;
    for (size_t at = 0; at < word.size();) {
        const auto field = std::find_if(std::begin(fields), std::end(fields), [&](const auto& entry) {
            return std::string_view(word).substr(at).starts_with(entry.first);
        });
        if (field == std::end(fields)) {
            filled += word[at++];
        } else {
            filled += field->second;
            at += field->first.size();
        }
    }
    return filled;
}

// The editor's arguments: the words of the template, split at blanks and tabs.
std::vector<std::string> EditorArguments(const std::string& templateText, const std::string& path, uint64_t line,
                                         uint64_t column)
{
    std::vector<std::string> arguments;
    size_t start = 0;
    while ((start = templateText.find_first_not_of(" \t", start)) != std::string::npos) {
        const size_t end = std::min(templateText.find_first_of(" \t", start), templateText.size());
        arguments.push_back(FillEditorWord(templateText.substr(start, end - start), path, line, column));
        start = end;
    }
    return arguments;
}

} // namespace

void MachineHost::LogAssemblerLine(const std::string& line) { GetLogger()->Write(0, "[ASM ] " + line); }

LSError MachineHost::Assemble(const Z80Assembler::Options& request)
{
    if (!m_assembler) {
        m_assembler = std::make_unique<Z80Assembler>([this](const std::string& line) { LogAssemblerLine(line); });
    }
    Z80Assembler::Options options = request;
    // A screensaver's scripts come from packages anybody may hand out: their sources
    // neither write files nor read any but themselves.
    if (GetSettings().programKind == kScreensaverProgramKind) {
        options.readOnly = true;
        options.readFiles = false;
    }
    const LSError assembled = m_assembler->Assemble(options);
    const int32_t logLevel = GetSettings().AssemblerLogLevel;
    if (logLevel >= 2) m_assembler->DumpState(logLevel >= 3);
    if (assembled != LS_OK) return assembled;

    std::string summary = AssemblySummary(*m_assembler);
    UserMessageKind kind = UserMessageKind::Information;
    const LSError status = DeliverAssembly(summary, kind);
    if (status != LS_OK || GetSettings().AsmShowSuccessfulMessage) QueueMessage(summary, kind);
    return status;
}

// The program into its machine, then its snapshots and its tape; what went wrong is
// added to the summary.
LSError MachineHost::DeliverAssembly(std::string& summary, UserMessageKind& kind)
{
    const AssemblyResult& result = m_assembler->GetResult();
    const MachineType target = m_assembler->GetTarget();
    if (target == MACHINE_NONE) {
        if (!result.m_tapeFile.empty()) LogAssemblerHostLine("SAVETAPE directives ignored due to TARGET of NONE");
        if (!result.m_snapshotFiles.empty()) LogAssemblerHostLine("SAVESNAP directives ignored due to TARGET of NONE");
        return LS_OK;
    }
    const bool readOnly = m_assembler->GetOptions().readOnly;
    LSError status = LS_OK;
    const LSError transfer = TransferAssembledProgram(target);
    if (transfer == LS_OK) {
        if (!readOnly) {
            SaveSnapshotForAssembler();
        } else if (!result.m_snapshotFiles.empty()) {
            LogAssemblerHostLine("SAVESNAP directives ignored: the assembly is read-only");
        }
    } else if (transfer == LS_NOT_SUPPORTED) {
        summary += "\nThe current machine does not support assembler memory transfers";
    } else {
        summary += "\nUnable to transfer assembled output to machine! (" + StatusToString(transfer) + ")";
        kind = UserMessageKind::Warning;
        status = LS_POST_ASSEMBLER_ERROR;
    }
    if (result.m_tapeFile.empty()) return status;
    if (readOnly) {
        LogAssemblerHostLine("SAVETAPE directive ignored: the assembly is read-only");
    } else if (MakeAssemblerTape() != LS_OK) {
        summary += "\nUnable to make tape image: " + utils::WideToUtf8(result.m_tapeFile) + " (" +
                   StatusToString(result.m_tapeStatus) + ")";
        kind = UserMessageKind::Warning;
        status = LS_POST_ASSEMBLER_ERROR;
    }
    return status;
}

LSError MachineHost::TransferAssembledProgram(MachineType target)
{
    const Z80Assembler::Options& options = m_assembler->GetOptions();
    const AssemblyResult& result = m_assembler->GetResult();
    const bool fresh = !options.useCurrentMachine;
    Machine* machine = fresh ? SwitchToMachine(target) : m_machine.get();
    if (machine == nullptr) return LS_ERROR_CREATING_MACHINE;

    // The presets go to a machine made for the program only, never to one that runs.
    if (fresh) {
        std::fill(machine->GetRam().begin(), machine->GetRam().end(), 0);
        for (const zude80::RegisterSetting& setting : result.m_registerSettings) {
            if (options.verbose) {
                LogAssemblerHostLine("  Setting register " + setting.name + " to " + utils::DollarHex4(setting.value));
            }
            if (const zude80::Z80RegisterName* name = zude80::FindZ80RegisterName(setting.name)) {
                SetNamedRegister(*name, setting.value);
            }
        }
    }
    const LSError status = machine->ApplyAssembledMemory(m_assembler->GetPages(), options.useCurrentMachine);
    if (status != LS_OK) {
        LogAssemblerHostLine("Cannot transfer assembled memory to a " + MachineTypeName(target) + ": " +
                             StatusToString(status));
        return status;
    }
    if (result.m_startAddress) {
        SetRegister(zude80::Z80Register::Pc, *result.m_startAddress);
    } else if (fresh) {
        LogAssemblerHostLine("Warning: no program start address specified (use the END directive to do this)");
    }
    LoadSymbolsForFile(options.source);
    return LS_OK;
}

void MachineHost::SaveSnapshotForAssembler()
{
    AssemblyResult& result = m_assembler->GetResult();
    for (const std::wstring& path : result.m_snapshotFiles) {
        const LSError status = SaveSnapshot(path, false);
        if (status == LS_OK) {
            result.m_generatedFiles.push_back(path);
        } else {
            LogAssemblerHostLine("Unable to create SAVESNAP file: " + utils::WideToUtf8(path) + " (" +
                                 StatusToString(status) + ")");
        }
    }
}

// The SAVETAPE image: a BASIC loader of its own, the loading screen and the code, with
// the TAPEINFO entries. Its status is kept in the result.
LSError MachineHost::MakeAssemblerTape()
{
    AssemblyResult& result = m_assembler->GetResult();
    if (!m_machine) {
        LogAssemblerHostLine("Unable to make tape image: have no machine!");
        return LS_OK;
    }
    if (!result.m_startAddress) LogAssemblerHostLine("Warning - no program start address has been specified");
    TapeImageWriter writer(result.m_tapeFile);
    std::vector<TapeImageWriter::ArchiveInfoEntry> entries;
    for (const zude80::TapeInfoEntry& entry : result.m_tapeInfo) entries.push_back({entry.id, entry.text});
    writer.SetArchiveInfo(entries);
    const AssembledTapeOptions tape{m_assembler->GetOptions().source->GetFileName(), result.m_loadingScreenFile,
                                    result.m_startAddress};
    result.m_tapeStatus = m_machine->GenerateTapeImage(m_assembler->GetPages(), tape, writer);
    if (result.m_tapeStatus != LS_OK) {
        LogAssemblerHostLine("Unable to make tape image: " + utils::WideToUtf8(result.m_tapeFile) + " (" +
                             StatusToString(result.m_tapeStatus) + ")");
        return result.m_tapeStatus;
    }
    result.m_generatedFiles.push_back(result.m_tapeFile);
    // Every image the writer makes is a tape.
    GetSettings().Recent(RecentListId::Tape).Add(writer.GetFileName());
    return LS_OK;
}

LSError MachineHost::AssembleSource(std::shared_ptr<DataSource> source)
{
    const Settings& settings = GetSettings();
    Z80Assembler::Options options;
    options.source = std::move(source);
    options.verbose = settings.VerboseInformation;
    options.trace = settings.AssemblerLogLevel >= 3;
    const LSError status = Assemble(options);
    if (status != LS_OK) {
        OpenEditorAtError();
        return status;
    }
    StartAssembledProgram();
    ReportAssemblyStatistics();
    return LS_OK;
}

// AUTO and TAPE run the program from the tape the assembly made; without one, AUTO
// leaves the transferred program running and TAPE says that it had nothing to play.
void MachineHost::StartAssembledProgram()
{
    const AssemblyResult& result = m_assembler->GetResult();
    const bool haveTape = !result.m_tapeFile.empty() && result.m_tapeStatus == LS_OK;
    const bool fromTape = result.m_executeMode == ExecuteMode::Auto || result.m_executeMode == ExecuteMode::Tape;
    if (fromTape && haveTape) {
        auto tape = std::make_shared<DataSource>();
        tape->SetPath(result.m_tapeFile);
        const LSError status = m_cassette->LoadTape(std::move(tape), true);
        if (status != LS_OK) {
            Report("Unable to load " + utils::WideToUtf8(result.m_tapeFile) + " (" + StatusToString(status) + ")");
        }
        return;
    }
    if (result.m_executeMode == ExecuteMode::Tape) {
        QueueMessage("Assembler EXECUTE TAPE has been used, but no tape is available", UserMessageKind::Warning);
    }
    m_cassette->Stop();
}

void MachineHost::ReportAssemblyStatistics()
{
    const AssemblyResult& result = m_assembler->GetResult();
    std::ostringstream time;
    time << result.m_seconds;
    Report(std::to_string(result.m_lineCount) + " lines processed in " + time.str() + " seconds");
    Report(std::to_string(result.m_instructionCount) + " instructions assembled, including " +
           std::to_string(result.m_undocumentedCount) + " undocumented");
    if (!GetSettings().VerboseInformation || result.m_generatedFiles.empty()) return;
    Report("The following files were generated during assembly:");
    for (const std::wstring& file : result.m_generatedFiles) Report("  " + utils::WideToUtf8(file));
}

// The user's editor, started at the failing line; only the workbench starts one. A
// failure to start it is ignored: the assembly's errors are in the log already.
void MachineHost::OpenEditorAtError()
{
    const Settings& settings = GetSettings();
    if (settings.programKind != 0 || !settings.AsmOnErrorRunProgram || settings.AsmOnErrorProgramPath.empty()) return;
    const AssemblyResult& result = m_assembler->GetResult();
    if (result.m_errorFile.empty()) return;
    const std::vector<std::string> arguments = EditorArguments(
        settings.AsmOnErrorProgramArgs, utils::WideToUtf8(result.m_errorFile), result.m_errorLine, result.m_errorColumn);
    platform::GetProcessLauncher().Start(platform::ToFsPath(settings.AsmOnErrorProgramPath), arguments);
}

void MachineHost::LoadSymbolsForFile(const std::shared_ptr<DataSource>& source)
{
    m_symbols->ClearUserSymbols();
    if (source->kind != DATASOURCE_FILE && source->kind != DATASOURCE_ARCHIVE_MEMBER) return;
    const auto type = static_cast<AssemblerImportType>(GetSettings().DebuggerAssemblerType);
    std::string symbols = source->GetFullNameUtf8();
    std::string listing = symbols;
    utils::ReplaceExtension(symbols, "sym");
    utils::ReplaceExtension(listing, "lst");
    m_symbols->LoadSymbols(type, utils::Utf8ToWide(symbols));
    m_symbols->LoadListing(type, utils::Utf8ToWide(listing));
}
