#pragma once
// The assembler's expression evaluator: the program's evaluator with the number forms
// of assembler sources switched on (#FF, %101, 0FFh, 101b), "$" as the program counter,
// every other name looked up in the assembler's symbol tables, and the word operators
// HIGH, LOW and WORD.
#include <cstdint>
#include <string_view>

#include "foundation/Evaluator.h"

namespace zude80 {

class Z80Assembler;

class Z80AsmExpressionEvaluator : public utils::Evaluator {
public:
    explicit Z80AsmExpressionEvaluator(Z80Assembler& assembler);

protected:
    bool LookupIdentifier(std::string_view name, int64_t& value) override;
    bool ApplyUserOperator(int32_t operatorId) override;

private:
    Z80Assembler& m_assembler;
    int32_t m_highId = 0;
    int32_t m_lowId = 0;
    int32_t m_wordId = 0;
};

} // namespace zude80
