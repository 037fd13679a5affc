#include "basictext/BasicListing.h"

#include <optional>

namespace {

constexpr uint8_t kEndOfVariables = 0x80;
constexpr uint8_t kLetterBits = 0x1F;
constexpr uint8_t kLastNameCharacter = 0x80;
constexpr size_t kVariableNumberSize = 5;
// Neither machine has room for a larger array; the limit also bounds what a damaged
// area can make the listing produce.
constexpr uint32_t kMaxArrayBytes = 64000;

// The top three bits of a variable's first byte give its type.
enum SinclairVariable : uint8_t {
    kString = 2,
    kNumber = 3,
    kNumberArray = 4,
    kLongNameNumber = 5,
    kCharacterArray = 6,
    kForLoop = 7,
};
enum ZX80Variable : uint8_t {
    kZX80LongInteger = 2,
    kZX80Integer = 3,
    kZX80String = 4,
    kZX80IntegerArray = 5,
    kZX80ForLoop = 7,
};

constexpr uint8_t kZX80StringEnd = 1;

// Both models read a ZX81 variables area: a ZX80 running the ZX81 ROM keeps its
// variables that way (the ZX80's own ROM has ListZX80BasicVariables).
bool UsesZX81Rules(MachineType model) { return model == MACHINE_ZX80 || model == MACHINE_ZX81; }

// The text of one code on its own, so that a keyword carries both its spaces.
std::string CodeText(const CharMap& charMap, uint8_t code)
{
    bool spaceFlag = false;
    return DetokenizeBasicByte(charMap, code, spaceFlag);
}

// The variables area as it is consumed, field by field; every read checks what remains.
class VariableReader {
public:
    explicit VariableReader(ByteSpan bytes) : m_span(bytes) {}

    size_t Left() const { return m_span.size; }
    const uint8_t* Here() const { return m_span.data; }
    uint8_t Byte()
    {
        const uint8_t value = m_span.data[0];
        utils::SkipBytes(m_span, 1);
        return value;
    }
    uint16_t Word()
    {
        const auto value = static_cast<uint16_t>(m_span.data[0] | m_span.data[1] << 8);
        utils::SkipBytes(m_span, 2);
        return value;
    }
    void Skip(size_t count) { utils::SkipBytes(m_span, count); }
    bool AtEnd() const { return m_span.size == 0 || m_span.data[0] == kEndOfVariables; }

    // The rest of a long name: the bytes up to and including the first with bit 7 set,
    // each as `character` of its low seven bits; nothing when no byte ends the name.
    template <typename CharacterText>
    std::optional<std::string> NameTail(CharacterText character)
    {
        std::string tail;
        for (size_t i = 0; i < m_span.size; ++i) {
            tail += character(static_cast<uint8_t>(m_span.data[i] & ~kLastNameCharacter));
            if ((m_span.data[i] & kLastNameCharacter) != 0) {
                Skip(i + 1);
                return tail;
            }
        }
        return std::nullopt;
    }

private:
    ByteSpan m_span;
};

std::string QuotedCodes(const CharMap& charMap, const uint8_t* codes, size_t count)
{
    std::string text = "\"";
    for (size_t i = 0; i < count; ++i) text += CodeText(charMap, codes[i]);
    return text + "\"";
}

// "(1,2)" for the subscripts of one element, counted from 1.
std::string Subscripts(const std::vector<uint16_t>& index)
{
    std::string text = "(";
    for (size_t i = 0; i < index.size(); ++i) {
        if (i != 0) text += ",";
        text += std::to_string(index[i] + 1);
    }
    return text + ")";
}

// A number or character array: the total length, the dimension count and sizes, then
// the elements with the last subscript running fastest. False when the header does not
// describe a plausible array, which ends the listing.
bool ListArray(VariableReader& reader, const std::string& name, bool numbers, const CharMap& charMap,
               std::vector<BasicVariable>& entries)
{
    if (reader.Left() < 5) return false;
    const uint16_t total = reader.Word();
    const uint8_t dimensionCount = reader.Byte();
    if (dimensionCount == 0 || total > reader.Left()) return false;
    // The total counts the dimension byte, the sizes and the elements.
    const size_t sizesBytes = size_t{dimensionCount} * 2;
    if (sizesBytes > reader.Left()) return false;
    std::vector<uint16_t> sizes;
    uint32_t elementCount = 1;
    for (uint8_t i = 0; i < dimensionCount; ++i) {
        const uint16_t size = reader.Word();
        elementCount *= size;
        if (size == 0 || elementCount > kMaxArrayBytes) return false;
        sizes.push_back(size);
    }
    const uint32_t elementSize = numbers ? kVariableNumberSize : 1;
    if (elementCount * elementSize > kMaxArrayBytes || total != sizesBytes + 1 + elementCount * elementSize) {
        return false;
    }

    const uint8_t* element = reader.Here();
    std::vector<uint16_t> index(dimensionCount, 0);
    for (uint32_t n = 0; n < elementCount; ++n, element += elementSize) {
        if (numbers) {
            entries.push_back({name + Subscripts(index), FormatSinclairNumber(element)});
        } else {
            entries.push_back({name + "$" + Subscripts(index), QuotedCodes(charMap, element, 1)});
        }
        for (size_t d = dimensionCount; d-- > 0;) {
            if (++index[d] < sizes[d]) break;
            index[d] = 0;
        }
    }
    reader.Skip(size_t{elementCount} * elementSize);
    return true;
}

} // namespace

void ListBasicVariables(ByteSpan variables, std::vector<BasicVariable>& entries, const CharMap& charMap,
                        MachineType model)
{
    const bool zx81 = UsesZX81Rules(model);
    // The ZX81 keeps letters in its own character codes, the Spectrum in ASCII.
    const auto character = [&](uint8_t code) {
        return zx81 ? CodeText(charMap, code) : std::string(1, static_cast<char>(code));
    };
    VariableReader reader(variables);
    while (!reader.AtEnd()) {
        const uint8_t first = reader.Byte();
        const auto type = static_cast<uint8_t>(first >> 5);
        std::string name = zx81 ? CodeText(charMap, (first & kLetterBits) | 0x20)
                                : std::string(1, static_cast<char>((first & kLetterBits) + 0x60));
        std::string value;
        switch (type) {
        case kString:
            if (reader.Left() < 3) break;
            name += "$";
            if (const uint16_t length = reader.Word(); length == 0 || length > reader.Left()) {
                value = "\"\"";
            } else {
                value = QuotedCodes(charMap, reader.Here(), length);
                reader.Skip(length);
            }
            break;
        case kNumber:
            if (reader.Left() < kVariableNumberSize) break;
            value = FormatSinclairNumber(reader.Here());
            reader.Skip(kVariableNumberSize);
            break;
        case kLongNameNumber: {
            if (reader.Left() < kVariableNumberSize + 1) break;
            const std::optional<std::string> tail = reader.NameTail(character);
            if (!tail || reader.Left() < kVariableNumberSize) break;
            name += *tail;
            value = FormatSinclairNumber(reader.Here());
            reader.Skip(kVariableNumberSize);
            break;
        }
        case kNumberArray:
        case kCharacterArray:
            if (!ListArray(reader, name, type == kNumberArray, charMap, entries)) return;
            continue;
        case kForLoop: {
            if (reader.Left() < 3 * kVariableNumberSize + 2) break;
            const uint8_t* numbers = reader.Here();
            reader.Skip(3 * kVariableNumberSize);
            const uint16_t line = reader.Word();
            value = "FOR " + FormatSinclairNumber(numbers) + " TO " + FormatSinclairNumber(numbers + kVariableNumberSize) +
                    " STEP " + FormatSinclairNumber(numbers + 2 * kVariableNumberSize) + " @ line " + std::to_string(line);
            if (!zx81 && reader.Left() > 0) value.append(":").append(std::to_string(reader.Byte()));
            break;
        }
        default: break;
        }
        if (value.empty()) return;
        entries.push_back({std::move(name), std::move(value)});
    }
}

void ListZX80BasicVariables(ByteSpan variables, std::vector<BasicVariable>& entries, const CharMap& charMap)
{
    const auto integer = [](VariableReader& reader) {
        return std::to_string(static_cast<int16_t>(reader.Word()));
    };
    VariableReader reader(variables);
    while (!reader.AtEnd()) {
        const uint8_t first = reader.Byte();
        std::string name = CodeText(charMap, (first & kLetterBits) | 0x20);
        std::string value;
        switch (first >> 5) {
        case kZX80LongInteger: {
            if (reader.Left() < 3) break;
            const std::optional<std::string> tail =
                reader.NameTail([&](uint8_t code) { return CodeText(charMap, code); });
            if (!tail || reader.Left() < 2) break;
            name += *tail;
            value = integer(reader);
            break;
        }
        case kZX80Integer:
            if (reader.Left() >= 2) value = integer(reader);
            break;
        case kZX80String: {
            if (reader.Left() < 3) break;
            const uint8_t* codes = reader.Here();
            size_t length = 0;
            while (length < reader.Left() && codes[length] != kZX80StringEnd) ++length;
            if (length == reader.Left()) break;
            name += "$";
            value = QuotedCodes(charMap, codes, length);
            reader.Skip(length + 1);
            break;
        }
        case kZX80IntegerArray: {
            if (reader.Left() < 1) break;
            const uint8_t highest = reader.Byte();
            if (reader.Left() < 2 * (size_t{highest} + 1)) return;
            for (unsigned i = 0; i <= highest; ++i) {
                entries.push_back({name + "(" + std::to_string(i) + ")", integer(reader)});
            }
            continue;
        }
        case kZX80ForLoop: {
            if (reader.Left() < 6) break;
            const std::string start = integer(reader);
            const std::string limit = integer(reader);
            value = "FOR " + start + " TO " + limit + " @ line " + std::to_string(reader.Word());
            break;
        }
        default: break;
        }
        if (value.empty()) return;
        entries.push_back({std::move(name), std::move(value)});
    }
}
