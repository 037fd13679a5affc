#pragma once
// The fixed words that name the metadata of tape images: the archive-information fields
// of a TZX archive block, the hardware types, ids and compatibility values of a TZX
// hardware block, and the tape file extensions the deck accepts. The TZX reader names
// what it reads with them; the tape image writer and the assembler's TAPEINFO directive
// turn names back into ids. All of them are constant tables.
#include <cstdint>
#include <string>
#include <vector>

#include "tape/CassetteBlock.h"

// "Title", "Publisher", ... "Origin" for 0 to 8, "Comment" for 255; any other id gives
// "<Unknown info type #9>".
std::string ArchiveInfoName(uint8_t id);
// The ten names in id order (0 to 8, then 255).
std::vector<std::string> ArchiveInfoNames();
// The id whose name equals `name` whole, ignoring letter case; false (and *id left as it
// was) when none does.
bool ArchiveInfoIdFromName(const std::string& name, uint8_t* id);

// "4 (Joysticks)"; a type without a name is its number alone.
std::string HardwareTypeName(uint8_t type);
// "1 (ZX Spectrum 48k, Plus)"; only computers and joysticks have names for their ids.
std::string HardwareIdName(const CassetteBlock::HardwareEntry& entry);
// "type 0 (Computers), id 1 (ZX Spectrum 48k, Plus) runs on this machine".
std::string HardwareEntryText(const CassetteBlock::HardwareEntry& entry);

// The extensions of the tape file types, built once.
const std::vector<std::string>& CachedTapeExtensions();
