/*
 * Builds a constant table that ties a text name to a pointer-to-member of Settings and a typed
 * default, and writes one such default into a record on request. The overloaded Key functions turn
 * each row into a SettingKey, where the field's declared type selects the variant alternative.
 * SettingKeys lends the table out as a view, and ApplyDefault visits the alternative of one row to
 * assign through its member pointer. A caller that wants a record full of defaults has to loop
 * over the view and apply each row. The table is constant, so the only state changed is the
 * Settings object passed in.
 */
#include "foundation/SettingsKeys.h"

#include <array>
#include <type_traits>

namespace {

// One overload per field type, so each row reads as name, field, default.
constexpr SettingKey Key(std::string_view name, bool Settings::*member, bool defaultValue)
{
    // Naming SettingField<bool> explicitly gives the variant an exact alternative to hold, so no
    // conversion between bool and the integer types can pick another one. The braces fill the
    // SettingKey in member order, name first and then field.
    return {name, SettingField<bool>{member, defaultValue}};
}

// The member pointer, not the literal, chooses between these overloads: pointers to members of
// different types don't convert to one another, while a plain 100 would fit every numeric
// parameter. Changing a field's type in Settings to another supported number type therefore moves
// its row to another overload without an edit to the row.
constexpr SettingKey Key(std::string_view name, int16_t Settings::*member, int16_t defaultValue)
{
    // The int literal of a row was already converted when it was passed as the int16_t parameter,
    // so the braces see no narrowing and raise no error. A default must therefore fit the field by
    // itself: 40000 would arrive here as -25536.
    return {name, SettingField<int16_t>{member, defaultValue}};
}

// The exact-width types in these signatures match the alternatives of SettingFieldVariant. A field
// of a type that has no alternative finds no overload, and its row fails to compile.
constexpr SettingKey Key(std::string_view name, int32_t Settings::*member, int32_t defaultValue)
{
    return {name, SettingField<int32_t>{member, defaultValue}};
}

// A row's int literal is widened only when it is passed. Arithmetic in a default is done in the
// type of its operands before that, so a product beyond the int range needs a 64-bit operand such
// as 1000LL.
constexpr SettingKey Key(std::string_view name, int64_t Settings::*member, int64_t defaultValue)
{
    return {name, SettingField<int64_t>{member, defaultValue}};
}

// Unsigned and signed 64-bit fields have separate alternatives, so code that visits the variant
// sees the field's real signedness. A negative default converts modulo 2^64: -1 would become
// 18446744073709551615.
constexpr SettingKey Key(std::string_view name, uint64_t Settings::*member, uint64_t defaultValue)
{
    return {name, SettingField<uint64_t>{member, defaultValue}};
}

// An integer literal is accepted here as well and becomes the equal double, so 2 and 2.0 give the
// same default for a double field.
constexpr SettingKey Key(std::string_view name, double Settings::*member, double defaultValue)
{
    return {name, SettingField<double>{member, defaultValue}};
}

// Only the two text overloads have a default argument, so a row may leave out its default only for
// a text field; a numeric or bool row without one does not compile. The omitted value is an empty
// view, which later gives an empty string.
constexpr SettingKey Key(std::string_view name, std::string Settings::*member, std::string_view defaultValue = {})
{
    // The second template argument makes the default a view, which owns no characters. What it
    // points to must live as long as the table, which a string literal does; a view of a temporary
    // string would not work in a constexpr table.
    return {name, SettingField<std::string, std::string_view>{member, defaultValue}};
}

// Rows for narrow and wide text look the same as long as they omit the default. A non-empty
// default for a wide field has to be an L"..." literal, because a narrow literal does not convert
// to std::wstring_view.
constexpr SettingKey Key(std::string_view name, std::wstring Settings::*member,
                         std::wstring_view defaultValue = {})
{
    return {name, SettingField<std::wstring, std::wstring_view>{member, defaultValue}};
}

// The element type and the length are deduced from the rows, so adding a key means adding one line
// and no count. Each row gives the name and the field separately, and they may differ:
// "gen.show_hidden_numbers" fills GenShowHiddenNumbers. Renaming a C++ field thus leaves the key's
// name alone, while editing the string changes the name users of the table see. Moving a row
// changes the order in which they see it. Being constexpr, the table is ready before any dynamic
// initialisation runs.
constexpr std::array kKeys = {
    Key("EmulationSpeedPercent", &Settings::EmulationSpeedPercent, 100),
    Key("ViewExecutionTimes", &Settings::ViewExecutionTimes, false),
    Key("ShowInformationBarMessages", &Settings::ShowInformationBarMessages, true),
    Key("InformationBarMessageDuration", &Settings::InformationBarMessageDuration, 10),
    Key("PlaySelection", &Settings::PlaySelection, 0),
    Key("PlayMode", &Settings::PlayMode, 1),
    Key("PlayTime", &Settings::PlayTime, 120),
    Key("ArchiveFolder", &Settings::ArchiveFolder),
    Key("ArchiveRescanBeforeUse", &Settings::ArchiveRescanBeforeUse, true),
    Key("Muted", &Settings::Muted, false),
    Key("EmulateBeeper", &Settings::EmulateBeeper, true),
    Key("EmulateAY", &Settings::EmulateAY, true),
    Key("HearSpeech", &Settings::HearSpeech, true),
    Key("HearSamples", &Settings::HearSamples, true),
    Key("BeeperVolume", &Settings::BeeperVolume, 100),
    Key("AYVolume", &Settings::AYVolume, 100),
    Key("TapeVolume", &Settings::TapeVolume, 20),
    Key("SpeechVolume", &Settings::SpeechVolume, 100),
    Key("SamplesVolume", &Settings::SamplesVolume, 100),
    Key("LogSpeech", &Settings::LogSpeech, true),
    Key("Issue2", &Settings::Issue2, false),
    Key("Multiface128For48kSpectrum", &Settings::Multiface128For48kSpectrum, false),
    Key("Multiface1Visible", &Settings::Multiface1Visible, true),
    Key("LateTimings", &Settings::LateTimings, true),
    Key("EnablePlus3DriveB", &Settings::EnablePlus3DriveB, false),
    Key("EnablePlus3SpeedlockDetection", &Settings::EnablePlus3SpeedlockDetection, false),
    Key("GenuineKempstonJoystickInterface", &Settings::GenuineKempstonJoystickInterface, true),
    Key("VerboseInformation", &Settings::VerboseInformation, false),
    Key("ShowMachineStateOnLoad", &Settings::ShowMachineStateOnLoad, false),
    Key("LogToDebugOutput", &Settings::LogToDebugOutput, false),
    Key("gen.show_hidden_numbers", &Settings::GenShowHiddenNumbers, false),
    Key("gen.show_basic_lines_containing_code", &Settings::GenShowBasicLinesContainingCode, true),
    Key("SubstitutePentagon128K", &Settings::SubstitutePentagon128K, false),
    Key("TapeHearNoises", &Settings::TapeHearNoises, true),
    Key("TapeAutoLoad", &Settings::TapeAutoLoad, true),
    Key("TapeFlashLoad", &Settings::TapeFlashLoad, true),
    Key("TapeEdgeDetection", &Settings::TapeEdgeDetection, false),
    Key("TapeUnthrottledLoad", &Settings::TapeUnthrottledLoad, false),
    Key("TapeAutoStopStart", &Settings::TapeAutoStopStart, true),
    Key("TapeAutoShowBrowser", &Settings::TapeAutoShowBrowser, true),
    Key("TapeBrowserShowData", &Settings::TapeBrowserShowData, false),
    Key("TapeBrowserShowMoreInfo", &Settings::TapeBrowserShowMoreInfo, false),
    Key("Log", &Settings::Log, true),
    Key("HotKey", &Settings::HotKey, 112),
    Key("IncludeDefaultArchive", &Settings::IncludeDefaultArchive, true),
    Key("IncludeCompressedFilesInArchive", &Settings::IncludeCompressedFilesInArchive, false),
    Key("ImportedFromLS1", &Settings::ImportedFromLS1, false),
    Key("TakeSnapshotScreenshots", &Settings::TakeSnapshotScreenshots, true),
    Key("VerticalSync", &Settings::VerticalSync, true),
    Key("FirstTimeGUIRun", &Settings::FirstTimeGUIRun, true),
    Key("LastModel", &Settings::LastModel, 1),
    Key("LoadSnapshotPreview", &Settings::LoadSnapshotPreview, true),
    Key("SaveSnapshotPreview", &Settings::SaveSnapshotPreview, true),
    Key("PreviewAssembly", &Settings::PreviewAssembly, false),
    Key("PreviewShowBASIC", &Settings::PreviewShowBASIC, true),
    Key("PreviewShowUserVars", &Settings::PreviewShowUserVars, false),
    Key("DisplayRenderer", &Settings::DisplayRenderer, 0),
    Key("DisplayScale", &Settings::DisplayScale, 2.0),
    Key("DisplayBorder", &Settings::DisplayBorder, 50),
    Key("LastOptionsPage", &Settings::LastOptionsPage, 0),
    Key("PauseWhenMinimised", &Settings::PauseWhenMinimised, true),
    Key("AutomaticLoadState", &Settings::AutomaticLoadState, false),
    Key("AutomaticSaveState", &Settings::AutomaticSaveState, true),
    Key("ShowLogOnStartup", &Settings::ShowLogOnStartup, false),
    Key("ReopenToolsOnStartup", &Settings::ReopenToolsOnStartup, false),
    Key("WindowsOpenAtShutdown", &Settings::WindowsOpenAtShutdown, 0),
    Key("AutorunSnippetNum", &Settings::AutorunSnippetNum, 0),
    Key("LastSnippetViewed", &Settings::LastSnippetViewed, 0),
    Key("ShiftKeys", &Settings::ShiftKeys, 1),
    Key("EmulatedJoystick", &Settings::EmulatedJoystick, 1),
    Key("Joystick1EmuType", &Settings::Joystick1EmuType, 0),
    Key("Joystick2EmuType", &Settings::Joystick2EmuType, 0),
    Key("AllowControllerOverrides", &Settings::AllowControllerOverrides, false),
    Key("CompressZ80Snapshot", &Settings::CompressZ80Snapshot, true),
    Key("CompressSZXSnapshot", &Settings::CompressSZXSnapshot, true),
    Key("EmbedSZXTapeImages", &Settings::EmbedSZXTapeImages, true),
    Key("BestRZXPlaybackCompatibility", &Settings::BestRZXPlaybackCompatibility, true),
    Key("CompressRZXPlaybackData", &Settings::CompressRZXPlaybackData, true),
    Key("RZXLastFrameOptimisation", &Settings::RZXLastFrameOptimisation, true),
    Key("RZXAutoRollbacks", &Settings::RZXAutoRollbacks, true),
    Key("RZXAutoRollbackMinutes", &Settings::RZXAutoRollbackMinutes, 5),
    Key("GIFTargetFPS", &Settings::GIFTargetFPS, 25),
    Key("GIFIncludeBorder", &Settings::GIFIncludeBorder, true),
    Key("GIFOptimiseTransparency", &Settings::GIFOptimiseTransparency, true),
    Key("GIFOptimiseSubWindow", &Settings::GIFOptimiseSubWindow, true),
    Key("ShowZXPrinterWhenPresent", &Settings::ShowZXPrinterWhenPresent, false),
    Key("ShowZXPrinterWhenAccessed", &Settings::ShowZXPrinterWhenAccessed, true),
    Key("ZXPrinterExportLines", &Settings::ZXPrinterExportLines, 0),
    Key("ZXPrinterSaveRollInSZX", &Settings::ZXPrinterSaveRollInSZX, true),
    Key("IF1Microdrives", &Settings::IF1Microdrives, 2),
    Key("ShowMicrodriveWhenPresent", &Settings::ShowMicrodriveWhenPresent, false),
    Key("ShowMicrodriveWhenAccessed", &Settings::ShowMicrodriveWhenAccessed, true),
    Key("ShowMicrodriveMapToo", &Settings::ShowMicrodriveMapToo, false),
    Key("FloppyAutoBoot", &Settings::FloppyAutoBoot, true),
    Key("ShowFloppyWhenPresent", &Settings::ShowFloppyWhenPresent, false),
    Key("ShowFloppyWhenAccessed", &Settings::ShowFloppyWhenAccessed, true),
    Key("ShowFloppyDiskMap", &Settings::ShowFloppyDiskMap, false),
    Key("ShowFloppyDiskMapScaled", &Settings::ShowFloppyDiskMapScaled, false),
    Key("ShowFloppyDiskMapSectorAccess", &Settings::ShowFloppyDiskMapSectorAccess, true),
    Key("FloppyDiskMapSectorAccessColdTime", &Settings::FloppyDiskMapSectorAccessColdTime, 10),
    Key("AssemblerLogLevel", &Settings::AssemblerLogLevel, 0),
    Key("FloppyLogLevel", &Settings::FloppyLogLevel, 0),
    Key("TapeLogLevel", &Settings::TapeLogLevel, 0),
    Key("AYLogLevel", &Settings::AYLogLevel, 0),
    Key("EventLogLevel", &Settings::EventLogLevel, 0),
    Key("HardwareLogLevel", &Settings::HardwareLogLevel, 0),
    Key("DebuggerLogLevel", &Settings::DebuggerLogLevel, 0),
    Key("ZXInterface1LogLevel", &Settings::ZXInterface1LogLevel, 0),
    Key("MsgWinShowTimestamps", &Settings::MsgWinShowTimestamps, true),
    Key("ZX80UseZX81ROM", &Settings::ZX80UseZX81ROM, false),
    Key("ZX80RAMSize", &Settings::ZX80RAMSize, 16),
    Key("ZX81RAMSize", &Settings::ZX81RAMSize, 16),
    Key("JupiterRAMSize", &Settings::JupiterRAMSize, 3),
    Key("AsmShowSuccessfulMessage", &Settings::AsmShowSuccessfulMessage, true),
    Key("AsmOnErrorRunProgram", &Settings::AsmOnErrorRunProgram, false),
    Key("AsmOnErrorProgramPath", &Settings::AsmOnErrorProgramPath),
    Key("AsmOnErrorProgramArgs", &Settings::AsmOnErrorProgramArgs),
    Key("DebuggerAssemblerType", &Settings::DebuggerAssemblerType, 0),
    Key("DebuggerExposeSysVars", &Settings::DebuggerExposeSysVars, true),
    Key("DebuggerAutoLoadSymbols", &Settings::DebuggerAutoLoadSymbols, false),
    Key("DebuggerAutoLoadSource", &Settings::DebuggerAutoLoadSource, false),
    Key("DebuggerAutoLoadROMSymbols", &Settings::DebuggerAutoLoadROMSymbols, false),
    Key("DebuggerShowOpcodes", &Settings::DebuggerShowOpcodes, true),
    Key("DebuggerShowSymbols", &Settings::DebuggerShowSymbols, true),
    Key("DebuggerShowSource", &Settings::DebuggerShowSource, true),
    Key("DebuggerShowFullAddress", &Settings::DebuggerShowFullAddress, false),
    Key("DebuggerShowCallStack", &Settings::DebuggerShowCallStack, true),
    Key("DebuggerShowRegisters", &Settings::DebuggerShowRegisters, false),
    Key("DebuggerShowMemory", &Settings::DebuggerShowMemory, false),
    Key("DebuggerUnderlineHyperlinks", &Settings::DebuggerUnderlineHyperlinks, true),
    Key("DebuggerUppercaseDisassembly", &Settings::DebuggerUppercaseDisassembly, false),
    Key("DebuggerSaveBreakpoints", &Settings::DebuggerSaveBreakpoints, true),
    Key("DebuggerShowBreakpointHitMsg", &Settings::DebuggerShowBreakpointHitMsg, true),
    Key("DebuggerResolveInHex", &Settings::DebuggerResolveInHex, true),
    Key("DebuggerUseRegex", &Settings::DebuggerUseRegex, false),
    Key("DebuggerPeekDisasm", &Settings::DebuggerPeekDisasm, true),
    Key("DebuggerUseAsmCache", &Settings::DebuggerUseAsmCache, true),
    Key("DebuggerLastPokeAddress", &Settings::DebuggerLastPokeAddress, 16384),
    Key("DebuggerLastAssembly", &Settings::DebuggerLastAssembly),
    Key("DebuggerAssemblyAutoIncrement", &Settings::DebuggerAssemblyAutoIncrement, true),
    Key("DebuggerTrackChangedMemory", &Settings::DebuggerTrackChangedMemory, true),
    Key("DebuggerBlankLineAfterBranch", &Settings::DebuggerBlankLineAfterBranch, true),
    Key("DebuggerShowSingleStepTimes", &Settings::DebuggerShowSingleStepTimes, true),
    Key("DebuggerShowSingleStepTimesPosition", &Settings::DebuggerShowSingleStepTimesPosition, 1),
    Key("SrchFilter", &Settings::SrchFilter),
    Key("SrchNewestFirst", &Settings::SrchNewestFirst, false),
    Key("CalculatorInput", &Settings::CalculatorInput),
    Key("LastSysVarSelected", &Settings::LastSysVarSelected),
};

} // namespace

// Returns a view and copies nothing. The table has static storage, so the span and references to
// its elements stay valid for the whole run, and repeated calls give the same elements in the same
// order.
std::span<const SettingKey> SettingKeys()
{
    return kKeys;
}

// Touches just the one field the key points to and overwrites whatever it held. Applying the same
// key twice gives the same result as once, and the order of keys matters only if two rows name the
// same field.
void ApplyDefault(const SettingKey& key, Settings& settings)
{
    // The generic lambda is instantiated once for each alternative of the variant, so a new field
    // type needs an alternative and a Key overload but no new branch here. That holds as long as
    // the field type can be constructed from its default's type.
    std::visit(
        [&settings](const auto& field) {
            using Member = std::remove_reference_t<decltype(settings.*field.member)>;
            // Since .* binds more loosely than the dot, this reads as settings.*(field.member).
            // That expression is an lvalue, so decltype yields a reference, which has to be
            // removed before Member can name a type to construct. For numbers and bools the
            // construction keeps the value as it is; for text it copies the viewed characters into
            // a string the record owns. ArchiveFolder, whose row has no default, thus ends up as
            // an empty string.
            settings.*field.member = Member(field.defaultValue);
        },
        key.field);
}
