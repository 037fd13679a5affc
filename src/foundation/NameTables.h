#pragma once
// The program's enumerations with their texts, typing of files by extension and size,
// and the program's identity texts. Everything here reads constant tables and never
// fails; values outside a table get a stated fallback text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The model of an emulated machine. Scripts, settings and snapshots store these numbers.
enum MachineType : int32_t {
    MACHINE_ZXSPECTRUM16 = 0,
    MACHINE_ZXSPECTRUM48 = 1,
    MACHINE_ZXSPECTRUM128 = 2,
    MACHINE_ZXSPECTRUMPLUS2 = 3,
    MACHINE_ZXSPECTRUMPLUS2A = 4,
    MACHINE_ZXSPECTRUMPLUS3 = 5,
    MACHINE_ZX80 = 6,
    MACHINE_ZX81 = 7,
    MACHINE_JUPITERACE = 8,
    MACHINE_NONE = 9
};

// The slots of the ROM catalogue.
enum RomId : uint8_t {
    ROM_ZXSPECTRUM48 = 0,
    ROM_ZXSPECTRUM128_0 = 1,
    ROM_ZXSPECTRUM128_1 = 2,
    ROM_ZXSPECTRUMPLUS2_0 = 3,
    ROM_ZXSPECTRUMPLUS2_1 = 4,
    ROM_INTERFACE1 = 5,
    ROM_INTERFACE2 = 6,
    ROM_ZX80 = 7,
    ROM_ZX81 = 8,
    ROM_ZXSPECTRUMPLUS3_0 = 9,
    ROM_ZXSPECTRUMPLUS3_1 = 10,
    ROM_ZXSPECTRUMPLUS3_2 = 11,
    ROM_ZXSPECTRUMPLUS3_3 = 12,
    ROM_JUPITERACE = 13,
    ROM_CURRAH_USPEECH = 14,
    ROM_CURRAH_USOURCE = 15,
    ROM_MULTIFACE1 = 16,
    ROM_MULTIFACE128 = 17,
    ROM_MULTIFACE3 = 18,
    ROM_SNAPSHOT_PLACEHOLDER = 19,
    ROM_COUNT = 20,
    ROM_NONE = 0xFF
};

// RAM pages 0 to 7 are the machine's own; two add-ons bring RAM of their own.
inline constexpr uint8_t kRamPageMultiface = 8;
inline constexpr uint8_t kRamPageChroma = 9;
inline constexpr uint8_t kRamPageNone = 0xFF;

enum FileClass : int32_t {
    FILECLASS_UNKNOWN = 0,
    FILECLASS_SNAPSHOT = 1,
    FILECLASS_TAPE = 2,
    FILECLASS_MDRV = 3,
    FILECLASS_DISK = 4,
    FILECLASS_POKE = 5,
    FILECLASS_SCRIPT = 6,
    FILECLASS_ASSEMBLY = 7
};

// An index into the table of known extensions.
enum FileType : int32_t {
    FILETYPE_NONE = -1,
    FILETYPE_SNA = 0,
    FILETYPE_SNX = 1,
    FILETYPE_Z80 = 2,
    FILETYPE_SLT = 3,
    FILETYPE_RZX = 4,
    FILETYPE_SCR = 5,
    FILETYPE_MLT = 6,
    FILETYPE_SZX = 7,
    FILETYPE_ROM = 8,
    FILETYPE_SP = 9,
    FILETYPE_TAP = 10,
    FILETYPE_CSW = 11,
    FILETYPE_TZX = 12,
    FILETYPE_PZX = 13,
    FILETYPE_WAV = 14,
    FILETYPE_DSK = 15,
    FILETYPE_80 = 16,
    FILETYPE_O = 17,
    FILETYPE_81 = 18,
    FILETYPE_P = 19,
    FILETYPE_P81 = 20,
    FILETYPE_ACE = 21,
    FILETYPE_MDR = 22,
    FILETYPE_POK = 23,
    FILETYPE_LUA = 24,
    FILETYPE_S = 25,
    FILETYPE_ASM = 26,
    FILETYPE_COUNT = 27
};

// The joystick emulation chosen for the keyboard.
enum EmulatedJoystick : int32_t {
    JOYSTICK_NONE = 0,
    JOYSTICK_NATIVE_CURSOR_KEYS = 1,
    JOYSTICK_CURSOR_AGF_PROTEK = 2,
    JOYSTICK_SINCLAIR_PORT1 = 3,
    JOYSTICK_SINCLAIR_PORT2 = 4,
    JOYSTICK_KEMPSTON = 5,
    JOYSTICK_FULLER = 6
};

// The program's identity, written into the files it creates.
inline constexpr char kProgramName[] = "LumoScrive";
inline constexpr char kReleaseVersion[] = "2.0.3";
inline constexpr char kReleaseManifest[] = "[4230143c85]";
// A folder holding a file of this name is left out of the snapshot archive.
inline constexpr char kExclusionMarkerName[] = ".LumoScriveExcludeMe";

// "ZX Spectrum 48k" and so on; "<none>" for MACHINE_NONE, "?" for anything else.
std::string MachineTypeName(MachineType type);
// Matches the short names ("48k", "plus2a") and then the long names ("ZXSPECTRUM48"),
// ignoring case; MACHINE_NONE when nothing matches.
MachineType MachineTypeFromShortName(const std::string& name);
// Matches the display names, ignoring case, and then the short and long names.
MachineType MachineTypeFromName(const std::string& name);
// The nine short names followed by the nine long names.
std::vector<std::string> MachineNameList();

std::string RomIdName(uint8_t romId);
std::string RamPageName(uint8_t ramPage);
std::string FileClassName(FileClass fileClass);
FileClass FileClassOfType(FileType type);

// The type given by the extension of the path's file name, FILETYPE_NONE when unknown.
FileType FileTypeFromPath(const std::wstring& path);
// As FileTypeFromPath; a file without a known extension is typed by its size when
// that is the size of a bare screen dump or of a 48K snapshot.
FileType FileTypeFromPathOrSize(uint64_t size, const std::wstring& path);
// The extensions of every tape type, ".tap" first.
std::vector<std::string> TapeExtensionList();

std::string EmulatedJoystickName(EmulatedJoystick joystick);

// Major and minor number of the release version.
void GetVersionNumbers(int32_t& major, int32_t& minor);
