#pragma once
// The SZX (ZX-State) container that the reader and the writer share: an 8-byte file
// header ("ZXST", major and minor version, machine id, flags) followed by blocks, each
// an 8-byte header (a NUL-padded id of up to four ASCII characters and the size of the
// data that follows) and its data. All numbers are little-endian.
//
// The block table pairs each block id the program knows with its type; the type is the
// index of the reader's handler and the writer takes its ids from here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/NameTables.h"

namespace szx {

inline constexpr size_t kFileHeaderSize = 8;
inline constexpr size_t kBlockHeaderSize = 8;
inline constexpr uint8_t kMagic[4] = {'Z', 'X', 'S', 'T'};
inline constexpr uint8_t kMajorVersion = 1;
inline constexpr uint8_t kMinorVersion = 5;
// Files from this version on carry MEMPTR in the CPU block.
inline constexpr uint16_t kVersionWithMemptr = 0x0104;
inline constexpr uint8_t kFlagLateTimings = 0x01;
// The largest block accepted, which is also the largest snapshot file the host loads.
inline constexpr uint32_t kMaxBlockSize = 0x2000000;
inline constexpr size_t kPageSize = 0x4000;

// The fixed fields of the blocks (after the block header) and their flag bits.
inline constexpr size_t kCreatorNameSize = 32;
inline constexpr size_t kCreatorFixedSize = 36;
inline constexpr size_t kZ80RegistersSizeWithoutMemptr = 35;
inline constexpr size_t kZ80RegistersSize = 37;
inline constexpr uint8_t kZ80EiPending = 0x01;
inline constexpr uint8_t kZ80Halted = 0x02;
inline constexpr uint8_t kZ80FlagsChanged = 0x04;
inline constexpr size_t kSpecRegistersSize = 8;
inline constexpr size_t kKeyboardSize = 5;
inline constexpr uint32_t kKeyboardIssue2 = 0x00000001;
inline constexpr size_t kJoystickSize = 6;
inline constexpr uint32_t kJoystickAlwaysPort31 = 0x00000001;
inline constexpr size_t kRamPageFixedSize = 3;
inline constexpr size_t kRomFixedSize = 6;
inline constexpr uint16_t kDataCompressed = 0x0001; // RAMP, ROM and ZXPP flags

inline constexpr size_t kAYSize = 18;
inline constexpr uint8_t kAYFullerBox = 0x01;
inline constexpr uint8_t kAY128 = 0x02;

inline constexpr size_t kIF1FixedSize = 40;
inline constexpr size_t kIF1RomLengthOffset = 38;
inline constexpr uint16_t kIF1Enabled = 0x0001;
inline constexpr uint16_t kIF1Compressed = 0x0002;
inline constexpr uint16_t kIF1PagedIn = 0x0004;
inline constexpr size_t kIF1MaxRomSize = 0x4000;

inline constexpr size_t kIF2FixedSize = 4;

inline constexpr size_t kMultifaceFixedSize = 2;
inline constexpr uint8_t kMultifacePagedIn = 0x01;
inline constexpr uint8_t kMultifaceCompressed = 0x02;
inline constexpr uint8_t kMultifaceSoftwareLockout = 0x04;
inline constexpr uint8_t kMultifaceRedButtonDisabled = 0x08;
inline constexpr uint8_t kMultifaceDisabled = 0x10;
inline constexpr uint8_t kMultiface16KRam = 0x20;

inline constexpr size_t kMicrodriveFixedSize = 12;
inline constexpr uint16_t kMicrodriveEmbedded = 0x0002;
inline constexpr size_t kPlus3DrivesSize = 2;
inline constexpr size_t kDiskFileFixedSize = 7;
inline constexpr size_t kTapeFixedSize = 28;
inline constexpr size_t kTapeExtensionOffset = 12;
inline constexpr size_t kTapeExtensionSize = 16;
inline constexpr uint16_t kTapeEmbedded = 0x0001;
inline constexpr uint16_t kTapeCompressed = 0x0002;

inline constexpr size_t kPrinterSize = 2;
inline constexpr uint16_t kPrinterEnabled = 0x0001;
inline constexpr size_t kSmallDeviceSize = 1; // USPE, DRUM, and AMXM's type byte
inline constexpr size_t kMouseSize = 7;
inline constexpr uint8_t kKempstonMouseType = 2;
inline constexpr size_t kFullerOratorSize = 2;

enum SZXBlockType : uint8_t {
    SZX_CREATOR,
    SZX_Z80_REGISTERS,
    SZX_SPECTRUM_REGISTERS,
    SZX_ROM,
    SZX_RAM_PAGE,
    SZX_AY,
    SZX_MULTIFACE,
    SZX_INTERFACE1,
    SZX_MICRODRIVE,
    SZX_INTERFACE2_ROM,
    SZX_ZX_PRINTER,
    SZX_ZX_PRINTER_PAPER,
    SZX_KEYBOARD,
    SZX_JOYSTICK,
    SZX_CURRAH_SPEECH,
    SZX_PLUS3_DRIVES,
    SZX_DISK_FILE,
    SZX_TAPE,
    SZX_MOUSE,
    SZX_FULLER_ORATOR,
    SZX_SPECDRUM,
    SZX_UNKNOWN, // not in the table: the block is skipped
};

struct BlockTableRow {
    char id[4];
    SZXBlockType type;
};

// In type order, so a type is also its row.
inline constexpr std::array<BlockTableRow, SZX_UNKNOWN> kBlockTable = {{
    {{'C', 'R', 'T', 'R'}, SZX_CREATOR},
    {{'Z', '8', '0', 'R'}, SZX_Z80_REGISTERS},
    {{'S', 'P', 'C', 'R'}, SZX_SPECTRUM_REGISTERS},
    {{'R', 'O', 'M', 0}, SZX_ROM},
    {{'R', 'A', 'M', 'P'}, SZX_RAM_PAGE},
    {{'A', 'Y', 0, 0}, SZX_AY},
    {{'M', 'F', 'C', 'E'}, SZX_MULTIFACE},
    {{'I', 'F', '1', 0}, SZX_INTERFACE1},
    {{'M', 'D', 'R', 'V'}, SZX_MICRODRIVE},
    {{'I', 'F', '2', 'R'}, SZX_INTERFACE2_ROM},
    {{'Z', 'X', 'P', 'R'}, SZX_ZX_PRINTER},
    {{'Z', 'X', 'P', 'P'}, SZX_ZX_PRINTER_PAPER},
    {{'K', 'E', 'Y', 'B'}, SZX_KEYBOARD},
    {{'J', 'O', 'Y', 0}, SZX_JOYSTICK},
    {{'U', 'S', 'P', 'E'}, SZX_CURRAH_SPEECH},
    {{'+', '3', 0, 0}, SZX_PLUS3_DRIVES},
    {{'D', 'S', 'K', 0}, SZX_DISK_FILE},
    {{'T', 'A', 'P', 'E'}, SZX_TAPE},
    {{'A', 'M', 'X', 'M'}, SZX_MOUSE},
    {{'F', 'L', 'O', 'R'}, SZX_FULLER_ORATOR},
    {{'D', 'R', 'U', 'M'}, SZX_SPECDRUM},
}};

// The type of the four id bytes at `id`; SZX_UNKNOWN when the table has none.
SZXBlockType FindBlockType(const uint8_t* id);

// The model a file's machine id stands for; none for the ids the program cannot run
// (the Pentagon, 7, is handled by the reader).
std::optional<MachineType> ModelOfMachineId(uint8_t id);
// The machine id written for a model: its own for the Spectrums, 0 for anything else.
uint8_t MachineIdOfModel(MachineType model);

// The joystick kinds by SZX joystick type; none where the program has no such kind.
// The keyboard block knows one type more than the joystick block (5, the cursor keys).
std::optional<EmulatedJoystick> KeyboardJoystickOfType(uint8_t type);
std::optional<EmulatedJoystick> JoystickOfType(uint8_t type);
// The SZX joystick type written for a kind (8, none, for a kind the format lacks).
uint8_t KeyboardTypeOfJoystick(int32_t kind);
uint8_t JoystickTypeOfJoystick(int32_t kind);

} // namespace szx
