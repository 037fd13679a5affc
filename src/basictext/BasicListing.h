#pragma once
// Readable text from Sinclair BASIC as the machines store it: the tokenized lines of a
// program area and the entries of a variables area, for the Spectrum and ZX81 formats
// (which share their layout) and for the ZX80's own. Everything works on bytes the
// caller copied out of memory or a tape block; a listing never fails, it stops at the
// first line or variable that does not fit and keeps what it has listed.
//
// Two settings change a program listing, read at each call: gen.show_hidden_numbers
// shows the five-byte number the ROM keeps after the digits of each number, and
// gen.show_basic_lines_containing_code (on by default) cuts a line that holds machine
// code short with a notice instead of listing it as keyword soup.
#include <cstdint>
#include <string>
#include <vector>

#include "basictext/CharacterSets.h"
#include "foundation/ByteSpan.h"
#include "foundation/NameTables.h"

struct ListingLine {
    uint16_t number = 0;
    std::string text;

    bool operator==(const ListingLine&) const = default;
};

// One listed variable; an array is listed element by element ("a(1,2)", "b$(2,3)").
struct BasicVariable {
    std::string name;
    std::string value;

    bool operator==(const BasicVariable&) const = default;
};

// A Spectrum or ZX81 program area: the Spectrum passes its 48K map and the marker 0x0E,
// the ZX81 its map and 0x7E. A line number of 0x4000 or more ends the program.
void ListBasicProgram(ByteSpan program, const CharMap& charMap, uint8_t numberMarker,
                      std::vector<ListingLine>& lines);
// A ZX80 program area (lines without a length field, each ending in NEWLINE).
void ListZX80BasicProgram(ByteSpan program, std::vector<ListingLine>& lines);

// A Spectrum or ZX81 variables area up to its end marker 0x80; `model` 6 or 7 reads
// the ZX81's names, any other the Spectrum's.
void ListBasicVariables(ByteSpan variables, std::vector<BasicVariable>& entries, const CharMap& charMap,
                        MachineType model);
// A ZX80 variables area, whose numbers are 16-bit integers.
void ListZX80BasicVariables(ByteSpan variables, std::vector<BasicVariable>& entries, const CharMap& charMap);

// A five-byte Sinclair number: the small-integer form as an integer ("-1"), any other
// as a fixed-point number with six decimals ("0.500000"), whatever the process locale.
std::string FormatSinclairNumber(const uint8_t bytes[5]);
// The hidden number whose five bytes start at `offset`, in brackets; "[Not Enough FP
// Data]" when the span ends before them.
std::string FormatHiddenNumber(ByteSpan bytes, size_t offset);

// Appends `text` numbered 10 after the last line (0 in an empty listing), for the
// separator lines of tape listings.
void AddListingLine(const std::string& text, std::vector<ListingLine>& lines);
