#pragma once
// The character sets of the Sinclair machines and the Jupiter ACE: for each family a
// table from a one-byte code to the text the program shows for it (a character, a
// notation such as "{UKP}" or "\A", or a whole BASIC keyword), with the spacing rules
// of keywords. The tables are built once on first use and never change afterwards.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct CharMapEntry {
    std::string text;
    bool spaceBefore = false; // may take one space before it (see DetokenizeBasicByte)
    bool spaceAfter = false;  // takes one space after it
    bool inverse = false;     // an inverse-video character; never produced by the tokenizer
    bool listable = true;     // false for codes that exist only to be produced by the tokenizer
};

// Ordered by code: the tokenizer relies on walking it from the lowest code upwards.
using CharMap = std::map<uint8_t, CharMapEntry>;

// ZX Spectrum 16K and 48K.
const CharMap& SpectrumCharMap48();
// Spectrum 128, +2, +2A and +3: the 48K set with "SPECTRUM" and "PLAY" in place of
// the last two user-defined graphics.
const CharMap& SpectrumCharMap128();
const CharMap& ZX81CharMap();
const CharMap& ZX80CharMap();
const CharMap& JupiterCharMap();

// The text of one code. `spaceFlag` is carried from one code to the next: it is true
// when the previous text ended with a space, so that a keyword does not add a second.
// A code the map lacks, or one that is not listable, becomes "\" and three decimal digits.
std::string DetokenizeBasicByte(const CharMap& charMap, uint8_t code, bool& spaceFlag);

// The text of a whole byte sequence; a keyword at the very start gets no space before it.
std::string DetokenizeBasicBytes(const CharMap& charMap, const uint8_t* bytes, size_t length);
