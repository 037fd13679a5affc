// File loading: one entry point for every file class, by path, zip archive or archive
// member, with the recent-file lists and the add-ons configured per file.
#include "host/MachineHost.h"

#include <array>
#include <utility>

#include "emulation/Machine.h"
#include "emulation/SpeccyPlus3.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/PathConfinement.h"
#include "foundation/ScopedTimer.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "foundation/Zip.h"
#include "host/LuaInterface.h"
#include "host/SGDPokeManager.h"
#include "host/TestSetList.h"
#include "peripherals/Interface1.h"

namespace {

// The recent-file list of each file class; unknown files and scripts share one.
constexpr std::array<RecentListId, 8> kRecentListOfClass = {
    RecentListId::Script,   // unknown
    RecentListId::Snapshot, // snapshot
    RecentListId::Tape,     // tape
    RecentListId::Mdrv,     // mdrv
    RecentListId::Disk,     // disk
    RecentListId::Poke,     // poke
    RecentListId::Script,   // script
    RecentListId::Source,   // assembly
};

// Statuses that say nothing about the file itself, so it stays in its recent list.
bool KeepsRecentEntry(LSError status)
{
    return status == LS_RECORDING_IN_PROGRESS || status == LS_DEVICE_BUSY || status == LS_PROHIBITED;
}

bool CountsAsLoaded(LSError status)
{
    return status == LS_OK || status == LS_ASSEMBLER_ERROR || status == LS_SCRIPT_ERROR;
}

FloppyController* FloppyOf(Machine* machine)
{
    auto* plus3 = dynamic_cast<SpeccyPlus3*>(machine);
    return plus3 != nullptr ? plus3->GetFloppy() : nullptr;
}

// The bytes of a refused name a line shows: as many as a script's own log line keeps,
// since the caller is a script that chose the name.
constexpr size_t kMaxRefusedNameBytes = 512;

// One line that names what was refused; the name as given, cut, its control characters
// replaced.
void LogConfinementRefusal(const std::string& action, PathRefusal refusal, const DataSource& source)
{
    const std::string name(utils::Utf8Prefix(source.GetFullNameUtf8(), kMaxRefusedNameBytes));
    GetLogger()->Write(0, "[HOST] " + action + ": " + PathConfinement::Describe(refusal) + ": \"" +
                              utils::ReplaceAsciiControls(name) + "\"");
}

} // namespace

RecentList& GetRecentFileList(FileClass fileClass)
{
    const auto index = static_cast<size_t>(fileClass);
    return GetSettings().Recent(index < kRecentListOfClass.size() ? kRecentListOfClass[index] : RecentListId::Script);
}

LSError MachineHost::LoadFile(const std::wstring& path, bool remember)
{
    auto source = std::make_shared<DataSource>();
    source->SetPath(path);
    return Load(std::move(source), remember);
}

LSError MachineHost::Load(std::shared_ptr<DataSource> source, bool remember)
{
    return LoadChecked(std::move(source), remember, nullptr);
}

LSError MachineHost::LoadWithoutCode(std::shared_ptr<DataSource> source, const PathConfinement& confinement)
{
    return LoadChecked(std::move(source), false, &confinement);
}

LSError MachineHost::LoadChecked(std::shared_ptr<DataSource> source, bool remember,
                                 const PathConfinement* confinement)
{
    if (IsSnippetRunning()) {
        GetLogger()->Write(0, "[HOST] A machine change has been prevented - probably an attempt to change the "
                              "current machine in a snippet run by a breakpoint");
        return LS_PROHIBITED;
    }
    m_confinement.reset();
    if (confinement != nullptr) m_confinement = *confinement;
    const LSError status = LoadImpl(std::move(source), remember);
    NotifyListeners(kEventFileLoaded, status);
    return status;
}

bool MachineHost::MayOpenLinkedFile(DataSource& source)
{
    if (!m_confinement) return true;
    const PathRefusal refusal = m_confinement->Confine(source);
    if (refusal == PathRefusal::None) return true;
    LogConfinementRefusal("Refused to open a linked file", refusal, source);
    return false;
}

LSError MachineHost::LoadImpl(std::shared_ptr<DataSource> source, bool remember)
{
    m_loadMessages.Clear();
    if (m_confinement) {
        // Judged before anything is opened, so the answer is the same whether or not
        // the file exists.
        const PathRefusal refusal = m_confinement->Confine(*source);
        if (refusal != PathRefusal::None) {
            LogConfinementRefusal("Refused to load", refusal, *source);
            return LS_PROHIBITED;
        }
    }
    if (source->path.empty()) return LS_ERROR_OPENING_FILE;
    // A script may pass any bytes as a name; none of them may break the log's lines.
    const std::string name = utils::ReplaceAsciiControls(source->GetFullNameUtf8());
    Logger& logger = *GetLogger();

    FileType type = FILETYPE_NONE;
    if (source->kind != DATASOURCE_ARCHIVE_MEMBER && IsZipPath(source->fullName)) {
        const std::unique_ptr<CZip> zip = source->OpenArchive();
        if (!zip->IsOpen()) {
            logger.Write(0, "[HOST] Unable to open the .zip file " + name);
            return LS_ERROR_OPENING_FILE;
        }
        // The first member of a known type that is not too big.
        for (bool more = zip->GoToFirstEntry(); more && type == FILETYPE_NONE; more = zip->GoToNextEntry()) {
            if (zip->ReadCurrentEntryInfo() != UNZ_OK || zip->GetEntryInfo().uncompressed_size > kMaxLoadSize) continue;
            type = FileTypeFromPath(zip->GetEntryName());
            if (type == FILETYPE_NONE) continue;
            source->path = source->fullName;
            source->kind = DATASOURCE_ARCHIVE_MEMBER;
            source->status = LS_OK;
            source->SetArchiveMember(zip->GetEntryName());
        }
        if (type == FILETYPE_NONE) {
            logger.Write(0, "[HOST] No supported file found within .zip file: " + name);
            return LS_NOT_SUPPORTED;
        }
    } else {
        type = FileTypeFromPath(source->GetFileName());
    }
    const FileClass fileClass = FileClassOfType(type);
    if (fileClass == FILECLASS_UNKNOWN) {
        logger.Write(0, "[HOST] Not a supported file: " + name);
        return LS_NOT_SUPPORTED;
    }
    // A script would run with the whole Lua library and a source could write files: the
    // caller's own limits would not hold there.
    if (m_confinement && (fileClass == FILECLASS_SCRIPT || fileClass == FILECLASS_ASSEMBLY)) {
        logger.Write(0, "[HOST] Not loading code for a caller that may not run it: " +
                            utils::ReplaceAsciiControls(source->GetFullNameUtf8()));
        return LS_PROHIBITED;
    }
    source->fileType = type;

    const LSError status = LoadTimed(source, fileClass);
    // Loading anything but a tape or a source stops a playing tape.
    if (fileClass != FILECLASS_TAPE && fileClass != FILECLASS_ASSEMBLY) m_cassette->Stop();
    RecentList& recent = GetRecentFileList(fileClass);
    if (CountsAsLoaded(status)) {
        if (remember) recent.Add(source->fullName);
        // A WAV recording's bytes change with every capture, so no setting can name it.
        if (type != FILETYPE_WAV) AddConfiguredPeripherals(source);
    } else if (remember && !KeepsRecentEntry(status)) {
        recent.Remove(source->fullName);
    }
    return status;
}

LSError MachineHost::LoadTimed(std::shared_ptr<DataSource> source, FileClass fileClass)
{
    // A script may pass any bytes as a name; none of them may break the log's lines.
    const std::string name = utils::ReplaceAsciiControls(source->GetFullNameUtf8());
    Report("Loading " + name);
    ScopedTimer timer("Loading \"" + name + "\"");
    const LSError status = LoadByClass(std::move(source), fileClass);
    if (status != LS_OK) Report("Unable to load " + name + " (" + StatusToString(status) + ")");
    return status;
}

LSError MachineHost::LoadByClass(std::shared_ptr<DataSource> source, FileClass fileClass)
{
    // A snapshot or a tape refused (a missing file, a Jupiter ACE tape) leaves the
    // recording that plays, and what its reader answers, as they were: those loads let
    // go of it only once they go ahead.
    if (fileClass != FILECLASS_SNAPSHOT && fileClass != FILECLASS_TAPE) DropPlaybackReader();
    m_symbols->ClearUserSymbols();
    switch (fileClass) {
    case FILECLASS_SNAPSHOT: return LoadSnapshot(std::move(source));
    case FILECLASS_TAPE: {
        const LSError status = m_cassette->LoadTape(std::move(source), true);
        if (status == LS_OK) {
            DropPlaybackReader();
            m_symbols->ClearUserSymbols();
        }
        return status;
    }
    case FILECLASS_MDRV: return InsertCartridge(std::move(source));
    case FILECLASS_DISK: return InsertDisk(std::move(source));
    case FILECLASS_POKE: return LoadTrainers(std::move(source));
    case FILECLASS_SCRIPT: return RunScript(source);
    case FILECLASS_ASSEMBLY: return AssembleSource(std::move(source));
    default: return LS_OK;
    }
}

LSError MachineHost::RunScript(const std::shared_ptr<DataSource>& source)
{
    // A script runs with the whole Lua library, so only a file of its own runs: never a
    // member of an archive, nor bytes another script handed over.
    if (source->kind != DATASOURCE_FILE) {
        Report("Scripts run only from a file of their own");
        return LS_NOT_SUPPORTED;
    }
    // Starting one would drop the coroutine that is running this very load.
    if (m_lua->IsExecuting()) {
        Report("A running script cannot start another script");
        return LS_PROHIBITED;
    }
    m_scriptPath = source->path;
    m_testSets.reset();
    return m_lua->RunScript(source->fullName) ? LS_OK : LS_SCRIPT_ERROR;
}

LSError MachineHost::LoadTrainers(std::shared_ptr<DataSource> source)
{
    const LSError status = m_trainers->Load(std::move(source));
    Report(m_trainers->GetReport());
    const std::vector<Trainer>& trainers = m_trainers->GetTrainers();
    for (size_t index = 0; index < trainers.size(); ++index) {
        Report("  Trainer #" + std::to_string(index + 1) + ": " + trainers[index].name + " (" +
               std::to_string(trainers[index].pokes.size()) + " bytes)");
    }
    return status;
}

LSError MachineHost::InsertCartridge(std::shared_ptr<DataSource> source)
{
    if (!m_machine) return LS_NO_MACHINE;
    if (m_machine->GetMachineType() > MACHINE_ZXSPECTRUMPLUS3) return LS_REQUIRES_OTHER_MACHINE;
    auto* interface1 = dynamic_cast<Interface1*>(m_machine->GetPeripheral(PERIPHERAL_INTERFACE1));
    if (interface1 == nullptr) return LS_REQUIRES_PERIPHERAL;
    // The changes a program makes to a cartridge that untrusted code put in stay in
    // memory: a package could otherwise overwrite any cartridge file on the disk.
    const CartridgeOrigin origin = m_confinement ? CartridgeOrigin::Untrusted : CartridgeOrigin::UserFile;
    return interface1->InsertCartridge(std::move(source), origin);
}

LSError MachineHost::InsertDisk(std::shared_ptr<DataSource> source)
{
    if (FloppyOf(m_machine.get()) != nullptr) {
        m_machine->Reset();
    } else {
        SwitchToMachine(MACHINE_ZXSPECTRUMPLUS3);
    }
    FloppyController* floppy = FloppyOf(m_machine.get());
    if (floppy == nullptr) return LS_HARDWARE_NOT_PRESENT;
    const LSError status = floppy->InsertDisk(0, std::move(source));
    if (status == LS_OK && GetSettings().FloppyAutoBoot) {
        // ENTER on the +3's menu picks its first entry, the loader.
        const LSError queued = m_machine->QueueKeyboardCommand("", true);
        if (queued != LS_OK) {
            Report("Unable to queue keyboard command: \"\". Result: " + std::to_string(static_cast<int>(queued)));
        }
    }
    return status;
}
