/*
 * Restores a 48K Spectrum from a register header, a run of settings bytes and block-coded RAM.
 * Decode checks size, signature and header length before it replaces the machine, then stores the
 * registers with the SNA reader's function and attaches the add-ons the settings ask for.
 * DecodeRAM unpacks into a temporary buffer, one ReadBlockHeader call per block, and only a
 * successful result is copied to the machine. PopProgramCounter comes last because PC lies on the
 * stack within that RAM.
 */
#include "snapshot/SnapshotSNX.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulation/Speccy.h"
#include "foundation/HexText.h"
#include "snapshot/SnapshotSNA.h"

namespace {

constexpr char kSignature[] = "XSNA";

// The labels of the ten settings bytes that follow the register header, in file order.
constexpr const char* kExtensionLabels[] = {
    "Interface 1: ", "Flash: ", "Attributes: ", "zy_sw: ",       "R Emulated: ",
    "Int. Freq.: ",  "RS232: ", "Sound: ",      "Border Emu.: ", "IM2 Vector: ",
};

// The value as "%2x" prints it: lower-case, right-aligned in two characters.
std::string PaddedHex(uint8_t value)
{
    const std::string digits = utils::LowerHex(value);
    // A one-digit text gets one space in front, a two-digit text none. A longer one would make the
    // unsigned subtraction wrap.
    return std::string(2 - digits.size(), ' ') + digits;
}

// The count is in bytes of RAM. A fill repeats one input byte that many times; otherwise that many
// bytes follow the header. isLong serves only the verbose log.
struct Block {
    uint32_t count = 0;
    bool fill = false;
    bool isLong = false;
};

// The block whose header starts at p, with p moved past the header (and past a fill's
// byte); nothing when the header or the fill byte would lie past `end`.
std::optional<Block> ReadBlockHeader(const uint8_t*& p, const uint8_t* end, uint8_t& fillByte)
{
    const size_t available = static_cast<size_t>(end - p);
    // Read without a check, so the caller must pass p below end, as the loop in DecodeRAM does.
    const uint8_t first = p[0];
    Block block;
    size_t headerSize = 1;
    if (first >= 0xE0) {
        // The low four bits hold the count less one: 0xE3 copies 4 bytes, and 0xF3 fills 4.
        block.count = (first & 0x0Fu) + 1;
        block.fill = first >= 0xF0;
    } else {
        headerSize = 3;
        if (available < headerSize) return std::nullopt;
        block.isLong = true;
        // The first byte, below 0xE0 here, is the high half of the count: 0x01 0x20 0xFF is a fill
        // of 288 bytes. A count of 0 adds nothing, but p still moves on, so the caller's loop
        // ends.
        block.count = first * 256u + p[1];
        block.fill = p[2] == 0xFF;
    }
    // The fill byte is counted in before p moves, so a header that is cut short leaves p where it
    // was.
    if (available < headerSize + (block.fill ? 1 : 0)) return std::nullopt;
    p += headerSize;
    if (block.fill) fillByte = *p++;
    return block;
}

} // namespace

SnapshotSNX::SnapshotSNX(SnapshotHostServices* host, std::shared_ptr<DataSource> data)
    : SnapshotReader(host, FILETYPE_SNX, std::move(data))
{
}

LSError SnapshotSNX::Decode()
{
    const uint8_t* data = Data();
    if (DataSize() < snx::kMinimumSize) return LS_SNAPSHOT_BAD_SIZE;
    if (std::memcmp(data, kSignature, snx::kSignatureSize) != 0) {
        Report(kTag, std::string("Missing header of '") + kSignature + "'");
        return LS_BAD_SNAPSHOT;
    }
    // The one big-endian field of the file.
    const uint32_t headerLength = data[snx::kHeaderLengthOffset] * 256u + data[snx::kHeaderLengthOffset + 1];
    if (headerLength != snx::kHeaderLength) {
        Report(kTag, "SNX reported header length of " + std::to_string(headerLength) + " bytes. Expected " +
                         std::to_string(snx::kHeaderLength) + ".");
        return LS_BAD_SNAPSHOT;
    }
    if (!PowerOnNewMachine(MACHINE_ZXSPECTRUM48)) return LS_UNSUPPORTED_HARDWARE;
    ReadSNARegisterHeader(data + snx::kRegistersOffset, *this);
    Report(kTag, "Header length: " + std::to_string(headerLength));
    ReportHeaderExtension();

    // Only the low two bits count, so a byte of 0x04 attaches the joystick as well.
    if ((data[snx::kJoystickOffset] & 3) == 0) AttachKempstonJoystick();
    if (data[snx::kInterface1Offset] == 1) AttachPeripheral(PERIPHERAL_INTERFACE1, 8);

    // Starts as zeros because DecodeRAM accepts input that ends early; RAM that no block reaches
    // is then loaded as zeros.
    std::vector<uint8_t> ram(snx::kRamSize, 0);
    const LSError status = DecodeRAM(ram, data + snx::kBlocksOffset, data + DataSize());
    if (status != LS_OK) return status;
    Speccy& speccy = *GetSpeccy();
    speccy.LoadRAMImage(ram);
    PopProgramCounter(speccy);
    return LS_OK;
}

void SnapshotSNX::ReportHeaderExtension()
{
    const uint8_t* settings = Data() + snx::kInterface1Offset;
    // The bytes are only shown here. Decode itself acts on the first of them, the Interface 1
    // byte.
    for (size_t i = 0; i < std::size(kExtensionLabels); ++i) {
        Report(kTag, kExtensionLabels[i] + PaddedHex(settings[i]));
    }
}

LSError SnapshotSNX::DecodeRAM(std::span<uint8_t> ram, const uint8_t* data, const uint8_t* end)
{
    ReportVerbose(kTag, "-- RAM Decode Start -- ");
    // 32 bits: a long block's count added to what is filled must not wrap.
    uint32_t filled = 0;
    const uint8_t* p = data;
    // Input left over once RAM is full is ignored.
    while (p < end && filled < ram.size()) {
        uint8_t fillByte = 0;
        const std::optional<Block> block = ReadBlockHeader(p, end, fillByte);
        if (!block) {
            Report(kTag, "Block header would overflow input");
            return LS_BAD_SNAPSHOT;
        }
        const uint32_t count = block->count;
        ReportVerbose(kTag, std::string(block->isLong ? "  Long block, count: " : "  Short block, count: ") +
                      std::to_string(count) + ", compressed: " + utils::TrueFalse(block->fill));
        // Comes before either kind of block writes: in a buffer of 49,152 bytes with 49,000
        // filled, a count of 200 would reach 49,200 and is refused.
        if (filled + count > ram.size()) {
            Report(kTag, block->fill ? "Block fill count would overflow RAM" : "Block copy count would overflow RAM");
            return LS_BAD_SNAPSHOT;
        }
        if (block->fill) {
            std::fill_n(ram.begin() + filled, count, fillByte);
        } else {
            // Only a copy needs this check, because ReadBlockHeader has already taken a fill's
            // single byte from the input.
            if (count > static_cast<size_t>(end - p)) {
                Report(kTag, "Block copy count would overflow input");
                return LS_BAD_SNAPSHOT;
            }
            std::copy_n(p, count, ram.begin() + filled);
            p += count;
        }
        filled += count;
    }
    // Ending short brings a warning and still returns LS_OK, so the snapshot loads with what was
    // decoded.
    if (filled != ram.size()) {
        Report(kTag, "Warning! Expected SNX RAM decode to fill 48K memory - only populated " + std::to_string(filled) +
                         " bytes");
    }
    ReportVerbose(kTag, "-- RAM Decode End -- ");
    return LS_OK;
}
