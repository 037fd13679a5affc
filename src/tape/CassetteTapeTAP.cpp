#include "tape/CassetteTapeTAP.h"

#include <string>
#include <vector>

#include "tape/CassetteBlock.h"
#include "tape/CassettePlayer.h"

namespace {

constexpr char kTapTag[] = "[TAPC] ";
// A length field and the shortest block it can announce, flag and checksum.
constexpr size_t kMinimumFileSize = 5;
constexpr size_t kLengthFieldSize = 2;
constexpr size_t kMinimumBlockLength = 2;

// A Jupiter ACE tape is laid out in the same length-prefixed blocks, but its header
// block is 26 bytes: a type (0x00 a dictionary, 0x20 bytes), a 10-character name, seven
// words of which the first is the length of the data block that follows, and the
// checksum. The data block carries that length plus its checksum.
constexpr size_t kAceHeaderLength = 26;
constexpr size_t kAceDataLengthAt = 11;

size_t ReadTapLength(const std::vector<uint8_t>& bytes, size_t at) { return bytes[at] | size_t{bytes[at + 1]} << 8; }

bool LooksLikeAceTape(const std::vector<uint8_t>& bytes)
{
    constexpr size_t kDataLengthField = kLengthFieldSize + kAceHeaderLength;
    if (bytes.size() < kDataLengthField + kLengthFieldSize) return false;
    const uint8_t type = bytes[kLengthFieldSize];
    return ReadTapLength(bytes, 0) == kAceHeaderLength && (type == 0x00 || type == 0x20) &&
           ReadTapLength(bytes, kDataLengthField) == ReadTapLength(bytes, kLengthFieldSize + kAceDataLengthAt) + 1;
}

} // namespace

bool CassetteTapeTAP::IsForNoMachineHere(CassettePlayer& player, const std::vector<uint8_t>& bytes)
{
    if (!LooksLikeAceTape(bytes)) return false;
    player.Report(kTapTag, "This appears to be a Jupiter ACE tape. A Spectrum cannot load it.");
    return true;
}

LSError CassetteTapeTAP::Parse()
{
    const std::vector<uint8_t>& bytes = m_source->bytes;
    const size_t fileSize = bytes.size();
    if (fileSize < kMinimumFileSize) {
        m_player.Report(kTapTag, "The .tap file is too small (" + std::to_string(fileSize) +
                                  " bytes) to be a valid tape file");
        return LS_BAD_SNAPSHOT;
    }

    size_t position = 0;
    while (position + kLengthFieldSize + 1 <= fileSize) {
        const size_t length = ReadTapLength(bytes, position);
        const size_t start = position + kLengthFieldSize;
        if (length < kMinimumBlockLength || length > fileSize - start) {
            m_player.Report(kTapTag, "Ignoring tape block #" + std::to_string(m_player.GetBlockCount() + 1) +
                                      " as the reported length of " + std::to_string(length) +
                                      " bytes would exceed the size of the .tap file");
            return LS_OK;
        }
        CassetteBlock::TAPBlock block;
        block.data.assign(bytes.begin() + static_cast<ptrdiff_t>(start),
                          bytes.begin() + static_cast<ptrdiff_t>(start + length));
        const LSError added = AddBlock(CassetteBlockKind::TAPData, start, length, std::move(block));
        if (added != LS_OK) return added;
        position = start + length;
    }
    // One or two stray bytes after the last block are no block at all.
    return LS_OK;
}
