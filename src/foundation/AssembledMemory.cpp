#include "foundation/AssembledMemory.h"

#include <algorithm>

ByteSpan AssembledMemory::GetWrittenBytes() const
{
    if (lowestWritten == kNothingWritten) return {};
    int64_t offset = int64_t{lowestWritten} - baseAddress;
    const auto imageSize = static_cast<int64_t>(bytes.size());
    // A range that does not start inside the image is taken from its first byte.
    if (offset < 0 || offset > imageSize) offset = 0;
    const int64_t wanted = int64_t{highestWritten} - lowestWritten + 1;
    const int64_t length = std::clamp<int64_t>(wanted, 0, imageSize - offset);
    return ByteSpan(bytes.data() + offset, static_cast<size_t>(length));
}

int32_t AssembledMemory::GetStartAddress() const
{
    return lowestWritten == kNothingWritten ? 0 : lowestWritten;
}
