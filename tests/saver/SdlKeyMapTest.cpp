// The SDL backend's key table against the keys the saver reads: every key of the
// Spectrum keyboard and every special key must reach the key state under the code the
// keyboard looks for, and the keys the saver's messages test (Escape, the default hot
// key F1 and the modifiers a hot key may need) must arrive as Windows reports them.
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include "platform/sdl/SdlKeyMap.h"
#include "saver/KeyboardInput.h"

namespace {

using platform::sdl::MapSdlScancode;

// Compares only the DirectInput half of what MapSdlScancode returns. The two Shift keys have a row
// each because their codes differ here, while the virtual keys of the next test make no difference
// between left and right. A key the keyboard newly reads needs its own row, as the loop can't
// notice one that is missing.
TEST(SdlKeyMap, EveryKeyTheSaverReadsHasItsDirectInputCode)
{
    struct Case {
        SDL_Scancode scancode;
        uint8_t code;
    };
    const Case cases[] = {
        {SDL_SCANCODE_1, dik::k1},        {SDL_SCANCODE_2, dik::k2},        {SDL_SCANCODE_3, dik::k3},
        {SDL_SCANCODE_4, dik::k4},        {SDL_SCANCODE_5, dik::k5},        {SDL_SCANCODE_6, dik::k6},
        {SDL_SCANCODE_7, dik::k7},        {SDL_SCANCODE_8, dik::k8},        {SDL_SCANCODE_9, dik::k9},
        {SDL_SCANCODE_0, dik::k0},        {SDL_SCANCODE_Q, dik::kQ},        {SDL_SCANCODE_W, dik::kW},
        {SDL_SCANCODE_E, dik::kE},        {SDL_SCANCODE_R, dik::kR},        {SDL_SCANCODE_T, dik::kT},
        {SDL_SCANCODE_Y, dik::kY},        {SDL_SCANCODE_U, dik::kU},        {SDL_SCANCODE_I, dik::kI},
        {SDL_SCANCODE_O, dik::kO},        {SDL_SCANCODE_P, dik::kP},        {SDL_SCANCODE_A, dik::kA},
        {SDL_SCANCODE_S, dik::kS},        {SDL_SCANCODE_D, dik::kD},        {SDL_SCANCODE_F, dik::kF},
        {SDL_SCANCODE_G, dik::kG},        {SDL_SCANCODE_H, dik::kH},        {SDL_SCANCODE_J, dik::kJ},
        {SDL_SCANCODE_K, dik::kK},        {SDL_SCANCODE_L, dik::kL},        {SDL_SCANCODE_RETURN, dik::kReturn},
        {SDL_SCANCODE_LSHIFT, dik::kLeftShift}, {SDL_SCANCODE_Z, dik::kZ},  {SDL_SCANCODE_X, dik::kX},
        {SDL_SCANCODE_C, dik::kC},        {SDL_SCANCODE_V, dik::kV},        {SDL_SCANCODE_B, dik::kB},
        {SDL_SCANCODE_N, dik::kN},        {SDL_SCANCODE_M, dik::kM},        {SDL_SCANCODE_RSHIFT, dik::kRightShift},
        {SDL_SCANCODE_SPACE, dik::kSpace}, {SDL_SCANCODE_UP, dik::kUp},     {SDL_SCANCODE_DOWN, dik::kDown},
        {SDL_SCANCODE_LEFT, dik::kLeft},  {SDL_SCANCODE_RIGHT, dik::kRight}, {SDL_SCANCODE_TAB, dik::kTab},
        {SDL_SCANCODE_BACKSPACE, dik::kBack}, {SDL_SCANCODE_F11, dik::kF11},
    };
    for (const Case& c : cases) {
        // The key's SDL name tells which row failed, since every row fails at this same source
        // line.
        EXPECT_EQ(MapSdlScancode(c.scancode).directInput, c.code) << SDL_GetScancodeName(c.scancode);
    }
}

TEST(SdlKeyMap, KeysOfTheMessagesArriveAsWindowsReportsThem)
{
    struct Case {
        SDL_Scancode scancode;
        uint8_t virtualKey;
    };
    // Letters and digits use their ASCII code, so A is 0x41 and 0 is 0x30. Function keys count up
    // from F1 at 0x70, which puts F12 at 0x70 + 11 = 0x7B. Both sides of Shift, Ctrl and Alt share
    // one code, and the keypad's Enter gives 0x0D as the main Enter does.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x1B}, {SDL_SCANCODE_F1, 0x70},    {SDL_SCANCODE_A, 'A'},
        {SDL_SCANCODE_0, '0'},       {SDL_SCANCODE_LSHIFT, 0x10}, {SDL_SCANCODE_RSHIFT, 0x10},
        {SDL_SCANCODE_LCTRL, 0x11},  {SDL_SCANCODE_RCTRL, 0x11}, {SDL_SCANCODE_LALT, 0x12},
        {SDL_SCANCODE_RALT, 0x12},   {SDL_SCANCODE_KP_ENTER, 0x0D}, {SDL_SCANCODE_F12, 0x7B},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapSdlScancode(c.scancode).virtualKey, c.virtualKey) << SDL_GetScancodeName(c.scancode);
    }
}

TEST(SdlKeyMap, KeysThePcKeyboardLacksHaveNoCodes)
{
    // A result of 0 in either field means that the key has no code there.
    for (const SDL_Scancode scancode : {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_AUDIOPLAY, SDL_SCANCODE_F24}) {
        EXPECT_EQ(MapSdlScancode(scancode).directInput, 0) << SDL_GetScancodeName(scancode);
        EXPECT_EQ(MapSdlScancode(scancode).virtualKey, 0) << SDL_GetScancodeName(scancode);
    }
    // SDL_NUM_SCANCODES is one past the highest scancode, so the lookup has to check its range and
    // answer 0 here too.
    EXPECT_EQ(MapSdlScancode(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES)).directInput, 0);
}

} // namespace
