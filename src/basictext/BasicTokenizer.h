#pragma once
// Turns a line of text as a person would type it into the codes of a machine's
// character set: each keyword becomes its one-byte code, every other character its
// character code. The tokenizer knows no BASIC syntax; numbers stay as their digits and
// get no hidden binary form.
//
// Two marks steer it: a backtick switches keyword recognition off and on, and a full
// stop after the first letters of a keyword abbreviates it ("PR." is PRINT).
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/LSError.h"
#include "foundation/NameTables.h"
#include "basictext/CharacterSets.h"

// Empties `codes` and fills it with the codes of `text`. The ZX80 and ZX81 match single
// characters in upper case (their sets have no lower-case letters); the other models
// keep the case of single characters. Keywords are matched in any case. Characters the
// map does not know become "?". Returns LS_BAD_PARAM, with `codes` empty, when the map
// has no space character.
LSError TokenizeBasicText(const CharMap& charMap, const std::string& text, std::vector<uint8_t>& codes,
                          MachineType model);

// The text as the machine would list it: tokenized, then turned back into text. `out`
// is left unchanged when tokenizing fails.
LSError NormalizeBasicText(const CharMap& charMap, const std::string& text, std::string& out, MachineType model);
