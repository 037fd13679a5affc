// Pins every configuration key: its name, its place in the store's order, the type and
// Settings field it fills, and its default. The expected rows are written from the key
// list, not from the code's table.
#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Settings.h"
#include "foundation/SettingsKeys.h"

namespace {

using Bool = SettingField<bool>;
using Int16 = SettingField<int16_t>;
using Int32 = SettingField<int32_t>;
using Int64 = SettingField<int64_t>;
using UInt64 = SettingField<uint64_t>;
using Double = SettingField<double>;
using Text = SettingField<std::string, std::string_view>;
using Path = SettingField<std::wstring, std::wstring_view>;

// One row of the expected table. It describes where a value lives and what it starts as, never a
// current value, so the same row can be applied to any Settings object, whether newly built,
// changed or reset.
struct ExpectedKey {
    std::string_view name;
    // The active alternative records the value type, while the SettingField inside it carries the
    // pointer to the Settings member and the default. A 16-bit key and a 32-bit key with the same
    // default therefore still count as different.
    SettingFieldVariant field;
};

// Row order is part of the expectation, because the order test compares names position by
// position. Adding, removing or moving a key in SettingKeys() needs the same change here. Names
// are compared as exact text and need not match the member: "gen.show_hidden_numbers" fills
// GenShowHiddenNumbers. The alias at the start of the second column fixes the type, so ZX80RAMSize
// must be Int16 although its default of 16 would fit the wider types too. An empty pair of braces
// as the default means empty text. The other tests loop over this table, so a new row is covered
// by them without further code.
const ExpectedKey kExpectedKeys[] = {
    {"EmulationSpeedPercent", Int32{&Settings::EmulationSpeedPercent, 100}},
    {"ViewExecutionTimes", Bool{&Settings::ViewExecutionTimes, false}},
    {"ShowInformationBarMessages", Bool{&Settings::ShowInformationBarMessages, true}},
    {"InformationBarMessageDuration", Int32{&Settings::InformationBarMessageDuration, 10}},
    {"PlaySelection", Int32{&Settings::PlaySelection, 0}},
    {"PlayMode", Int32{&Settings::PlayMode, 1}},
    {"PlayTime", Int32{&Settings::PlayTime, 120}},
    {"ArchiveFolder", Path{&Settings::ArchiveFolder, {}}},
    {"ArchiveRescanBeforeUse", Bool{&Settings::ArchiveRescanBeforeUse, true}},
    {"Muted", Bool{&Settings::Muted, false}},
    {"EmulateBeeper", Bool{&Settings::EmulateBeeper, true}},
    {"EmulateAY", Bool{&Settings::EmulateAY, true}},
    {"HearSpeech", Bool{&Settings::HearSpeech, true}},
    {"HearSamples", Bool{&Settings::HearSamples, true}},
    {"BeeperVolume", Int32{&Settings::BeeperVolume, 100}},
    {"AYVolume", Int32{&Settings::AYVolume, 100}},
    {"TapeVolume", Int32{&Settings::TapeVolume, 20}},
    {"SpeechVolume", Int32{&Settings::SpeechVolume, 100}},
    {"SamplesVolume", Int32{&Settings::SamplesVolume, 100}},
    {"LogSpeech", Bool{&Settings::LogSpeech, true}},
    {"Issue2", Bool{&Settings::Issue2, false}},
    {"Multiface128For48kSpectrum", Bool{&Settings::Multiface128For48kSpectrum, false}},
    {"Multiface1Visible", Bool{&Settings::Multiface1Visible, true}},
    {"LateTimings", Bool{&Settings::LateTimings, true}},
    {"EnablePlus3DriveB", Bool{&Settings::EnablePlus3DriveB, false}},
    {"EnablePlus3SpeedlockDetection", Bool{&Settings::EnablePlus3SpeedlockDetection, false}},
    {"GenuineKempstonJoystickInterface", Bool{&Settings::GenuineKempstonJoystickInterface, true}},
    {"VerboseInformation", Bool{&Settings::VerboseInformation, false}},
    {"ShowMachineStateOnLoad", Bool{&Settings::ShowMachineStateOnLoad, false}},
    {"LogToDebugOutput", Bool{&Settings::LogToDebugOutput, false}},
    {"gen.show_hidden_numbers", Bool{&Settings::GenShowHiddenNumbers, false}},
    {"gen.show_basic_lines_containing_code", Bool{&Settings::GenShowBasicLinesContainingCode, true}},
    {"SubstitutePentagon128K", Bool{&Settings::SubstitutePentagon128K, false}},
    {"TapeHearNoises", Bool{&Settings::TapeHearNoises, true}},
    {"TapeAutoLoad", Bool{&Settings::TapeAutoLoad, true}},
    {"TapeFlashLoad", Bool{&Settings::TapeFlashLoad, true}},
    {"TapeEdgeDetection", Bool{&Settings::TapeEdgeDetection, false}},
    {"TapeUnthrottledLoad", Bool{&Settings::TapeUnthrottledLoad, false}},
    {"TapeAutoStopStart", Bool{&Settings::TapeAutoStopStart, true}},
    {"TapeAutoShowBrowser", Bool{&Settings::TapeAutoShowBrowser, true}},
    {"TapeBrowserShowData", Bool{&Settings::TapeBrowserShowData, false}},
    {"TapeBrowserShowMoreInfo", Bool{&Settings::TapeBrowserShowMoreInfo, false}},
    {"Log", Bool{&Settings::Log, true}},
    {"HotKey", Int32{&Settings::HotKey, 112}},
    {"IncludeDefaultArchive", Bool{&Settings::IncludeDefaultArchive, true}},
    {"IncludeCompressedFilesInArchive", Bool{&Settings::IncludeCompressedFilesInArchive, false}},
    {"ImportedFromLS1", Bool{&Settings::ImportedFromLS1, false}},
    {"TakeSnapshotScreenshots", Bool{&Settings::TakeSnapshotScreenshots, true}},
    {"VerticalSync", Bool{&Settings::VerticalSync, true}},
    {"FirstTimeGUIRun", Bool{&Settings::FirstTimeGUIRun, true}},
    {"LastModel", Int32{&Settings::LastModel, 1}},
    {"LoadSnapshotPreview", Bool{&Settings::LoadSnapshotPreview, true}},
    {"SaveSnapshotPreview", Bool{&Settings::SaveSnapshotPreview, true}},
    {"PreviewAssembly", Bool{&Settings::PreviewAssembly, false}},
    {"PreviewShowBASIC", Bool{&Settings::PreviewShowBASIC, true}},
    {"PreviewShowUserVars", Bool{&Settings::PreviewShowUserVars, false}},
    {"DisplayRenderer", Int32{&Settings::DisplayRenderer, 0}},
    {"DisplayScale", Double{&Settings::DisplayScale, 2.0}},
    {"DisplayBorder", Int32{&Settings::DisplayBorder, 50}},
    {"LastOptionsPage", Int64{&Settings::LastOptionsPage, 0}},
    {"PauseWhenMinimised", Bool{&Settings::PauseWhenMinimised, true}},
    {"AutomaticLoadState", Bool{&Settings::AutomaticLoadState, false}},
    {"AutomaticSaveState", Bool{&Settings::AutomaticSaveState, true}},
    {"ShowLogOnStartup", Bool{&Settings::ShowLogOnStartup, false}},
    {"ReopenToolsOnStartup", Bool{&Settings::ReopenToolsOnStartup, false}},
    {"WindowsOpenAtShutdown", Int32{&Settings::WindowsOpenAtShutdown, 0}},
    {"AutorunSnippetNum", UInt64{&Settings::AutorunSnippetNum, 0}},
    {"LastSnippetViewed", UInt64{&Settings::LastSnippetViewed, 0}},
    {"ShiftKeys", Int32{&Settings::ShiftKeys, 1}},
    {"EmulatedJoystick", Int32{&Settings::EmulatedJoystick, 1}},
    {"Joystick1EmuType", Int32{&Settings::Joystick1EmuType, 0}},
    {"Joystick2EmuType", Int32{&Settings::Joystick2EmuType, 0}},
    {"AllowControllerOverrides", Bool{&Settings::AllowControllerOverrides, false}},
    {"CompressZ80Snapshot", Bool{&Settings::CompressZ80Snapshot, true}},
    {"CompressSZXSnapshot", Bool{&Settings::CompressSZXSnapshot, true}},
    {"EmbedSZXTapeImages", Bool{&Settings::EmbedSZXTapeImages, true}},
    {"BestRZXPlaybackCompatibility", Bool{&Settings::BestRZXPlaybackCompatibility, true}},
    {"CompressRZXPlaybackData", Bool{&Settings::CompressRZXPlaybackData, true}},
    {"RZXLastFrameOptimisation", Bool{&Settings::RZXLastFrameOptimisation, true}},
    {"RZXAutoRollbacks", Bool{&Settings::RZXAutoRollbacks, true}},
    {"RZXAutoRollbackMinutes", Int32{&Settings::RZXAutoRollbackMinutes, 5}},
    {"GIFTargetFPS", Int32{&Settings::GIFTargetFPS, 25}},
    {"GIFIncludeBorder", Bool{&Settings::GIFIncludeBorder, true}},
    {"GIFOptimiseTransparency", Bool{&Settings::GIFOptimiseTransparency, true}},
    {"GIFOptimiseSubWindow", Bool{&Settings::GIFOptimiseSubWindow, true}},
    {"ShowZXPrinterWhenPresent", Bool{&Settings::ShowZXPrinterWhenPresent, false}},
    {"ShowZXPrinterWhenAccessed", Bool{&Settings::ShowZXPrinterWhenAccessed, true}},
    {"ZXPrinterExportLines", Int32{&Settings::ZXPrinterExportLines, 0}},
    {"ZXPrinterSaveRollInSZX", Bool{&Settings::ZXPrinterSaveRollInSZX, true}},
    {"IF1Microdrives", Int32{&Settings::IF1Microdrives, 2}},
    {"ShowMicrodriveWhenPresent", Bool{&Settings::ShowMicrodriveWhenPresent, false}},
    {"ShowMicrodriveWhenAccessed", Bool{&Settings::ShowMicrodriveWhenAccessed, true}},
    {"ShowMicrodriveMapToo", Bool{&Settings::ShowMicrodriveMapToo, false}},
    {"FloppyAutoBoot", Bool{&Settings::FloppyAutoBoot, true}},
    {"ShowFloppyWhenPresent", Bool{&Settings::ShowFloppyWhenPresent, false}},
    {"ShowFloppyWhenAccessed", Bool{&Settings::ShowFloppyWhenAccessed, true}},
    {"ShowFloppyDiskMap", Bool{&Settings::ShowFloppyDiskMap, false}},
    {"ShowFloppyDiskMapScaled", Bool{&Settings::ShowFloppyDiskMapScaled, false}},
    {"ShowFloppyDiskMapSectorAccess", Bool{&Settings::ShowFloppyDiskMapSectorAccess, true}},
    {"FloppyDiskMapSectorAccessColdTime", Int32{&Settings::FloppyDiskMapSectorAccessColdTime, 10}},
    {"AssemblerLogLevel", Int32{&Settings::AssemblerLogLevel, 0}},
    {"FloppyLogLevel", Int32{&Settings::FloppyLogLevel, 0}},
    {"TapeLogLevel", Int32{&Settings::TapeLogLevel, 0}},
    {"AYLogLevel", Int32{&Settings::AYLogLevel, 0}},
    {"EventLogLevel", Int32{&Settings::EventLogLevel, 0}},
    {"HardwareLogLevel", Int32{&Settings::HardwareLogLevel, 0}},
    {"DebuggerLogLevel", Int32{&Settings::DebuggerLogLevel, 0}},
    {"ZXInterface1LogLevel", Int32{&Settings::ZXInterface1LogLevel, 0}},
    {"MsgWinShowTimestamps", Bool{&Settings::MsgWinShowTimestamps, true}},
    {"ZX80UseZX81ROM", Bool{&Settings::ZX80UseZX81ROM, false}},
    {"ZX80RAMSize", Int16{&Settings::ZX80RAMSize, 16}},
    {"ZX81RAMSize", Int16{&Settings::ZX81RAMSize, 16}},
    {"JupiterRAMSize", Int16{&Settings::JupiterRAMSize, 3}},
    {"AsmShowSuccessfulMessage", Bool{&Settings::AsmShowSuccessfulMessage, true}},
    {"AsmOnErrorRunProgram", Bool{&Settings::AsmOnErrorRunProgram, false}},
    {"AsmOnErrorProgramPath", Path{&Settings::AsmOnErrorProgramPath, {}}},
    {"AsmOnErrorProgramArgs", Text{&Settings::AsmOnErrorProgramArgs, {}}},
    {"DebuggerAssemblerType", Int32{&Settings::DebuggerAssemblerType, 0}},
    {"DebuggerExposeSysVars", Bool{&Settings::DebuggerExposeSysVars, true}},
    {"DebuggerAutoLoadSymbols", Bool{&Settings::DebuggerAutoLoadSymbols, false}},
    {"DebuggerAutoLoadSource", Bool{&Settings::DebuggerAutoLoadSource, false}},
    {"DebuggerAutoLoadROMSymbols", Bool{&Settings::DebuggerAutoLoadROMSymbols, false}},
    {"DebuggerShowOpcodes", Bool{&Settings::DebuggerShowOpcodes, true}},
    {"DebuggerShowSymbols", Bool{&Settings::DebuggerShowSymbols, true}},
    {"DebuggerShowSource", Bool{&Settings::DebuggerShowSource, true}},
    {"DebuggerShowFullAddress", Bool{&Settings::DebuggerShowFullAddress, false}},
    {"DebuggerShowCallStack", Bool{&Settings::DebuggerShowCallStack, true}},
    {"DebuggerShowRegisters", Bool{&Settings::DebuggerShowRegisters, false}},
    {"DebuggerShowMemory", Bool{&Settings::DebuggerShowMemory, false}},
    {"DebuggerUnderlineHyperlinks", Bool{&Settings::DebuggerUnderlineHyperlinks, true}},
    {"DebuggerUppercaseDisassembly", Bool{&Settings::DebuggerUppercaseDisassembly, false}},
    {"DebuggerSaveBreakpoints", Bool{&Settings::DebuggerSaveBreakpoints, true}},
    {"DebuggerShowBreakpointHitMsg", Bool{&Settings::DebuggerShowBreakpointHitMsg, true}},
    {"DebuggerResolveInHex", Bool{&Settings::DebuggerResolveInHex, true}},
    {"DebuggerUseRegex", Bool{&Settings::DebuggerUseRegex, false}},
    {"DebuggerPeekDisasm", Bool{&Settings::DebuggerPeekDisasm, true}},
    {"DebuggerUseAsmCache", Bool{&Settings::DebuggerUseAsmCache, true}},
    {"DebuggerLastPokeAddress", Int16{&Settings::DebuggerLastPokeAddress, 16384}},
    {"DebuggerLastAssembly", Text{&Settings::DebuggerLastAssembly, {}}},
    {"DebuggerAssemblyAutoIncrement", Bool{&Settings::DebuggerAssemblyAutoIncrement, true}},
    {"DebuggerTrackChangedMemory", Bool{&Settings::DebuggerTrackChangedMemory, true}},
    {"DebuggerBlankLineAfterBranch", Bool{&Settings::DebuggerBlankLineAfterBranch, true}},
    {"DebuggerShowSingleStepTimes", Bool{&Settings::DebuggerShowSingleStepTimes, true}},
    {"DebuggerShowSingleStepTimesPosition", Int32{&Settings::DebuggerShowSingleStepTimesPosition, 1}},
    {"SrchFilter", Text{&Settings::SrchFilter, {}}},
    {"SrchNewestFirst", Bool{&Settings::SrchNewestFirst, false}},
    {"CalculatorInput", Text{&Settings::CalculatorInput, {}}},
    {"LastSysVarSelected", Text{&Settings::LastSysVarSelected, {}}},
};

// Searches linearly for an exact, case-sensitive name and returns the first match, or null when
// there is none. The returned pointer outlives the local variable holding the keys, so
// SettingKeys() has to return a view over longer-lived storage. If it returned a container by
// value, the pointer would dangle as soon as this function ended.
const SettingKey* FindKey(std::string_view name)
{
    // Kept in one variable so that begin and end come from the same object, as find_if requires.
    const auto keys = SettingKeys();
    const auto found = std::find_if(keys.begin(), keys.end(), [name](const SettingKey& key) { return key.name == name; });
    // The end position is not an element, so it is turned into null before anything is
    // dereferenced.
    return found == keys.end() ? nullptr : &*found;
}

// Gives the field a value that differs from its default.
void SetNonDefault(const SettingFieldVariant& field, Settings& settings)
{
    // visit compiles the lambda once for each SettingField type in the variant. Inside it the
    // member pointer has a concrete type, so one generic body serves flags, numbers and both kinds
    // of text, and a new alternative must compile against it as well.
    std::visit(
        [&settings](const auto& f) {
            // This has to be a reference: the assignments below must reach the caller's record,
            // and a copy would leave it untouched.
            auto& value = settings.*f.member;
            using Member = std::remove_reference_t<decltype(value)>;
            // The choice must be made at compile time. With a plain if, all branches would be
            // compiled for each type, and assigning the text "changed" to a number would not
            // build.
            if constexpr (std::is_same_v<Member, bool>) {
                // The flag is negated rather than set to a fixed value because the table holds
                // defaults of both kinds; a fixed true would leave Muted changed but EmulateBeeper
                // at its default.
                value = !f.defaultValue;
            } else if constexpr (std::is_same_v<Member, std::string>) {
                // Any non-empty text will do, since the text rows in the table default to empty. A
                // row with the default "changed" would make the assertion in the reset test fail.
                value = "changed";
            } else if constexpr (std::is_same_v<Member, std::wstring>) {
                // Wide text needs a wide literal, which is why paths have a branch apart from
                // ordinary text.
                value = L"C:\\changed";
            } else {
                // An offset differs from the default whatever that default is: 100 becomes 107,
                // 2.0 becomes 9.0 and 0 becomes 7. A 16-bit default is widened to int for the
                // addition, hence the cast back. The largest 16-bit default here, 16384, gives
                // 16391, which still fits; one above 32760 would not.
                value = static_cast<Member>(f.defaultValue + 7);
            }
        },
        field);
}

// Compares the member named by the row with the default in the same row. It does not consult
// SettingKeys(), so a wrong default in the code's own table cannot hide a wrong value in the
// record.
bool HoldsDefault(const SettingFieldVariant& field, const Settings& settings)
{
    return std::visit(
        [&settings](const auto& f) {
            // The record is const here, so the deduced type is a const reference. Both parts have
            // to be stripped to get the plain member type, whereas SetNonDefault only has a
            // reference to remove.
            const auto& value = settings.*f.member;
            using Member = std::remove_cvref_t<decltype(value)>;
            // Text defaults are stored as views, and a string can only be built from a view
            // explicitly, so the default is converted before comparing. For flags and numbers the
            // conversion changes nothing. Floating-point values are compared exactly, which works
            // because the default is stored and never calculated.
            return value == Member(f.defaultValue);
        },
        field);
}

// Compares the two complete name lists in sequence. A missing, extra, duplicated, misspelt or
// misplaced key fails here, which the lookup by name in the next test would not notice for an
// extra or moved key.
TEST(SettingsKeysTest, KeysComeInTheStoresOrder)
{
    std::vector<std::string_view> expected;
    for (const ExpectedKey& key : kExpectedKeys) {
        expected.push_back(key.name);
    }
    // The views point at the names held by the key table, so no text is copied.
    std::vector<std::string_view> actual;
    for (const SettingKey& key : SettingKeys()) {
        actual.push_back(key.name);
    }
    // Vector equality checks the length before the elements, so a key appended at the very end of
    // either list is caught too.
    EXPECT_EQ(actual, expected);
}

// Keys are found by name instead of by position, so one misplaced key fails only the order test
// and does not make the rows after it look wrong here.
TEST(SettingsKeysTest, EachKeyFillsItsFieldWithItsTypeAndDefault)
{
    for (const ExpectedKey& expected : kExpectedKeys) {
        // The checks below do not mention the key themselves; the trace adds its name to any
        // failure inside this pass of the loop.
        SCOPED_TRACE(std::string(expected.name));
        const SettingKey* key = FindKey(expected.name);
        // This must be an assertion that stops the test, because the pointer is dereferenced next.
        // Rows after the first missing key are therefore not checked in that run.
        ASSERT_NE(key, nullptr);
        // Variants of different types are never equal, so a wrong type would also fail the
        // comparison below. Checking the index separately tells the two causes apart in the
        // output.
        EXPECT_EQ(key->field.index(), expected.field.index()) << "type differs";
        // With matching types, this compares the contents of the two SettingField values, which
        // are the member pointer and the default. A key with the right default but wired to a
        // neighbouring flag is caught by the pointer.
        EXPECT_TRUE(key->field == expected.field) << "field or default differs";
    }
}

// Covers the state before any reset or load. The key table and the built record could disagree
// about a default, and only reading the members of a new record shows that.
TEST(SettingsKeysTest, BuiltRecordHoldsEveryDefault)
{
    const Settings settings;
    for (const ExpectedKey& expected : kExpectedKeys) {
        EXPECT_TRUE(HoldsDefault(expected.field, settings)) << expected.name;
    }
}

// All fields are changed first, then reset once, then checked. A reset that skipped a key leaves
// the changed value behind for the last loop to find.
TEST(SettingsKeysTest, ResetRestoresEveryKey)
{
    Settings settings;
    for (const ExpectedKey& expected : kExpectedKeys) {
        SetNonDefault(expected.field, settings);
        // Proves the preparation worked. Without it, a field that had stayed at its default would
        // pass the final loop even if the reset ignored it.
        ASSERT_FALSE(HoldsDefault(expected.field, settings)) << expected.name;
    }
    settings.ResetToDefaults();
    for (const ExpectedKey& expected : kExpectedKeys) {
        EXPECT_TRUE(HoldsDefault(expected.field, settings)) << expected.name;
    }
}

} // namespace
