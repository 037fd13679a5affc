/*
 * Turns the numbers of machines, ROM slots, RAM pages, file classes, file types and joysticks into
 * texts through constant tables, and turns machine names and file paths back into numbers. Most
 * lookups use the number itself as the index after a range check, so the rows of a table must stay
 * in the order of its enumeration in the header. The reverse lookups scan a table from its first
 * row and return the index of the first match. Typing a path runs in steps: its file name is cut
 * out, the extension is taken from that, lowered and looked up, and the size is consulted only
 * when this finds nothing.
 */
#include "foundation/NameTables.h"

#include <cstdlib>
#include <iterator>

#include "foundation/AsciiCase.h"
#include "foundation/FileUtils.h"
#include "foundation/HexText.h"
#include "foundation/TextEncoding.h"

namespace {

// All three names are accepted when a name is looked up, but MachineNameList offers only the short
// and long ones.
struct MachineNames {
    const char* display;
    const char* shortName;
    const char* longName;
};

// Indexed by MachineType 0 to 8.
constexpr MachineNames kMachineNames[] = {
    {"ZX Spectrum 16k", "16k", "ZXSPECTRUM16"},
    {"ZX Spectrum 48k", "48k", "ZXSPECTRUM48"},
    {"ZX Spectrum 128", "128k", "ZXSPECTRUM128"},
    {"ZX Spectrum +2", "plus2", "ZXSPECTRUMPLUS2"},
    {"ZX Spectrum +2A", "plus2a", "ZXSPECTRUMPLUS2A"},
    {"ZX Spectrum +3", "plus3", "ZXSPECTRUMPLUS3"},
    {"ZX80", "zx80", "ZX80"},
    {"ZX81", "zx81", "ZX81"},
    {"Cantab Jupiter Ace", "ace", "JUPITERACE"},
};

// A name left out at the end would still compile and leave a null pointer, from which RomIdName
// would build a string.
constexpr const char* kRomNames[ROM_COUNT] = {
    "ZX Spectrum 48K",       "ZX Spectrum 128 ROM 0", "ZX Spectrum 128 ROM 1", "ZX Spectrum +2 ROM 0",
    "ZX Spectrum +2 ROM 1",  "ZX Interface 1",        "ZX Interface 2",        "ZX80",
    "ZX81",                  "ZX Spectrum +3 ROM 0",  "ZX Spectrum +3 ROM 1",  "ZX Spectrum +3 ROM 2",
    "ZX Spectrum +3 ROM 3",  "Jupiter Ace",           "Currah uSpeech",        "Currah uSource",
    "Multiface 1",           "Multiface 128",         "Multiface 3",           "Snapshot placeholder",
};

// Pages 8 and 9 must match kRamPageMultiface and kRamPageChroma.
constexpr const char* kRamPageNames[] = {
    "RAM Page 0", "RAM Page 1", "RAM Page 2", "RAM Page 3", "RAM Page 4",
    "RAM Page 5", "RAM Page 6", "RAM Page 7", "Multiface RAM", "Chroma RAM",
};

constexpr const char* kFileClassNames[] = {
    "unknown", "snapshot", "tape", "mdrv", "disk", "poke", "script", "assembly",
};

// The extension holds its point and must be in lower case, because FileTypeFromPath lowers only
// the path's side before it compares.
struct FileTypeEntry {
    const char* extension;
    FileClass fileClass;
};

// Indexed by FileType.
constexpr FileTypeEntry kFileTypes[FILETYPE_COUNT] = {
    {".sna", FILECLASS_SNAPSHOT}, {".snx", FILECLASS_SNAPSHOT}, {".z80", FILECLASS_SNAPSHOT},
    {".slt", FILECLASS_SNAPSHOT}, {".rzx", FILECLASS_SNAPSHOT}, {".scr", FILECLASS_SNAPSHOT},
    {".mlt", FILECLASS_SNAPSHOT}, {".szx", FILECLASS_SNAPSHOT}, {".rom", FILECLASS_SNAPSHOT},
    {".sp", FILECLASS_SNAPSHOT},  {".tap", FILECLASS_TAPE},     {".csw", FILECLASS_TAPE},
    {".tzx", FILECLASS_TAPE},     {".pzx", FILECLASS_TAPE},     {".wav", FILECLASS_TAPE},
    {".dsk", FILECLASS_DISK},     {".80", FILECLASS_TAPE},      {".o", FILECLASS_TAPE},
    {".81", FILECLASS_TAPE},      {".p", FILECLASS_TAPE},       {".p81", FILECLASS_TAPE},
    {".ace", FILECLASS_SNAPSHOT}, {".mdr", FILECLASS_MDRV},     {".pok", FILECLASS_POKE},
    {".lua", FILECLASS_SCRIPT},   {".s", FILECLASS_ASSEMBLY},   {".asm", FILECLASS_ASSEMBLY},
};

constexpr const char* kJoystickNames[] = {
    "None",
    "Native Cursor Keys",
    "Cursor / AGF / Protek",
    "Sinclair Interface 2, Port 1",
    "Sinclair Interface 2, Port 2",
    "Kempston Interface",
    "Fuller Joystick",
};

// Sizes that identify a file without a usable extension.
constexpr uint64_t kScreenDumpSize = 6912;
// 49152 bytes of RAM (48 x 1024) after a header of 27 bytes.
constexpr uint64_t kSna48Size = 49179;

// The file name of a path: after the last separator or drive prefix, and on Windows
// before any alternate-stream suffix (":stream"). Elsewhere a colon is part of the name:
// "Renegade: Target.z80" is a Z80 snapshot.
std::wstring FileNameOf(const std::wstring& path)
{
    // A drive prefix counts as two characters, so "C:game.tap" gives "game.tap" even without a
    // separator.
    size_t start = path.size() >= 2 && path[1] == L':' ? 2 : 0;
    // Scans backwards so that the last separator wins. A path that ends in one gives an empty
    // name, and so no type.
    for (size_t i = path.size(); i > start; --i) {
        if (utils::IsPathSeparator(path[i - 1])) {
            start = i;
            break;
        }
    }
#ifdef _WIN32
    // The search begins at the name, past any drive colon: "C:\a\game.tap:info" gives "game.tap".
    const size_t streamColon = path.find(L':', start);
    return path.substr(start, streamColon == std::wstring::npos ? std::wstring::npos : streamColon - start);
#else
    return path.substr(start);
#endif
}

// From the last point to the end; a name that starts with its only point, and the
// names "." and "..", have no extension.
std::wstring ExtensionOf(const std::wstring& name)
{
    if (name == L"." || name == L"..") return {};
    const size_t dot = name.rfind(L'.');
    // A point at position 0 starts a name such as ".tap", which therefore has no type.
    if (dot == std::wstring::npos || dot == 0) return {};
    return name.substr(dot);
}

} // namespace

std::string MachineTypeName(MachineType type)
{
    if (type >= MACHINE_ZXSPECTRUM16 && type < MACHINE_NONE) return kMachineNames[type].display;
    return type == MACHINE_NONE ? "<none>" : "?";
}

MachineType MachineTypeFromShortName(const std::string& name)
{
    // Every short name is tried before any long one, so an earlier row's long name can't win over
    // a later row's short name.
    for (int32_t i = 0; i < MACHINE_NONE; ++i) {
        if (utils::EqualIgnoringAsciiCase(name, kMachineNames[i].shortName)) return static_cast<MachineType>(i);
    }
    for (int32_t i = 0; i < MACHINE_NONE; ++i) {
        if (utils::EqualIgnoringAsciiCase(name, kMachineNames[i].longName)) return static_cast<MachineType>(i);
    }
    return MACHINE_NONE;
}

MachineType MachineTypeFromName(const std::string& name)
{
    for (int32_t i = 0; i < MACHINE_NONE; ++i) {
        if (utils::EqualIgnoringAsciiCase(name, kMachineNames[i].display)) return static_cast<MachineType>(i);
    }
    // "48k" is no display name, so it is found here; "ZX Spectrum 48k" has already matched above.
    return MachineTypeFromShortName(name);
}

std::vector<std::string> MachineNameList()
{
    std::vector<std::string> names;
    for (const MachineNames& machine : kMachineNames) names.emplace_back(machine.shortName);
    for (const MachineNames& machine : kMachineNames) names.emplace_back(machine.longName);
    return names;
}

std::string RomIdName(uint8_t romId)
{
    if (romId < ROM_COUNT) return kRomNames[romId];
    // ROM_NONE (255) lies outside the table and needs its own test; 20 to 254 get the out-of-range
    // text.
    if (romId == ROM_NONE) return "None";
    return std::string("ROM # out of range (").append(utils::DollarHex2(romId)).append(")");
}

std::string RamPageName(uint8_t ramPage)
{
    if (ramPage < std::size(kRamPageNames)) return kRamPageNames[ramPage];
    if (ramPage == kRamPageNone) return "None";
    return std::string("RAM # out of range (").append(utils::DollarHex2(ramPage)).append(")");
}

std::string FileClassName(FileClass fileClass)
{
    // The sign is tested before the cast, since a negative value would become a huge size_t.
    if (fileClass >= 0 && static_cast<size_t>(fileClass) < std::size(kFileClassNames)) return kFileClassNames[fileClass];
    return "<bad class>";
}

FileClass FileClassOfType(FileType type)
{
    if (type >= 0 && type < FILETYPE_COUNT) return kFileTypes[type].fileClass;
    return FILECLASS_UNKNOWN;
}

FileType FileTypeFromPath(const std::wstring& path)
{
    std::string extension = utils::WideToUtf8(ExtensionOf(FileNameOf(path)));
    // A name that ends in a point, such as "game.", yields just "." and is rejected here.
    if (extension.size() < 2) return FILETYPE_NONE;
    for (char& c : extension) c = utils::AsciiLower(c);
    for (int32_t i = 0; i < FILETYPE_COUNT; ++i) {
        if (extension == kFileTypes[i].extension) return static_cast<FileType>(i);
    }
    return FILETYPE_NONE;
}

FileType FileTypeFromPathOrSize(uint64_t size, const std::wstring& path)
{
    const FileType byExtension = FileTypeFromPath(path);
    // A known extension wins over the size: a file of 6912 bytes named "a.tap" is still a tape.
    if (byExtension != FILETYPE_NONE) return byExtension;
    if (size == kScreenDumpSize) return FILETYPE_SCR;
    if (size == kSna48Size) return FILETYPE_SNA;
    return FILETYPE_NONE;
}

std::vector<std::string> TapeExtensionList()
{
    std::vector<std::string> extensions;
    // Reads the classes from the table, so a new tape row is listed without a change here. The
    // order is that of FileType.
    for (const FileTypeEntry& entry : kFileTypes) {
        if (entry.fileClass == FILECLASS_TAPE) extensions.emplace_back(entry.extension);
    }
    return extensions;
}

std::string EmulatedJoystickName(EmulatedJoystick joystick)
{
    if (joystick >= 0 && static_cast<size_t>(joystick) < std::size(kJoystickNames)) return kJoystickNames[joystick];
    // The number is printed unsigned: 7 gives "#7", but -1 gives "#4294967295".
    return "<Unknown EmulatedJoystick type #" + std::to_string(static_cast<uint32_t>(joystick)) + ">";
}

void GetVersionNumbers(int32_t& major, int32_t& minor)
{
    struct Version {
        int32_t major = 0;
        int32_t minor = 0;
    };
    // Parsed once, at the first call; the language makes this initialisation safe when several
    // threads arrive together.
    static const Version version = [] {
        Version parsed;
        const std::string text = kReleaseVersion;
        const size_t firstDot = text.find('.');
        parsed.major = static_cast<int32_t>(std::strtol(text.substr(0, firstDot).c_str(), nullptr, 10));
        if (firstDot != std::string::npos) {
            // strtol stops at the first character that is no digit, so for "2.0.3" it reads "0.3"
            // as 0, and the major number is 2. Without a point the minor number stays 0.
            parsed.minor = static_cast<int32_t>(std::strtol(text.c_str() + firstDot + 1, nullptr, 10));
        }
        return parsed;
    }();
    major = version.major;
    minor = version.minor;
}
