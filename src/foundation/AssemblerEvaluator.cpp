/*
 * Switches on the assembler's number forms and registers three word operators, whose ids
 * ApplyUserOperator later uses to tell them apart.
 */
#include "foundation/AssemblerEvaluator.h"

namespace utils {

namespace {

int32_t AddWordOperator(Evaluator& evaluator, const char* token)
{
    // The id is read back from op after registration.
    EvaluatorOperator op{token, 0, true, false};
    evaluator.AddUserOperator(op);
    return op.id;
}

} // namespace

AssemblerEvaluator::AssemblerEvaluator()
{
    m_binarySuffix = true;
    m_hexSuffix = true;
    m_hashPrefix = true;
    m_percentPrefix = true;
    m_highId = AddWordOperator(*this, "HIGH");
    m_lowId = AddWordOperator(*this, "LOW");
    m_wordId = AddWordOperator(*this, "WORD");
}

bool AssemblerEvaluator::ApplyUserOperator(int32_t operatorId)
{
    // Foreign ids are turned down before the pop, leaving the value stack untouched.
    if (operatorId != m_highId && operatorId != m_lowId && operatorId != m_wordId) return false;
    const int64_t value = PopValue();
    if (operatorId == m_highId) {
        PushValue((value >> 8) & 0xFF);
    } else if (operatorId == m_lowId) {
        PushValue(value & 0xFF);
    } else {
        PushValue(value & 0xFFFF);
    }
    return true;
}

} // namespace utils
