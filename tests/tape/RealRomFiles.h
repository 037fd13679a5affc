#pragma once
// The files in ../shared/roms of the Spectrum models with more than one ROM, by the
// catalogue slot each fills.
#include <utility>
#include <vector>

#include "foundation/NameTables.h"

namespace lumo::test {

using RomFiles = std::vector<std::pair<RomId, const char*>>;

inline const RomFiles k128Roms = {{ROM_ZXSPECTRUM128_0, "128-0.rom"}, {ROM_ZXSPECTRUM128_1, "128-1.rom"}};
inline const RomFiles kPlus2Roms = {{ROM_ZXSPECTRUMPLUS2_0, "plus2-0.rom"}, {ROM_ZXSPECTRUMPLUS2_1, "plus2-1.rom"}};
// The +2A reads the same four.
inline const RomFiles kPlus3Roms = {{ROM_ZXSPECTRUMPLUS3_0, "plus3-40-0.rom"},
                                    {ROM_ZXSPECTRUMPLUS3_1, "plus3-40-1.rom"},
                                    {ROM_ZXSPECTRUMPLUS3_2, "plus3-40-2.rom"},
                                    {ROM_ZXSPECTRUMPLUS3_3, "plus3-40-3.rom"}};

} // namespace lumo::test
