#pragma once
// The one place that pairs each machine model with its class: the host and the tests
// make every machine here, so no class is ever built for a model it does not emulate.
#include <memory>

#include "emulation/Machine.h"

class MachineHostServices;

// A new machine of `type`, not yet powered on (the ZX80, ZX81 and Jupiter ACE are ready
// at once), acting on `config`; null for MACHINE_NONE or a value that names no model.
std::unique_ptr<Machine> ConstructMachine(MachineType type, MachineHostServices* host,
                                          const MachineConfig& config = MachineConfig::Defaults());

// The same machine as its model's class, for code that needs the model's own
// operations; null when `type` is not a model of that class.
template <typename Model>
std::unique_ptr<Model> ConstructModel(MachineType type, MachineHostServices* host,
                                      const MachineConfig& config = MachineConfig::Defaults())
{
    std::unique_ptr<Machine> machine = ConstructMachine(type, host, config);
    auto* model = dynamic_cast<Model*>(machine.get());
    if (model == nullptr) return nullptr;
    machine.release();
    return std::unique_ptr<Model>(model);
}
