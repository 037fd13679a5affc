// Arbitrary text typed into each machine, as keyboard commands and pasted BASIC reach
// it: tokenized with the machine's character set, listed back, and turned into key
// presses; the same bytes also go to the lister and the key tables as codes. Every code
// made must be one the set knows, and every key press one of the 40 keys or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "basictext/BasicTokenizer.h"
#include "basictext/CharacterSets.h"
#include "basictext/TextToKeys.h"
#include "foundation/ByteSpan.h"

namespace {

using TextToKeys = LSError (*)(ByteSpan codes, std::vector<uint16_t>& keys, bool appendFinal);

struct Model {
    MachineType type;
    const CharMap& (*charMap)();
    TextToKeys textToKeys; // null: the machine types codes, not key presses
};

const Model kModels[] = {
    {MACHINE_ZXSPECTRUM48, SpectrumCharMap48, SpectrumTextToKeys},
    {MACHINE_ZXSPECTRUM128, SpectrumCharMap128, SpectrumTextToKeys},
    {MACHINE_ZX81, ZX81CharMap, ZX81TextToKeys},
    {MACHINE_ZX80, ZX80CharMap, ZX80TextToKeys},
    {MACHINE_JUPITERACE, JupiterCharMap, nullptr},
};

constexpr uint8_t kNoKey = 0xFF;
constexpr uint8_t kKeyCount = 40;

void Check(bool condition)
{
    if (!condition) std::abort();
}

void CheckKeys(TextToKeys textToKeys, ByteSpan codes)
{
    std::vector<uint16_t> keys;
    if (textToKeys(codes, keys, true) != LS_OK) return;
    // At most a mode change and a key per code, and the final ENTER or NEWLINE.
    Check(keys.size() <= 2 * codes.size + 1);
    for (const uint16_t key : keys) {
        for (const uint8_t half : {static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)}) {
            Check(half == kNoKey || half < kKeyCount);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const Model& model : kModels) {
        const CharMap& charMap = model.charMap();
        std::vector<uint8_t> codes;
        Check(TokenizeBasicText(charMap, text, codes, model.type) == LS_OK);
        Check(codes.size() <= size);
        for (const uint8_t code : codes) Check(charMap.count(code) == 1);
        DetokenizeBasicBytes(charMap, codes.data(), codes.size());
        DetokenizeBasicBytes(charMap, data, size);
        if (model.textToKeys) {
            CheckKeys(model.textToKeys, ByteSpan(codes.data(), codes.size()));
            CheckKeys(model.textToKeys, ByteSpan(data, size));
        }
    }
    return 0;
}
