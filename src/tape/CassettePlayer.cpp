// The deck's tape: loading an image through its reader, the checks on the block list,
// auto-start, eject and the deck state the listeners see.
#include "tape/CassettePlayer.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "emulation/Machine.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "tape/CassetteTapeCSW.h"
#include "tape/CassetteTapePZX.h"
#include "tape/CassetteTapeTAP.h"
#include "tape/CassetteTapeTZX.h"
#include "tape/CassetteTapeWAV.h"
#include "tape/CassetteTapeZX8x.h"
#include "tape/TapeMetadata.h"

namespace {

constexpr char kCassetteTag[] = "[CASS] ";

// Listener events.

// Tape ids are unique in the process: no inserted tape has the id of an earlier one.
std::atomic<uint32_t> s_lastTapeId{0};

using ReaderFactory = std::unique_ptr<CassetteTape> (*)(CassettePlayer&, std::shared_ptr<DataSource>);

// Gives every reader class the same function signature, so that the table below can hold plain
// function pointers. The source is shared: the deck keeps its own reference in m_source while the
// reader works.
template <typename Reader> std::unique_ptr<CassetteTape> MakeReader(CassettePlayer& player, std::shared_ptr<DataSource> source)
{
    return std::make_unique<Reader>(player, std::move(source));
}

// True, after saying why, when no machine of this program loads the image.
using ForeignTapeCheck = bool (*)(CassettePlayer&, const std::vector<uint8_t>&);

// The reader of each tape file type, the model it needs (MACHINE_NONE: any Spectrum) and
// the check for another computer's tape in the same layout (null: there is none).
struct TapeFormat {
    // Matched against the type taken from the file name, or FILETYPE_TZX when the signature
    // overrides the name.
    FileType type;
    MachineType requiredModel;
    ReaderFactory makeReader;
    ForeignTapeCheck isForNoMachineHere;
};

// Each file type has one row, so the order of the rows has no effect. A type without a row makes
// OpenImage refuse the file with LS_NOT_SUPPORTED.
constexpr TapeFormat kTapeFormats[] = {
    {FILETYPE_TAP, MACHINE_NONE, &MakeReader<CassetteTapeTAP>, &CassetteTapeTAP::IsForNoMachineHere},
    {FILETYPE_CSW, MACHINE_NONE, &MakeReader<CassetteTapeCSW>, nullptr},
    {FILETYPE_TZX, MACHINE_NONE, &MakeReader<CassetteTapeTZX>, nullptr},
    {FILETYPE_PZX, MACHINE_NONE, &MakeReader<CassetteTapePZX>, nullptr},
    {FILETYPE_WAV, MACHINE_NONE, &MakeReader<CassetteTapeWAV>, nullptr},
    {FILETYPE_80, MACHINE_ZX80, &MakeReader<CassetteTape80>, nullptr},
    {FILETYPE_O, MACHINE_ZX80, &MakeReader<CassetteTape80>, nullptr},
    {FILETYPE_81, MACHINE_ZX81, &MakeReader<CassetteTape81>, nullptr},
    {FILETYPE_P, MACHINE_ZX81, &MakeReader<CassetteTape81>, nullptr},
    {FILETYPE_P81, MACHINE_ZX81, &MakeReader<CassetteTape81>, nullptr},
};

const TapeFormat* FindTapeFormat(FileType type)
{
    for (const TapeFormat& format : kTapeFormats) {
        if (format.type == type) return &format;
    }
    return nullptr;
}

// `readAs` must have a row in kTapeFormats, because the lookup is dereferenced unchecked.
// OpenImage guarantees this when it returns LS_OK: the type is then either the one it found or
// FILETYPE_TZX. The player is passed on so that the check can report its reason.
bool IsForNoMachineHere(CassettePlayer& player, FileType readAs, const std::vector<uint8_t>& bytes)
{
    const ForeignTapeCheck check = FindTapeFormat(readAs)->isForNoMachineHere;
    return check != nullptr && check(player, bytes);
}

// A TZX image under another extension: at least 10 bytes, "ZXTape!" and 0x1A.
bool LooksLikeTZX(const std::vector<uint8_t>& bytes)
{
    constexpr char kSignature[] = "ZXTape!\x1A";
    // The literal has nine bytes with its terminating zero; only the eight of the signature are
    // compared. The two further bytes that the size test asks for are the TZX version number.
    constexpr size_t kSignatureLength = 8;
    return bytes.size() >= 10 && std::memcmp(bytes.data(), kSignature, kSignatureLength) == 0;
}

} // namespace

CassettePlayer::CassettePlayer(TapeHostServices& host) : m_host(host)
{
    Eject();
}

// The host is called here, so it must outlive the deck. The id is copied first because Eject sets
// m_tapeId to 0, and listeners are told only once the deck is empty.
CassettePlayer::~CassettePlayer()
{
    if (!m_loaded) return;
    const uint32_t id = m_tapeId;
    Eject();
    m_host.NotifyListeners(kEventTapeEjected, static_cast<int>(id));
}

void CassettePlayer::Report(const char* tag, const std::string& text)
{
    m_host.AddLoadMessage(text);
    GetLogger()->Write(0, tag + text);
}

// ---- Loading ----------------------------------------------------------------------------

LSError CassettePlayer::LoadTape(std::shared_ptr<DataSource> source, bool autoStart)
{
    return Load(std::move(source), autoStart, MachineChange::Allowed);
}

LSError CassettePlayer::LoadTapeIntoRunningMachine(std::shared_ptr<DataSource> source)
{
    return Load(std::move(source), false, MachineChange::Refused);
}

// Works in two stages. Opening and the refusal tests leave the deck alone; from the first Eject
// on, the old tape is gone and any failure ends with an empty deck. An image that could not be
// opened also passes through the ejection, and its status is returned afterwards.
LSError CassettePlayer::Load(std::shared_ptr<DataSource> source, bool autoStart, MachineChange change)
{
    OpenedImage image;
    // `source` must not be null. It is passed by reference here and moved only into InsertImage,
    // since the foreign tape check still needs its bytes.
    const LSError opened = OpenImage(source, image);
    // Refused while the deck still holds its tape and the machine runs on as it was, so
    // that a script can simply move on to another file, and a snapshot being read keeps
    // the machine it is filling.
    const bool unreadable = opened == LS_OK && (IsForNoMachineHere(*this, image.readAs, source->bytes) ||
                                                (change == MachineChange::Refused &&
                                                 MachineToMake(image.requiredModel, false).has_value()));
    // Tested before the first Eject: any later and the old tape would already be lost.
    if (unreadable) return LS_UNSUPPORTED_HARDWARE;
    if (m_loaded) {
        const uint32_t id = m_tapeId;
        Eject();
        m_host.NotifyListeners(kEventTapeEjected, static_cast<int>(id));
    }
    // Also needed when no tape was loaded, as the deck may still hold recorded blocks or be in the
    // recording phase. After the ejection above it simply repeats the reset.
    Eject();
    const LSError status = opened == LS_OK ? InsertImage(std::move(source), image, autoStart) : opened;
    if (status != LS_OK) {
        Eject();
        return status;
    }
    // Set last, so a load that fails in InsertImage never counts as a loaded tape and sends no
    // ejection event when it is cleaned up.
    m_loaded = true;
    Report(kCassetteTag, "The tape image contains " + std::to_string(m_blocks.size()) + " blocks");
    return LS_OK;
}

LSError CassettePlayer::OpenImage(const std::shared_ptr<DataSource>& source, OpenedImage& image)
{
    image.fileType = FileTypeFromPath(source->GetFileName());
    const TapeFormat* format = FindTapeFormat(image.fileType);
    if (format == nullptr) {
        Report(kCassetteTag, "Unable to load tape image: " + source->GetFullNameUtf8());
        return LS_NOT_SUPPORTED;
    }
    // The source gets the accepted extensions before Load, which runs with them in place.
    source->acceptedExtensions = CachedTapeExtensions();
    if (!source->Load(source->bytes, kMaxImageSize)) return source->status;

    // The model follows the file's name even when the signature changes the reader: a TZX image
    // named game.p is read by the TZX reader but still asks for a ZX81.
    image.requiredModel = format->requiredModel;
    image.readAs = image.fileType;
    if (image.fileType != FILETYPE_TZX && LooksLikeTZX(source->bytes)) {
        Report(kCassetteTag, "This appears to be a .tzx file with an incorrect extension. It will be loaded as a .tzx file.");
        image.readAs = FILETYPE_TZX;
    }
    return LS_OK;
}

LSError CassettePlayer::InsertImage(std::shared_ptr<DataSource> source, const OpenedImage& image, bool autoStart)
{
    m_fileType = image.fileType;
    m_source = std::move(source);
    // Read once per insertion, so GetFlashLoad keeps this answer for the tape until it is ejected.
    m_flashLoad = m_host.GetTapeFlashLoad();

    const bool autoRun = autoStart && m_host.GetTapeAutoLoad();
    // The machine comes before the reader, so that ClockHz answers for the machine that will play
    // the tape while Parse runs.
    const LSError machineStatus = ProvideMachine(image.requiredModel, autoRun);
    if (machineStatus != LS_OK) return machineStatus;

    m_currentBlock = 0;
    const LSError parsed = FindTapeFormat(image.readAs)->makeReader(*this, m_source)->Parse();
    if (parsed != LS_OK) return parsed;
    // Taken only after a successful parse. Counting starts at 1, which leaves 0 to mean that no
    // tape is inserted.
    m_tapeId = ++s_lastTapeId;
    // AddBlock moved the current block along while the reader appended, so the tape is rewound
    // here; Play would otherwise start near its end.
    m_currentBlock = 0;

    if (m_blocks.empty()) {
        Report(kCassetteTag, "The tape image doesn't appear to contain any valid blocks");
        return LS_BAD_SNAPSHOT;
    }
    if (m_groupStart) Report(kCassetteTag, "Warning - Group block open at end of snapshot");
    if (m_loopStart) Report(kCassetteTag, "Warning - Loop block open at end of snapshot");
    m_host.NotifyListeners(kEventTapeBlocksChanged, 0);

    // The dereference relies on ProvideMachine: with autoRun set, MachineToMake always names a
    // model, so a machine has just been made or the load has already failed.
    if (autoRun) AutoStart(*m_host.GetMachine());
    return LS_OK;
}

// Examples for a .tap file, which needs MACHINE_NONE: a running ZX81 gives the 48K; a running
// Spectrum gives none without auto-start, but its own model with it, so that auto-start begins on
// a newly made machine of the same type. A .p file on a Spectrum gives the ZX81.
std::optional<MachineType> CassettePlayer::MachineToMake(MachineType requiredModel, bool autoRun) const
{
    Machine* current = m_host.GetMachine();
    MachineType model = requiredModel;
    // Only a Spectrum reads a Spectrum tape's signal: any other machine makes way for a 48K.
    if (model == MACHINE_NONE) {
        model = current != nullptr && current->IsSpectrumFamily() ? current->GetMachineType() : MACHINE_ZXSPECTRUM48;
    }
    const bool needed = current == nullptr || autoRun || current->GetMachineType() != model;
    return needed ? std::optional<MachineType>(model) : std::nullopt;
}

LSError CassettePlayer::ProvideMachine(MachineType requiredModel, bool autoRun)
{
    const std::optional<MachineType> model = MachineToMake(requiredModel, autoRun);
    if (model && m_host.SwitchToConfiguredMachine(*model) == nullptr) return LS_ERROR_CREATING_MACHINE;
    return LS_OK;
}

// Runs after the blocks are read, because the machine is handed the deck to choose its load
// command. Without a command, or when it cannot be queued, the load still succeeds and the tape
// stays inserted but is not started.
void CassettePlayer::AutoStart(Machine& machine)
{
    const std::optional<std::string> command = machine.GetTapeLoadCommand(*this);
    if (!command) return;
    const LSError queued = machine.QueueKeyboardCommand(*command, true);
    if (queued != LS_OK) {
        Report(kCassetteTag, "Unable to queue keyboard command: \"" + *command + "\". Result: " +
                         std::to_string(static_cast<int>(queued)));
        return;
    }
    machine.EjectDisks();
    machine.Reset();
    // Play followed at once by Pause leaves the deck started but held: IsPlaying is true and
    // GetDeckState gives Paused, which is the state that Resume continues from.
    Play();
    Pause();
    // With auto stop/start the fast loader starts the tape when the loader reads it.
    if (!GetSettings().TapeAutoStopStart) machine.ScheduleStartTape(kAutoStartDelaySeconds);
}

void CassettePlayer::Eject()
{
    m_phase = TapePhase::Stopped;
    m_blocks.clear();
    m_currentBlock = 0;
    m_tapeId = 0;
    m_fileType = FILETYPE_NONE;
    // With the announced block and the last state forgotten, the next tape's first announcement
    // and state are not mistaken for repeats of the old tape's.
    m_announcedBlock.reset();
    m_loopStart.reset();
    m_groupStart.reset();
    m_callOrigin.reset();
    m_lastState.reset();
    m_nextCall = 0;
    m_selectChoices.clear();
    m_source.reset();
    m_loopCount = 0;
    m_sequenceIndex = 0;
    m_progress = 0;
    m_edgeTime = 0;
    m_lateness = 0;
    // A raw pointer that GetCurrentData hands out; it is cleared with its length so that an empty
    // deck offers no data.
    m_data = nullptr;
    m_dataLength = 0;
    m_dataPos = 0;
    m_bitIndex = 0;
    m_scheduledDelay = 0;
    m_edgeCount = 0;
    m_currentByte = 0;
    m_pulsEntry = 0;
    m_position = 0;
    m_bitPulse = 0;
    m_totalBits = 0;
    m_samplePos = 0;
    m_leadMicros = 0;
    m_genSymbol = 0;
    m_genDataSymbol = 0;
    m_genPulse = 0;
    m_genStream = 0;
    m_genRepeats = 0;
    m_earLevel = false;
    m_flashLoad = false;
    m_paused = false;
    m_loaded = false;
    // An edge still scheduled in the machine would otherwise fire for a tape that is gone.
    CancelPendingEdge();
}

// ---- The block list -----------------------------------------------------------------

LSError CassettePlayer::AddBlock(CassetteBlockKind kind, uint64_t fileOffset, uint64_t length, std::any&& payload)
{
    // The payload is taken at once, so the caller must not use it again even if the block is
    // refused.
    std::any taken = std::move(payload);
    const auto fail = [this](const std::string& text) {
        Report(kCassetteTag, text);
        return LS_BAD_SNAPSHOT;
    };
    // The position the block is about to get. All refusals happen before the append, so a refused
    // block leaves the list as it was.
    const auto index = static_cast<int32_t>(m_blocks.size());

    switch (kind) {
    case CassetteBlockKind::GroupStart:
        if (m_groupStart) {
            return fail("Nested group found while in group: " +
                        m_blocks[*m_groupStart].Payload<CassetteBlock::TZXGroupStartBlock>().name);
        }
        // Holds the index of the block appended below. Groups and loops are tracked apart, so a
        // loop may cross a group's edge without being refused.
        m_groupStart = m_blocks.size();
        break;
    case CassetteBlockKind::GroupEnd: {
        if (!m_groupStart) return fail("End group block found while outside of a group");
        // A group end names the group it closes.
        std::any group = m_blocks[*m_groupStart].m_payload;
        m_blocks.emplace_back(kind, fileOffset, length, index, std::move(group));
        m_groupStart.reset();
        return LS_OK;
    }
    case CassetteBlockKind::LoopStart:
        if (m_loopStart) {
            return fail("Nested loop found while in loop: block #" + std::to_string(*m_loopStart) + " " +
                        m_blocks[*m_loopStart].Describe());
        }
        m_loopStart = m_blocks.size();
        break;
    case CassetteBlockKind::LoopEnd:
        if (!m_loopStart) return fail("End loop block found while outside of a loop");
        m_loopStart.reset();
        break;
    default: break;
    }

    m_blocks.emplace_back(kind, fileOffset, length, index, std::move(taken));
    m_currentBlock = static_cast<size_t>(index);

    if (kind == CassetteBlockKind::TAPData) {
        const std::vector<uint8_t>& bytes = m_blocks.back().Payload<CassetteBlock::TAPBlock>().data;
        // The shortest block tested has a flag, one content byte and a checksum. All bytes but the
        // last are XORed: for FF 01 FE, FF ^ 01 = FE matches. A mismatch is only logged, with the
        // computed sum as "Got" and the stored byte as "expected"; the block stays on the tape.
        if (bytes.size() >= 3) {
            uint8_t sum = 0;
            for (size_t i = 0; i + 1 < bytes.size(); ++i) sum ^= bytes[i];
            if (sum != bytes.back()) {
                GetLogger()->Write(0, kCassetteTag + ("Block #" + std::to_string(m_currentBlock) + " checksum error. Got " +
                                              utils::DollarHex2(sum) + ", expected " + utils::DollarHex2(bytes.back())));
            }
        }
    }
    return LS_OK;
}

// The pointer borrows from the block's payload and must not be kept across an Eject or other
// change to the list. The set of kinds differs from GetBlockData's: PZX data is included here,
// while turbo, pure and generalised data give null.
const std::vector<uint8_t>* CassettePlayer::GetBlockBytes(size_t index) const
{
    if (index >= m_blocks.size()) return nullptr;
    const CassetteBlock& block = m_blocks[index];
    switch (block.m_kind) {
    case CassetteBlockKind::TAPData: return &block.Payload<CassetteBlock::TAPBlock>().data;
    case CassetteBlockKind::StandardSpeedData: return &block.Payload<CassetteBlock::TZXStandardSpeedDataBlock>().data;
    case CassetteBlockKind::PZXData: return &block.Payload<CassetteBlock::PZXDATABlock>().data;
    default: return nullptr;
    }
}

const std::vector<uint8_t>* CassettePlayer::GetBlockData(size_t index) const
{
    return index < m_blocks.size() ? GetBlockDataBytes(m_blocks[index]) : nullptr;
}

// The machine side has its own constants for these kinds; the build stops if one drifts from the
// enum.
static_assert(MachineTapeDeck::kGeneralisedDataKind == static_cast<uint8_t>(CassetteBlockKind::GeneralisedData));
static_assert(MachineTapeDeck::kZX80ProgramKind == static_cast<uint8_t>(CassetteBlockKind::ZX80Program));
static_assert(MachineTapeDeck::kZX81ProgramKind == static_cast<uint8_t>(CassetteBlockKind::ZX81Program));

uint8_t CassettePlayer::GetBlockKindId(size_t index) const
{
    // The highest kind is 0x89, so the cast to eight bits loses nothing, and no kind is 0, which
    // leaves that value free for an index past the end.
    return index < m_blocks.size() ? static_cast<uint8_t>(m_blocks[index].m_kind) : 0;
}

// ---- Deck state -------------------------------------------------------------------------

TapeDeckState CassettePlayer::GetDeckState() const
{
    // Must come first: IsPlaying is false while recording, so the next test would report Stopped.
    // A deck waiting at a select block does report Stopped, and the pause flag counts only while
    // playing.
    if (m_phase == TapePhase::Recording) return TapeDeckState::Recording;
    if (!IsPlaying()) return TapeDeckState::Stopped;
    return m_paused ? TapeDeckState::Paused : TapeDeckState::Playing;
}

void CassettePlayer::PublishState()
{
    const TapeDeckState state = GetDeckState();
    // An empty m_lastState equals no state, so the first call after an Eject always notifies.
    if (m_lastState == state) return;
    // Stored before the listeners run, so a listener that calls back into PublishState does not
    // send the same state again.
    m_lastState = state;
    m_host.NotifyListeners(kEventDeckStateChanged, static_cast<int>(m_tapeId));
}
