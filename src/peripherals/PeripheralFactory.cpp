#include "peripherals/PeripheralFactory.h"

#include "peripherals/ColourBoards.h"
#include "peripherals/InputInterfaces.h"
#include "peripherals/RomCartridges.h"
#include "peripherals/SoundBoards.h"
#include "peripherals/SpeechUnits.h"
#include "peripherals/ZXPrinter.h"

namespace peripherals {

namespace {

std::unique_ptr<Peripheral> Construct(PeripheralType type, Machine* machine)
{
    switch (type) {
    case PERIPHERAL_KEMPSTON_JOYSTICK: return std::make_unique<KempstonJoystick>(machine);
    case PERIPHERAL_KEMPSTON_MOUSE: return std::make_unique<KempstonMouse>(machine);
    case PERIPHERAL_FULLER_BOX: return std::make_unique<FullerBox>(machine);
    case PERIPHERAL_FULLER_ORATOR: return std::make_unique<FullerOrator>(machine);
    case PERIPHERAL_INTERFACE2: return std::make_unique<Interface2>(machine);
    case PERIPHERAL_ZX_PRINTER: return std::make_unique<ZXPrinter>(machine);
    case PERIPHERAL_CURRAH_SPEECH: return std::make_unique<CurrahSpeech>(machine);
    case PERIPHERAL_CURRAH_SOURCE: return std::make_unique<CurrahSource>(machine);
    case PERIPHERAL_QS_SOUNDBOARD: return std::make_unique<QSSoundBoard>(machine);
    case PERIPHERAL_EME_SOUNDBOX: return std::make_unique<EMESoundBox>(machine);
    case PERIPHERAL_ETI_COLOUR_VIDEO: return std::make_unique<ETIColourVideo>(machine);
    case PERIPHERAL_DIDAKTIK_MELODIK: return std::make_unique<DidaktikMelodik>(machine);
    case PERIPHERAL_CHEETAH_SPECDRUM: return std::make_unique<CheetahSpecDrum>(machine);
    case PERIPHERAL_BOLDFIELD_JOYSTICK: return std::make_unique<BoldfieldJoystick>(machine);
    case PERIPHERAL_DK_SPEECH_SYNTH: return std::make_unique<DKSpeechSynth>(machine);
    case PERIPHERAL_DK_3CHANNEL_SOUND: return std::make_unique<DK3ChannelSound>(machine);
    case PERIPHERAL_CHROMA80: return std::make_unique<Chroma80>(machine);
    case PERIPHERAL_CHROMA81: return std::make_unique<Chroma81>(machine);
    default: return nullptr;
    }
}

} // namespace

std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType type, Machine& machine,
                                             std::optional<uint32_t> /*variant*/)
{
    std::unique_ptr<Peripheral> device = Construct(type, &machine);
    if (device == nullptr || !device->Initialise()) return nullptr;
    return device;
}

} // namespace peripherals
