/*
 * Turns a tape block of any supported format into one line of text and gives access to the bytes
 * and the Spectrum header inside it. Describe builds the line once: it gets the bytes from
 * GetBlockDataBytes, puts the decoded header in front when they form one, then adds the text for
 * the block's kind. The kind is the key throughout, since it decides which payload type is read.
 */
#include "tape/CassetteBlock.h"

#include <sstream>
#include <utility>

#include "basictext/CharacterSets.h"

namespace {

// A flag byte, the 17 bytes of the header proper and a checksum byte.
constexpr size_t kHeaderLength = 19;

using Block = CassetteBlock;

// Accepts the null that GetBlockDataBytes returns for kinds without data, and tests the size
// before touching the first byte. A flag of 0 marks a header; data blocks normally carry 255.
bool LooksLikeHeader(const std::vector<uint8_t>* bytes)
{
    return bytes != nullptr && bytes->size() == kHeaderLength && (*bytes)[0] == 0x00;
}

// "Program "NAME" (line 10) ": the header's type, its name without trailing white
// space in the Spectrum's characters, the autostart line or load address, a blank.
void WriteHeaderPrefix(std::ostream& out, const CassetteBlock& block)
{
    // The result of the decoding is not needed, because Describe calls this only for blocks that
    // passed LooksLikeHeader.
    SpectrumTapeHeaderInfo info;
    DecodeSpectrumTapeHeader(block, info);
    size_t length = info.name.size();
    // Tape names are padded to ten characters, so "GAME" arrives with six blanks that would
    // otherwise show inside the quotes. A name of blanks alone becomes empty.
    while (length > 0 && std::string_view(" \t\n\v\f\r").find(info.name[length - 1]) != std::string_view::npos) {
        --length;
    }
    const auto* name = reinterpret_cast<const uint8_t*>(info.name.data());
    out << TapeHeaderTypeName(info.type) << " \"" << DetokenizeBasicBytes(SpectrumCharMap48(), name, length) << '"';
    if (info.autostartLine) out << " (line " << *info.autostartLine << ')';
    if (info.startAddress) out << " (addr " << *info.startAddress << ')';
    out << ' ';
}

const char* LevelText(bool high)
{
    return high ? "high" : "low";
}

// The part of the description that the block's kind gives.
void WriteKindText(std::ostream& out, const CassetteBlock& block, bool headerWritten)
{
    // The cases return, so the line after the switch is reached just by a kind value that has no
    // case. A new kind needs its case here and, if it carries bytes, one in GetBlockDataBytes too.
    switch (block.m_kind) {
    case CassetteBlockKind::StandardSpeedData:
        out << "[Standard Speed Data Block. Delay =  " << block.Payload<Block::TZXStandardSpeedDataBlock>().pauseMs
            << "ms]";
        return;
    case CassetteBlockKind::TurboSpeedData: {
        const auto& turbo = block.Payload<Block::TZXTurboSpeedDataBlock>();
        out << "[Turbo Speed Data Block. Length = " << turbo.data.size();
        // A pause of 0 is left out, here and for pure data.
        if (turbo.pauseMs != 0) out << ". Pause " << turbo.pauseMs << "ms";
        out << ']';
        return;
    }
    case CassetteBlockKind::PureTone: {
        const auto& tone = block.Payload<Block::TZXPureToneBlock>();
        out << "[Pure Tone " << tone.pulseCount << " @ " << tone.pulseLength << "ts]";
        return;
    }
    case CassetteBlockKind::PulseSequence:
        out << "[Pulse Sequence x " << block.Payload<Block::TZXPulseSequenceBlock>().pulseLengths.size() << ']';
        return;
    case CassetteBlockKind::PureData: {
        const auto& pure = block.Payload<Block::TZXPureDataBlock>();
        out << "[Pure Data Block x " << pure.data.size() << " bytes";
        // 8 means the last byte is used in full and needs no mention. The conversion to unsigned
        // makes the stream print a number, where a byte-sized value would come out as a character.
        if (pure.usedBitsInLastByte != 8) out << ". " << unsigned{pure.usedBitsInLastByte} << " bits in final";
        if (pure.pauseMs != 0) out << ". Pause " << pure.pauseMs << "ms";
        out << ']';
        return;
    }
    case CassetteBlockKind::DirectRecording:
        out << "[Direct Recording: " << block.Payload<Block::TZXDirectRecordingBlock>().samples.size()
            << " sample bytes]";
        return;
    case CassetteBlockKind::CSWRecording:
        out << "[CSW " << block.Payload<Block::CSWBlock>().pulses.size() << " pulses]";
        return;
    case CassetteBlockKind::GeneralisedData: out << "[Gen. Data Block]"; return;
    case CassetteBlockKind::Pause:
        out << "[Pause for " << block.Payload<Block::TZXPauseCommandBlock>().pauseMs << "ms]";
        return;
    case CassetteBlockKind::GroupStart:
        out << "[Group Start: " << block.Payload<Block::TZXGroupStartBlock>().name << ']';
        return;
    case CassetteBlockKind::GroupEnd:
        // A group's end carries the same payload type as its start, which is how it can show a
        // name.
        out << "[Group End: " << block.Payload<Block::TZXGroupStartBlock>().name << ']';
        return;
    case CassetteBlockKind::JumpToBlock: {
        // The jump is relative to this block, and the 1 makes the number shown one higher than
        // m_index: index 4 with a jump of -2 gives 4 - 2 + 1 = 3.
        const auto target = static_cast<uint32_t>(block.m_index + block.Payload<Block::TZXJumpToBlock>().relativeJump + 1);
        out << "[Jump To Block #" << target << ']';
        return;
    }
    case CassetteBlockKind::LoopStart:
        out << "[Loop Start x " << block.Payload<Block::TZXLoopStartBlock>().repetitions << ']';
        return;
    case CassetteBlockKind::LoopEnd: out << "[Loop End]"; return;
    case CassetteBlockKind::CallSequence: out << "[Call Sequence]"; return;
    case CassetteBlockKind::ReturnFromSequence: out << "[Return From Sequence]"; return;
    case CassetteBlockKind::SelectBlock:
        out << "[Select Block " << block.Payload<Block::TZXSelectBlock>().choices.size() << " choices]";
        return;
    case CassetteBlockKind::StopTapeIf48K: out << "[Stop Tape If 48K]"; return;
    case CassetteBlockKind::TextDescription:
        out << "[Description: " << block.Payload<Block::TZXDescriptionBlock>().text << ']';
        return;
    case CassetteBlockKind::MessageBlock:
        out << "[Message Block " << unsigned{block.Payload<Block::TZXMessageBlock>().displaySeconds} << " Seconds]";
        return;
    case CassetteBlockKind::ArchiveInfo:
        out << "[Archive Info " << block.Payload<Block::TZXArchiveInfoBlock>().entries.size() << " entries]";
        return;
    case CassetteBlockKind::HardwareType:
        out << "[Hardware Type " << block.Payload<Block::TZXHardwareTypeBlock>().entries.size() << " entries]";
        return;
    case CassetteBlockKind::CustomInfo:
        out << "[Custom Info Block: " << block.Payload<Block::TZXCustomInfoBlock>().identification << ']';
        return;
    case CassetteBlockKind::GlueBlock: out << "[GlueBlock]"; return;
    case CassetteBlockKind::TAPData:
        // A header's prefix already says everything, so nothing is added and the description ends
        // with the prefix's blank. Other blocks show m_length, not the size of the data vector.
        if (!headerWritten) out << '[' << block.m_length << " bytes of data]";
        return;
    case CassetteBlockKind::PZXHeader: out << "[PZXT " << block.Payload<Block::PZXPZXTBlock>().title << ']'; return;
    case CassetteBlockKind::PZXBrowse: out << "[BRWS " << block.Payload<Block::PZXBRWSBlock>().text << ']'; return;
    case CassetteBlockKind::PZXPulses:
        out << "[PULS " << block.Payload<Block::PZXPULSBlock>().pulses.size() << " entries]";
        return;
    case CassetteBlockKind::PZXData: {
        const auto& data = block.Payload<Block::PZXDATABlock>();
        // The length is kept in bits: 19 gives "2 bytes + 3 bits", while 16 gives "2 bytes" alone.
        out << "[DATA " << data.bitCount / 8 << " bytes";
        if (data.bitCount % 8 != 0) out << " + " << data.bitCount % 8 << " bits";
        if (data.tailPulse != 0) out << ". Tail: " << data.tailPulse << "ts";
        out << ". First pulse: " << LevelText(data.initialLevelHigh) << ']';
        return;
    }
    case CassetteBlockKind::PZXPause: {
        const auto& pause = block.Payload<Block::PZXPAUSBlock>();
        out << "[PAUS " << pause.duration << "ts. First pulse: " << LevelText(pause.initialLevelHigh) << ']';
        return;
    }
    case CassetteBlockKind::PZXStop:
        // Flag value 1 limits the stop to a 48K; other values are shown as a plain stop.
        out << "[STOP" << (block.Payload<Block::PZXSTOPBlock>().flags == 1 ? " only if 48K" : "") << ']';
        return;
    case CassetteBlockKind::WAVSamples: {
        const auto& wav = block.Payload<Block::WAVBlock>();
        out << "[WAV PCM " << wav.samples.size() << " samples @ " << wav.sampleRate << " Hz]";
        return;
    }
    case CassetteBlockKind::ZX80Program: out << "[ZX80 Tape]"; return;
    case CassetteBlockKind::ZX81Program: {
        const std::string& name = block.Payload<Block::ZX81Block>().name;
        out << "[ZX81 Tape" << (name.empty() ? "" : " Filename: " + name) << ']';
        return;
    }
    }
    // The cast is needed because a scoped enum cannot be streamed, and std::dec undoes the switch
    // to hexadecimal.
    out << "[Uknown block type 0x" << std::hex << static_cast<uint32_t>(block.m_kind) << std::dec << ']';
}

} // namespace

// The payload must hold the type that the functions here ask for with this kind, for instance
// TZXPureToneBlock with PureTone.
CassetteBlock::CassetteBlock(CassetteBlockKind kind, uint64_t fileOffset, uint64_t length, int32_t index,
                             std::any payload)
    : m_kind(kind), m_fileOffset(fileOffset), m_length(length), m_index(index), m_payload(std::move(payload))
{
}

// An empty m_description means "not built yet", which works because every kind produces some text.
// Once built the text is kept, so later changes to the block do not show in it.
std::string CassetteBlock::Describe()
{
    if (!m_description.empty()) return m_description;
    std::ostringstream out;
    const bool header = LooksLikeHeader(GetBlockDataBytes(*this));
    if (header) WriteHeaderPrefix(out, *this);
    WriteKindText(out, *this, header);
    m_description = std::move(out).str();
    return m_description;
}

// The pointer leads into the block's own payload: the caller does not own it and must not keep it
// beyond the block's life.
const std::vector<uint8_t>* GetBlockDataBytes(const CassetteBlock& block)
{
    switch (block.m_kind) {
    case CassetteBlockKind::StandardSpeedData: return &block.Payload<CassetteBlock::TZXStandardSpeedDataBlock>().data;
    case CassetteBlockKind::TurboSpeedData: return &block.Payload<CassetteBlock::TZXTurboSpeedDataBlock>().data;
    case CassetteBlockKind::PureData: return &block.Payload<CassetteBlock::TZXPureDataBlock>().data;
    case CassetteBlockKind::GeneralisedData: return &block.Payload<CassetteBlock::TZXGeneralisedDataBlock>().data;
    case CassetteBlockKind::TAPData: return &block.Payload<CassetteBlock::TAPBlock>().data;
    case CassetteBlockKind::ZX80Program: return &block.Payload<CassetteBlock::ZX80Block>().data;
    case CassetteBlockKind::ZX81Program: return &block.Payload<CassetteBlock::ZX81Block>().data;
    // Includes direct recordings, WAV samples and PZX data, so such blocks get no header prefix in
    // their description.
    default: return nullptr;
    }
}

bool DecodeSpectrumTapeHeader(const CassetteBlock& block, SpectrumTapeHeaderInfo& info)
{
    // Cleared first so that an `info` used for several blocks keeps no line or address from the
    // one before. On a false return the type is left as it was.
    info.autostartLine.reset();
    info.startAddress.reset();
    const std::vector<uint8_t>* bytes = GetBlockDataBytes(block);
    if (!LooksLikeHeader(bytes)) {
        info.name = "<data>";
        return false;
    }
    const std::vector<uint8_t>& header = *bytes;
    info.type = header[1];
    // Ten characters, from bytes 2 to 11, with the padding still on; WriteHeaderPrefix trims it
    // for display.
    info.name.assign(header.begin() + 2, header.begin() + 12);
    // Low byte first: 0A 00 is 10. What the word means depends on the type, so array headers (1
    // and 2) set neither optional.
    const auto parameter = static_cast<uint16_t>(header[14] | header[15] << 8);
    // A program saved without an autostart has 0x8000 or more here, so the high bit means there is
    // no line to report.
    if (info.type == 0 && parameter < 0x8000) info.autostartLine = parameter;
    // For a block of bytes the same word is the load address: 00 40 gives 16384, the start of the
    // screen.
    if (info.type == 3) info.startAddress = parameter;
    return true;
}

std::string TapeHeaderTypeName(uint32_t type)
{
    switch (type) {
    case 0: return "Program";
    case 1: return "Number array";
    case 2: return "Character array";
    case 3: return "Bytes";
    case 255: return "Data";
    // An unlisted type is shown as its decimal number, so 7 gives "7" and the description still
    // has a type.
    default: return std::to_string(type);
    }
}
