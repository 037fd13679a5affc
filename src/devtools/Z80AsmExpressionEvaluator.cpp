/*
 * Turns a name met in an expression into its number; a name the assembler cannot resolve gives
 * false and leaves `value` untouched.
 */
#include "devtools/Z80AsmExpressionEvaluator.h"

#include "devtools/Z80Assembler.h"

namespace zude80 {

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

} // namespace zude80
