/*
 * Turns a ZX80 or ZX81 memory image into one program block and hands it to the player. Both
 * readers check the size before they read E_LINE, since a shorter image would be read past its
 * end, and report the program size as E_LINE minus the address where the image starts. The ZX81
 * reader first splits off the name of a .p81 file, so its size check and E_LINE offset apply to
 * the image alone.
 */
#include "tape/CassetteTapeZX8x.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "basictext/CharacterSets.h"
#include "emulation/ZX81SystemVariables.h"
#include "foundation/LittleEndian.h"
#include "tape/CassetteBlock.h"
#include "tape/CassettePlayer.h"

namespace {

constexpr char kTag80[] = "[80C ] ";
constexpr char kTag81[] = "[81C ] ";

// Both images start with the system variables, whose E_LINE the readers look at; an
// image must reach the end of its E_LINE.
constexpr size_t kZX80ELineOffset = kZX80ELine - kZX80ImageStart;
constexpr size_t kZX81ELineOffset = kZX81ELine - kZX81ImageStart;
// The 2 is E_LINE itself, a 16-bit word: an offset of 10 gives the minimum of 12.
constexpr size_t kMinimumZX80ImageSize = kZX80ELineOffset + 2;
constexpr size_t kMinimumZX81ImageSize = kZX81ELineOffset + 2;
constexpr size_t kMaximumImageSize = 32767;
constexpr size_t kMaximumNameLength = 128;

// The size check both readers make; false (after the message) when the image is refused.
bool CheckImageSize(CassettePlayer& player, const char* tag, size_t size, size_t minimum)
{
    if (size < minimum) {
        player.Report(tag, "The snapshot is smaller than expected at " + std::to_string(size) + " bytes in size.");
        return false;
    }
    if (size > kMaximumImageSize) {
        player.Report(tag, "The snapshot is larger than expected at " + std::to_string(size) + " bytes in size.");
        return false;
    }
    return true;
}

} // namespace

LSError CassetteTape80::Parse()
{
    const std::vector<uint8_t>& bytes = m_source->bytes;
    const size_t size = bytes.size();
    if (!CheckImageSize(m_player, kTag80, size, kMinimumZX80ImageSize)) return LS_SNAPSHOT_BAD_SIZE;

    // An E_LINE of 0x4400 gives 1024 bytes. One below 0x4000 wraps in 16 bits to at least 49152,
    // so the image then counts as smaller than reported.
    const auto reported = static_cast<uint16_t>(utils::ReadLE16(&bytes[kZX80ELineOffset]) - kZX80ImageStart);
    CassetteBlock::ZX80Block block;
    block.data = bytes;
    m_player.AddBlock(CassetteBlockKind::ZX80Program, 0, size, std::move(block));

    m_player.Report(kTag80, "Program size: " + std::to_string(reported) + " bytes");
    if (size > reported) {
        m_player.Report(kTag80, "Image size (" + std::to_string(size) + ") is larger than reported program size");
    } else if (size < reported) {
        m_player.Report(kTag80, "Image size (" + std::to_string(size) + ") is smaller than reported program size");
    }
    return LS_OK;
}

// Parse tells a .p81 from a bare image by this copy of the player's file type, taken at
// construction.
CassetteTape81::CassetteTape81(CassettePlayer& player, std::shared_ptr<DataSource> source)
    : CassetteTape(player, std::move(source)), m_fileType(player.GetFileType())
{
}

LSError CassetteTape81::Parse()
{
    const std::vector<uint8_t>& bytes = m_source->bytes;
    size_t start = 0;
    size_t size = bytes.size();
    std::string name;

    if (m_fileType == FILETYPE_P81 && size > 0) {
        size_t last = 0;
        while (last < size && (bytes[last] & 0x80) == 0) ++last;
        // The marked last code counts too. An unmarked file of 128 bytes also stops here, as 129,
        // while one of 127 bytes is refused below for its size.
        if (last + 1 > kMaximumNameLength) {
            m_player.Report(kTag81, "The filename prefix is longer than 128 characters (" + std::to_string(last + 1) +
                                        ")");
            return LS_BAD_SNAPSHOT;
        }
        // A name that runs to the end of the file leaves no image behind it.
        if (last == size) {
            m_player.Report(kTag81, "The snapshot is smaller than expected at 0 bytes in size.");
            return LS_SNAPSHOT_BAD_SIZE;
        }
        // Bytes 26 27 A8 give last = 2, the codes 26 27 28 and an image that starts at byte 3.
        std::vector<uint8_t> codes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(last));
        codes.push_back(bytes[last] & 0x7F);
        name = DetokenizeBasicBytes(ZX81CharMap(), codes.data(), codes.size());
        start = last + 1;
        size -= start;
    }
    if (!CheckImageSize(m_player, kTag81, size, kMinimumZX81ImageSize)) return LS_SNAPSHOT_BAD_SIZE;

    const uint8_t* image = bytes.data() + start;
    // Held as an int, so an E_LINE below 0x4009 shows as a negative size; the value is reported
    // but not compared with the image.
    const int reported = static_cast<int>(utils::ReadLE16(image + kZX81ELineOffset)) - kZX81ImageStart;
    CassetteBlock::ZX81Block block;
    block.data.assign(image, image + size);
    block.name = std::move(name);
    m_player.AddBlock(CassetteBlockKind::ZX81Program, 0, size, std::move(block));

    m_player.Report(kTag81, "Reported program size: " + std::to_string(reported) + " bytes");
    return LS_OK;
}
