#pragma once
// An Evaluator that reads expressions as Z80 assembler text writes them: the number
// forms #FF, %101, 0FFh and 101b besides the plain ones, and the word operators HIGH,
// LOW and WORD (bits 8-15, bits 0-7 and bits 0-15 of their operand). Names are still
// the subclass's: the assembler resolves its labels, the debugger registers and symbols.
#include <cstdint>

#include "foundation/Evaluator.h"

namespace utils {

class AssemblerEvaluator : public Evaluator {
public:
    AssemblerEvaluator();

protected:
    bool ApplyUserOperator(int32_t operatorId) override;

private:
    int32_t m_highId = 0;
    int32_t m_lowId = 0;
    int32_t m_wordId = 0;
};

} // namespace utils
