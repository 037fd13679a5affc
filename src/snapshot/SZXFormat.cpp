/*
 * Translates the numbers stored in SZX blocks to the program's own kinds and back, by table search
 * or range check. Both joystick directions share one table, and a flag tells whether its
 * keyboard-only row takes part. An unknown value gives an empty optional or a fallback value
 * instead of an error.
 */
#include "snapshot/SZXFormat.h"

#include <cstring>

namespace szx {

namespace {

// SZX joystick types and the program's kinds. The native cursor keys exist only as the
// keyboard's joystick: the joystick block has no type for them.
struct JoystickRow {
    uint8_t szxType;
    EmulatedJoystick kind;
    bool keyboardOnly;
};

constexpr JoystickRow kJoystickTable[] = {
    {0, JOYSTICK_KEMPSTON, false},
    {1, JOYSTICK_FULLER, false},
    {2, JOYSTICK_CURSOR_AGF_PROTEK, false},
    {3, JOYSTICK_SINCLAIR_PORT1, false},
    {4, JOYSTICK_SINCLAIR_PORT2, false},
    {5, JOYSTICK_NATIVE_CURSOR_KEYS, true},
    {8, JOYSTICK_NONE, false},
};

constexpr uint8_t kNoJoystickType = 8;

std::optional<EmulatedJoystick> KindOfType(uint8_t type, bool keyboard)
{
    for (const JoystickRow& row : kJoystickTable) {
        if (row.szxType == type && (keyboard || !row.keyboardOnly)) return row.kind;
    }
    return std::nullopt;
}

uint8_t TypeOfKind(int32_t kind, bool keyboard)
{
    for (const JoystickRow& row : kJoystickTable) {
        // The cursor keys give 5 for the keyboard, but for the joystick block their row is skipped
        // and the result is 8.
        if (row.kind == kind && (keyboard || !row.keyboardOnly)) return row.szxType;
    }
    return kNoJoystickType;
}

} // namespace

SZXBlockType FindBlockType(const uint8_t* id)
{
    for (const BlockTableRow& row : kBlockTable) {
        // All four bytes count, NUL padding included, so `id` must point to four readable bytes.
        if (std::memcmp(row.id, id, sizeof row.id) == 0) return row.type;
    }
    return SZX_UNKNOWN;
}

std::optional<MachineType> ModelOfMachineId(uint8_t id)
{
    // The cast relies on the model values matching the file's ids up to this one.
    if (id <= MACHINE_ZXSPECTRUMPLUS3) return static_cast<MachineType>(id);
    return std::nullopt;
}

uint8_t MachineIdOfModel(MachineType model)
{
    if (model >= MACHINE_ZXSPECTRUM48 && model <= MACHINE_ZXSPECTRUMPLUS3) return static_cast<uint8_t>(model);
    return 0;
}

std::optional<EmulatedJoystick> KeyboardJoystickOfType(uint8_t type) { return KindOfType(type, true); }

std::optional<EmulatedJoystick> JoystickOfType(uint8_t type) { return KindOfType(type, false); }

uint8_t KeyboardTypeOfJoystick(int32_t kind) { return TypeOfKind(kind, true); }

uint8_t JoystickTypeOfJoystick(int32_t kind) { return TypeOfKind(kind, false); }

} // namespace szx
