/*
 * Reads plain and extended DSK images into a list of tracks with their sectors, and formats tracks
 * in that list. LoadDsk checks the size and signature, ParseDskImage sizes up all the tracks, and
 * ParseDskTrack then copies out the sectors of one track at a time. The parsers read from the
 * shared source, so it is set before they run, and a refusal at any stage leaves an empty image.
 * For formatting, FormatTrack comes first, because FormatSector takes the sector size and filler
 * from the track.
 */
#include "chips/DiskImage.h"

#include <algorithm>
#include <cstring>

#include "foundation/HexText.h"
#include "foundation/Logger.h"

namespace {

constexpr char kPlainSignature[] = "MV - CPC";
constexpr char kExtendedSignature[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr char kTrackSignature[] = "Track-Info\r\n";

constexpr size_t kInfoBlockSize = 256;
constexpr size_t kCreatorOffset = 34;
constexpr size_t kCreatorLength = 14;
constexpr size_t kTrackCountOffset = 48;
constexpr size_t kSideCountOffset = 49;
constexpr size_t kTrackSizeOffset = 50;
constexpr size_t kSizeTableOffset = 52;
constexpr uint8_t kMaxTracks = 204;
constexpr uint8_t kMaxSides = 2;

// Offsets inside a track information block.
constexpr size_t kTrackCylinder = 16;
constexpr size_t kTrackSide = 17;
constexpr size_t kTrackSizeCode = 20;
constexpr size_t kTrackSectorCount = 21;
constexpr size_t kTrackGap = 22;
constexpr size_t kTrackFiller = 23;
constexpr size_t kSectorTable = 24;
constexpr size_t kSectorEntrySize = 8;
// As many sector entries as fit in the block.
constexpr size_t kMaxSectorEntries = (kInfoBlockSize - kSectorTable) / kSectorEntrySize;

void LogRefusal(const DataSource& file, const std::string& why)
{
    GetLogger()->Write(0, "[FDC ] Disk image \"" + file.GetFullNameUtf8() + "\" refused: " + why);
}

uint16_t ReadWord(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

} // namespace

// Codes above 8 count as 8, so the result runs from 128 to 32768 and fits the 16-bit sectorSize of
// a track. A code of 2 gives 512.
uint32_t SectorSizeOfN(uint8_t n) { return 128u << std::min<uint8_t>(n, 8); }

DiskImage::DiskImage() : source(std::make_shared<DataSource>()) {}

void DiskImage::Clear()
{
    // A new object instead of an emptied one: anyone else holding the old source keeps its
    // contents.
    source = std::make_shared<DataSource>();
    loaded = false;
    modified = false;
    writeProtected = false;
    tracks.clear();
    trackCount = 0;
    sideCount = 0;
    trackSize = 0;
    creator.clear();
}

LSError DiskImage::LoadDsk(std::shared_ptr<DataSource> file)
{
    // The previous image is dropped before the new file is looked at, so a failed load does not
    // bring it back.
    Clear();
    if (!file) return LS_NOT_FOUND;

    file->acceptedExtensions = {".dsk"};
    if (!file->Load(file->bytes, kMaxFileSize)) {
        LogRefusal(*file, "the file could not be read");
        return LS_NOT_FOUND;
    }
    const std::vector<uint8_t>& bytes = file->bytes;
    // The signature comparisons and the fixed offsets read later all lie within these first 256
    // bytes.
    if (bytes.size() < kInfoBlockSize) {
        LogRefusal(*file, "shorter than " + std::to_string(kInfoBlockSize) + " bytes");
        return LS_SNAPSHOT_BAD_SIZE;
    }

    // The sizes leave out the terminating zero of the literals, as the file need not have one
    // there.
    const bool plain = std::memcmp(bytes.data(), kPlainSignature, sizeof(kPlainSignature) - 1) == 0;
    const bool extended = !plain && std::memcmp(bytes.data(), kExtendedSignature, sizeof(kExtendedSignature) - 1) == 0;
    if (!plain && !extended) {
        LogRefusal(*file, "not a DSK or Extended DSK image");
        return LS_NOT_SUPPORTED;
    }

    // `file` is null from here on, so later messages must go through `source`.
    source = std::move(file);
    writeProtected = source->kind == DATASOURCE_ARCHIVE_MEMBER || source->IsReadOnly();
    const LSError status = ParseDskImage(extended);
    if (status != LS_OK) {
        // Parsing may have stopped with some tracks already filled in; none of them may remain.
        Clear();
        return status;
    }
    loaded = true;
    return LS_OK;
}

LSError DiskImage::ParseDskImage(bool extended)
{
    const std::vector<uint8_t>& bytes = source->bytes;
    creator = utils::StringFromFixedField(bytes.data() + kCreatorOffset, kCreatorLength);
    trackCount = bytes[kTrackCountOffset];
    sideCount = bytes[kSideCountOffset];
    if (trackCount < 1 || trackCount > kMaxTracks || sideCount < 1 || sideCount > kMaxSides) {
        LogRefusal(*source, "bad track count " + std::to_string(trackCount) + " or side count " +
                                std::to_string(sideCount));
        return LS_BAD_SNAPSHOT;
    }
    const size_t total = size_t{trackCount} * sideCount;
    // The size table lives in the disk information block and ends with it.
    if (extended && kSizeTableOffset + total > kInfoBlockSize) {
        LogRefusal(*source, std::to_string(total) + " tracks do not fit the size table");
        return LS_BAD_SNAPSHOT;
    }
    tracks.assign(total, DiskTrack{});
    trackSize = extended ? 0 : ReadWord(bytes, kTrackSizeOffset);

    // All track sizes are added up before any track is read, so that ParseDskTrack can index its
    // block without checking against the file size.
    size_t end = kInfoBlockSize;
    for (size_t i = 0; i < total; ++i) {
        // An extended image gives each track's size in units of 256 bytes: 19 means 4864, which is
        // the information block plus nine sectors of 512. A plain image has one size for all
        // tracks.
        tracks[i].dataSize = extended ? static_cast<uint16_t>(bytes[kSizeTableOffset + i] * 256) : trackSize;
        end += tracks[i].dataSize;
        if (end > bytes.size()) {
            LogRefusal(*source, "track " + std::to_string(i) + " runs past the end of the file");
            return LS_SNAPSHOT_BAD_SIZE;
        }
    }

    size_t offset = kInfoBlockSize;
    size_t sectorBytes = 0;
    for (size_t i = 0; i < total; ++i) {
        const LSError status = ParseDskTrack(i, offset, extended, sectorBytes);
        if (status != LS_OK) return status;
        offset += tracks[i].dataSize;
    }
    return LS_OK;
}

// `offset` is where the track's block starts; the size check above guarantees that the
// track's dataSize bytes from there lie within the file. `sectorBytes` counts the sector
// data of the whole image against its limit.
LSError DiskImage::ParseDskTrack(size_t index, size_t offset, bool extended, size_t& sectorBytes)
{
    const std::vector<uint8_t>& bytes = source->bytes;
    DiskTrack& track = tracks[index];
    const std::string where = "track " + std::to_string(index);
    // An unformatted track takes no space in the file, so its place comes from its index: with two
    // sides, index 5 is cylinder 2, side 1.
    if (track.dataSize == 0) {
        track.formatted = false;
        track.cylinder = static_cast<uint8_t>(index / sideCount);
        track.side = static_cast<uint8_t>(index % sideCount);
        return LS_OK;
    }
    if (track.dataSize < kInfoBlockSize) {
        LogRefusal(*source, where + " is too small for its information block");
        return LS_BAD_SNAPSHOT;
    }
    const uint8_t* block = bytes.data() + offset;
    if (std::memcmp(block, kTrackSignature, sizeof(kTrackSignature) - 1) != 0) {
        LogRefusal(*source, where + " has no track information block");
        return LS_BAD_SNAPSHOT;
    }

    track.cylinder = block[kTrackCylinder];
    track.side = block[kTrackSide];
    track.sectorSize = static_cast<uint16_t>(SectorSizeOfN(block[kTrackSizeCode]));
    track.sectorCount = block[kTrackSectorCount];
    track.gapLength = block[kTrackGap];
    track.filler = block[kTrackFiller];
    track.formatted = true;
    // More entries than this would be read from beyond the information block.
    if (track.sectorCount > kMaxSectorEntries) {
        LogRefusal(*source, where + " lists " + std::to_string(track.sectorCount) +
                                " sectors, more than its block holds");
        return LS_BAD_SNAPSHOT;
    }
    track.sectors.resize(track.sectorCount);

    const size_t trackEnd = offset + track.dataSize;
    // Sector data follows the information block without gaps, in the order of the entries.
    size_t position = offset + kInfoBlockSize;
    for (size_t s = 0; s < track.sectorCount; ++s) {
        const uint8_t* entry = block + kSectorTable + s * kSectorEntrySize;
        DiskSector& sector = track.sectors[s];
        sector.id = {entry[0], entry[1], entry[2], entry[3], entry[4], entry[5]};
        const size_t size = SectorSizeOfN(sector.id.n);
        // An extended image states how many bytes each sector really has in the file, which may be
        // more or fewer than its size code says.
        const size_t stored = extended ? entry[6] | (entry[7] << 8) : size;
        // The subtraction cannot wrap: the track holds at least its block, and `position` advances
        // only by lengths that passed this test.
        if (stored > trackEnd - position) {
            LogRefusal(*source, where + " sector " + std::to_string(s) + " data runs past the track");
            return LS_BAD_SNAPSHOT;
        }
        size_t copies = 1;
        // A whole multiple of the sector size is taken as several copies of the sector: 1536 bytes
        // for a size of 512 are three copies.
        if (extended && stored > size && stored % size == 0) copies = stored / size;
        // The limit counts the expanded size, not the bytes in the file, because a sector with few
        // stored bytes still grows to as much as 32768. The copy count must also fit its 8-bit
        // field.
        if (copies > UINT8_MAX || sectorBytes + copies * size > kMaxSectorBytes) {
            LogRefusal(*source, where + " sector " + std::to_string(s) + " holds too much data");
            return LS_BAD_SNAPSHOT;
        }
        sector.copyCount = static_cast<uint8_t>(copies);
        // For a size of 512, 600 stored bytes keep the first 512, while 300 are all kept and the
        // filler makes up the other 212.
        const size_t kept = std::min(copies * size, stored);
        sector.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                           bytes.begin() + static_cast<std::ptrdiff_t>(position + kept));
        sector.data.resize(copies * size, track.filler);
        sectorBytes += sector.data.size();
        // Moves on by the stored length, not the kept one, so surplus bytes are not taken for the
        // next sector.
        position += stored;
    }
    return LS_OK;
}

DiskTrack* DiskImage::FindTrack(uint8_t cylinder, uint8_t side)
{
    // Formatted tracks match by the cylinder and side written in their own block, which may differ
    // from their place in the file. The first match wins.
    for (DiskTrack& track : tracks) {
        if (track.cylinder == cylinder && track.side == side) return &track;
    }
    return nullptr;
}

void DiskImage::FormatTrack(const TrackFormat& format, uint8_t cylinder, uint8_t side)
{
    DiskTrack* track = FindTrack(cylinder, side);
    if (track) {
        // Without this the resize below would keep old sectors along with their data.
        track->sectors.clear();
    } else {
        // Keeps the list in disk order: with two sides, cylinder 3 side 1 ranks 7 and goes in
        // before the first track ranked higher, or at the end.
        const auto order = [this](uint8_t c, uint8_t s) { return uint32_t{c} * sideCount + s; };
        const auto next = std::find_if(tracks.begin(), tracks.end(), [&](const DiskTrack& t) {
            return order(t.cylinder, t.side) > order(cylinder, side);
        });
        track = &*tracks.insert(next, DiskTrack{});
    }
    track->formatted = true;
    track->filler = format.d;
    track->gapLength = format.gpl;
    track->sectorCount = format.sc;
    track->sectorSize = static_cast<uint16_t>(SectorSizeOfN(format.n));
    track->side = side;
    track->cylinder = cylinder;
    // The sectors are only placeholders at this point; FormatSector gives each its ID and data.
    track->sectors.resize(format.sc);
    // Counts sector data alone: nine sectors of 512 bytes give 4608, whereas the size of a loaded
    // track includes its 256-byte block.
    track->dataSize = uint32_t{format.sc} * track->sectorSize;
}

bool DiskImage::FormatSector(const SectorId& id, uint8_t cylinder, uint8_t side, uint8_t index, uint64_t tstate)
{
    DiskTrack* track = FindTrack(cylinder, side);
    if (!track) return false;
    // An index past the count given to FormatTrack extends the list; sectorCount stays as it was.
    if (track->sectors.size() <= index) track->sectors.resize(size_t{index} + 1);
    DiskSector& sector = track->sectors[index];
    sector.id = id;
    // The length follows the track's sector size, whatever size code the sector's own ID carries.
    sector.data.assign(track->sectorSize, track->filler);
    sector.written = true;
    sector.lastAccessTState = tstate;
    sector.accessed = 1;
    modified = true;
    return true;
}
