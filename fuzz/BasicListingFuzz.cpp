// Arbitrary bytes as a BASIC program area or variables area, listed by every lister with
// each combination of the two listing settings. The first byte chooses the lister and
// the settings; the rest is the area. A listing must end, read nothing outside the
// bytes, and give no more lines or entries than the area could hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "basictext/BasicListing.h"
#include "foundation/Settings.h"

namespace {

// A program line takes at least two bytes, a variable at least one; an array lists
// each element, and the listers refuse arrays of more than 64,000.
constexpr size_t kMaxArrayElements = 64000;

void Exercise(const uint8_t* data, size_t size)
{
    if (size == 0) return;
    const uint8_t choice = data[0];
    const ByteSpan area(data + 1, size - 1);
    Settings& settings = GetSettings();
    settings.GenShowHiddenNumbers = (choice & 0x10) != 0;
    settings.GenShowBasicLinesContainingCode = (choice & 0x20) != 0;

    std::vector<ListingLine> lines;
    std::vector<BasicVariable> entries;
    switch (choice & 0x07) {
    case 0: ListBasicProgram(area, SpectrumCharMap48(), 0x0E, lines); break;
    case 1: ListBasicProgram(area, ZX81CharMap(), 0x7E, lines); break;
    case 2: ListZX80BasicProgram(area, lines); break;
    case 3: ListBasicVariables(area, entries, SpectrumCharMap128(), MACHINE_ZXSPECTRUM128); break;
    case 4: ListBasicVariables(area, entries, ZX81CharMap(), MACHINE_ZX81); break;
    default: ListZX80BasicVariables(area, entries, ZX80CharMap()); break;
    }
    if (lines.size() > area.size / 2 + 1) std::abort();
    if (entries.size() > area.size * kMaxArrayElements) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Exercise(data, size);
    return 0;
}
