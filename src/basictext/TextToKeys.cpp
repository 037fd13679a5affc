#include "basictext/TextToKeys.h"

#include <array>
#include <iterator>

namespace {

constexpr uint8_t kNoKey = 0xFF;
constexpr uint16_t kNoPrefix = 0xFFFF; // a key code that presses nothing

constexpr uint8_t kSpectrumCapsShift = 0x27;
constexpr uint8_t kSpectrumSymbolShift = 0x18;
constexpr uint16_t kSpectrumExtendedMode = 0x2718; // both shifts together
constexpr uint16_t kSpectrumEnter = 0xFF21;

constexpr uint8_t kZXShift = 0x00;
constexpr uint16_t kZX81Function = 0x001E; // SHIFT with NEWLINE
constexpr uint16_t kZXNewline = 0xFF1E;

// How one code is entered: an optional key code pressed first (a mode change), then
// `firstKey` held together with `key`.
struct KeyAssignment {
    bool known = false;
    uint16_t prefix = kNoPrefix;
    uint8_t firstKey = kNoKey;
    uint8_t key = kNoKey;
};

using KeyTable = std::array<KeyAssignment, 256>;
using CodeList = std::vector<uint8_t>;

void Assign(KeyTable& table, const CodeList& codes, uint16_t prefix, uint8_t firstKey, uint8_t key)
{
    for (uint8_t code : codes) table[code] = KeyAssignment{true, prefix, firstKey, key};
}

// One Spectrum key and the codes it enters in each way of pressing it.
struct SpectrumKey {
    uint8_t key;
    CodeList alone, withCapsShift, withSymbolShift, extended, extendedWithSymbolShift;
};

// Besides the printable codes: 1 is typed as a space, 10 as cursor down (CAPS SHIFT
// with 6) and 13 as ENTER.
const SpectrumKey kSpectrumKeys[] = {
    {0x00, {98, 231}, {66}, {42}, {196}, {220}},   // B
    {0x08, {110, 243}, {78}, {44}, {166}, {222}},  // N
    {0x10, {109, 242}, {77}, {46}, {167}, {221}},  // M
    {0x20, {32, 1}, {}, {}, {}, {}},               // SPACE
    {0x01, {104, 237}, {72}, {94}, {187}, {216}},  // H
    {0x09, {106, 239}, {74}, {45}, {176}, {174}},  // J
    {0x11, {107, 240}, {75}, {43}, {177}, {170}},  // K
    {0x19, {108, 241}, {76}, {61}, {192}, {171}},  // L
    {0x21, {13}, {}, {}, {}, {}},                  // ENTER
    {0x02, {121, 254}, {89}, {198}, {193}, {91}},  // Y
    {0x0A, {117, 250}, {85}, {197}, {194}, {93}},  // U
    {0x12, {105, 238}, {73}, {172}, {175}, {191}}, // I
    {0x1A, {111, 244}, {79}, {59}, {190}, {223}},  // O
    {0x22, {112, 245}, {80}, {34}, {173}, {127}},  // P
    {0x03, {54}, {10}, {38}, {}, {209}},           // 6
    {0x0B, {55}, {}, {39}, {}, {210}},             // 7
    {0x13, {56}, {}, {40}, {}, {169}},             // 8
    {0x1B, {57}, {}, {41}, {}, {207}},             // 9
    {0x23, {48}, {}, {95}, {}, {208}},             // 0
    {0x04, {53}, {}, {37}, {}, {212}},             // 5
    {0x0C, {52}, {}, {36}, {}, {211}},             // 4
    {0x14, {51}, {}, {35}, {}, {202}},             // 3
    {0x1C, {50}, {}, {64}, {}, {168}},             // 2
    {0x24, {49}, {}, {33}, {}, {206}},             // 1
    {0x05, {116, 249}, {84}, {62}, {165}, {213}},  // T
    {0x0D, {114, 247}, {82}, {60}, {186}, {214}},  // R
    {0x15, {101, 234}, {69}, {200}, {180}, {183}}, // E
    {0x1D, {119, 252}, {87}, {201}, {179}, {182}}, // W
    {0x25, {113, 246}, {81}, {199}, {178}, {181}}, // Q
    {0x06, {103, 236}, {71}, {203}, {189}, {125}}, // G
    {0x0E, {102, 235}, {70}, {204}, {188}, {123}}, // F
    {0x16, {100, 233}, {68}, {205}, {228}, {92}},  // D
    {0x1E, {115, 248}, {83}, {195}, {229}, {124}}, // S
    {0x26, {97, 230}, {65}, {226}, {227}, {126}},  // A
    {0x07, {118, 251}, {86}, {47}, {225}, {219}},  // V
    {0x0F, {99, 232}, {67}, {63}, {224}, {218}},   // C
    {0x17, {120, 253}, {88}, {96}, {185}, {217}},  // X
    {0x1F, {122, 255}, {90}, {58}, {184}, {215}},  // Z
};

// One ZX81 or ZX80 key; the ZX80 has no FUNCTION mode. Code 0 (a space) is typed
// with SPACE.
struct ZXKey {
    uint8_t key;
    CodeList alone, withShift, afterFunction;
};

const ZXKey kZX81Keys[] = {
    {1, {63, 255}, {14}, {205}},  {2, {61, 253}, {25}, {206}},  {3, {40, 232}, {15}, {193}},  // Z X C
    {4, {59, 251}, {24}, {}},     {5, {38, 230}, {227}, {202}}, {6, {56, 248}, {225}, {203}}, // V A S
    {7, {41, 233}, {228}, {204}}, {8, {43, 235}, {229}, {209}}, {9, {44, 236}, {226}, {210}}, // D F G
    {10, {54, 246}, {192}, {199}}, {11, {60, 252}, {217}, {200}}, {12, {42, 234}, {224}, {201}}, // Q W E
    {13, {55, 247}, {219}, {207}}, {14, {57, 249}, {221}, {}},                                   // R T
    {15, {29}, {}, {}},  {16, {30}, {218}, {}}, {17, {31}, {222}, {}}, {18, {32}, {223}, {}},    // 1 2 3 4
    {19, {33}, {}, {}},  {20, {28}, {}, {}},    {21, {37}, {}, {}},    {22, {36}, {}, {}},       // 5 0 9 8
    {23, {35}, {}, {}},  {24, {34}, {}, {}},                                                     // 7 6
    {25, {53, 245}, {11}, {194}}, {26, {52, 244}, {17}, {211}}, {27, {46, 238}, {16}, {196}}, // P O I
    {28, {58, 250}, {13}, {214}}, {29, {62, 254}, {220}, {213}},                               // U Y
    {31, {49, 241}, {20}, {212}}, {32, {48, 240}, {21}, {198}}, {33, {47, 239}, {22}, {197}}, // L K J
    {34, {45, 237}, {216}, {208}}, {35, {0}, {12}, {}},         {36, {27}, {26}, {}},         // H SPACE .
    {37, {50, 242}, {18}, {}},    {38, {51, 243}, {19}, {215}}, {39, {39, 231}, {23}, {}},    // M N B
};

const ZXKey kZX80Keys[] = {
    {1, {63}, {14}, {}},        {2, {61, 253}, {25, 215}, {}}, {3, {40, 232}, {15}, {}},       // Z X C
    {4, {59, 251}, {21, 223}, {}}, {5, {38, 230}, {}, {}},     {6, {56, 248}, {}, {}},         // V A S
    {7, {41, 233}, {}, {}},     {8, {43, 235}, {}, {}},        {9, {44, 236}, {}, {}},         // D F G
    {10, {54, 246}, {}, {}},    {11, {60, 252}, {}, {}},       {12, {42, 234}, {}, {}},        // Q W E
    {13, {55, 247}, {}, {}},    {14, {57, 249}, {}, {}},                                       // R T
    {15, {29}, {219}, {}}, {16, {30}, {224}, {}}, {17, {31}, {213}, {}}, {18, {32}, {214}, {}}, // 1 2 3 4
    {19, {33}, {}, {}},    {20, {28}, {}, {}},    {21, {37}, {}, {}},    {22, {36}, {}, {}},    // 5 0 9 8
    {23, {35}, {}, {}},    {24, {34}, {}, {}},                                                  // 7 6
    {25, {53}, {20, 222}, {}},     {26, {52, 244}, {17, 217}, {}}, {27, {46, 238}, {16, 218}, {}}, // P O I
    {28, {58, 250}, {13}, {}},     {29, {62, 254}, {1, 212}, {}},                                  // U Y
    {31, {49}, {22, 227}, {}},     {32, {48, 240}, {19, 221}, {}}, {33, {47, 239}, {18, 220}, {}}, // L K J
    {34, {45, 237}, {226}, {}},    {35, {0}, {12}, {}},            {36, {27}, {26, 216}, {}},      // H SPACE .
    {37, {50}, {23, 228}, {}},     {38, {51, 243}, {24, 229}, {}}, {39, {39, 231}, {225}, {}},     // M N B
};

KeyTable BuildSpectrumTable()
{
    KeyTable table;
    for (const SpectrumKey& k : kSpectrumKeys) {
        Assign(table, k.alone, kNoPrefix, kNoKey, k.key);
        Assign(table, k.withCapsShift, kNoPrefix, kSpectrumCapsShift, k.key);
        Assign(table, k.withSymbolShift, kNoPrefix, kSpectrumSymbolShift, k.key);
        Assign(table, k.extended, kSpectrumExtendedMode, kNoKey, k.key);
        Assign(table, k.extendedWithSymbolShift, kSpectrumExtendedMode, kSpectrumSymbolShift, k.key);
    }
    return table;
}

// Inverse-video characters, 128 above the plain ones from `firstCharacter` to 63, are
// typed with the same keys (the ROM's cursor mode makes them inverse).
KeyTable BuildZXTable(const ZXKey* keys, size_t count, uint8_t firstCharacter)
{
    KeyTable table;
    for (size_t i = 0; i < count; ++i) {
        const ZXKey& k = keys[i];
        Assign(table, k.alone, kNoPrefix, kNoKey, k.key);
        Assign(table, k.withShift, kNoPrefix, kZXShift, k.key);
        Assign(table, k.afterFunction, kZX81Function, kNoKey, k.key);
    }
    for (unsigned code = firstCharacter; code <= 63; ++code) table[code + 128] = table[code];
    return table;
}

const KeyTable& SpectrumTable()
{
    static const KeyTable table = BuildSpectrumTable();
    return table;
}

const KeyTable& ZX81Table()
{
    static const KeyTable table = BuildZXTable(kZX81Keys, std::size(kZX81Keys), 11);
    return table;
}

const KeyTable& ZX80Table()
{
    static const KeyTable table = BuildZXTable(kZX80Keys, std::size(kZX80Keys), 12);
    return table;
}

LSError ConvertCodes(const KeyTable& table, ByteSpan codes, std::vector<uint16_t>& keys, bool appendFinal,
                     uint16_t finalKey)
{
    keys.clear();
    for (size_t i = 0; i < codes.size; ++i) {
        const KeyAssignment& assignment = table[codes.data[i]];
        if (!assignment.known) return LS_BAD_PARAM;
        if (assignment.prefix != kNoPrefix) keys.push_back(assignment.prefix);
        keys.push_back(static_cast<uint16_t>(assignment.firstKey << 8 | assignment.key));
    }
    if (appendFinal) keys.push_back(finalKey);
    return LS_OK;
}

} // namespace

LSError SpectrumTextToKeys(ByteSpan codes, std::vector<uint16_t>& keys, bool appendEnter)
{
    return ConvertCodes(SpectrumTable(), codes, keys, appendEnter, kSpectrumEnter);
}

LSError ZX81TextToKeys(ByteSpan codes, std::vector<uint16_t>& keys, bool appendNewline)
{
    return ConvertCodes(ZX81Table(), codes, keys, appendNewline, kZXNewline);
}

LSError ZX80TextToKeys(ByteSpan codes, std::vector<uint16_t>& keys, bool appendNewline)
{
    return ConvertCodes(ZX80Table(), codes, keys, appendNewline, kZXNewline);
}
