#pragma once
// Intel HEX text as the assembler writes and reads it: data records (type 00) and the
// end-of-file record (type 01) only; extended address records are neither written nor
// accepted.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ByteSpan.h"
#include "foundation/LSError.h"

namespace utils {

// Writes `bytes` as records of up to 32 bytes starting at `startAddress` (wrapping at
// 0xFFFF), then the end record; lines end with a line feed. False when the file
// cannot be created or written.
bool WriteIntelHex(const std::wstring& path, ByteSpan bytes, uint16_t startAddress);

// Joins the data of all records up to the end record in file order; the addresses of
// records after the first are not used. `start` receives the first record's address
// unless it already holds a value. LS_BAD_SNAPSHOT for a malformed line, LS_BAD_PARAM
// for a checksum mismatch, LS_NOT_SUPPORTED for another record type; `out` then keeps
// the data of the records before the bad line.
LSError DecodeIntelHex(const std::vector<uint8_t>& text, std::vector<uint8_t>& out, std::optional<uint16_t>& start);

} // namespace utils
