// Arbitrary bytes as one assembler statement, encoded with and without forward
// references: every outcome must be a known error code, and a failure must leave no
// bytes and no flags behind.
#include "devtools/Z80Instruction.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/AssemblerEvaluator.h"

namespace {

class FuzzEvaluator : public utils::AssemblerEvaluator {
protected:
    // Names of up to three bytes resolve, longer ones are unknown (forward references).
    bool LookupIdentifier(std::string_view name, int64_t& value) override
    {
        if (name.size() > 3) return false;
        value = static_cast<int64_t>(name.size()) * 0x41;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzEvaluator evaluator;
    static zude80::Z80Instruction encoder(evaluator);
    const std::string_view statement(reinterpret_cast<const char*>(data), size);
    for (bool forward : {true, false}) {
        encoder.SetAllowForwardReferences(forward);
        encoder.SetAddress(static_cast<uint16_t>(size * 977));
        const int code = encoder.Assemble(statement);
        if (code < 0 || code > zude80::Z80Instruction::kMissingInstruction) std::abort();
        if (code != 0 && (!encoder.GetBytes().empty() || encoder.IsUndocumented() || encoder.IsUnresolved())) {
            std::abort();
        }
        if (encoder.GetErrorPosition() > size) std::abort();
    }
    return 0;
}
