#pragma once
// The kinds of add-on device. A kind is also the index of a machine's device slot and
// the bit position in the per-model masks that the configuration stores, so the numbers
// never change. Header-only: the machine base in the emulation core keys its device
// slots by these numbers without linking the peripherals library.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

enum PeripheralType : int32_t {
    PERIPHERAL_KEMPSTON_JOYSTICK = 0,
    PERIPHERAL_KEMPSTON_MOUSE = 1,
    PERIPHERAL_FULLER_BOX = 2,
    PERIPHERAL_FULLER_ORATOR = 3,
    PERIPHERAL_INTERFACE1 = 4,
    PERIPHERAL_INTERFACE2 = 5,
    PERIPHERAL_ZX_PRINTER = 6,
    PERIPHERAL_CURRAH_SPEECH = 7,
    PERIPHERAL_CURRAH_SOURCE = 8,
    PERIPHERAL_QS_SOUNDBOARD = 9,
    PERIPHERAL_EME_SOUNDBOX = 10,
    PERIPHERAL_ETI_COLOUR_VIDEO = 11,
    PERIPHERAL_DIDAKTIK_MELODIK = 12,
    PERIPHERAL_MULTIFACE = 13,
    PERIPHERAL_CHEETAH_SPECDRUM = 14,
    PERIPHERAL_BOLDFIELD_JOYSTICK = 15,
    PERIPHERAL_DK_SPEECH_SYNTH = 16,
    PERIPHERAL_DK_3CHANNEL_SOUND = 17,
    PERIPHERAL_CHROMA80 = 18,
    PERIPHERAL_CHROMA81 = 19,
    PERIPHERAL_NONE = 20, // also the count of kinds
};

inline constexpr uint32_t kPeripheralTypeCount = PERIPHERAL_NONE;

// The display name of each kind, in type order.
inline constexpr std::array<std::string_view, kPeripheralTypeCount> kPeripheralTypeNames = {
    "Kempston Joystick Interface",
    "Kempston Mouse Interface",
    "Fuller Box",
    "Fuller Orator",
    "ZX Interface 1",
    "ZX Interface 2",
    "ZX Printer",
    "Currah MicroSpeech",
    "Currah MicroSource",
    "QuickSilva QS SoundBoard",
    "EME Soundbox",
    "ETI Colour Video",
    "Didaktic Melodik",
    "Romantic Robot Multiface",
    "Cheetah SpecDrum",
    "Boldfield Joystick Interface",
    "DK'Tronics Speech Synthesizer",
    "DK'Tronics 3 Channel Sound Synthesiser",
    "Chroma 80 Interface",
    "Chroma 81 Interface",
};

// The display name of a kind; a value that names no kind (the end marker 20 included)
// is written as "<Unknown hardware N>".
inline std::string PeripheralTypeName(PeripheralType type)
{
    const auto index = static_cast<uint32_t>(type);
    if (index < kPeripheralTypeCount) return std::string(kPeripheralTypeNames[index]);
    return "<Unknown hardware " + std::to_string(index) + ">";
}
