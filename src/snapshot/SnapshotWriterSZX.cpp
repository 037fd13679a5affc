// The SZX writer's block order and failure handling, the file header and the blocks
// every Spectrum state has.
#include "snapshot/SnapshotWriterSZX.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "emulation/Speccy.h"
#include "foundation/LittleEndian.h"
#include "foundation/Logger.h"
#include "foundation/NameTables.h"
#include "foundation/Settings.h"
#include "foundation/ZlibBuffer.h"
#include "snapshot/SZXBlockWriting.h"
#include "snapshot/SZXManifest.h"

using namespace szx;

namespace {

// The RAM pages a model has, in the order they are written.
std::vector<uint8_t> PagesOf(MachineType model)
{
    // The 48K pages go in address order: 5 at 0x4000, 2 at 0x8000, 0 at 0xC000. Every other model
    // falls to the default and gets all eight.
    switch (model) {
    case MACHINE_ZXSPECTRUM16: return {5};
    case MACHINE_ZXSPECTRUM48: return {5, 2, 0};
    default: return {0, 1, 2, 3, 4, 5, 6, 7};
    }
}

bool CompressIfAsked(std::vector<uint8_t>& out, const uint8_t* data, size_t size)
{
    return szx::CompressIfSmaller(out, data, size, GetSettings().CompressSZXSnapshot);
}

} // namespace

// True means that `out` holds deflated data, false that it holds a plain copy. Callers must set
// their block's compressed flag from this result and not from the setting, since asking for
// compression does not guarantee it.
bool szx::CompressIfSmaller(std::vector<uint8_t>& out, const uint8_t* data, size_t size, bool compress)
{
    if (compress) return utils::Deflate(out, data, size);
    out.assign(data, data + size);
    return false;
}

SnapshotWriterSZX::SnapshotWriterSZX(SnapshotHostServices* host, FileType type, bool embedTapeImages)
    : SnapshotWriter(host, type, embedTapeImages)
{
}

void SnapshotWriterSZX::Log(const std::string& text) const { GetLogger()->Write(0, std::string(kTag) + text); }

// A null machine fails the cast just as a foreign one does, and is refused before any chunk is
// added. An exception from any step ends the whole save; the chunks built before it are not
// removed here.
LSError SnapshotWriterSZX::Write()
{
    auto* speccy = dynamic_cast<Speccy*>(GetMachine());
    if (speccy == nullptr) return LS_NOT_SUPPORTED;
    try {
        WriteBlocks(*speccy);
    } catch (const std::exception& error) {
        Log(std::string("Unable to generate SZX snapshot image: ") + error.what());
        return LS_ERROR_GENERATING_SNAPSHOT;
    }
    return LS_OK;
}

// The steps for optional hardware and media check for themselves and add nothing when theirs is
// absent, so all are called unconditionally. A new step should keep to that.
void SnapshotWriterSZX::WriteBlocks(Speccy& speccy)
{
    WriteHeader(speccy);
    WriteCreator();
    WriteCPURegisters(speccy);
    WriteSpecRegisters(speccy);
    WriteKeyboard(speccy);
    WriteJoystick();
    WriteROM(speccy);
    for (uint8_t page : PagesOf(speccy.GetMachineType())) WriteRAMPage(speccy, page);
    WriteAY(speccy);
    WriteInterface1();
    WriteMicrodrives();
    WriteInterface2ROM();
    WritePrinter();
    WritePlus3Drives();
    WriteSmallDevice(SZX_CURRAH_SPEECH);
    WriteTape();
    WriteSmallDevice(SZX_MOUSE);
    WriteMultiface();
    WriteSmallDevice(SZX_FULLER_ORATOR);
    WriteSmallDevice(SZX_SPECDRUM);
}

// Because the body starts as zeros, the callers set just the fields that differ from zero and
// leave reserved bytes alone.
std::vector<uint8_t>& SnapshotWriterSZX::AddBlock(szx::SZXBlockType type, size_t bodySize)
{
    std::vector<uint8_t>& chunk = AddChunk(kBlockHeaderSize + bodySize);
    SetChunkHeader(chunk, type, chunk.size());
    return chunk;
}

// The payload is copied in behind the fixed part, so it must be complete, and already compressed,
// before this call. An empty payload gives a block of the fixed fields alone.
std::vector<uint8_t>& SnapshotWriterSZX::AddBlock(szx::SZXBlockType type, size_t fixed,
                                                  const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t>& chunk = AddBlock(type, fixed + payload.size());
    std::copy(payload.begin(), payload.end(), chunk.begin() + static_cast<std::ptrdiff_t>(kBlockHeaderSize + fixed));
    return chunk;
}

// The stored length leaves out the block header itself: a block with a one-byte body stores 1.
// `totalLength` must therefore be at least kBlockHeaderSize, or the subtraction wraps.
void SnapshotWriterSZX::SetChunkHeader(std::vector<uint8_t>& chunk, szx::SZXBlockType type, size_t totalLength)
{
    std::memcpy(chunk.data(), szx::kBlockTable[type].id, sizeof szx::kBlockTable[type].id);
    PutLE32(chunk.data() + 4, static_cast<uint32_t>(totalLength - kBlockHeaderSize));
}

// The file header is a bare chunk without a block id or length, so it goes through AddChunk and
// not AddBlock.
void SnapshotWriterSZX::WriteHeader(Speccy& speccy)
{
    std::vector<uint8_t>& header = AddChunk(szx::kFileHeaderSize);
    std::copy(std::begin(szx::kMagic), std::end(szx::kMagic), header.begin());
    header[4] = szx::kMajorVersion;
    header[5] = szx::kMinorVersion;
    header[6] = szx::MachineIdOfModel(speccy.GetMachineType());
    if (speccy.SupportsLateTimings() && speccy.GetLateTimingMark()) header[7] = szx::kFlagLateTimings;
}

void SnapshotWriterSZX::WriteCreator()
{
    // Rendered first because its length decides the size of the block.
    const std::string manifest = SZXManifest::ForThisProgram().Render("Snapshot");
    std::vector<uint8_t>& chunk = AddBlock(SZX_CREATOR, kCreatorFixedSize + manifest.size());
    uint8_t* body = chunk.data() + kBlockHeaderSize;
    // The copy leaves out the terminating zero and stops at the field's size; a shorter name is
    // padded by the zeros already there.
    std::memcpy(body, kProgramName, std::min(sizeof kProgramName - 1, kCreatorNameSize));
    int32_t major = 0;
    int32_t minor = 0;
    GetVersionNumbers(major, minor);
    utils::WriteLE16(body + 32, static_cast<uint16_t>(major));
    utils::WriteLE16(body + 34, static_cast<uint16_t>(minor));
    std::memcpy(body + kCreatorFixedSize, manifest.data(), manifest.size());
}

void SnapshotWriterSZX::WriteCPURegisters(Speccy& speccy)
{
    const zude80::Z80& cpu = *speccy.GetZ80();
    uint8_t* body = AddBlock(SZX_Z80_REGISTERS, kZ80RegistersSize).data() + kBlockHeaderSize;
    // The array order is the file order: pair i goes to offset 2 * i, so AF is at 0, PC at 22, and
    // the single bytes follow from 24. Reordering the entries changes the format.
    const uint16_t pairs[] = {cpu.m_af,    cpu.m_bc,    cpu.m_de, cpu.m_hl, cpu.m_afAlt, cpu.m_bcAlt,
                              cpu.m_deAlt, cpu.m_hlAlt, cpu.m_ix, cpu.m_iy, cpu.m_sp,    cpu.m_pc};
    for (size_t i = 0; i < std::size(pairs); ++i) utils::WriteLE16(body + 2 * i, pairs[i]);
    body[24] = cpu.m_i;
    body[25] = cpu.VisibleR();
    body[26] = cpu.m_iff1 != 0 ? 1 : 0;
    body[27] = cpu.m_iff2 != 0 ? 1 : 0;
    body[28] = cpu.m_im;
    // Takes bytes 29 to 32; byte 33 is left at zero.
    PutLE32(body + 29, cpu.m_tstates);
    // Three independent bits: a halted CPU with an EI still pending and no flags just set gives
    // 0x03.
    body[34] = static_cast<uint8_t>((cpu.m_eiPending != 0 ? 0x01 : 0) | (cpu.m_halted != 0 ? 0x02 : 0) |
                                    (cpu.m_lastSetFlags != 0 ? 0x04 : 0));
    utils::WriteLE16(body + 35, cpu.m_wz);
}

void SnapshotWriterSZX::WriteSpecRegisters(Speccy& speccy)
{
    uint8_t* body = AddBlock(SZX_SPECTRUM_REGISTERS, kSpecRegistersSize).data() + kBlockHeaderSize;
    // The border is stored twice, alone here and within the full port value in byte 3.
    body[0] = speccy.GetLastPortFE() & 0x07;
    // A paging port the model lacks is saved as 0, not as whatever the machine object happens to
    // hold.
    body[1] = speccy.Has7FFDPaging() ? speccy.GetLast7FFD() : 0;
    body[2] = speccy.Has1FFDPaging() ? speccy.GetLast1FFD() : 0;
    body[3] = speccy.GetLastPortFE();
}

void SnapshotWriterSZX::WriteKeyboard(Speccy& speccy)
{
    uint8_t* body = AddBlock(SZX_KEYBOARD, kKeyboardSize).data() + kBlockHeaderSize;
    body[0] = speccy.IsIssue2() ? 1 : 0;
    // Taken from the settings, like both joystick types in the next block, and not from the
    // machine's state.
    body[4] = szx::KeyboardTypeOfJoystick(GetSettings().EmulatedJoystick);
}

void SnapshotWriterSZX::WriteJoystick()
{
    uint8_t* body = AddBlock(SZX_JOYSTICK, kJoystickSize).data() + kBlockHeaderSize;
    body[4] = szx::JoystickTypeOfJoystick(GetSettings().Joystick1EmuType);
    body[5] = szx::JoystickTypeOfJoystick(GetSettings().Joystick2EmuType);
}

void SnapshotWriterSZX::WriteROM(Speccy& speccy)
{
    std::vector<uint8_t> image;
    // With no custom ROM there is no block at all.
    if (!speccy.GetCustomROMs(image)) return;
    std::vector<uint8_t> data;
    const bool compressed = CompressIfAsked(data, image.data(), image.size());
    uint8_t* body = AddBlock(SZX_ROM, kRomFixedSize, data).data() + kBlockHeaderSize;
    utils::WriteLE16(body, compressed ? kDataCompressed : 0);
    // The size before compression, whichever way the data is stored; the stored size follows from
    // the block's own length.
    PutLE32(body + 2, static_cast<uint32_t>(image.size()));
}

void SnapshotWriterSZX::WriteRAMPage(Speccy& speccy, uint8_t page)
{
    const uint8_t* bytes = speccy.GetRAMPagePointer(page);
    // A missing page gives up the whole snapshot through Write's handler, so no file is reported
    // as good with part of its RAM absent.
    if (bytes == nullptr) throw std::runtime_error("Unexpected RAM page nullptr");
    std::vector<uint8_t> data;
    const bool compressed = CompressIfAsked(data, bytes, szx::kPageSize);
    uint8_t* body = AddBlock(SZX_RAM_PAGE, kRamPageFixedSize, data).data() + kBlockHeaderSize;
    utils::WriteLE16(body, compressed ? kDataCompressed : 0);
    body[2] = page;
}
