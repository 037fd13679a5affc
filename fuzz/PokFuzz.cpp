// Arbitrary bytes as a POK trainer file, parsed against a running 128, whose every valid
// trainer is then applied (a user value of 0 where one is asked for) and removed. A
// trainer list that breaks the parser's own rules is a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzHostSeed.h"
#include "host/MachineHost.h"
#include "host/SGDPokeManager.h"

namespace {

MachineHost& TheHost()
{
    static MachineInput input;
    static MachineHost host(&input, lumo::fuzz::kFuzzHostSeed);
    static Machine* machine = host.PowerOnNewMachine(MACHINE_ZXSPECTRUM128);
    (void)machine;
    return host;
}

void Check(SGDPokeManager& trainers, LSError status)
{
    size_t valid = 0;
    for (const Trainer& trainer : trainers.GetTrainers()) {
        size_t userValues = 0;
        for (const TrainerPoke& poke : trainer.pokes) {
            if (poke.bank > 15) std::abort();
            if (poke.userValue) ++userValues;
            if (poke.userValue && poke.value != poke.current) std::abort();
        }
        if (trainer.valid != trainer.error.empty()) std::abort();
        if (trainer.valid && userValues > 1) std::abort();
        if (trainer.hasUserValue != (userValues > 0)) std::abort();
        if (trainer.valid) ++valid;
    }
    if (valid != trainers.GetValidTrainerCount() || (status == LS_OK) != (valid > 0)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SGDPokeManager& trainers = TheHost().GetTrainers();
    trainers.Clear();
    const LSError status = trainers.ParsePOKFile(std::vector<uint8_t>(data, data + size));
    Check(trainers, status);
    for (size_t index = 0; index < trainers.GetTrainers().size(); ++index) {
        const bool valid = trainers.GetTrainers()[index].valid;
        if ((trainers.ApplyTrainer(index, 0) == LS_OK) != valid) std::abort();
        if ((trainers.RemoveTrainer(index) == LS_OK) != valid) std::abort();
    }
    return 0;
}
