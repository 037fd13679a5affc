#pragma once
// An instruction encoder with an evaluator of its own, for the assembler's tests: the
// assembler's number notations (#FF, %101, 0FFh, 101b), "$" as the encoder's address
// and a table of symbols that a test fills.
//
//   Z80EncoderHarness z80;
//   z80.m_symbols["LATER"] = 5;
//   z80.Encode("jr LATER", 0x8000);   the code; the results are in z80.m_encoder
//   HexText(z80.m_encoder.GetBytes()) "18 FE" style text of bytes
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "devtools/Z80Instruction.h"
#include "foundation/AssemblerEvaluator.h"
#include "foundation/HexText.h"

namespace zude80::test {

class Z80EncoderHarness : public utils::AssemblerEvaluator {
public:
    int Encode(std::string_view statement, uint16_t address = 0)
    {
        m_encoder.SetAddress(address);
        return m_encoder.Assemble(statement);
    }

    std::unordered_map<std::string, int64_t> m_symbols;
    Z80Instruction m_encoder{*this};

protected:
    bool LookupIdentifier(std::string_view name, int64_t& value) override
    {
        if (name == "$") {
            value = m_encoder.GetAddress();
            return true;
        }
        const auto found = m_symbols.find(std::string(name));
        if (found == m_symbols.end()) return false;
        value = found->second;
        return true;
    }
};

// "DD 7E 00"; empty for no bytes.
inline std::string HexText(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += utils::Hex2(byte);
    }
    return text;
}

} // namespace zude80::test
