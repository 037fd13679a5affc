// The block walk of an input recording: the header, the creator and security blocks,
// the snapshot parts and the start of each input-recording block.
#include "snapshot/SnapshotRZX.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "emulation/Machine.h"
#include "emulation/Speccy.h"
#include "foundation/FileUtils.h"
#include "foundation/HexText.h"
#include "foundation/LittleEndian.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "foundation/ZlibBuffer.h"
#include "snapshot/SnapshotFactory.h"
#include "snapshot/SnapshotHostServices.h"

namespace {

enum RZXBlockId : uint8_t {
    kCreatorBlock = 0x10,
    kSecurityInfoBlock = 0x20,
    kSnapshotBlock = 0x30,
    kInputRecordingBlock = 0x80,
};

// Fixed fields of each block, the 5-byte block header included.
constexpr uint32_t kRzxBlockHeaderSize = 5;
// The name takes 20 bytes and the two version numbers 2 each: 5 + 20 + 2 + 2 = 29. Custom data, if
// present, begins right after.
constexpr uint32_t kCreatorFixedSize = 29;
constexpr uint32_t kSecurityInfoFixedSize = 13;
// Flags, extension and snapshot length take 4 bytes each: 5 + 4 + 4 + 4 = 17. The snapshot or its
// descriptor follows.
constexpr uint32_t kSnapshotFixedSize = 17;
constexpr uint32_t kInputRecordingFixedSize = 18;
constexpr uint32_t kDescriptorChecksumSize = 4;

// The first two are bits of a snapshot block's flags at offset 5. kFramesCompressed has the same
// value as kSnapshotCompressed but is tested in another field, the flags at offset 14 of an
// input-recording block.
constexpr uint32_t kSnapshotExternal = 1;
constexpr uint32_t kSnapshotCompressed = 2;
constexpr uint32_t kFramesCompressed = 2;

// The largest snapshot a recording may hold or name, as for any snapshot load.
constexpr size_t kMaxSnapshotSize = 0x2000000;

// A minor version as the reports show it: two characters, padded with a blank.
std::string Minor(unsigned value)
{
    // Minor version 5 gives " 5" and 12 gives "12"; a longer number is not cut, and 16 characters
    // hold the longest 32-bit value with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%2u", value);
    return text;
}

// Trims the white space a fixed-width name may be padded with.
std::string Trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    // A text of blanks alone has no first position, and substr would throw on npos. Otherwise both
    // ends are kept: "  Fuse " has its first letter at 2 and its last at 5, so 5 - 2 + 1 = 4
    // characters remain.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool WantsInterruptAfterEI(const std::string& name, uint16_t major, uint16_t minor)
{
    // SPIN is matched as a prefix, so text after it does not matter, and only versions 0.3 to 0.5
    // count. Fuse must match exactly, and there only the major version is looked at.
    if (name.starts_with("SPIN")) return major == 0 && minor >= 3 && minor <= 5;
    return name == "Fuse" && (major == 5 || major == 6);
}

// A file name that stays in the recording's own folder: no folders, no parent, no
// drive, stream or archive member, and no control characters (which no file name
// holds, and which would reach the log unaltered).
bool IsPlainFileName(const std::wstring& name)
{
    // Folder separators are not looked for here: LoadExternalSnapshot passes a name that
    // LastPathComponent has already cut.
    const bool control = std::any_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x20; });
    return !name.empty() && name != L"." && name != L".." && name.find(L':') == std::wstring::npos && !control;
}

} // namespace

SnapshotRZX::SnapshotRZX(SnapshotHostServices* host, std::shared_ptr<DataSource> data)
    : SnapshotReader(host, FILETYPE_RZX, std::move(data))
{
}

// StopPlayback may already have run, at the end of the file or on an error; running it again only
// repeats the resync and clears what is already clear.
SnapshotRZX::~SnapshotRZX() { StopPlayback(); }

void SnapshotRZX::Log(const std::string& text) const { GetLogger()->Write(0, std::string(kTag) + text); }

LSError SnapshotRZX::Decode()
{
    // Must come before the header is read: the signature is at bytes 0-3, the version at 4 and 5,
    // and the flags at 6-9.
    if (DataSize() < kHeaderSize) {
        Report("The file is too small to be a valid RZX file (" + std::to_string(DataSize()) + " bytes)");
        return LS_BAD_SNAPSHOT;
    }
    const uint8_t* header = Data();
    if (std::memcmp(header, "RZX!", 4) != 0) {
        Report("Missing signature at start of file");
        return LS_BAD_SNAPSHOT;
    }
    Report("RZX version " + std::to_string(header[4]) + "." + Minor(header[5]) +
           ". Flags = " + utils::LowerHex(utils::ReadLE32(header + 6)));
    // Cleared here and not in RestartPlayback, so a restart keeps the bits found earlier.
    // ReadCreatorBlock only adds bits.
    m_compatibilityFlags = 0;
    return RestartPlayback();
}

LSError SnapshotRZX::RestartPlayback()
{
    // With a block length of 0, the first NextBlock lands exactly on the byte after the file
    // header.
    m_blockPosition = kHeaderSize;
    m_blockId = 0;
    m_blockLength = 0;
    m_part = 0;
    // NextFrame increments before it reads a record, so this value wraps round and the first frame
    // is number 0.
    m_frameNumber = ~uint32_t{0};
    m_stopRequested = false;
    m_snapshotSeen = false;
    m_retriggerSeen = false;
    m_endedEarly = false;
    m_playing = true;
    return ProcessBlocks();
}

const uint8_t* SnapshotRZX::NextBlock()
{
    // Added in 64 bits, because two 32-bit values could wrap round and send the walk back to an
    // earlier block.
    const uint64_t position = uint64_t{m_blockPosition} + m_blockLength;
    m_blockId = 0;
    m_blockLength = 0;
    // A block needs its 5-byte header and at least one byte more. At position 100, a file of 105
    // bytes ends here while one of 106 goes on. So few bytes left over count as a normal end, not
    // as an early one.
    if (position + kRzxBlockHeaderSize >= DataSize()) return nullptr;
    m_blockPosition = static_cast<uint32_t>(position);
    const uint8_t* block = Block();
    const uint32_t length = utils::ReadLE32(block + 1);
    if (length == 0) {
        Report("RZX file contains a zero-sized block, which is invalid");
        m_endedEarly = true;
        return nullptr;
    }
    // The length includes the block header. Subtracting cannot go below zero, since the test above
    // proved the position lies inside the file. Lengths of 1 to 4 pass here, and the readers of
    // the known blocks refuse them by their own minimum sizes.
    if (length > DataSize() - m_blockPosition) {
        Report("Reported RZX block size of " + std::to_string(length) + " exceeds the remaining file length");
        m_endedEarly = true;
        return nullptr;
    }
    m_blockId = block[0];
    m_blockLength = length;
    return block;
}

// Runs once from RestartPlayback, then again from NextFrame whenever a block's frames are used up;
// the position kept in the members lets it resume after that block. A bad block header does not
// give an error status: NextBlock returns null, FinishPlayback warns the user and the result is
// LS_OK.
LSError SnapshotRZX::ProcessBlocks()
{
    while (NextBlock() != nullptr) {
        Log("Block type " + utils::DollarHex2(m_blockId) + ", size " + std::to_string(m_blockLength));
        LSError status = LS_OK;
        switch (m_blockId) {
        case kCreatorBlock: status = ReadCreatorBlock(); break;
        case kSecurityInfoBlock: status = ReadSecurityInfoBlock(); break;
        case kSnapshotBlock: status = ReadSnapshotBlock(); break;
        case kInputRecordingBlock:
            status = StartInputBlock();
            if (status == LS_OK) return LS_OK;
            break;
        // The `continue` belongs to the while loop, so an unknown block is stepped over by its
        // length and the walk goes on.
        default: Log("Warning! Skipping unhandled block type of " + utils::DollarHex2(m_blockId)); continue;
        }
        if (status != LS_OK) {
            // With m_finished false and the playback stopped, Progress answers 0 and not 100.
            m_finished = false;
            StopPlayback();
            return status;
        }
    }
    FinishPlayback();
    return LS_OK;
}

void SnapshotRZX::FinishPlayback()
{
    // The flag is set by NextBlock for a bad block header and by ReadFrameRecord when the frame
    // stream fails, so a walk that reaches the last block can still end in the warning.
    if (m_endedEarly) {
        // The rest of the recording could not be read: the user is not told it played.
        Log("End of file (recording ended early)");
        QueueEndedEarly();
    } else {
        // Progress reads this once StopPlayback has cleared m_playing, and then answers 100.
        m_finished = true;
        Log("End of file (played to end successfully)");
        GetHost()->QueueMessage("Recording playback successful: " + RecordingName(), 0);
    }
    StopPlayback();
}

std::string SnapshotRZX::RecordingName() const
{
    return utils::WideToUtf8(utils::LastPathComponent(GetData()->fullName));
}

void SnapshotRZX::QueueEndedEarly() const
{
    GetHost()->QueueMessage("Recording playback ended early: " + RecordingName(), 1);
}

LSError SnapshotRZX::ReadCreatorBlock()
{
    // A short creator block is reported but does not stop the playback, since it only describes
    // the recording; a short security or snapshot block does. A block of 20 bytes is reported as
    // -9.
    if (m_blockLength < kCreatorFixedSize) {
        Report("Invalid RZX creator custom data block size: -" + std::to_string(kCreatorFixedSize - m_blockLength));
        return LS_OK;
    }
    const uint8_t* block = Block();
    const std::string name = Trimmed(utils::StringFromFixedField(block + 5, 20));
    const uint16_t major = utils::ReadLE16(block + 25);
    const uint16_t minor = utils::ReadLE16(block + 27);
    m_creator = name;
    Report("Playback created by " + name + ", version " + std::to_string(major) + "." + Minor(minor));
    // The bit takes effect in RaiseFrameInterrupt, which clears the CPU's pending EI delay before
    // it forces the interrupt. It is set only if the user's setting allows it.
    if (GetSettings().BestRZXPlaybackCompatibility && WantsInterruptAfterEI(name, major, minor)) {
        m_compatibilityFlags |= kInterruptAfterEI;
    }
    if ((m_compatibilityFlags & kInterruptAfterEI) != 0) {
        Report("Best RZX Playback Compatibility adjustment is active");
    }
    // Cannot go below zero after the size check: a block of 40 bytes leaves 11 bytes of custom
    // data.
    const uint32_t customSize = m_blockLength - kCreatorFixedSize;
    if (customSize == 0) {
        Report("There is no custom creator data");
        return LS_OK;
    }
    Report(std::to_string(customSize) + " bytes of custom creator data are present");
    const std::vector<uint8_t> custom(block + kCreatorFixedSize, block + m_blockLength);
    SetCustomData(custom);
    InterpretAndDisplayCustomData(custom);
    return LS_OK;
}

LSError SnapshotRZX::ReadSecurityInfoBlock()
{
    if (m_blockLength < kSecurityInfoFixedSize) {
        Report("Invalid RZX security information block size: " + std::to_string(m_blockLength));
        return LS_BAD_SNAPSHOT;
    }
    char text[96];
    std::snprintf(text, sizeof text, "RZX: Security Information: Key ID = %08x, Week %ud", utils::ReadLE32(Block() + 5),
                  utils::ReadLE32(Block() + 9));
    GetHost()->AddLoadMessage(text);
    // Logged twice, as the reports of this block always have been.
    Log(text);
    Log(text);
    return LS_OK;
}

LSError SnapshotRZX::ReadSnapshotBlock()
{
    m_snapshotSeen = true;
    // NextFrame compares this count before and after the walk to learn whether a new part was
    // loaded, and then raises the interrupt on the new machine.
    ++m_part;
    Log("Loading snapshot #" + std::to_string(m_part));
    if (m_blockLength < kSnapshotFixedSize) {
        Report("Invalid RZX snapshot block size: " + std::to_string(m_blockLength));
        return LS_BAD_SNAPSHOT;
    }
    const uint8_t* block = Block();
    const uint32_t flags = utils::ReadLE32(block + 5);
    const std::string extension = utils::StringFromFixedField(block + 9, 4);
    const uint32_t snapshotLength = utils::ReadLE32(block + 13);
    const uint8_t* data = block + kSnapshotFixedSize;
    const uint32_t dataSize = m_blockLength - kSnapshotFixedSize;

    // Tested first, so when both bits are set the block is read as a descriptor and the compressed
    // bit is ignored.
    if ((flags & kSnapshotExternal) != 0) return LoadExternalSnapshot(data, dataSize);
    if ((flags & kSnapshotCompressed) != 0) {
        std::vector<uint8_t> inflated;
        // The output limit is the length the block declares, but never above 32 MB, so a huge
        // declared length cannot demand unlimited memory.
        const size_t cap = std::min<size_t>(snapshotLength, kMaxSnapshotSize);
        const LSError status = utils::Inflate(data, dataSize, inflated, cap);
        if (status != LS_OK) {
            Report("Unable to inflate the RZX snapshot");
            return status;
        }
        // A wrong size is only reported; the inflated bytes still go to the snapshot's own reader,
        // which decides whether they load.
        if (inflated.size() != snapshotLength) {
            Report("The size of the inflated RZX snapshot (" + std::to_string(inflated.size()) +
                   ") is not the expected value of " + std::to_string(snapshotLength));
        }
        return LoadEmbeddedSnapshot(inflated, extension);
    }
    // Without this the copy below would read past the block. A shorter length is accepted: with
    // 1000 data bytes and a length of 900, the last 100 are ignored.
    if (snapshotLength > dataSize) {
        Report("The reported size of the RZX snapshot (" + std::to_string(snapshotLength) +
               ") is larger than the snapshot block size of " + std::to_string(m_blockLength));
        return LS_BAD_SNAPSHOT;
    }
    return LoadEmbeddedSnapshot(std::vector<uint8_t>(data, data + snapshotLength), extension);
}

LSError SnapshotRZX::LoadExternalSnapshot(const uint8_t* descriptor, uint32_t size)
{
    if (size < kDescriptorChecksumSize) {
        Report("Invalid RZX external snapshot descriptor size: " + std::to_string(size));
        return LS_BAD_SNAPSHOT;
    }
    const std::string text = utils::StringFromFixedField(descriptor + kDescriptorChecksumSize,
                                                         size - kDescriptorChecksumSize);
    Report("External snapshot descriptor: " + utils::ReplaceControlChars(text));
    // Only the file's name is taken, and only from the recording's own folder (or its
    // archive): a recording must not reach elsewhere on the user's disk.
    const std::wstring name = utils::LastPathComponent(utils::Utf8ToWide(text));
    const DataSource& recording = *GetData();
    // A recording held in memory, or without a source, has no folder in which to look for a
    // neighbour.
    if (!IsPlainFileName(name) || recording.kind == DATASOURCE_MEMORY || recording.kind == DATASOURCE_NONE) {
        Report("Unable to open external RZX snapshot file: \"" + utils::ReplaceControlChars(text) + "\"");
        return LS_ERROR_OPENING_FILE;
    }
    // The copy keeps where the recording lies, and only the file name is exchanged. Its bytes are
    // dropped because they are the recording's, not the neighbour's.
    DataSource sibling = recording;
    sibling.bytes.clear();
    sibling.ReplaceFileName(name);
    Report("Attempting to use modified descriptor: \"" + sibling.GetFullNameUtf8() + "\"");
    return LoadSnapshotFile(sibling.fullName);
}

LSError SnapshotRZX::LoadSnapshotFile(const std::wstring& path)
{
    auto source = std::make_shared<DataSource>();
    source->SetPath(path);
    // Asked before Load, because the host may refuse the file and, when it agrees, leaves in
    // `source` the path to open.
    if (!GetHost()->MayOpenLinkedFile(*source)) return LS_PROHIBITED;
    source->acceptedExtensions.clear();
    if (!source->Load(source->bytes, kMaxSnapshotSize)) {
        Report("Unable to open external RZX snapshot file: \"" + utils::WideToUtf8(path) + "\"");
        return source->status;
    }
    std::wstring name = utils::LastPathComponent(path);
    // Anything from a colon on is cut before the extension is taken: "part2.z80:x" gives ".z80". A
    // name without a dot gives an empty extension.
    name = name.substr(0, name.find(L':'));
    const size_t dot = name.rfind(L'.');
    const std::string extension = dot == std::wstring::npos ? std::string() : utils::WideToUtf8(name.substr(dot));
    return LoadEmbeddedSnapshot(source->bytes, extension);
}

// Stored, inflated and external snapshots all end here. The bytes become a memory source with an
// invented name, so that the usual type detection and factory can serve them: "sna" and ".sna"
// both give "embedded.sna", and an empty extension gives "embedded.".
LSError SnapshotRZX::LoadEmbeddedSnapshot(const std::vector<uint8_t>& bytes, const std::string& extension)
{
    const std::string shownExtension = utils::ReplaceControlChars(extension);
    Report("Embedded snapshot #" + std::to_string(m_part) + " is " + shownExtension + " format");
    const std::wstring name = L"embedded" + utils::Utf8ToWide(extension.starts_with('.') ? extension : "." + extension);
    Log("Decoding RZX's embedded snapshot: \"" + utils::ReplaceControlChars(utils::WideToUtf8(name)) + "\"");
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(bytes), name);
    const FileType type = FileTypeFromPathOrSize(bytes.size(), name);
    // Refused before a reader is made, so a recording cannot start another one inside itself.
    if (type == FILETYPE_RZX) return LS_NESTED_RZX;
    std::unique_ptr<SnapshotReader> reader = CreateSnapshotReader(type, GetHost(), source);
    if (!reader) {
        Log("Unable to create snapshot reader for type " + std::to_string(static_cast<uint32_t>(type)));
        return LS_UNKNOWN_SNAPSHOT;
    }
    // Has to be set before Load, which does the decoding. The reader is dropped when this method
    // returns, while the machine it loaded stays with the host.
    reader->m_recordingPart = true;
    const LSError status = reader->Load();
    if (status != LS_OK) {
        Log("Couldn't load embedded snapshot \"" + utils::WideToUtf8(name) + "\". Error #" + std::to_string(status) +
            " (" + StatusToString(status) + ")");
        return status;
    }
    // The replay drives the machine through hooks only the Spectrum family has.
    Speccy* speccy = GetSpeccy();
    if (speccy == nullptr) {
        Report("The embedded snapshot is not of a ZX Spectrum: the recording cannot be played");
        return LS_UNSUPPORTED_HARDWARE;
    }
    // The replay counts from a frame's start, so a position at or past the frame's length becomes
    // 0. With 69888 T-states per frame, 69888 becomes 0 and 69887 stays.
    if (speccy->GetFrameTState() >= speccy->GetTimings().tstatesPerFrame) speccy->SetFrameTState(0);
    // Needed for each part, as it is set on the machine just loaded and not on the recording.
    speccy->AddRCountdownBreakpoint();
    return LS_OK;
}

LSError SnapshotRZX::StartInputBlock()
{
    // Without a snapshot the recorded inputs would be played on a machine in an unrelated state.
    if (!m_snapshotSeen) {
        Report("RZX: Error - RZX file appears to be missing a snapshot block.");
        return LS_INCOMPLETE_RZX;
    }
    if (m_blockLength < kInputRecordingFixedSize) {
        Report("Invalid RZX input recording block size: " + std::to_string(m_blockLength));
        return LS_BAD_SNAPSHOT;
    }
    m_portReadsDone = 0;
    m_fetchCount = 0;
    // The zero also covers a first record that asks to repeat the previous inputs: ReadFrameRecord
    // then finds a previous count of 0 and expects no IN values.
    m_portReadCount = 0;
    const uint8_t* block = Block();
    m_frameStream = std::make_unique<RZXFrameStream>(block + kInputRecordingFixedSize,
                                                     m_blockLength - kInputRecordingFixedSize,
                                                     (utils::ReadLE32(block + 14) & kFramesCompressed) != 0);
    // Used only as a check: ReadFrameRecord plays frames beyond this number too, after one warning
    // to the user.
    m_declaredFrames = utils::ReadLE32(block + 5);
    m_framesRead = 0;
    m_playing = true;
    return LS_OK;
}
