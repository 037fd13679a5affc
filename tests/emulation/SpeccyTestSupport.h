#pragma once
// Helpers for the Spectrum tests: settings restored after each test, ROM files from
// ../shared named as the user's replacement files, code placed in RAM, and text found
// on the screen by rendering it with the ROM's own character set.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulation/Speccy.h"
#include "foundation/Settings.h"
#include "chips/RomCache.h"
#include "foundation/FsPath.h"

namespace lumo::test {

// Keeps the settings the Spectrum reads and the ROM cache as they were.
class SpeccySettingsGuard {
public:
    // Starts from early timings, an Issue 3 board and no emulated joystick.
    SpeccySettingsGuard() : m_saved(GetSettings())
    {
        Settings& settings = GetSettings();
        settings.Issue2 = false;
        settings.LateTimings = false;
        settings.EmulatedJoystick = 0;
        RomCache::Clear();
    }
    ~SpeccySettingsGuard()
    {
        Settings& settings = GetSettings();
        settings.Issue2 = m_saved.Issue2;
        settings.LateTimings = m_saved.LateTimings;
        settings.EmulatedJoystick = m_saved.EmulatedJoystick;
        settings.romSettings = m_saved.romSettings;
        RomCache::Clear();
    }
    SpeccySettingsGuard(const SpeccySettingsGuard&) = delete;
    SpeccySettingsGuard& operator=(const SpeccySettingsGuard&) = delete;

    // The cache serves `file` for `id`, as if the user had chosen it.
    static void UseRomFile(RomId id, const std::filesystem::path& file)
    {
        RomSetting& setting = GetSettings().romSettings[id];
        setting.romFile = platform::FromFsPath(file);
        setting.useRom = true;
    }

private:
    Settings m_saved;
};

// Writes bytes through the CPU's page tables (RAM only).
inline void Poke(Speccy& machine, uint16_t address, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t byte : bytes) machine.WriteByte(address++, byte);
}

// Runs one instruction starting at frame T-state `start`; returns the T-states it took.
inline uint32_t TimeInstruction(Speccy& machine, uint16_t pc, uint32_t start)
{
    SpecZ80& cpu = machine.Cpu();
    cpu.m_pc = pc;
    cpu.m_tstates = start;
    cpu.ExecuteInstruction();
    return cpu.m_tstates - start;
}

// The eight pixel rows of `text` in the character set at `font` (0x3D00 of a Sinclair
// ROM, which starts at the space): row r of character i at index r * length + i.
inline std::vector<uint8_t> RenderText(const std::vector<uint8_t>& rom, const std::string& text)
{
    std::vector<uint8_t> rows(text.size() * 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto code = static_cast<uint8_t>(text[i]);
        for (size_t r = 0; r < 8; ++r) rows[r * text.size() + i] = rom[0x3D00 + (code - 0x20) * 8 + r];
    }
    return rows;
}

// Whether the display frame shows `text` at character row `row`, column `column`.
inline bool ShowsTextAt(const SpeccyDisplayFrame& frame, const std::vector<uint8_t>& rendered, size_t length,
                        uint32_t row, uint32_t column)
{
    if (column + length > 32) return false;
    for (uint32_t r = 0; r < 8; ++r) {
        const uint8_t* line = frame.Line(row * 8 + r);
        for (size_t i = 0; i < length; ++i) {
            if (line[column + i] != rendered[r * length + i]) return false;
        }
    }
    return true;
}

// Whether the display frame shows `text` in any character cell position.
inline bool ShowsText(const SpeccyDisplayFrame& frame, const std::vector<uint8_t>& rom, const std::string& text)
{
    const std::vector<uint8_t> rendered = RenderText(rom, text);
    for (uint32_t row = 0; row < 24; ++row) {
        for (uint32_t column = 0; column + text.size() <= 32; ++column) {
            if (ShowsTextAt(frame, rendered, text.size(), row, column)) return true;
        }
    }
    return false;
}

// Types `command` (NEWLINE or ENTER after it) through the keyboard queue, then gives the
// ROM `settleFrames` frames to carry it out. Fails when the queue refuses the command
// or has not typed it within `maxFrames`.
inline ::testing::AssertionResult TypeCommand(Machine& machine, const std::string& command, int maxFrames = 900,
                                              int settleFrames = 50)
{
    if (const LSError queued = machine.QueueKeyboardCommand(command, true); queued != LS_OK) {
        return ::testing::AssertionFailure() << command << " was refused with status " << queued;
    }
    for (int frame = 0; frame < maxFrames && machine.GetKeyboardQueueState() != KeyboardQueueState::Idle; ++frame) {
        if (!machine.RunFrame()) return ::testing::AssertionFailure() << "the frame stopped while typing " << command;
    }
    if (machine.GetKeyboardQueueState() != KeyboardQueueState::Idle) {
        return ::testing::AssertionFailure() << command << " was not typed";
    }
    for (int frame = 0; frame < settleFrames; ++frame) {
        if (!machine.RunFrame()) return ::testing::AssertionFailure() << "the frame stopped after " << command;
    }
    return ::testing::AssertionSuccess();
}

// Runs frames until `done` holds or `maxFrames` have run; returns the frames run, or
// maxFrames + 1 when `done` never held.
template <typename Done> int RunFramesUntil(Speccy& machine, int maxFrames, Done done)
{
    for (int frame = 1; frame <= maxFrames; ++frame) {
        if (!machine.RunFrame()) return maxFrames + 1;
        if (done()) return frame;
    }
    return maxFrames + 1;
}

} // namespace lumo::test
