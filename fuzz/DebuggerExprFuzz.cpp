// Arbitrary text as a debugger expression and as a Lua command whose @-names are
// expanded, as breakpoint conditions, snippets and scripts pass them: on a host with a
// 48K Spectrum, a user symbol file and the system variables as symbols, and on a host
// without a machine. The expansion must end, and since each name it replaces has two or
// more characters and becomes at most 20 ("-9223372036854775808"), the text grows at
// most tenfold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzHostSeed.h"
#include "ScratchFolder.h"
#include "emulation/MachineFactory.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"
#include "host/DebuggerEvalExpr.h"
#include "host/MachineHost.h"

namespace {

MachineInput g_input{};
MachineHost* g_withMachine = nullptr;
MachineHost* g_withoutMachine = nullptr;

void Check(bool condition)
{
    if (!condition) std::abort();
}

void Exercise(DebuggerEvalExpr& evaluator, const std::string& text)
{
    int64_t value = 0x5A5A;
    const bool ok = evaluator.Evaluate(text, value);
    Check(ok == (evaluator.GetLastResult() == utils::Evaluator::Result::Ok));
    Check(ok || value == 0x5A5A);

    std::string expanded = text;
    evaluator.ExpandAtExpressions(expanded);
    Check(expanded.size() <= 10 * text.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GetSettings().DebuggerExposeSysVars = true;
    const std::filesystem::path symbols = fuzz::ScratchFolder() / "program.sym";
    std::ofstream(symbols) << "start\t\tEQU 08000H\nloop\t\tEQU 08005H\nhl2\t\tEQU 0FFFFH\n";

    static MachineHost withMachine(&g_input, lumo::fuzz::kFuzzHostSeed);
    withMachine.ReplaceMachine(ConstructMachine(MACHINE_ZXSPECTRUM48, &withMachine));
    if (!withMachine.GetSymbols().LoadSymbols(IMPORT_PASMO, platform::FromFsPath(symbols))) std::abort();
    static MachineHost withoutMachine(&g_input, lumo::fuzz::kFuzzHostSeed);
    g_withMachine = &withMachine;
    g_withoutMachine = &withoutMachine;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Exercise(g_withMachine->GetEvaluator(), text);
    Exercise(g_withoutMachine->GetEvaluator(), text);
    return 0;
}
