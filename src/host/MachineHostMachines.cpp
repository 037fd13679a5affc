// Machine creation by model: the machine factory's model, powered on, with the joystick
// interfaces and the add-ons the settings configure.
#include "host/MachineHost.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "emulation/Machine.h"
#include "emulation/MachineFactory.h"
#include "emulation/Peripheral.h"
#include "foundation/Settings.h"
#include "host/SGDPokeManager.h"

namespace {

// The interface each emulated joystick kind needs, in the order they are attached.
// Kinds 0 to 4 (none, cursor keys, Sinclair ports) need none.
constexpr int32_t kBoldfieldJoystick = 7;
// The order of the rows is the order of attachment, whichever joystick setting asked for the kind.
constexpr std::pair<int32_t, PeripheralType> kJoystickInterfaces[] = {
    {JOYSTICK_KEMPSTON, PERIPHERAL_KEMPSTON_JOYSTICK},
    {JOYSTICK_FULLER, PERIPHERAL_FULLER_BOX},
    {kBoldfieldJoystick, PERIPHERAL_BOLDFIELD_JOYSTICK},
};

// Bit n of the mask stands for PeripheralType n, so a mask of 5 attaches types 0 and 2, in rising
// order. Bits from kPeripheralTypeCount up are ignored.
void AttachMask(Machine& machine, uint32_t mask)
{
    for (uint32_t type = 0; type < kPeripheralTypeCount; ++type) {
        if ((mask >> type & 1) != 0) machine.AddPeripheral(static_cast<PeripheralType>(type));
    }
}

// AttachMask, then the page tables once when an attached add-on brings memory.
void AttachMaskAndMap(Machine& machine, uint32_t mask)
{
    AttachMask(machine, mask);
    for (uint32_t type : machine.GetAttachedIds()) {
        // Leaving the loop here, rather than skipping the id, relies on the attached ids coming in
        // rising order.
        if (type >= kPeripheralTypeCount) break;
        if (machine.GetPeripheral(static_cast<PeripheralType>(type))->MapsMemory()) {
            // One call serves every add-on attached above, so the search ends at the first that
            // maps memory.
            machine.ApplyMemoryMaps();
            break;
        }
    }
}

} // namespace

// Replaces the machine and returns the new one, or null when the factory makes none. The old
// machine is given up before the new one is built, so a failure does not bring it back.
Machine* MachineHost::PowerOnNewMachine(MachineType model)
{
    SetPaused(false);
    SetMachine(nullptr);
    // Trainers hold bytes read from the old machine's memory, so they go with it.
    m_trainers->Clear();
    const Settings& settings = GetSettings();
    std::unique_ptr<Machine> created = ::ConstructMachine(model, this, MachineConfig::From(settings));
    if (!created) return nullptr;
    created->PowerOn();
    // `created` is empty after this move; the rest works through m_machine.
    SetMachine(std::move(created));
    Machine& machine = *m_machine;

    const int32_t joysticks[] = {settings.EmulatedJoystick, settings.Joystick1EmuType, settings.Joystick2EmuType};
    for (const auto& [kind, type] : kJoystickInterfaces) {
        // Walking the table rather than the settings attaches an interface once even when two
        // joysticks share its kind.
        if (std::find(std::begin(joysticks), std::end(joysticks), kind) != std::end(joysticks)) {
            machine.AddPeripheral(type);
        }
    }
    machine.RefreshDisplay();
    NotifyListeners(kEventMachineCreated, model);
    return &machine;
}

// Null means either a refusal, which leaves the current machine alone, or a model the factory
// could not make, which does not.
Machine* MachineHost::SwitchToMachine(MachineType model)
{
    if (RefusedInSnippet()) return nullptr;
    DropPlaybackReader();
    m_symbols->ClearUserSymbols();
    // Only a recording is stopped here; a tape that plays is left to the caller.
    if (m_cassette->GetPhase() == TapePhase::Recording) m_cassette->Stop();
    return PowerOnNewMachine(model);
}

// A model with no entry in the settings gets mask 0: no add-ons beyond the joystick interfaces.
Machine* MachineHost::SwitchToConfiguredMachine(MachineType model)
{
    const auto& masks = GetSettings().peripheralMasks;
    const auto configured = masks.find(model);
    return SwitchToMachineWith(model, configured != masks.end() ? static_cast<uint32_t>(configured->second) : 0);
}

Machine* MachineHost::SwitchToMachineWith(MachineType model, uint32_t peripheralMask)
{
    Machine* machine = SwitchToMachine(model);
    // kEventMachineCreated has gone out by now, so a listener that looks at the machine during
    // that event does not yet see these add-ons.
    if (machine != nullptr) AttachMaskAndMap(*machine, peripheralMask);
    return machine;
}

// A hard reset builds a new machine of the same model with the add-ons from the settings, so
// pointers to the old one go stale; a soft reset keeps the object. Playback and user symbols are
// dropped either way, even with no machine.
void MachineHost::ResetMachine(bool hard)
{
    if (RefusedInSnippet()) return;
    DropPlaybackReader();
    m_symbols->ClearUserSymbols();
    if (!m_machine) return;
    if (hard) {
        SwitchToConfiguredMachine(m_machine->GetMachineType());
    } else {
        m_machine->Reset();
    }
}

void MachineHost::AddConfiguredPeripherals(const std::shared_ptr<DataSource>& source)
{
    const std::string& sha1 = source->GetSHA1();
    const auto& customs = GetSettings().snapshotCustoms;
    // The entries are keyed by the file's SHA-1, held in `uuid`, so a renamed or moved file still
    // finds its add-ons.
    const auto custom = std::find_if(customs.begin(), customs.end(),
                                     [&sha1](const SnapshotCustom& entry) { return entry.uuid == sha1; });
    if (custom == customs.end() || custom->peripherals == 0) return;
    Report("Adding configured peripherals for " + sha1);
    // A file that makes no machine (a script, say) has nothing to attach them to.
    if (m_machine) AttachMask(*m_machine, static_cast<uint32_t>(custom->peripherals));
}
