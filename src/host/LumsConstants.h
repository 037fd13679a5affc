/*
 * Gives the script tables their name and number pairs, as constexpr arrays that any including
 * source file can share without a second definition. An array carries no count: a reader walks it
 * until the entry whose name is null, so that entry has to stay last. Most numbers come from the
 * emulator's own enumerators and follow them when they change, while the first eight RAM pages are
 * written out as plain numbers.
 */
#pragma once
// The integer constants of the tables lums.rom, lums.ram, lums.peripheral,
// lums.file_class and lums.z80_state (lums.status comes from the status codes' own
// table). Scripts use the names, so they never change.
#include "emulation/PeripheralType.h"
#include "emulation/z80/Z80.h"
#include "foundation/NameTables.h"
#include "host/LuaState.h"

namespace lums {

// A new ROM goes above the closing null entry; anything placed after it would be missed by a
// reader that stops there.
inline constexpr IntegerConstant kRomConstants[] = {
    {"zx_48k", ROM_ZXSPECTRUM48},
    {"zx_128k_0", ROM_ZXSPECTRUM128_0},
    {"zx_128k_1", ROM_ZXSPECTRUM128_1},
    {"zx_plus2_0", ROM_ZXSPECTRUMPLUS2_0},
    {"zx_plus2_1", ROM_ZXSPECTRUMPLUS2_1},
    {"zx_if1", ROM_INTERFACE1},
    {"zx_if2", ROM_INTERFACE2},
    {"zx80", ROM_ZX80},
    {"zx81", ROM_ZX81},
    {"zx_plus3_0", ROM_ZXSPECTRUMPLUS3_0},
    {"zx_plus3_1", ROM_ZXSPECTRUMPLUS3_1},
    {"zx_plus3_2", ROM_ZXSPECTRUMPLUS3_2},
    {"zx_plus3_3", ROM_ZXSPECTRUMPLUS3_3},
    {"ace", ROM_JUPITERACE},
    {"uspeech", ROM_CURRAH_USPEECH},
    {"usource", ROM_CURRAH_USOURCE},
    {"mf1", ROM_MULTIFACE1},
    {"mf128", ROM_MULTIFACE128},
    {"mf3", ROM_MULTIFACE3},
    {"snapshot", ROM_SNAPSHOT_PLACEHOLDER},
    {nullptr, 0},
};

// Page 0 is a real value, so only the null name can mark the end, not a zero number.
inline constexpr IntegerConstant kRamConstants[] = {
    {"page_0", 0},
    {"page_1", 1},
    {"page_2", 2},
    {"page_3", 3},
    {"page_4", 4},
    {"page_5", 5},
    {"page_6", 6},
    {"page_7", 7},
    {"page_mf", kRamPageMultiface},
    {"page_chroma", kRamPageChroma},
    {nullptr, 0},
};

// The names are spelled independently of the enumerators, as in eti_colorvideo for
// PERIPHERAL_ETI_COLOUR_VIDEO. Changing one to match would break scripts that use it.
inline constexpr IntegerConstant kPeripheralConstants[] = {
    {"kempston_joystick", PERIPHERAL_KEMPSTON_JOYSTICK},
    {"kempston_mouse", PERIPHERAL_KEMPSTON_MOUSE},
    {"fuller_box", PERIPHERAL_FULLER_BOX},
    {"fuller_orator", PERIPHERAL_FULLER_ORATOR},
    {"if1", PERIPHERAL_INTERFACE1},
    {"if2", PERIPHERAL_INTERFACE2},
    {"zx_printer", PERIPHERAL_ZX_PRINTER},
    {"uspeech", PERIPHERAL_CURRAH_SPEECH},
    {"usource", PERIPHERAL_CURRAH_SOURCE},
    {"qsboard", PERIPHERAL_QS_SOUNDBOARD},
    {"eme_soundbox", PERIPHERAL_EME_SOUNDBOX},
    {"eti_colorvideo", PERIPHERAL_ETI_COLOUR_VIDEO},
    {"didaktic_melodik", PERIPHERAL_DIDAKTIK_MELODIK},
    {"multiface", PERIPHERAL_MULTIFACE},
    {"cheetah_specdrum", PERIPHERAL_CHEETAH_SPECDRUM},
    {"boldfield_joystick", PERIPHERAL_BOLDFIELD_JOYSTICK},
    {"dk_speech_synth", PERIPHERAL_DK_SPEECH_SYNTH},
    {"dk_3channel_sound", PERIPHERAL_DK_3CHANNEL_SOUND},
    {"chroma_80", PERIPHERAL_CHROMA80},
    {"chroma_81", PERIPHERAL_CHROMA81},
    {"none", PERIPHERAL_NONE},
    {nullptr, 0},
};

// The same FileClass numbers are returned by GetFileClass and accepted by ToFileClassString, so a
// script can compare or pass them on directly.
inline constexpr IntegerConstant kFileClassConstants[] = {
    {"unknown", FILECLASS_UNKNOWN},
    {"snapshot", FILECLASS_SNAPSHOT},
    {"tape", FILECLASS_TAPE},
    {"mdrv", FILECLASS_MDRV},
    {"disk", FILECLASS_DISK},
    {"poke", FILECLASS_POKE},
    {"script", FILECLASS_SCRIPT},
    {"assembly", FILECLASS_ASSEMBLY},
    {nullptr, 0},
};

// Reordering Z80ExecutionState changes these numbers, but scripts that compare by name keep
// working.
inline constexpr IntegerConstant kZ80StateConstants[] = {
    {"running", static_cast<int64_t>(zude80::Z80ExecutionState::Running)},
    {"exhausted", static_cast<int64_t>(zude80::Z80ExecutionState::Exhausted)},
    {"ddfd_loop", static_cast<int64_t>(zude80::Z80ExecutionState::DdfdLoop)},
    {"exit_requested", static_cast<int64_t>(zude80::Z80ExecutionState::ExitRequested)},
    {"r_countdown_zero", static_cast<int64_t>(zude80::Z80ExecutionState::RCountdownZero)},
    {nullptr, 0},
};

} // namespace lums
