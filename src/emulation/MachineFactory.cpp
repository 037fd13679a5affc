/*
 * Maps a model number to a new machine object, handing the host and the configuration to its
 * constructor.
 */
#include "emulation/MachineFactory.h"

#include "emulation/Jupiter.h"
#include "emulation/Speccy128.h"
#include "emulation/Speccy48.h"
#include "emulation/SpeccyPlus3.h"
#include "emulation/ZX81.h"

std::unique_ptr<Machine> ConstructMachine(MachineType type, MachineHostServices* host, const MachineConfig& config)
{
    // Models that share a class share a case, and the class receives `type` to tell them apart;
    // Jupiter serves a single model, so its constructor takes none.
    switch (type) {
    case MACHINE_ZXSPECTRUM16:
    case MACHINE_ZXSPECTRUM48: return std::unique_ptr<Machine>(new Speccy48(type, host, config));
    case MACHINE_ZXSPECTRUM128:
    case MACHINE_ZXSPECTRUMPLUS2: return std::unique_ptr<Machine>(new Speccy128(type, host, config));
    case MACHINE_ZXSPECTRUMPLUS2A:
    case MACHINE_ZXSPECTRUMPLUS3: return std::unique_ptr<Machine>(new SpeccyPlus3(type, host, config));
    case MACHINE_ZX80:
    case MACHINE_ZX81: return std::unique_ptr<Machine>(new ZX81(type, host, config));
    case MACHINE_JUPITERACE: return std::unique_ptr<Machine>(new Jupiter(host, config));
    default: return nullptr;
    }
}
