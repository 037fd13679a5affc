#pragma once
// What tells one model from another, as data: its frame timings, the file types it can
// be saved as, the add-on kinds it takes, its own state format, and how its keyboard
// takes typed keys. The machine base answers its model questions from the row of its
// type; the model classes keep the behaviour that is more than a value.
#include <array>
#include <cstdint>
#include <initializer_list>

#include "emulation/KeyboardCommand.h"
#include "emulation/MachineTimings.h"
#include "emulation/PeripheralType.h"
#include "foundation/NameTables.h"

struct ModelTraits {
    MachineTimings timings;
    uint32_t saveTypes = 0;   // a bit per FileType
    uint32_t peripherals = 0; // a bit per PeripheralType, as the configuration stores them
    FileType nativeSnapshotType = FILETYPE_NONE;
    bool spectrumFamily = false; // also: the display has a FLASH attribute
    KeyboardAssistStyle keyboardAssist = KEYBOARD_ASSIST_NONE;
    int keyHoldReads = 0;
};

namespace model_traits_detail {

constexpr uint32_t Bits(std::initializer_list<int> positions)
{
    uint32_t bits = 0;
    for (int position : positions) bits |= 1u << position;
    return bits;
}

// The ULA frame of the 16K and 48K, and of the 128 and its successors.
constexpr MachineTimings kSpectrum48Frame{
    .clockHz = 3500000, .tstatesPerFrame = 69888, .tstatesPerLine = 224,
    .firstScreenLine = 64, .blankLines = 8, .topBorderLines = 56, .bottomBorderLines = 48,
    .firstContendedTstate = 14335, .firstFloatingBusTstate = 14338,
    .screenWidth = 256, .displayWidth = 352, .screenHeight = 192, .displayHeight = 296,
    .leftBorder = 48, .rightBorder = 48, .intLength = 32};
constexpr MachineTimings kSpectrum128Frame{
    .clockHz = 3546900, .tstatesPerFrame = 70908, .tstatesPerLine = 228,
    .firstScreenLine = 63, .blankLines = 7, .topBorderLines = 56, .bottomBorderLines = 48,
    .firstContendedTstate = 14363, .firstFloatingBusTstate = 14364,
    .screenWidth = 256, .displayWidth = 352, .screenHeight = 192, .displayHeight = 296,
    .leftBorder = 48, .rightBorder = 48, .intLength = 36};
constexpr MachineTimings kSpectrumPlus3Frame{
    .clockHz = 3546900, .tstatesPerFrame = 70908, .tstatesPerLine = 228,
    .firstScreenLine = 63, .blankLines = 7, .topBorderLines = 56, .bottomBorderLines = 48,
    .firstContendedTstate = 14361, .firstFloatingBusTstate = 14367,
    .screenWidth = 256, .displayWidth = 352, .screenHeight = 192, .displayHeight = 296,
    .leftBorder = 48, .rightBorder = 48, .intLength = 32};
// The ZX80 and ZX81 frame carries no INT of its own; the ACE's INT lasts 1,664 T-states.
// The fields left out are 0.
constexpr MachineTimings kZX81Frame{
    .clockHz = 3250000, .tstatesPerFrame = 65000,
    .screenWidth = 256, .displayWidth = 256, .screenHeight = 192, .displayHeight = 192};
constexpr MachineTimings kJupiterFrame{
    .clockHz = 3250000, .tstatesPerFrame = 65000,
    .screenWidth = 256, .displayWidth = 256, .screenHeight = 192, .displayHeight = 192,
    .intLength = 1664};

constexpr uint32_t kSpectrum48Saves =
    Bits({FILETYPE_SNA, FILETYPE_SNX, FILETYPE_Z80, FILETYPE_SCR, FILETYPE_MLT, FILETYPE_SZX, FILETYPE_SP});
constexpr uint32_t kSpectrum128Saves = Bits({FILETYPE_SNA, FILETYPE_Z80, FILETYPE_SCR, FILETYPE_MLT, FILETYPE_SZX});
constexpr uint32_t kSpectrumPlus3Saves = Bits({FILETYPE_Z80, FILETYPE_SCR, FILETYPE_MLT, FILETYPE_SZX});

constexpr uint32_t kSpectrum48AddOns = 0x371FF;   // 0-8, 12, 13, 14, 16, 17
constexpr uint32_t kSpectrum128AddOns = 0x207F;   // 0-6, 13
constexpr uint32_t kSpectrumPlus3AddOns = 0x202F; // 0, 1, 2, 3, 5, 13
constexpr uint32_t kZX80AddOns = 0x240;           // 6, 9
constexpr uint32_t kZX81AddOns = 0x80240;         // 6, 9, 19
constexpr uint32_t kJupiterAddOns = 0x8C00;       // 10, 11, 15

constexpr ModelTraits Spectrum(const MachineTimings& frame, uint32_t saves, uint32_t addOns)
{
    return {frame, saves, addOns, FILETYPE_SZX, true, KEYBOARD_ASSIST_WATCH_ROM, 48};
}

} // namespace model_traits_detail

// By MachineType, 16K to Jupiter ACE.
inline constexpr std::array<ModelTraits, 9> kModelTraits = [] {
    using namespace model_traits_detail;
    return std::array<ModelTraits, 9>{{
        Spectrum(kSpectrum48Frame, kSpectrum48Saves, kSpectrum48AddOns),         // 16K
        Spectrum(kSpectrum48Frame, kSpectrum48Saves, kSpectrum48AddOns),         // 48K
        Spectrum(kSpectrum128Frame, kSpectrum128Saves, kSpectrum128AddOns),      // 128
        Spectrum(kSpectrum128Frame, kSpectrum128Saves, kSpectrum128AddOns),      // +2
        Spectrum(kSpectrumPlus3Frame, kSpectrumPlus3Saves, kSpectrumPlus3AddOns), // +2A
        Spectrum(kSpectrumPlus3Frame, kSpectrumPlus3Saves, kSpectrumPlus3AddOns), // +3
        {kZX81Frame, Bits({FILETYPE_80, FILETYPE_O}), kZX80AddOns, FILETYPE_NONE, false, KEYBOARD_ASSIST_HOLD, 18},
        {kZX81Frame, Bits({FILETYPE_81, FILETYPE_P}), kZX81AddOns, FILETYPE_NONE, false, KEYBOARD_ASSIST_HOLD, 18},
        {kJupiterFrame, Bits({FILETYPE_ACE}), kJupiterAddOns, FILETYPE_ACE, false, KEYBOARD_ASSIST_HOLD, 48},
    }};
}();

// The row of a value that names no model: nothing supported.
inline constexpr ModelTraits kNoModelTraits{};

constexpr const ModelTraits& TraitsOf(MachineType model)
{
    const auto index = static_cast<uint32_t>(model);
    return index < kModelTraits.size() ? kModelTraits[index] : kNoModelTraits;
}

constexpr bool ModelSupportsPeripheral(MachineType model, PeripheralType type)
{
    const auto index = static_cast<uint32_t>(type);
    return index < kPeripheralTypeCount && (TraitsOf(model).peripherals & (1u << index)) != 0;
}
