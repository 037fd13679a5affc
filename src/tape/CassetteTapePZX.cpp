/*
 * Walks a chain of tagged blocks with one cursor, looks each tag up in a table and hands the body
 * to the parser found there. A parser checks the body against its declared size, builds a typed
 * payload and passes it to the local AddBlock, which adds the file offset that Parse stored just
 * before the call. The first status other than LS_OK ends the walk and becomes the result, while
 * blocks already appended stay with the player.
 */
#include "tape/CassetteTapePZX.h"

#include <cstring>
#include <optional>
#include <utility>

#include "tape/CassettePlayer.h"
#include "foundation/LittleEndian.h"

namespace {

using Block = CassetteBlock;
using utils::ReadLE16;
using utils::ReadLE32;

constexpr char kPzxTag[] = "[PZXC] ";
constexpr size_t kTagSize = 4;
constexpr size_t kBlockHeaderSize = 8;
// DATA and PAUS pack a level into the top bit of a 32-bit word, leaving 31 bits for the count or
// duration.
constexpr uint32_t kLevelBit = 0x80000000u;

// The fixed fields of each body: versions; none; none; bit count, tail and the two
// pattern sizes; the duration; the flags.
constexpr uint32_t kPZXTFixed = 2;
constexpr uint32_t kDATAFixed = 8;
constexpr uint32_t kPAUSFixed = 4;
constexpr uint32_t kSTOPFixed = 2;

// Does no bounds check: the caller must have made sure that 2 * count bytes can be read.
std::vector<uint16_t> ReadWords(const uint8_t* at, size_t count)
{
    std::vector<uint16_t> words(count);
    for (uint16_t& word : words) {
        word = ReadLE16(at);
        at += 2;
    }
    return words;
}

} // namespace

// The PZXT entry has to stay first, as Parse compares the start of the file with entry 0 as the
// signature.
const CassetteTapePZX::BlockParserEntry CassetteTapePZX::kBlockParsers[] = {
    {"PZXT", &CassetteTapePZX::ParsePZXT}, {"BRWS", &CassetteTapePZX::ParseBRWS},
    {"PULS", &CassetteTapePZX::ParsePULS}, {"DATA", &CassetteTapePZX::ParseDATA},
    {"PAUS", &CassetteTapePZX::ParsePAUS}, {"STOP", &CassetteTapePZX::ParseSTOP},
};

LSError CassetteTapePZX::Parse()
{
    const std::vector<uint8_t>& bytes = m_source->bytes;
    const uint64_t size = bytes.size();
    if (size < kTagSize) return Refuse("The .pzx file is too small to be a valid tape file");
    if (std::memcmp(bytes.data(), kBlockParsers[0].tag, kTagSize) != 0) return Refuse("Incorrect .pzx file signature");

    m_cursor = 0;
    while (m_cursor + kBlockHeaderSize < size) {
        const uint8_t* header = bytes.data() + m_cursor;
        const uint32_t bodySize = ReadLE32(header + kTagSize);
        m_cursor += kBlockHeaderSize;
        // The loop condition keeps m_cursor below size here, so the subtraction cannot wrap. A
        // body that ends exactly at the end of the file is accepted.
        if (bodySize > size - m_cursor) {
            Report("Warning - block goes off the end of the file");
            return LS_OK;
        }
        // Must be set before the parser runs, because AddBlock takes the block's file offset from
        // it.
        m_bodyOffset = m_cursor;
        const BlockParserEntry* parser = nullptr;
        for (const BlockParserEntry& entry : kBlockParsers) {
            if (std::memcmp(header, entry.tag, kTagSize) == 0) parser = &entry;
        }
        if (parser == nullptr) {
            return Refuse("Unrecognised PZX block name: " + std::string(reinterpret_cast<const char*>(header), kTagSize));
        }
        const LSError status = (this->*parser->parse)(bytes.data() + m_bodyOffset, bodySize);
        if (status != LS_OK) return status;
        // Moves on by the declared size, whatever the parser used, so surplus bytes in a body are
        // skipped.
        m_cursor += bodySize;
    }
    return LS_OK;
}

LSError CassetteTapePZX::ParsePZXT(const uint8_t* body, uint32_t size)
{
    if (size < kPZXTFixed) return RefuseShortBody("PZXT", size);
    Block::PZXPZXTBlock header;
    header.majorVersion = body[0];
    header.minorVersion = body[1];
    Report("PZX version " + std::to_string(header.majorVersion) + "." + std::to_string(header.minorVersion));
    if (header.majorVersion > 1) Report("Warning: Unsupported version of PZX file");

    // The title, then key and value texts in turn, each ended by a NUL. An unfinished
    // last text is the value of a waiting key; a key without a value gets an empty one.
    bool haveTitle = false;
    std::optional<std::string> key;
    const char* text = reinterpret_cast<const char*>(body);
    uint32_t start = kPZXTFixed;
    for (uint32_t at = kPZXTFixed; at < size; ++at) {
        if (body[at] != 0) continue;
        // Two NULs in a row give an empty text, which still counts as the title, a key or a value.
        std::string piece(text + start, at - start);
        start = at + 1;
        if (!haveTitle) {
            header.title = std::move(piece);
            haveTitle = true;
        } else if (!key) {
            key = std::move(piece);
        } else {
            header.info.emplace_back(std::move(*key), std::move(piece));
            // Moving the string out leaves the optional engaged; without the reset the next key
            // would be taken for a value.
            key.reset();
        }
    }
    if (key) {
        header.info.emplace_back(std::move(*key), start < size ? std::string(text + start, size - start) : "");
    }

    if (!header.title.empty()) Report("  Title: " + header.title);
    for (const auto& [name, value] : header.info) Report("  " + name + ": " + value);
    return AddBlock(CassetteBlockKind::PZXHeader, size, std::move(header));
}

// The whole body is the text, with no NUL needed; an empty body gives an empty text.
LSError CassetteTapePZX::ParseBRWS(const uint8_t* body, uint32_t size)
{
    return AddBlock(CassetteBlockKind::PZXBrowse, size,
                    Block::PZXBRWSBlock{std::string(reinterpret_cast<const char*>(body), size)});
}

// The words 0x8003, 0x8001, 0x0002 give one run: count 3, then duration 1 << 16 | 2 = 65538. A
// first word of exactly 0x8000 is no count but a high half of zero, so a coded count is at least
// 1.
LSError CassetteTapePZX::ParsePULS(const uint8_t* body, uint32_t size)
{
    // Each run is a duration word, behind an optional count word (above 0x8000); a
    // duration from 0x8000 up is the high half of a 31-bit one whose low half follows.
    // The budget and the list take room for the most runs the body can hold, one word each.
    const uint32_t mostRuns = size / 2;
    // Charged before the reserve, so a refused body takes no memory for its runs.
    if (const LSError taken = m_budget.Take(mostRuns, sizeof(Block::PZXPulseRun)); taken != LS_OK) return taken;
    Block::PZXPULSBlock pulses;
    pulses.pulses.reserve(mostRuns);
    uint32_t at = 0;
    // Each call needs two bytes left, which the callers check first.
    const auto nextWord = [&] {
        const uint16_t word = ReadLE16(body + at);
        at += 2;
        return word;
    };
    // An odd last byte is left unread.
    while (size - at >= 2) {
        uint16_t count = 1;
        uint32_t duration = nextWord();
        if (duration > 0x8000) {
            if (size - at < 2) return Refuse("Insufficent bytes PULS. Duration > 0x8000");
            count = static_cast<uint16_t>(duration & 0x7FFF);
            duration = nextWord();
        }
        if (duration >= 0x8000) {
            if (size - at < 2) return Refuse("Insufficent bytes PULS. Duration >= 0x8000");
            duration = (duration & 0x7FFF) << 16 | nextWord();
        }
        pulses.pulses.push_back({count, duration});
    }
    return AddBlock(CassetteBlockKind::PZXPulses, size, std::move(pulses));
}

// With a first word of 0x80000088 and two pulses in each pattern, the level is high, 136 bits take
// 17 bytes, the data starts at 8 + 2 * 4 = 16 and the body needs at least 33 bytes.
LSError CassetteTapePZX::ParseDATA(const uint8_t* body, uint32_t size)
{
    if (size < kDATAFixed) return RefuseShortBody("DATA", size);
    Block::PZXDATABlock data;
    const uint32_t word = ReadLE32(body);
    data.initialLevelHigh = (word & kLevelBit) != 0;
    data.bitCount = word & ~kLevelBit;
    data.tailPulse = ReadLE16(body + 4);
    const uint8_t zeroPulses = body[6];
    const uint8_t onePulses = body[7];
    const uint64_t dataStart = kDATAFixed + 2 * (uint64_t{zeroPulses} + onePulses);
    // Rounds up, so 9 bits take 2 bytes.
    const uint64_t dataSize = (uint64_t{data.bitCount} + 7) / 8;
    // Covers both patterns and the data, and has to come before the reads below, which check
    // nothing themselves.
    if (dataStart + dataSize > size) return RefuseShortBody("DATA", size);
    data.zeroBitPulses = ReadWords(body + kDATAFixed, zeroPulses);
    data.oneBitPulses = ReadWords(body + kDATAFixed + 2 * zeroPulses, onePulses);
    data.data.assign(body + dataStart, body + dataStart + dataSize);
    return AddBlock(CassetteBlockKind::PZXData, size, std::move(data));
}

// A word of 0x80000064 is a duration of 100 at the high level.
LSError CassetteTapePZX::ParsePAUS(const uint8_t* body, uint32_t size)
{
    if (size < kPAUSFixed) return RefuseShortBody("PAUS", size);
    const uint32_t word = ReadLE32(body);
    return AddBlock(CassetteBlockKind::PZXPause, size, Block::PZXPAUSBlock{word & ~kLevelBit, (word & kLevelBit) != 0});
}

LSError CassetteTapePZX::ParseSTOP(const uint8_t* body, uint32_t size)
{
    if (size < kSTOPFixed) return RefuseShortBody("STOP", size);
    return AddBlock(CassetteBlockKind::PZXStop, size, Block::PZXSTOPBlock{ReadLE16(body)});
}

// Usable only while Parse is inside a block, since the offset comes from m_bodyOffset; the length
// recorded is that of the whole body.
LSError CassetteTapePZX::AddBlock(CassetteBlockKind kind, uint32_t size, std::any&& payload)
{
    return CassetteTape::AddBlock(kind, m_bodyOffset, size, std::move(payload));
}

LSError CassetteTapePZX::RefuseShortBody(const char* tag, uint32_t size)
{
    return Refuse(std::string("The PZX ") + tag + " block is too short for its fields (" + std::to_string(size) +
                  " bytes)");
}

// Returns the status so that a caller can report and leave in one statement.
LSError CassetteTapePZX::Refuse(const std::string& text)
{
    Report(text);
    return LS_BAD_SNAPSHOT;
}

void CassetteTapePZX::Report(const std::string& text)
{
    m_player.Report(kPzxTag, text);
}
