#pragma once
// For tests that set up a machine through the settings record: the configuration the
// host would hand a machine made now.
#include "emulation/MachineConfig.h"
#include "foundation/Settings.h"

namespace lumo::test {

inline MachineConfig ConfigFromSettings() { return MachineConfig::From(GetSettings()); }

} // namespace lumo::test
