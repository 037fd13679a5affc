// Arbitrary expression text through the evaluator, with and without the optional number
// notations and with word operators registered, as the debugger and the assembler use it.
#include "foundation/Evaluator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

class FuzzEvaluator : public utils::Evaluator {
public:
    explicit FuzzEvaluator(bool notations)
    {
        m_binarySuffix = notations;
        m_hexSuffix = notations;
        m_hashPrefix = notations;
        m_percentPrefix = notations;
        for (const char* token : {"HIGH", "LOW", "WORD", "@"}) {
            utils::EvaluatorOperator op{token, 0, true, false};
            AddUserOperator(op);
            if (m_firstUserId < 0) m_firstUserId = op.id;
        }
    }

protected:
    // Short names resolve, longer ones are unknown, so both paths are exercised.
    bool LookupIdentifier(std::string_view name, int64_t& value) override
    {
        if (name.size() > 3) return false;
        value = static_cast<int64_t>(name.size()) * 0x1111;
        return true;
    }

    // HIGH and LOW are computed; WORD is left unhandled on purpose; "@" pops and pushes.
    bool ApplyUserOperator(int32_t id) override
    {
        const int32_t index = id - m_firstUserId;
        if (index == 2) return false;
        const int64_t operand = PopValue();
        PushValue(index == 0 ? (operand >> 8) & 0xFF : operand & 0xFF);
        return true;
    }

private:
    int32_t m_firstUserId = -1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzEvaluator plain(false);
    static FuzzEvaluator withNotations(true);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (FuzzEvaluator* evaluator : {&plain, &withNotations}) {
        int64_t value = 0x5A5A;
        const bool ok = evaluator->Evaluate(text, value);
        const bool resultMatches = ok == (evaluator->GetLastResult() == utils::Evaluator::Result::Ok);
        if (!resultMatches || evaluator->GetPosition() > size || (!ok && value != 0x5A5A)) std::abort();
    }
    return 0;
}
