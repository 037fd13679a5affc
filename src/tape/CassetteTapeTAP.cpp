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

} // namespace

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
        const size_t length = bytes[position] | size_t{bytes[position + 1]} << 8;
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
        const LSError added = m_player.AddBlock(CassetteBlockKind::TAPData, start, length, std::move(block));
        if (added != LS_OK) return added;
        position = start + length;
    }
    // One or two stray bytes after the last block are no block at all.
    return LS_OK;
}
