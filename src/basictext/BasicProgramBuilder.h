#pragma once
// A tokenized ZX Spectrum BASIC program built line by line from text, as the ROM would
// store it: each line tokenized with the 48K keyword map, every number followed by the
// hidden five-byte form the ROM keeps after its digits, and the lines numbered from 10
// in steps of 10. The result is a program area without variables, ready to be saved as
// a program on tape.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/LSError.h"

class BasicProgramBuilder {
public:
    static constexpr uint16_t kFirstLine = 10;
    static constexpr uint16_t kLineStep = 10;

    // Appends `text` as the next line. An empty text ("Empty BASIC line") or a number
    // above 65,535 ("Number out of range") is refused with LS_BAD_PARAM and the reason
    // in `error`; a refused line adds nothing and uses up no line number.
    LSError AddLine(const std::string& text, std::string& error);

    const std::vector<uint8_t>& Program() const { return m_program; }
    // The number given to the most recent line.
    uint16_t LastLine() const { return m_lastLine; }

private:
    std::vector<uint8_t> m_program;
    uint16_t m_nextLine = kFirstLine;
    uint16_t m_lastLine = 0;
};
