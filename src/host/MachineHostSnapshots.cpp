// Snapshot loading and saving: the reader or writer by file type from the snapshot
// library's factory, the reader kept for playback, the host's state around a load.
#include "host/MachineHost.h"

#include <utility>

#include "emulation/Machine.h"
#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"
#include "host/SGDPokeManager.h"
#include "snapshot/RZXRecorder.h"
#include "snapshot/SnapshotFactory.h"

std::unique_ptr<SnapshotReader> MachineHost::CreateSnapshotReader(FileType type, std::shared_ptr<DataSource> data)
{
    // The `::` is needed: without it the name would find this member, not the factory's function.
    return ::CreateSnapshotReader(type, this, std::move(data));
}

std::unique_ptr<SnapshotWriter> MachineHost::CreateSnapshotWriter(FileType type)
{
    return ::CreateSnapshotWriter(type, this);
}

// Loads in two stages: the bytes are read first, and only then is the current playback let go and
// the snapshot decoded.
LSError MachineHost::LoadSnapshot(std::shared_ptr<DataSource> source)
{
    source->acceptedExtensions.clear();
    // A file that cannot be read, or is larger than kMaxLoadSize, returns here with the playing
    // recording and the user symbols untouched.
    if (!source->Load(source->bytes, kMaxLoadSize)) return source->status;
    DropPlaybackReader();
    m_symbols->ClearUserSymbols();

    LSError status = LS_OK;
    // The reader outlives the load because playback and LoadSnapshotLevel go on asking it for
    // data.
    m_playbackReader = ReadSnapshot(source, status);
    if (status != LS_OK) return status;
    m_symbols->ClearUserSymbols();
    if (m_machine) m_machine->OnSnapshotLoaded();
    // An LS_OK status implies a reader, so it is not tested for null. With no value in
    // m_pauseAfterLoad the pause state stays as it is.
    if (m_playbackReader->m_pauseAfterLoad) SetPaused(*m_playbackReader->m_pauseAfterLoad);
    NotifyListeners(kEventSnapshotLoaded, 0);
    return LS_OK;
}

// Hands back the reader even when its Load fails, with the reason in `status`; null comes back
// only when no reader exists for the type.
std::unique_ptr<SnapshotReader> MachineHost::ReadSnapshot(std::shared_ptr<DataSource> source, LSError& status)
{
    m_trainers->Clear();
    // Name and size are taken before `source` is moved into the reader on the next line.
    const FileType type = FileTypeFromPathOrSize(source->bytes.size(), source->GetFileName());
    std::unique_ptr<SnapshotReader> reader = CreateSnapshotReader(type, std::move(source));
    if (!reader) {
        status = LS_UNKNOWN_SNAPSHOT;
        return nullptr;
    }
    status = reader->Load();
    if (status != LS_OK) {
        // A machine the decode made and half filled starts clean; one it never reached
        // (a file refused before it made its machine) stays as the user had it.
        if (m_machine && reader->MadeMachine()) m_machine->Reset();
    } else if (m_machine) {
        // Brings the machine's position in the frame into line with the T-state count the CPU
        // holds after the load.
        m_machine->SetFrameTState(m_machine->GetZ80()->m_tstates);
    }
    return reader;
}

// Saves in two steps: the writer builds the snapshot, and WriteToFile is called only if that
// worked, so a snapshot that cannot be built does not get as far as the path. Only a successful
// save enters the recent list.
LSError MachineHost::SaveSnapshot(const std::wstring& path, bool remember)
{
    const FileType type = FileTypeFromPath(path);
    // This status stands when the extension is unknown, the machine cannot be saved in that format
    // or the factory has no writer.
    LSError status = LS_UNSUPPORTED_BY_SNAPSHOT;
    if (!m_machine) {
        status = LS_NO_MACHINE;
    } else if (type != FILETYPE_NONE && m_machine->CanSaveAs(type)) {
        if (std::unique_ptr<SnapshotWriter> writer = CreateSnapshotWriter(type)) {
            status = writer->Write();
            if (status == LS_OK) status = writer->WriteToFile(path);
        }
    }
    const std::string pathText = utils::WideToUtf8(path);
    if (status != LS_OK) {
        GetLogger()->Write(0, "[HOST] Unable to save: " + pathText + " (" + StatusToString(status) + ")");
        return status;
    }
    if (remember) GetRecentFileList(FILECLASS_SNAPSHOT).Add(path);
    GetLogger()->Write(0, "[HOST] Successfully saved: " + pathText);
    return LS_OK;
}

// An empty result means that no SLT snapshot is loaded, which keeps that case apart from a level
// load that was tried and failed.
std::optional<LSError> MachineHost::LoadSnapshotLevel(uint16_t address, uint8_t level)
{
    if (!m_playbackReader || m_playbackReader->GetType() != FILETYPE_SLT) return std::nullopt;
    return m_playbackReader->LoadLevel(address, level);
}

MachineInputRecorder* MachineHost::GetInputRecorder() { return m_recorder.get(); }

// Asked anew for each frame end by the frame loop: once the reader stops playing, the clock ends
// the frame again.
bool MachineHost::IsPlayingRZX() const
{
    return m_playbackReader && m_playbackReader->IsPlaying() && m_playbackReader->GetType() == FILETYPE_RZX;
}
