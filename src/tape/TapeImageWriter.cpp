/*
 * Builds a tape image in memory, one item at a time. AddItem checks the item, makes its header and
 * data into two ROM blocks, and passes both to the writer for the file type, which appends them to
 * m_image. An empty m_image is the shared sign that no item has been added: it lets SetArchiveInfo
 * still accept entries and makes the first TZX or PZX item write the file header. TAP has no such
 * header, so archive entries and comments do not reach it. Save writes out whatever m_image holds.
 */
#include "tape/TapeImageWriter.h"

#include <algorithm>

#include "foundation/FileUtils.h"
#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"
#include "platform/Clock.h"
#include "tape/CassettePlayer.h"
#include "tape/TapeMetadata.h"

namespace {

// The Spectrum tape header: type, ten-character name, length and two parameters.
constexpr uint8_t kProgramHeader = 0;
constexpr uint8_t kCodeHeader = 3;
constexpr size_t kNameLength = 10;
constexpr uint16_t kCodeParameter2 = 0x8000;
// The flag leads each ROM block and tells the loader whether a header or data follows.
constexpr uint8_t kHeaderFlag = 0x00;
constexpr uint8_t kDataFlag = 0xFF;

constexpr uint8_t kTZXMajorVersion = 1;
constexpr uint8_t kTZXMinorVersion = 20;
constexpr uint8_t kTZXStandardSpeedBlock = 0x10;
constexpr uint8_t kTZXArchiveInfoBlock = 0x32;
constexpr size_t kMaxArchiveEntries = 255;
constexpr size_t kMaxArchiveText = 255;
constexpr size_t kMaxArchiveBlockLength = 0xFFFF;

constexpr uint8_t kPZXMajorVersion = 1;
constexpr uint8_t kPZXMinorVersion = 0;
constexpr char kPZXDefaultTitle[] = "Created with Lumoscrive";
constexpr uint8_t kTitleId = 0;
constexpr uint8_t kCommentId = 255;

// The ROM's signal in T-states of a 3.5 MHz clock, as the deck plays it; a PZX file
// counts the pilot pulses as the TZX format documents them, one fewer than the deck
// plays for a TAP block.
using Deck = CassettePlayer;
constexpr uint16_t kHeaderPilotPulses = Deck::kHeaderPilotCount - 1;
constexpr uint16_t kDataPilotPulses = Deck::kDataPilotCount - 1;
// The length in T-states of the pulse that closes a DATA block after its last bit.
constexpr uint16_t kTailPulse = 945;
constexpr uint32_t kOneSecond = 3'500'000;
// PZX: bit 15 of a PULS word makes it a repeat count; bit 31 starts a DATA or PAUS
// block at the high level.
constexpr uint16_t kRepeatBit = 0x8000;
constexpr uint32_t kInitialLevelHigh = 0x80000000;

// Low byte first, as all three tape formats store numbers: 0x1234 becomes 34 12.
void PutWord(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLong(std::vector<uint8_t>& out, uint32_t value)
{
    PutWord(out, static_cast<uint16_t>(value & 0xFFFF));
    PutWord(out, static_cast<uint16_t>(value >> 16));
}

// Writes neither a length nor an end mark; callers add what their format needs.
void PutText(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// A block as the ROM saves it: the flag, the bytes, and the XOR of both.
std::vector<uint8_t> RomBlock(uint8_t flag, ByteSpan bytes)
{
    // The two extra bytes hold the flag and the checksum.
    std::vector<uint8_t> block(bytes.size + 2);
    block.front() = flag;
    std::copy_n(bytes.data, bytes.size, block.begin() + 1);
    uint8_t checksum = 0;
    // The last byte is still zero here, so including it does not change the XOR. Flag FF with
    // bytes 01 02 gives FC, and the block is FF 01 02 FC.
    for (uint8_t byte : block) checksum ^= byte;
    block.back() = checksum;
    return block;
}

std::vector<uint8_t> TapeHeader(uint8_t type, const std::string& name, uint16_t length, uint16_t parameter)
{
    std::vector<uint8_t> header{type};
    // The name field has a fixed width: longer names are cut and shorter ones filled with spaces,
    // which keeps the header at 1 + 10 + 2 + 2 + 2 = 17 bytes.
    std::string paddedName = name.substr(0, kNameLength);
    paddedName.resize(kNameLength, ' ');
    PutText(header, paddedName);
    PutWord(header, length);
    PutWord(header, parameter);
    // For a program this word is the offset of its variables; setting it to the full length says
    // that none are saved with it.
    PutWord(header, type == kProgramHeader ? length : type == kCodeHeader ? kCodeParameter2 : uint16_t{0});
    return header;
}

} // namespace

TapeImageWriter::TapeImageWriter(const std::wstring& fileName)
    : m_fileName(fileName), m_fileType(FileTypeFromPath(fileName))
{
}

LSError TapeImageWriter::CheckFileType() const
{
    const bool known = m_fileType == FILETYPE_TAP || m_fileType == FILETYPE_TZX || m_fileType == FILETYPE_PZX;
    return known ? LS_OK : LS_NOT_SUPPORTED;
}

LSError TapeImageWriter::SetArchiveInfo(const std::vector<ArchiveInfoEntry>& entries)
{
    // Holds for TAP as well, since any added item leaves bytes in m_image.
    if (!m_image.empty()) return LS_IN_USE;
    m_archiveInfo = entries;
    return LS_OK;
}

LSError TapeImageWriter::AddProgram(ByteSpan bytes, const std::string& name, uint16_t autostartLine)
{
    return AddItem(kProgramHeader, bytes, name, autostartLine);
}

LSError TapeImageWriter::AddCode(ByteSpan bytes, const std::string& name, uint16_t address)
{
    return AddItem(kCodeHeader, bytes, name, address);
}

LSError TapeImageWriter::AddItem(uint8_t headerType, ByteSpan bytes, const std::string& name, uint16_t parameter)
{
    // The upper bound also protects the 16-bit lengths below: 65278 bytes plus flag and checksum
    // make 65280, which still fits a word.
    if (bytes.data == nullptr || bytes.size == 0 || bytes.size > kMaxItemSize) return LS_BAD_PARAM;
    const LSError known = CheckFileType();
    if (known != LS_OK) return known;

    const auto length = static_cast<uint16_t>(bytes.size);
    const std::vector<uint8_t> header = TapeHeader(headerType, name, length, parameter);
    // The header describes the data, so it goes first on the tape. Its ROM block is 17 + 2 = 19
    // bytes.
    const std::vector<uint8_t> blocks[] = {RomBlock(kHeaderFlag, ByteSpan(header)), RomBlock(kDataFlag, bytes)};
    switch (m_fileType) {
    case FILETYPE_TAP:
        for (const std::vector<uint8_t>& block : blocks) WriteTapBlock(block);
        break;
    case FILETYPE_TZX:
        // A failed header leaves m_image empty, so the item is not half added and the entries can
        // still be replaced.
        if (m_image.empty() && !WriteTZXHeader()) return LS_BAD_PARAM;
        for (const std::vector<uint8_t>& block : blocks) WriteTZXBlock(block);
        break;
    // CheckFileType has let only three types through, so this case is PZX.
    default:
        if (m_image.empty()) WritePZXHeader();
        for (const std::vector<uint8_t>& block : blocks) WritePZXBlocks(block);
        break;
    }
    return LS_OK;
}

LSError TapeImageWriter::Save()
{
    const LSError known = CheckFileType();
    if (known != LS_OK) return known;
    return utils::WriteFileBytes(m_fileName, ByteSpan(m_image)) ? LS_OK : LS_ERROR_SAVING_FILE;
}

std::vector<TapeImageWriter::ArchiveInfoEntry> TapeImageWriter::OwnComments() const
{
    // The time is read when the first item writes the file header, not when Save runs.
    std::vector<ArchiveInfoEntry> comments = {
        {kCommentId, std::string("Generated by Lumoscrive ") + kReleaseVersion + " " + kReleaseManifest},
        {kCommentId, "Generated on " + FormatLogTime(platform::GetClock().UtcMicroseconds()) + "Z"},
    };
    if (!m_sourceFile.empty()) comments.push_back({kCommentId, "From source file " + utils::WideToUtf8(m_sourceFile)});
    return comments;
}

void TapeImageWriter::WriteTapBlock(const std::vector<uint8_t>& block)
{
    // The length counts the flag and checksum too: a header block is preceded by 13 00, for 19.
    PutWord(m_image, static_cast<uint16_t>(block.size()));
    m_image.insert(m_image.end(), block.begin(), block.end());
}

bool TapeImageWriter::WriteTZXHeader()
{
    std::vector<ArchiveInfoEntry> entries = m_archiveInfo;
    for (ArchiveInfoEntry& comment : OwnComments()) entries.push_back(std::move(comment));

    // A length byte per text, so a longer text keeps its first 255 bytes.
    std::vector<uint8_t> body{static_cast<uint8_t>(entries.size())};
    for (const ArchiveInfoEntry& entry : entries) {
        // Cutting at 255 keeps the length byte true to the bytes that follow it.
        const size_t length = std::min(entry.text.size(), kMaxArchiveText);
        body.push_back(entry.id);
        body.push_back(static_cast<uint8_t>(length));
        body.insert(body.end(), entry.text.begin(), entry.text.begin() + static_cast<ptrdiff_t>(length));
    }
    // The block counts its entries in a byte and their bytes in a word.
    if (entries.size() > kMaxArchiveEntries || body.size() > kMaxArchiveBlockLength) return false;

    // m_image is first touched here, after both limits have passed. Both are needed: 255 entries
    // of 255 bytes make 1 + 255 * 257 = 65536 bytes, one more than the length word can hold.
    PutText(m_image, "ZXTape!");
    m_image.insert(m_image.end(), {0x1A, kTZXMajorVersion, kTZXMinorVersion, kTZXArchiveInfoBlock});
    PutWord(m_image, static_cast<uint16_t>(body.size()));
    m_image.insert(m_image.end(), body.begin(), body.end());
    return true;
}

void TapeImageWriter::WriteTZXBlock(const std::vector<uint8_t>& block)
{
    m_image.push_back(kTZXStandardSpeedBlock);
    // After the block id and the pause in milliseconds, a standard speed block has the same layout
    // as a TAP block, so WriteTapBlock finishes it.
    PutWord(m_image, Deck::kDefaultPauseMs);
    WriteTapBlock(block);
}

void TapeImageWriter::WritePZXHeader()
{
    std::vector<uint8_t> body{kPZXMajorVersion, kPZXMinorVersion};
    // The PZX title comes first and has no field name. Only the first title entry is used; the
    // copy below leaves out every title, so further ones are dropped.
    const auto title = std::find_if(m_archiveInfo.begin(), m_archiveInfo.end(),
                                    [](const ArchiveInfoEntry& entry) { return entry.id == kTitleId; });
    PutText(body, title != m_archiveInfo.end() && !title->text.empty() ? title->text : kPZXDefaultTitle);
    body.push_back(0);

    std::vector<ArchiveInfoEntry> entries;
    std::copy_if(m_archiveInfo.begin(), m_archiveInfo.end(), std::back_inserter(entries),
                 [](const ArchiveInfoEntry& entry) { return entry.id != kTitleId; });
    for (ArchiveInfoEntry& comment : OwnComments()) entries.push_back(std::move(comment));
    for (const ArchiveInfoEntry& entry : entries) {
        // PZX stores field names as text where TZX stores ids, and ends each string with a zero
        // byte instead of giving its length.
        PutText(body, ArchiveInfoName(entry.id));
        body.push_back(0);
        PutText(body, entry.text);
        body.push_back(0);
    }
    WritePZXChunk("PZXT", body);
}

void TapeImageWriter::WritePZXBlocks(const std::vector<uint8_t>& block)
{
    std::vector<uint8_t> pulses;
    // The flag selects the pilot as the ROM does: 0x00 takes the header count, 0xFF the data
    // count.
    const uint16_t pilotPulses = block[0] < 0x80 ? kHeaderPilotPulses : kDataPilotPulses;
    // The first word is a repeat count for the pilot length after it; the two sync lengths have no
    // count and play once each.
    for (uint16_t word :
         {static_cast<uint16_t>(kRepeatBit | pilotPulses), Deck::kPilotLength, Deck::kSync1Length, Deck::kSync2Length}) {
        PutWord(pulses, word);
    }
    WritePZXChunk("PULS", pulses);

    std::vector<uint8_t> data;
    // The count is in bits and shares its word with the level: a 19-byte block gives 152, stored
    // as 0x80000098. The largest block has 522240 bits, far below bit 31.
    PutLong(data, kInitialLevelHigh | static_cast<uint32_t>(block.size() * 8));
    PutWord(data, kTailPulse);
    // A 0 bit and a 1 bit take two pulses each; their lengths follow, first the pair for 0, then
    // the pair for 1.
    data.insert(data.end(), {2, 2});
    for (uint16_t pulse : {Deck::kZeroLength, Deck::kZeroLength, Deck::kOneLength, Deck::kOneLength}) {
        PutWord(data, pulse);
    }
    data.insert(data.end(), block.begin(), block.end());
    WritePZXChunk("DATA", data);

    std::vector<uint8_t> pause;
    PutLong(pause, kInitialLevelHigh | kOneSecond);
    WritePZXChunk("PAUS", pause);
}

// The stored size covers the body alone, not the tag or the size field. The tag is copied as four
// characters without its terminating zero.
void TapeImageWriter::WritePZXChunk(const char tag[4], const std::vector<uint8_t>& body)
{
    m_image.insert(m_image.end(), tag, tag + 4);
    PutLong(m_image, static_cast<uint32_t>(body.size()));
    m_image.insert(m_image.end(), body.begin(), body.end());
}
