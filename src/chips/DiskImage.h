#pragma once
// The floppy disk in one drive unit of the +3 disk controller: its tracks and sectors,
// read from a DSK or Extended DSK file. The controller reads IDs and data straight from
// the track list, writes sector data into it and formats tracks through it. Changes live
// in memory only: nothing here ever writes an image back to a file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DataSource.h"
#include "foundation/LSError.h"

// A sector's ID field, as it passes under the head and as an image stores it.
struct SectorId {
    uint8_t c = 0;
    uint8_t h = 0;
    uint8_t r = 0;
    uint8_t n = 0;
    uint8_t st1 = 0;
    uint8_t st2 = 0;

    bool operator==(const SectorId&) const = default;
};

// The parameters of a FORMAT A TRACK command.
struct TrackFormat {
    uint8_t sc = 0;  // sectors per track
    uint8_t gpl = 0; // gap length
    uint8_t d = 0;   // filler byte
    uint8_t n = 0;   // size code
};

struct DiskSector {
    // Sector size x copyCount bytes.
    std::vector<uint8_t> data;
    // Bookkeeping for observers of the last access by the controller.
    uint64_t lastAccessTState = 0;
    uint8_t accessed = 0;
    SectorId id;
    // More than 1 for a weak sector stored as several copies, delivered in turn.
    uint8_t copyCount = 1;
    uint8_t nextCopy = 0;
    // The last access was a write or a format.
    bool written = false;
};

struct DiskTrack {
    std::vector<DiskSector> sectors;
    // Bytes of sector data: a formatted track of 255 sectors of 32 KB passes 16 bits.
    uint32_t dataSize = 0;
    uint16_t sectorSize = 0;
    // The track's own numbers: sectors are looked up by these, not by list position.
    uint8_t cylinder = 0;
    uint8_t side = 0;
    uint8_t sectorCount = 0;
    uint8_t gapLength = 0;
    uint8_t filler = 0;
    bool formatted = false;
};

// 128 << n, with codes above 8 counting as 8.
uint32_t SectorSizeOfN(uint8_t n);

class DiskImage {
public:
    // The largest image file accepted.
    static constexpr size_t kMaxFileSize = 2 * 1024 * 1024;
    // All sector data together may not exceed this: a short stored sector is padded to
    // its full size in memory, which a hostile file could otherwise multiply many times.
    static constexpr size_t kMaxSectorBytes = 16 * 1024 * 1024;

    DiskImage();
    DiskImage(const DiskImage&) = default;
    DiskImage& operator=(const DiskImage&) = default;

    // Empties the image; `source` becomes a new empty DataSource.
    void Clear();

    // Reads a DSK or Extended DSK file (the first ".dsk" member of a zip archive).
    // LS_OK; LS_NOT_FOUND when the file cannot be read or is over 2 MiB;
    // LS_SNAPSHOT_BAD_SIZE when under 256 bytes or the track sizes pass the end;
    // LS_NOT_SUPPORTED for an unknown signature; LS_BAD_SNAPSHOT for any other damage.
    // Every failure leaves the image empty.
    LSError LoadDsk(std::shared_ptr<DataSource> file);

    // Makes the track at (cylinder, side) a fresh formatted track without sectors,
    // inserting it in cylinder and side order when the disk has none there.
    void FormatTrack(const TrackFormat& format, uint8_t cylinder, uint8_t side);
    // Gives sector `index` of the track at (cylinder, side) the ID and a block of filler
    // bytes; false when there is no such track.
    bool FormatSector(const SectorId& id, uint8_t cylinder, uint8_t side, uint8_t index, uint64_t tstate);

    // The first track with these numbers, or null.
    DiskTrack* FindTrack(uint8_t cylinder, uint8_t side);

    bool loaded = false;
    bool modified = false;
    bool writeProtected = false;
    std::string creator;
    uint8_t trackCount = 0;
    uint8_t sideCount = 0;
    uint16_t trackSize = 0;
    std::vector<DiskTrack> tracks;
    std::shared_ptr<DataSource> source;

private:
    LSError ParseDskImage(bool extended);
    LSError ParseDskTrack(size_t index, size_t offset, bool extended, size_t& sectorBytes);
};
