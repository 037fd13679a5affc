/*
 * Turns a peripheral type into a ready device in two stages: a switch builds the object, then
 * CreatePeripheral runs its Initialise and hands it over only if that succeeds. A failure at
 * either stage comes back as null, so the caller gets an initialised device or nothing. A
 * snapshot's optional variant travels through the switch to the two kinds that use it; without
 * one, the machine's settings decide for them.
 */
#include "peripherals/PeripheralFactory.h"

#include "emulation/Machine.h"
#include "peripherals/ColourBoards.h"
#include "peripherals/InputInterfaces.h"
#include "peripherals/Interface1.h"
#include "peripherals/Multiface.h"
#include "peripherals/RomCartridges.h"
#include "peripherals/SoundBoards.h"
#include "peripherals/SpeechUnits.h"
#include "peripherals/ZXPrinter.h"

namespace peripherals {

namespace {

// A snapshot gives the drive count; otherwise the settings do.
std::unique_ptr<Peripheral> MakeInterface1(Machine* machine, std::optional<uint32_t> driveCount)
{
    // The test asks whether a count was given, not whether it is nonzero: a snapshot's 0 stays 0
    // and does not fall back to the setting.
    const int count = driveCount ? static_cast<int>(*driveCount) : machine->GetConfig().IF1Microdrives;
    return std::make_unique<Interface1>(machine, count);
}

// A snapshot gives the model; otherwise the machine and the settings choose it.
std::unique_ptr<Peripheral> MakeMultiface(Machine* machine, std::optional<uint32_t> model)
{
    if (!model) {
        const bool for48k = machine->GetConfig().Multiface128For48kSpectrum;
        return std::make_unique<Multiface>(machine, Multiface::DefaultModel(machine->GetMachineType(), for48k));
    }
    // Compared while still unsigned, so 0xFFFFFFFF is refused here and cannot reach the cast below
    // as -1.
    if (*model > Multiface::kModel3) return nullptr;
    return std::make_unique<Multiface>(machine, static_cast<int>(*model));
}

std::unique_ptr<Peripheral> Construct(PeripheralType type, Machine* machine, std::optional<uint32_t> variant)
{
    switch (type) {
    case PERIPHERAL_KEMPSTON_JOYSTICK: return std::make_unique<KempstonJoystick>(machine);
    case PERIPHERAL_KEMPSTON_MOUSE: return std::make_unique<KempstonMouse>(machine);
    case PERIPHERAL_FULLER_BOX: return std::make_unique<FullerBox>(machine);
    case PERIPHERAL_FULLER_ORATOR: return std::make_unique<FullerOrator>(machine);
    case PERIPHERAL_INTERFACE1: return MakeInterface1(machine, variant);
    case PERIPHERAL_INTERFACE2: return std::make_unique<Interface2>(machine);
    case PERIPHERAL_ZX_PRINTER: return std::make_unique<ZXPrinter>(machine);
    case PERIPHERAL_CURRAH_SPEECH: return std::make_unique<CurrahSpeech>(machine);
    case PERIPHERAL_CURRAH_SOURCE: return std::make_unique<CurrahSource>(machine);
    case PERIPHERAL_QS_SOUNDBOARD: return std::make_unique<QSSoundBoard>(machine);
    case PERIPHERAL_EME_SOUNDBOX: return std::make_unique<EMESoundBox>(machine);
    case PERIPHERAL_ETI_COLOUR_VIDEO: return std::make_unique<ETIColourVideo>(machine);
    case PERIPHERAL_DIDAKTIK_MELODIK: return std::make_unique<DidaktikMelodik>(machine);
    case PERIPHERAL_MULTIFACE: return MakeMultiface(machine, variant);
    case PERIPHERAL_CHEETAH_SPECDRUM: return std::make_unique<CheetahSpecDrum>(machine);
    case PERIPHERAL_BOLDFIELD_JOYSTICK: return std::make_unique<BoldfieldJoystick>(machine);
    case PERIPHERAL_DK_SPEECH_SYNTH: return std::make_unique<DKSpeechSynth>(machine);
    case PERIPHERAL_DK_3CHANNEL_SOUND: return std::make_unique<DK3ChannelSound>(machine);
    case PERIPHERAL_CHROMA80: return std::make_unique<Chroma80>(machine);
    case PERIPHERAL_CHROMA81: return std::make_unique<Chroma81>(machine);
    // Reached by a type without a case above; CreatePeripheral tests for this null before it calls
    // Initialise.
    default: return nullptr;
    }
}

} // namespace

std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType type, Machine& machine,
                                             std::optional<uint32_t> variant)
{
    std::unique_ptr<Peripheral> device = Construct(type, &machine, variant);
    // Initialise is virtual and so has to wait until the whole object is built. When it fails, the
    // device is destroyed on return, so each destructor must cope with a device that was never
    // initialised.
    if (device == nullptr || !device->Initialise()) return nullptr;
    return device;
}

} // namespace peripherals
