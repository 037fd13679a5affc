/*
 * Turns a pack file of recorded allophones into a table of offsets and lengths, and keeps one such
 * pack for the whole process. EnsureAllophonePack finds the path and has LoadFile read the bytes,
 * which Parse checks and indexes. Samples then hands out views into those bytes without copying
 * them, so a view lasts only as long as the loaded pack. Loading and resetting the shared pack
 * take the same lock, and until a load has succeeded Samples gives empty views.
 */
#include "chips/AllophonePack.h"

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <utility>

#include "foundation/FileUtils.h"
#include "foundation/Folders.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "foundation/FsPath.h"

namespace {

const std::string kPackTag = "[AL2 ] ";

// Indexed by allophone number, so the order matters: entry 5 is "(OY)", the first after the five
// pauses.
constexpr std::array<std::string_view, kChipAllophoneCount> kAllophoneNames = {
    "[PA1]", "[PA2]", "[PA3]", "[PA4]", "[PA5]", "(OY)",  "(AY)",  "(EH)",  "(KK3)", "(PP)",
    "(JH)",  "(NN1)", "(IH)",  "(TT2)", "(RR1)", "(AX)",  "(MM)",  "(TT1)", "(DH1)", "(IY)",
    "(EY)",  "(DD1)", "(UW1)", "(AO)",  "(AA)",  "(YY2)", "(AE)",  "(HH1)", "(BB1)", "(TH)",
    "(UH)",  "(UW2)", "(AW)",  "(DD2)", "(GG3)", "(VV)",  "(GG1)", "(SH)",  "(ZH)",  "(RR2)",
    "(FF)",  "(KK2)", "(KK1)", "(ZZ)",  "(NG)",  "(LL)",  "(WW)",  "(XR)",  "(WH)",  "(YY1)",
    "(CH)",  "(ER1)", "(ER2)", "(OW)",  "(DH2)", "(SS)",  "(NN2)", "(HH2)", "(OR)",  "(AR)",
    "(YR)",  "(GG2)", "(EL)",  "(BB2)"};

constexpr size_t kMagicSize = 4;
constexpr uint8_t kMagic[kMagicSize] = {'A', 'P', 'C', '2'};
constexpr size_t kHeaderSize = 12;
constexpr size_t kEntrySize = 8;

uint16_t ReadU16(const std::vector<uint8_t>& bytes, size_t at)
{
    // Low byte first: 0x40 then 0x1F gives 0x1F40, or 8000. The index is not checked, so callers
    // must know that both bytes exist.
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t at)
{
    // Each byte is widened before its shift; left as a promoted int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

void LogEntry(size_t number, const AllophoneEntry& entry)
{
    GetLogger()->Write(0, kPackTag + "  Allophone #" + std::to_string(number) + " " +
                              std::string(AllophoneName(static_cast<uint32_t>(number))) +
                              ": Sample size " + std::to_string(entry.length) + ", blocking time " +
                              std::to_string(entry.blockingTime) + ", offset " +
                              std::to_string(entry.offset));
}

struct SharedPack {
    std::mutex lock;
    AllophonePack pack;
};

SharedPack& Shared()
{
    // Built on the first call, and the language makes that safe when several threads arrive
    // together.
    static SharedPack shared;
    return shared;
}

std::wstring PackPath()
{
    std::wstring path = GetFolders().GetRomsFolder();
    // An empty folder name gets no separator, which would turn the bare file name into a path from
    // the root.
    if (!path.empty() && !utils::IsPathSeparator(path.back())) path += platform::kPathSeparator;
    return path + kAllophonePackFileName;
}

} // namespace

std::string_view AllophoneName(uint32_t number)
{
    return number < kAllophoneNames.size() ? kAllophoneNames[number] : "(?)";
}

bool AllophonePack::Parse(std::vector<uint8_t> bytes, std::string& error)
{
    // The old pack goes first, so no failure below can leave earlier entries in use.
    Clear();
    const size_t size = bytes.size();
    if (size < kHeaderSize || !std::equal(kMagic, kMagic + kMagicSize, bytes.begin())) {
        error = "Invalid allophone pack header";
        return false;
    }
    const uint16_t count = ReadU16(bytes, 4);
    m_sampleRate = ReadU16(bytes, 6);
    if (count < kChipAllophoneCount) {
        error = "Pack reports only " + std::to_string(count) + " allphones present";
        return false;
    }
    // A table cut short by the end of the file yields fewer entries, not an error; one
    // that yields none at all leaves nothing to play.
    if (size < kHeaderSize + kEntrySize) {
        error = "Allophone pack holds no allophones";
        return false;
    }
    // The size check above covers the four bytes read here. Checking this first offset against the
    // size, and later each next one, keeps every sample range inside the file.
    uint32_t current = ReadU32(bytes, kHeaderSize);
    if (current > size) {
        error = "Allophone #0 offset exceeds pack length";
        return false;
    }

    const bool logEntries = GetSettings().AYLogLevel >= 3;
    std::vector<AllophoneEntry> entries;
    // The reservation follows the smaller of the stated count and what the file has room for, so a
    // large count in a short file reserves little.
    entries.reserve(std::min<size_t>(count, (size - kHeaderSize) / kEntrySize));
    // Each step needs this entry and the offset of the next, which ends the samples.
    for (size_t k = 0, j = kHeaderSize; j + 2 * kEntrySize <= size; ++k, j += kEntrySize) {
        const uint32_t next = ReadU32(bytes, j + kEntrySize);
        if (next <= current) {
            error = "Allophone #" + std::to_string(k + 1) + " offset behind previous offset";
            return false;
        }
        if (next > size) {
            error = "Allophone #" + std::to_string(k + 1) + " offset exceeds pack length";
            return false;
        }
        // The length is the distance to the next offset: 532 followed by 1032 gives 500 samples.
        entries.push_back({current, next - current, ReadU32(bytes, j + 4)});
        if (logEntries) LogEntry(k, entries.back());
        // With a count of 64 this stops at k = 63, whose end came from the 65th entry. Going on
        // would read the sample data as table entries.
        if (k + 1 >= count) break;
        current = next;
    }
    if (entries.empty()) {
        error = "Allophone pack holds no allophones";
        return false;
    }
    // Bytes and table are stored together, after the last check, because the entries are offsets
    // into exactly these bytes.
    m_bytes = std::move(bytes);
    m_entries = std::move(entries);
    return true;
}

bool AllophonePack::LoadFile(const std::wstring& path, std::string& error)
{
    Clear();
    std::vector<uint8_t> bytes;
    if (!utils::ReadFileBytes(path, bytes, kMaxFileSize)) {
        error = "Unable to load " + utils::WideToUtf8(path);
        return false;
    }
    return Parse(std::move(bytes), error);
}

void AllophonePack::Clear()
{
    m_bytes.clear();
    // Clearing alone keeps the capacity, which can be as much as the 32 MB file limit.
    m_bytes.shrink_to_fit();
    m_entries.clear();
    m_sampleRate = 0;
}

std::span<const uint8_t> AllophonePack::Samples(uint32_t number) const
{
    if (number >= m_entries.size()) return {};
    const AllophoneEntry& entry = m_entries[number];
    // The range needs no check here, since Parse let through only entries that end within m_bytes.
    return std::span<const uint8_t>(m_bytes).subspan(entry.offset, entry.length);
}

const AllophonePack& SharedAllophonePack()
{
    return Shared().pack;
}

bool EnsureAllophonePack()
{
    SharedPack& shared = Shared();
    // Held during the load as well, so a second caller waits and then finds the table filled
    // instead of reading the file again.
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.pack.Count() == 0) {
        std::string error;
        bool loaded = false;
        try {
            loaded = shared.pack.LoadFile(PackPath(), error);
        } catch (const std::exception& e) {
            // An exception during the load becomes an ordinary logged failure and does not reach
            // the speech unit that asked.
            error = e.what();
        }
        // A failed parse leaves the table empty, so nothing plays and the next speech
        // unit to start tries again.
        if (!loaded) GetLogger()->Write(0, kPackTag + "Unable to load allophone pack: " + error);
    }
    return shared.pack.IsLoaded();
}

void ResetSharedAllophonePack()
{
    SharedPack& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.lock);
    shared.pack.Clear();
}
