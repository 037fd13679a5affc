#include "devtools/Z80AsmExpressionEvaluator.h"

#include "devtools/Z80Assembler.h"

namespace zude80 {

namespace {

int32_t AddWordOperator(utils::Evaluator& evaluator, const char* token)
{
    utils::EvaluatorOperator op{token, 0, true, false};
    evaluator.AddUserOperator(op);
    return op.id;
}

} // namespace

Z80AsmExpressionEvaluator::Z80AsmExpressionEvaluator(Z80Assembler& assembler)
    : m_assembler(assembler)
{
    m_binarySuffix = true;
    m_hexSuffix = true;
    m_hashPrefix = true;
    m_percentPrefix = true;
    m_highId = AddWordOperator(*this, "HIGH");
    m_lowId = AddWordOperator(*this, "LOW");
    m_wordId = AddWordOperator(*this, "WORD");
}

bool Z80AsmExpressionEvaluator::LookupIdentifier(std::string_view name, int64_t& value)
{
    if (name == "$") {
        value = m_assembler.GetProgramCounter();
        return true;
    }
    uint64_t resolved = 0;
    if (!m_assembler.ResolveSymbol(name, resolved)) return false;
    value = static_cast<int64_t>(resolved);
    return true;
}

bool Z80AsmExpressionEvaluator::ApplyUserOperator(int32_t operatorId)
{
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

} // namespace zude80
