/*
 * Translates between the numbers in tape metadata and their names through constant tables. Archive
 * fields are searched by stored id, as their ids have a gap, while hardware names are found by
 * position. A number without a name still yields text that shows it, so an unfamiliar tape can be
 * described rather than refused. HardwareEntryText builds its sentence from the type and id
 * functions and adds the compatibility wording.
 */
#include "tape/TapeMetadata.h"


#include "foundation/AsciiCase.h"
#include "foundation/HexText.h"
#include "foundation/NameTables.h"

namespace {

// The id is stored with the name because 255 follows 8, so a position cannot serve as the id.
struct ArchiveField {
    uint8_t id;
    const char* name;
};

constexpr ArchiveField kArchiveFields[] = {
    {0, "Title"}, {1, "Publisher"}, {2, "Author"},     {3, "Year"},   {4, "Language"},
    {5, "Type"},  {6, "Price"},     {7, "Protection"}, {8, "Origin"}, {255, "Comment"},
};

// The position is the type number, so inserting or reordering names would mislabel the types after
// them. The last, "Graphics", is 16.
constexpr const char* kHardwareTypes[] = {
    "Computers",      "External storage", "ROM/RAM type add-ons", "Sound devices",       "Joysticks",
    "Mice",           "Other controllers", "Serial ports",         "Parallel ports",      "Printers",
    "Modems",         "Digitizers",        "Network adapters",     "Keyboards & keypads", "AD/DA converters",
    "EPROM programmers", "Graphics",
};

constexpr uint8_t kComputerType = 0;
// Indexed by id in the same way: id 13 is "ZX-81".
constexpr const char* kComputers[] = {
    "ZX Spectrum 16k",
    "ZX Spectrum 48k, Plus",
    "ZX Spectrum 48k ISSUE 1",
    "ZX Spectrum 128k +(Sinclair)",
    "ZX Spectrum 128k +2 (grey case)",
    "ZX Spectrum 128k +2A, +3",
    "Timex Sinclair TC-2048",
    "Timex Sinclair TS-2068",
    "Pentagon 128",
    "Sam Coupe",
    "Didaktik M",
    "Didaktik Gama",
    "ZX-80",
    "ZX-81",
    "ZX Spectrum 128k, Spanish version",
    "ZX Spectrum, Arabic version",
    "Microdigital TK 90-X",
    "Microdigital TK 95",
    "Byte",
    "Elwro 800-3",
    "ZS Scorpion 256",
    "Amstrad CPC 464",
    "Amstrad CPC 664",
    "Amstrad CPC 6128",
    "Amstrad CPC 464+",
    "Amstrad CPC 6128+",
    "Jupiter ACE",
    "Enterprise",
    "Commodore 64",
    "Commodore 128",
    "Inves Spectrum+",
    "Profi",
    "GrandRomMax",
    "Kay 1024",
    "Ice Felix HC 91",
    "Ice Felix HC 2000",
    "Amaterske RADIO Mistrum",
    "Quorum 128",
    "MicroART ATM",
    "MicroART ATM Turbo 2",
    "Chrome",
    "ZX Badaloc",
    "TS-1500",
    "Lambda",
    "TK-65",
    "ZX-97",
};

constexpr uint8_t kJoystickType = 4;
constexpr const char* kJoysticks[] = {
    "Kempston", "Cursor, Protek, AGF", "Sinclair 2 Left (12345)", "Sinclair 1 Right (67890)", "Fuller",
};

// Indexed by the entry's info value, 0 to 3.
constexpr const char* kHardwareInfo[] = {
    "runs on this machine",
    "uses this hardware",
    "doesn't use this hardware",
    "does not run with this hardware",
};

// The array size is deduced from the table, so the bound follows when a table grows. An index past
// the end gives null, which callers must handle.
template <size_t N> const char* NameAt(const char* const (&names)[N], uint8_t index)
{
    return index < N ? names[index] : nullptr;
}

std::string NumberAndName(uint8_t number, const char* name)
{
    std::string text = std::to_string(number);
    // A null name leaves the bare number: type 17 gives "17", type 4 gives "4 (Joysticks)".
    if (name != nullptr) text += std::string(" (") + name + ")";
    return text;
}

} // namespace

std::string ArchiveInfoName(uint8_t id)
{
    for (const ArchiveField& field : kArchiveFields) {
        if (field.id == id) return field.name;
    }
    return "<Unknown info type #" + std::to_string(id) + ">";
}

std::vector<std::string> ArchiveInfoNames()
{
    // Follows the table's order, which is what puts "Comment" last.
    std::vector<std::string> names;
    for (const ArchiveField& field : kArchiveFields) names.emplace_back(field.name);
    return names;
}

bool ArchiveInfoIdFromName(const std::string& name, uint8_t* id)
{
    for (const ArchiveField& field : kArchiveFields) {
        if (utils::EqualIgnoringAsciiCase(name, field.name)) {
            *id = field.id;
            return true;
        }
    }
    return false;
}

std::string HardwareTypeName(uint8_t type)
{
    return NumberAndName(type, NameAt(kHardwareTypes, type));
}

std::string HardwareIdName(const CassetteBlock::HardwareEntry& entry)
{
    // Stays null for other types and for ids past the end of a table, so joystick id 5 gives just
    // "5".
    const char* name = nullptr;
    if (entry.type == kComputerType) name = NameAt(kComputers, entry.id);
    if (entry.type == kJoystickType) name = NameAt(kJoysticks, entry.id);
    return NumberAndName(entry.id, name);
}

std::string HardwareEntryText(const CassetteBlock::HardwareEntry& entry)
{
    std::string text = "type " + HardwareTypeName(entry.type) + ", id " + HardwareIdName(entry) + " ";
    // The text already ends in a space, so either ending can be appended directly. An info value
    // of 4 or more takes the second ending, with the value in hex.
    if (const char* info = NameAt(kHardwareInfo, entry.info)) return text + info;
    return text + "<has unrecognised hardware information value of " + utils::LowerHex(entry.info) + ">";
}

const std::vector<std::string>& CachedTapeExtensions()
{
    // Filled on the first call, and initialised once even if threads race to it; the returned
    // reference stays valid between calls.
    static const std::vector<std::string> extensions = TapeExtensionList();
    return extensions;
}
