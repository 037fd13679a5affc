#pragma once
// The assembler's expression evaluator: "$" is the program counter and every other name
// is looked up in the assembler's symbol tables; the number forms and the HIGH, LOW and
// WORD operators are those of all assembler text.
#include <cstdint>
#include <string_view>

#include "foundation/AssemblerEvaluator.h"

namespace zude80 {

class Z80Assembler;

class Z80AsmExpressionEvaluator : public utils::AssemblerEvaluator {
public:
    explicit Z80AsmExpressionEvaluator(Z80Assembler& assembler) : m_assembler(assembler) {}

protected:
    bool LookupIdentifier(std::string_view name, int64_t& value) override;

private:
    Z80Assembler& m_assembler;
};

} // namespace zude80
