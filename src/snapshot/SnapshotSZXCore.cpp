// The SZX blocks every Spectrum state has: the creator, the CPU, the ULA and paging
// ports, RAM pages, custom ROMs, the keyboard and the joysticks.
#include <algorithm>
#include <vector>

#include <zlib.h>

#include "emulation/Speccy.h"
#include "foundation/HexText.h"
#include "foundation/LittleEndian.h"
#include "foundation/Settings.h"
#include "foundation/ZlibBuffer.h"
#include "snapshot/SnapshotSZX.h"

using namespace szx;

namespace {

constexpr uint8_t kRamPageCount = 8;


// The joystick interfaces a joystick kind plugs in.
std::optional<PeripheralType> InterfaceOfJoystick(EmulatedJoystick kind)
{
    // Kinds without an entry need no device added: ApplyJoystickType then goes straight on to the
    // settings.
    switch (kind) {
    case JOYSTICK_KEMPSTON: return PERIPHERAL_KEMPSTON_JOYSTICK;
    case JOYSTICK_FULLER: return PERIPHERAL_FULLER_BOX;
    default: return std::nullopt;
    }
}

std::string JoystickText(std::optional<EmulatedJoystick> kind)
{
    return kind ? EmulatedJoystickName(*kind) : "Unsupported";
}

} // namespace

void SnapshotSZX::ReadCreator(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kCreatorFixedSize, 0, status)) return;
    m_creator = utils::StringFromFixedField(block.data, kCreatorNameSize);
    Report("Created by " + m_creator + " (" + std::to_string(utils::ReadLE16(block.data + 32)) + "." +
           std::to_string(utils::ReadLE16(block.data + 34)) + ")");
    // The size check above keeps this from wrapping. A block with no custom data gives 0, and the
    // assign below then empties m_customData, which also clears what an earlier creator block left
    // there.
    const size_t customSize = block.size - kCreatorFixedSize;
    Report(std::to_string(customSize) + " bytes of custom creator data are present");
    m_customData.assign(block.data + kCreatorFixedSize, block.data + block.size);
    if (!m_customData.empty()) InterpretAndDisplayCustomData(m_customData);
}

void SnapshotSZX::ReadCPURegisters(const SZXBlock& block, LSError& status)
{
    // Files older than this version have a shorter block without the MEMPTR word. Asking them for
    // the full size would refuse valid files, and reading the word anyway could run past the
    // block.
    const bool hasMemptr = m_version >= szx::kVersionWithMemptr;
    if (!CheckBlockSize(block, hasMemptr ? kZ80RegistersSize : kZ80RegistersSizeWithoutMemptr, 0, status)) return;
    const uint8_t* data = block.data;
    Machine& machine = *GetMachine();
    zude80::Z80& cpu = *machine.GetZ80();
    uint16_t* const pairs[] = {&cpu.m_af,    &cpu.m_bc,    &cpu.m_de,    &cpu.m_hl, &cpu.m_afAlt, &cpu.m_bcAlt,
                               &cpu.m_deAlt, &cpu.m_hlAlt, &cpu.m_ix,    &cpu.m_iy, &cpu.m_sp,    &cpu.m_pc};
    for (size_t i = 0; i < std::size(pairs); ++i) *pairs[i] = utils::ReadLE16(data + 2 * i);
    cpu.m_i = data[24];
    cpu.m_r = data[25];
    // Bit 7 of R is held separately because the Z80's refresh count changes only the low seven
    // bits.
    cpu.m_r7 = data[25] & 0x80;
    cpu.m_iff1 = data[26] != 0 ? 1 : 0;
    cpu.m_iff2 = data[27] != 0 ? 1 : 0;
    SetInterruptMode(data[28]);
    const uint8_t flags = data[34];
    cpu.m_eiPending = (flags & kZ80EiPending) != 0 ? 1 : 0;
    cpu.m_halted = (flags & kZ80Halted) != 0 ? 1 : 0;
    cpu.m_lastSetFlags = (flags & kZ80FlagsChanged) != 0 ? 1 : 0;
    if (hasMemptr) {
        const uint16_t memptr = utils::ReadLE16(data + 35);
        // A zero word leaves m_wz as it was instead of clearing it.
        if (memptr != 0) cpu.m_wz = memptr;
    }
    machine.SetFrameTState(utils::ReadLE32(data + 29));
}

void SnapshotSZX::ReadSpecRegisters(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kSpecRegistersSize, 0, status)) return;
    Speccy& speccy = *GetSpeccy();
    // The border comes from byte 0 and the upper five bits from byte 3, whose own low bits are
    // dropped: 0x17 in byte 3 with border 2 gives 0x12.
    speccy.SetLastPortFE(static_cast<uint8_t>((block.data[3] & 0xF8) | (block.data[0] & 0x07)));
    speccy.Write7FFD(block.data[1]);
    speccy.Write1FFD(block.data[2]);
}

void SnapshotSZX::ReadRAMPage(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kRamPageFixedSize, 0, status)) return;
    const uint8_t pageNumber = block.data[2];
    // The number is checked before the page pointer is asked for. Pages 0 to 7 go on; a null
    // pointer for one of them then ends the load as unsupported hardware.
    if (pageNumber >= kRamPageCount) {
        Report("Unsupported RAM page of " + std::to_string(pageNumber) + " encountered");
        status = LS_UNSUPPORTED_HARDWARE;
        return;
    }
    uint8_t* page = GetSpeccy()->GetRAMPagePointer(pageNumber);
    if (page == nullptr) {
        status = LS_UNSUPPORTED_HARDWARE;
        return;
    }
    // A compressed page may have any length, so the check for a full 16 KB of data applies to the
    // plain form alone.
    if ((utils::ReadLE16(block.data) & kDataCompressed) != 0) {
        status = InflateRAMPage(page, block);
        if (status != LS_OK) Report("Unable to inflate RAM page #" + std::to_string(pageNumber));
        return;
    }
    if (!CheckBlockSize(block, kRamPageFixedSize, szx::kPageSize, status)) return;
    std::copy_n(block.data + kRamPageFixedSize, szx::kPageSize, page);
}

LSError SnapshotSZX::InflateRAMPage(uint8_t* page, const SZXBlock& block)
{
    // Straight into the page: a stream that ends early leaves the rest of the page as
    // it was, and one that goes on past 16 KB is cut there.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return LS_OUT_OF_MEMORY;
    stream.next_in = const_cast<Bytef*>(block.data + kRamPageFixedSize);
    stream.avail_in = static_cast<uInt>(block.size - kRamPageFixedSize);
    stream.next_out = page;
    stream.avail_out = szx::kPageSize;
    // One call is enough, as the whole input and the whole output page are given at once. Z_OK
    // covers both input that runs out early and a page that fills up; negative codes such as
    // Z_DATA_ERROR fail. Input of zero bytes gives Z_BUF_ERROR, which is negative too. Bytes
    // written before an error stay in the page.
    const int result = inflate(&stream, Z_NO_FLUSH);
    inflateEnd(&stream);
    return result < 0 ? LS_BAD_SNAPSHOT : LS_OK;
}

void SnapshotSZX::ReadROM(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kRomFixedSize, 0, status)) return;
    const uint32_t length = utils::ReadLE32(block.data + 2);
    // ROMs are taken in whole 16 KB units: 0x8000 is two of them, while 0x6000 is turned down. The
    // status is left alone, so the load goes on without the custom ROM.
    if (length == 0 || length % szx::kPageSize != 0) {
        Report("Unsupported custom ROM size of " + std::to_string(length) + " bytes");
        return;
    }
    Machine& machine = *GetMachine();
    std::vector<uint8_t> image;
    if ((utils::ReadLE16(block.data) & kDataCompressed) != 0) {
        Report("A compressed custom ROM of " + std::to_string(length) + " bytes is present");
        // No more is inflated than the model has ROM slots for: the rest would be
        // dropped, and a hostile length must not make the stream expand without end.
        const size_t wanted = std::min<size_t>(length, machine.GetRoms().size() * szx::kPageSize);
        const LSError inflated = utils::Inflate(block.data + kRomFixedSize, block.size - kRomFixedSize, image, wanted);
        // Reaching the limit is accepted when the limit was lowered on purpose. If the block
        // declares 64 KB and the model has two slots, wanted is 32 KB, and a compression error
        // with exactly 32 KB produced still counts as success. When wanted equals the declared
        // length, the same error refuses the file.
        const bool cutAtCapacity = inflated == LS_COMPRESSION_ERROR && wanted < length && image.size() == wanted;
        if (inflated != LS_OK && !cutAtCapacity) {
            Report("Unable to expand the embedded custom ROM image");
            status = LS_BAD_SNAPSHOT;
            return;
        }
    } else {
        Report("An un-compressed custom ROM of " + std::to_string(length) + " bytes is present");
        if (CheckBlockSize(block, kRomFixedSize, length, status)) {
            image.assign(block.data + kRomFixedSize, block.data + kRomFixedSize + length);
        }
    }
    if (!machine.LoadCustomROMs(image, 0)) Report("Unable to set custom ROM!");
}

void SnapshotSZX::ReadKeyboard(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kKeyboardSize, 0, status)) return;
    const bool issue2 = (utils::ReadLE32(block.data) & kKeyboardIssue2) != 0;
    // Set in both directions, so a block without the flag also turns Issue 2 behaviour off.
    GetSpeccy()->SetIssue2(issue2);
    if (issue2) Report("Issue 2 hardware (16k/48k)");
    const uint8_t type = block.data[4];
    const std::optional<EmulatedJoystick> kind = szx::KeyboardJoystickOfType(type);
    Report("Keyboard type " + std::to_string(type) + " -> " + JoystickText(kind));
    // Only a Kempston has an effect here; other kinds are just reported. The setting is tested
    // before AddPeripheral, so with overrides off no interface is added, and the setting changes
    // only once the interface is in.
    if (kind == JOYSTICK_KEMPSTON && GetSettings().AllowControllerOverrides &&
        GetMachine()->AddPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK)) {
        GetSettings().EmulatedJoystick = JOYSTICK_KEMPSTON;
        ApplySettingsToMachine();
    }
}

void SnapshotSZX::ReadJoystick(const SZXBlock& block, LSError& status)
{
    if (!CheckBlockSize(block, kJoystickSize, 0, status)) return;
    if ((utils::ReadLE32(block.data) & kJoystickAlwaysPort31) != 0) {
        Report("Ignoring: ZXSTJOYSTICK.dwFlags' ZXSTJOYF_ALWAYSPORT31");
    }
    // Player 1 is applied first. Player 2's type can then swap the two settings, so the order of
    // these calls can matter.
    ApplyJoystickType(0, block.data[4]);
    ApplyJoystickType(1, block.data[5]);
}

void SnapshotSZX::ApplyJoystickType(int player, uint8_t szxType)
{
    const std::optional<EmulatedJoystick> kind = szx::JoystickOfType(szxType);
    Report("Joystick #" + std::to_string(player + 1) + " type " + std::to_string(szxType) + " -> " +
           JoystickText(kind));
    if (!kind) return;
    if (const std::optional<PeripheralType> device = InterfaceOfJoystick(*kind)) {
        // The interface goes in before the override setting is looked at, so the machine gets it
        // even when the user's joystick choice must stay. If the machine does not take it, the
        // settings are not touched.
        if (!GetMachine()->AddPeripheral(*device)) return;
    }
    Settings& settings = GetSettings();
    if (!settings.AllowControllerOverrides) return;
    // References let the same code serve both players and let the swap below write straight into
    // the settings.
    int32_t& own = player == 0 ? settings.Joystick1EmuType : settings.Joystick2EmuType;
    int32_t& other = player == 0 ? settings.Joystick2EmuType : settings.Joystick1EmuType;
    if (own == *kind) return;
    // Swapping keeps the two players on different kinds. If player 1 has Fuller, player 2 has
    // Kempston and the file wants Kempston for player 1, player 1 ends with Kempston and player 2
    // with Fuller.
    if (other == *kind) {
        std::swap(own, other);
    } else {
        own = *kind;
    }
    ApplySettingsToMachine();
}

void SnapshotSZX::ApplySettingsToMachine()
{
    // The machine reads its joysticks from the configuration it was handed, not from
    // the record just changed.
    GetMachine()->ApplyConfig(MachineConfig::From(GetSettings()));
}
