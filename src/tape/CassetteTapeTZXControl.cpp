// The TZX blocks without a signal of their own: the control blocks that steer playback
// (pause or stop, groups, jumps, loops, call sequences, select, stop in 48K mode) and
// the information blocks (text, message, archive information, hardware, custom
// information, glue). Some information blocks also report what they hold.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "foundation/HexText.h"
#include "tape/CassettePlayer.h"
#include "tape/CassetteTapeTZX.h"
#include "foundation/LittleEndian.h"
#include "tape/TapeMetadata.h"

namespace {

using Block = CassetteBlock;
using utils::ReadLE16;
using utils::ReadLE32;

// The explicit count keeps zero bytes inside the text, where a plain C string would end at the
// first one. The caller must have checked the range.
std::string Text(const uint8_t* from, uint64_t count)
{
    return std::string(reinterpret_cast<const char*>(from), count);
}

// A text behind a one-byte length, and the body length both take; nothing when the
// text runs past the end of the image.
std::optional<std::string> CountedText(const uint8_t* body, uint64_t remaining, uint64_t& consumed)
{
    // `consumed` is left as it was when not even the length byte is there. A length of 5 sets it
    // to 6. A length of zero gives an empty string, which callers can tell from the missing
    // result.
    if (remaining < 1) return std::nullopt;
    consumed = 1 + uint64_t{body[0]};
    if (remaining < consumed) return std::nullopt;
    return Text(body + 1, body[0]);
}

// A message's text, split at every carriage return; an empty text is one empty line.
std::vector<std::string> SplitAtCarriageReturns(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', start)) {
        // The carriage return itself is dropped. Text that ends in one yields a last empty line:
        // "A\rB\r" becomes "A", "B" and "".
        lines.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

} // namespace

LSError CassetteTapeTZX::ParseTZXPause(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    consumed = 2;
    if (remaining < consumed) return Refuse("Pause block is not large enough for a valid .tzx file");
    // The word is stored as read, zero included, and nothing is decided about it here.
    return AddBlock(CassetteBlockKind::Pause, consumed, Block::TZXPauseCommandBlock{ReadLE16(body)});
}

LSError CassetteTapeTZX::ParseTZXGroupStart(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    // The helper sets `consumed` as well as returning the name, so it must run before AddBlock
    // uses the length.
    std::optional<std::string> name = CountedText(body, remaining, consumed);
    if (!name) return Refuse("Group Start block is not large enough to be valid");
    return AddBlock(CassetteBlockKind::GroupStart, consumed, Block::TZXGroupStartBlock{std::move(*name)});
}

LSError CassetteTapeTZX::ParseTZXJumpTo(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    consumed = 2;
    if (remaining < consumed) return Refuse("Insufficient bytes remaining in file for Jump-To block");
    // The word is signed, so 0xFFFF is a jump of -1. It stays relative to this block; Select, by
    // contrast, turns its offsets into block indexes while parsing.
    return AddBlock(CassetteBlockKind::JumpToBlock, consumed,
                    Block::TZXJumpToBlock{static_cast<int16_t>(ReadLE16(body))});
}

LSError CassetteTapeTZX::ParseTZXLoopStart(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    consumed = 2;
    if (remaining < consumed) return Refuse("Loop Start block is not large enough to be valid");
    const uint16_t repetitions = ReadLE16(body);
    // A loop of no rounds only earns a warning. The block is still added with its zero count and
    // parsing goes on.
    if (repetitions == 0) {
        Report("The loop at block #" + std::to_string(NextBlockIndex()) +
               " contains 0 iterations and will probably prevent this tape from loading correctly");
    }
    return AddBlock(CassetteBlockKind::LoopStart, consumed, Block::TZXLoopStartBlock{repetitions});
}

LSError CassetteTapeTZX::ParseTZXCallSequence(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    const char* tooShort = "Insufficient bytes remaining in file for a Call Sequence block";
    // Four, not two: a sequence of no calls at the very end of the image is refused too.
    if (remaining < 4) return Refuse(tooShort);
    const uint16_t count = ReadLE16(body);
    // A count word and one word for each call: three calls make 8 bytes. The sum is done in 64
    // bits and checked before the loop reads any of the calls.
    consumed = 2 + 2 * uint64_t{count};
    if (remaining < consumed) return Refuse(tooShort);
    Block::TZXCallSequence sequence;
    // Calls are signed offsets like a jump's and are kept relative, in the order of the file.
    for (uint16_t i = 0; i < count; ++i) sequence.calls.push_back(static_cast<int16_t>(ReadLE16(body + 2 + 2 * i)));
    return AddBlock(CassetteBlockKind::CallSequence, consumed, std::move(sequence));
}

LSError CassetteTapeTZX::ParseTZXSelect(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    if (remaining < 2) return Refuse("Insufficient bytes for Select block");
    // The length word does not count itself, hence the 2. Everything after this check is measured
    // against `consumed`, so an entry cannot reach into the next block.
    consumed = uint64_t{ReadLE16(body)} + 2;
    if (remaining < consumed) return Refuse("Insufficient bytes for Select block");
    const char* broken = "Integrity error in Select block";
    // The count and the selections are read only within the block.
    if (consumed < 3) return Refuse(broken);
    const uint8_t count = body[2];
    if (count == 0) return Refuse("No selections for Select block");

    // Offsets in the choices are relative to this block, which is not in the list yet, so the
    // current count is its own index. It must be read before AddBlock raises the count.
    const auto index = static_cast<int32_t>(NextBlockIndex());
    Block::TZXSelectBlock select;
    uint64_t cursor = 3;
    for (uint8_t i = 0; i < count; ++i) {
        // The order of the two tests matters. The first makes sure that the offset word and the
        // text length byte lie in the block, and only then may the second read that length to
        // check the text.
        if (cursor + 3 > consumed || cursor + 3 + body[cursor + 2] > consumed) return Refuse(broken);
        // In a block with index 5, an offset word of 0xFFFE is -2 and gives target 3. Only targets
        // before the start of the tape can be refused here, as the blocks that follow are not
        // parsed yet.
        const int32_t target = index + static_cast<int16_t>(ReadLE16(body + cursor));
        if (target < 0) {
            return Refuse("Select block choice entry # " + std::to_string(i) + " has invalid block #" +
                          std::to_string(target));
        }
        const uint8_t textLength = body[cursor + 2];
        select.choices.push_back({target, Text(body + cursor + 3, textLength)});
        // An entry is two offset bytes, one length byte and the text, so a text of 4 characters
        // moves the cursor by 7.
        cursor += 3 + textLength;
    }
    // The entries must fill the block exactly. Spare bytes after the last choice refuse the image,
    // which is stricter than archive information.
    if (cursor != consumed) return Refuse(broken);
    return AddBlock(CassetteBlockKind::SelectBlock, consumed, std::move(select));
}

LSError CassetteTapeTZX::ParseTZXStopTapeIf48K(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    // The body is taken as the four bytes of its length field, whatever number they hold.
    consumed = 4;
    if (remaining < consumed) return Refuse("Invalid StopTapeIf48K block length");
    // Bytes that a non-zero length announces are read as the blocks that follow.
    if (const uint32_t length = ReadLE32(body); length != 0) {
        Report("Warning: StopTapeIf48K block length is not zero, but " + std::to_string(length) +
               ". It will be considered zero for compatibility.");
    }
    return AddBlock(CassetteBlockKind::StopTapeIf48K, consumed, Block::DummyBlockData{});
}

LSError CassetteTapeTZX::ParseTZXTextDescription(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    std::optional<std::string> text = CountedText(body, remaining, consumed);
    if (!text) return Refuse("Insufficient bytes remaining in file for a Text Description block");
    // An empty description is accepted and added as an empty text.
    return AddBlock(CassetteBlockKind::TextDescription, consumed, Block::TZXDescriptionBlock{std::move(*text)});
}

LSError CassetteTapeTZX::ParseTZXMessage(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    if (remaining < 2) return Refuse("Insufficient bytes for Message block");
    // The text length is in the second byte; the first goes into the payload unchanged, after the
    // lines. A text of 10 characters makes a body of 12 bytes.
    consumed = 2 + uint64_t{body[1]};
    if (remaining < consumed) return Refuse("Insufficient bytes for Message block");
    return AddBlock(CassetteBlockKind::MessageBlock, consumed,
                    Block::TZXMessageBlock{SplitAtCarriageReturns(Text(body + 2, body[1])), body[0]});
}

LSError CassetteTapeTZX::ParseTZXArchiveInfo(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    const char* tooShort = "Archive info block is not large enough to be valid";
    if (remaining < 3) return Refuse(tooShort);
    consumed = uint64_t{ReadLE16(body)} + 2;
    if (remaining < consumed) return Refuse(tooShort);
    const uint8_t count = body[2];
    // The heading appears only when there are entries to list under it. Lines are reported as the
    // entries are read, so those before a broken entry have already gone out when the block is
    // refused.
    if (count != 0) Report("Archive Information:");

    Block::TZXArchiveInfoBlock info;
    uint64_t cursor = 3;
    for (uint8_t i = 0; i < count; ++i) {
        // An entry that runs past the block would be read from what follows it.
        if (cursor + 2 > consumed || cursor + 2 + body[cursor + 1] > consumed) return Refuse(tooShort);
        const uint8_t id = body[cursor];
        const uint8_t textLength = body[cursor + 1];
        // The block keeps each entry as one text, line breaks included. The splitting below serves
        // the messages alone, where every line is given the entry's name again.
        info.entries.push_back({id, Text(body + cursor + 2, textLength)});
        const std::string name = ArchiveInfoName(id);
        utils::ForEachLine(ByteSpan(body + cursor + 2, textLength), [&](std::string_view line, size_t) {
            Report("  " + name + ": " + std::string(line));
            return true;
        });
        cursor += 2 + textLength;
    }
    // The cursor need not have reached the end of the block: bytes after the last entry are
    // skipped by way of the declared length.
    return AddBlock(CassetteBlockKind::ArchiveInfo, consumed, std::move(info));
}

LSError CassetteTapeTZX::ParseTZXHardwareType(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    const char* tooShort = "Insufficient bytes remaining in file for Hardware block";
    if (remaining < 1) return Refuse(tooShort);
    // A count byte and three bytes for each entry: two entries make 7 bytes. With a count of zero
    // the block is added without entries and nothing is reported.
    consumed = 1 + 3 * uint64_t{body[0]};
    if (remaining < consumed) return Refuse(tooShort);
    Block::TZXHardwareTypeBlock hardware;
    for (uint8_t i = 0; i < body[0]; ++i) {
        const uint8_t* entry = body + 1 + 3 * i;
        hardware.entries.push_back({entry[0], entry[1], entry[2]});
        // The text is made from the entry just stored, so the message and the payload show the
        // same three bytes.
        Report("Hardware " + HardwareEntryText(hardware.entries.back()));
    }
    return AddBlock(CassetteBlockKind::HardwareType, consumed, std::move(hardware));
}

LSError CassetteTapeTZX::ParseTZXCustomInfo(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    constexpr uint64_t kFixed = 20;
    constexpr size_t kIdentificationSize = 16;
    if (remaining < kFixed) return Refuse("Insufficient bytes for Custom Info");
    // The data length is the 32-bit number after the 16 identification bytes. It is widened before
    // the fixed 20 are added so that the sum cannot wrap, and a length of zero gives a block with
    // empty data.
    consumed = uint64_t{ReadLE32(body + kIdentificationSize)} + kFixed;
    if (remaining < consumed) return Refuse("Insufficient bytes for Custom Info");
    Block::TZXCustomInfoBlock custom;
    custom.identification = utils::StringFromFixedField(body, kIdentificationSize);
    custom.data.assign(body + kFixed, body + consumed);
    Report("Custom Info present: " + custom.identification);
    return AddBlock(CassetteBlockKind::CustomInfo, consumed, std::move(custom));
}

LSError CassetteTapeTZX::ParseTZXGlue(uint64_t& consumed, const uint8_t* body, uint64_t remaining)
{
    Block::TZXGlueBlock glue;
    // The payload's own array fixes the body length, so the check, the copy and the step to the
    // next block cannot disagree. The bytes are kept as they are and not compared with anything.
    consumed = sizeof glue.bytes;
    if (remaining < consumed) return Refuse("Insufficient bytes remaining in file for Glue block");
    std::memcpy(glue.bytes, body, sizeof glue.bytes);
    return AddBlock(CassetteBlockKind::GlueBlock, consumed, glue);
}
