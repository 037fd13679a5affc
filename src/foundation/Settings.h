#pragma once
// The one process-wide record of user options and remembered state. Every option is a
// public field named after the configuration key it is saved under, so code reads
// `GetSettings().BeeperVolume` where it needs it: no notifications, no lock (everything
// runs on one thread). The machines are the exception: the host hands them a copy of
// what they act on (MachineConfig) and hands it again when the record changed. The list
// of keys with their types and defaults is the table in SettingsKeys.h; the
// configuration store moves values between that table and the database.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/circular_buffer.hpp>

#include "foundation/NameTables.h"
#include "foundation/RecentList.h"

class Database;

// The recent-file lists, in the order the record holds them. The names are the ones
// scripts use to ask for a list.
enum class RecentListId : size_t { Snapshot, Tape, Script, Mdrv, Poke, Roll, Disk, Source, Archive };
inline constexpr size_t kRecentListCount = 9;
inline constexpr std::array<std::string_view, kRecentListCount> kRecentListNames = {
    "snapshot", "tape", "script", "mdrv", "poke", "roll", "disk", "source", "archive"};

// A bounded history of texts, oldest first; adding to a full history drops the oldest.
struct StringHistory {
    explicit StringHistory(size_t capacity) : entries(capacity) {}

    boost::circular_buffer<std::string> entries;
    bool changed = false;
};

// The six histories: the first keeps 100 entries, the others 20 each.
inline constexpr size_t kHistoryCount = 6;
inline constexpr std::array<size_t, kHistoryCount> kHistoryCapacities = {100, 20, 20, 20, 20, 20};

// Placement of one workbench window.
struct SettingsSlot {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t state = 1;
    bool changed = false;

    bool operator==(const SettingsSlot&) const = default;
};
inline constexpr size_t kWindowPlacementCount = 15;

// Ids of the one-time messages the user has already seen.
struct ShownMessages {
    std::set<int32_t> ids;
    bool changed = false;
};

// One memory tab of the debugger, keyed by its tab number.
struct DebuggerMemoryTab {
    std::string tabName;
    std::string expression;
    std::string findData;
    std::string replaceData;
    std::string count;
    uint16_t address = 0;
    bool follow = false;
    bool changed = false;
};

// The user's file overrides for one ROM slot, indexed by RomId.
struct RomSetting {
    std::wstring romFile;
    std::wstring symbolFile;
    std::wstring listingFile;
    int32_t symbolType = 0;
    bool useRom = false;
    bool useSymbol = false;
    bool useListing = false;
    bool changed = false;

    bool operator==(const RomSetting&) const = default;
};
inline constexpr size_t kRomSettingCount = ROM_COUNT;

// How one snapshot or recording file, known by the SHA-1 of its bytes, is to be run.
struct SnapshotCustom {
    std::string uuid; // 40 lower-case hex digits
    std::string displayName;
    MachineType model = MACHINE_NONE;
    int32_t peripherals = 0; // PeripheralType bit mask
    bool ambiguousModel = false;

    bool operator==(const SnapshotCustom&) const = default;
};

// A Lua text that a breakpoint names by number (1 to 10) and runs when it hits.
struct Snippet {
    std::string name;
    std::string code;

    bool operator==(const Snippet&) const = default;
};
inline constexpr size_t kSnippetCount = 10;

struct SnippetSet {
    std::array<Snippet, kSnippetCount> entries;
    bool changed = false;
    // The snippets whose row holds a value longer than the store reads: each keeps its
    // built-in text, and a save leaves its row as it is until the snippet changes.
    std::bitset<kSnippetCount> tooLongToRead;

    // The snippet a breakpoint names by `number`; null for a number outside 1 to 10.
    const Snippet* Find(uint64_t number) const
    {
        return number >= 1 && number <= entries.size() ? &entries[number - 1] : nullptr;
    }
};

// The program kind of the screensaver, which picks its own configuration table and
// archive set; the workbench leaves the kind 0.
inline constexpr int32_t kScreensaverProgramKind = 2;

struct Settings {
    Settings();

    // Gives every keyed option its default and resets the side collections; leaves
    // programKind, database and the histories alone. The tape list keeps its entries.
    void ResetToDefaults();
    // Replaces the snapshot customisations with the two built-in ones.
    void AddBuiltInSnapshotCustoms();
    // Updates the customisation with the same uuid in place, or appends a new one.
    void SetSnapshotCustom(SnapshotCustom custom);

    RecentList& Recent(RecentListId id) { return recentLists[static_cast<size_t>(id)]; }
    const RecentList& Recent(RecentListId id) const { return recentLists[static_cast<size_t>(id)]; }

    // 0 as built; the screensaver sets kScreensaverProgramKind.
    int32_t programKind = 0;

    // Screensaver, playlist and archive
    int32_t EmulationSpeedPercent;
    int32_t PlaySelection;
    int32_t PlayMode;
    int32_t PlayTime;
    std::wstring ArchiveFolder;
    bool ArchiveRescanBeforeUse;
    bool IncludeDefaultArchive;
    bool IncludeCompressedFilesInArchive;
    int32_t HotKey;
    bool VerticalSync;
    bool Log;
    bool LogToDebugOutput;
    bool ShowInformationBarMessages;
    int32_t InformationBarMessageDuration;
    bool ViewExecutionTimes;
    bool ImportedFromLS1;
    bool FirstTimeGUIRun;

    // Sound
    bool Muted;
    bool EmulateBeeper;
    bool EmulateAY;
    bool TapeHearNoises;
    bool HearSpeech;
    bool HearSamples;
    bool LogSpeech;
    int32_t BeeperVolume;
    int32_t AYVolume;
    int32_t TapeVolume;
    int32_t SpeechVolume;
    int32_t SamplesVolume;

    // Tape and BASIC listing
    bool TapeAutoLoad;
    bool TapeFlashLoad;
    bool TapeEdgeDetection;
    bool TapeAutoStopStart;
    bool TapeUnthrottledLoad;
    bool TapeAutoShowBrowser;
    bool TapeBrowserShowData;
    bool TapeBrowserShowMoreInfo;
    bool GenShowHiddenNumbers;            // key "gen.show_hidden_numbers"
    bool GenShowBasicLinesContainingCode; // key "gen.show_basic_lines_containing_code"

    // Machines, add-ons and input
    int32_t LastModel;
    bool Issue2;
    bool LateTimings;
    bool SubstitutePentagon128K;
    bool EnablePlus3DriveB;
    bool EnablePlus3SpeedlockDetection;
    bool FloppyAutoBoot;
    int32_t IF1Microdrives;
    bool Multiface128For48kSpectrum;
    bool Multiface1Visible;
    bool GenuineKempstonJoystickInterface;
    int16_t ZX80RAMSize;
    bool ZX80UseZX81ROM;
    int16_t ZX81RAMSize;
    int16_t JupiterRAMSize;
    int32_t EmulatedJoystick;
    int32_t Joystick1EmuType;
    int32_t Joystick2EmuType;
    bool AllowControllerOverrides;
    int32_t ShiftKeys;

    // Snapshots, recordings, GIF and printer
    bool CompressZ80Snapshot;
    bool CompressSZXSnapshot;
    bool EmbedSZXTapeImages;
    bool BestRZXPlaybackCompatibility;
    bool CompressRZXPlaybackData;
    bool RZXLastFrameOptimisation;
    bool RZXAutoRollbacks;
    int32_t RZXAutoRollbackMinutes;
    int32_t GIFTargetFPS;
    bool GIFIncludeBorder;
    bool GIFOptimiseTransparency;
    bool GIFOptimiseSubWindow;
    bool ZXPrinterSaveRollInSZX;
    int32_t ZXPrinterExportLines;
    bool TakeSnapshotScreenshots;
    bool LoadSnapshotPreview;
    bool SaveSnapshotPreview;
    bool PreviewAssembly;
    bool PreviewShowBASIC;
    bool PreviewShowUserVars;
    bool ShowMachineStateOnLoad;
    bool VerboseInformation;

    // Windows and display of the workbench
    int32_t DisplayRenderer;
    double DisplayScale;
    int32_t DisplayBorder;
    int64_t LastOptionsPage;
    int32_t WindowsOpenAtShutdown;
    bool ReopenToolsOnStartup;
    bool ShowLogOnStartup;
    bool PauseWhenMinimised;
    bool AutomaticLoadState;
    bool AutomaticSaveState;
    bool MsgWinShowTimestamps;
    bool ShowZXPrinterWhenPresent;
    bool ShowZXPrinterWhenAccessed;
    bool ShowMicrodriveWhenPresent;
    bool ShowMicrodriveWhenAccessed;
    bool ShowMicrodriveMapToo;
    bool ShowFloppyWhenPresent;
    bool ShowFloppyWhenAccessed;
    bool ShowFloppyDiskMap;
    bool ShowFloppyDiskMapScaled;
    bool ShowFloppyDiskMapSectorAccess;
    int32_t FloppyDiskMapSectorAccessColdTime;
    std::string SrchFilter;
    bool SrchNewestFirst;
    std::string CalculatorInput;
    std::string LastSysVarSelected;

    // Assembler and debugger
    bool AsmShowSuccessfulMessage;
    bool AsmOnErrorRunProgram;
    std::wstring AsmOnErrorProgramPath;
    std::string AsmOnErrorProgramArgs;
    int32_t DebuggerAssemblerType;
    bool DebuggerExposeSysVars;
    bool DebuggerAutoLoadSymbols;
    bool DebuggerAutoLoadSource;
    bool DebuggerAutoLoadROMSymbols;
    bool DebuggerShowOpcodes;
    bool DebuggerShowSymbols;
    bool DebuggerShowSource;
    bool DebuggerShowFullAddress;
    bool DebuggerShowCallStack;
    bool DebuggerShowRegisters;
    bool DebuggerShowMemory;
    bool DebuggerUnderlineHyperlinks;
    bool DebuggerUppercaseDisassembly;
    bool DebuggerSaveBreakpoints;
    bool DebuggerShowBreakpointHitMsg;
    bool DebuggerResolveInHex;
    bool DebuggerUseRegex;
    bool DebuggerPeekDisasm;
    bool DebuggerUseAsmCache;
    bool DebuggerTrackChangedMemory;
    bool DebuggerBlankLineAfterBranch;
    bool DebuggerShowSingleStepTimes;
    int32_t DebuggerShowSingleStepTimesPosition;
    int16_t DebuggerLastPokeAddress;
    std::string DebuggerLastAssembly;
    bool DebuggerAssemblyAutoIncrement;
    uint64_t AutorunSnippetNum;
    uint64_t LastSnippetViewed;

    // Log levels
    int32_t AssemblerLogLevel;
    int32_t FloppyLogLevel;
    int32_t TapeLogLevel;
    int32_t AYLogLevel;
    int32_t EventLogLevel;
    int32_t HardwareLogLevel;
    int32_t DebuggerLogLevel;
    int32_t ZXInterface1LogLevel;

    std::array<RecentList, kRecentListCount> recentLists;
    std::array<StringHistory, kHistoryCount> histories{
        StringHistory(kHistoryCapacities[0]), StringHistory(kHistoryCapacities[1]),
        StringHistory(kHistoryCapacities[2]), StringHistory(kHistoryCapacities[3]),
        StringHistory(kHistoryCapacities[4]), StringHistory(kHistoryCapacities[5])};
    // The add-ons the user configured per model, as PeripheralType bits.
    std::map<MachineType, int32_t> peripheralMasks;
    std::array<SettingsSlot, kWindowPlacementCount> windowPlacements;
    ShownMessages messagesShown;
    std::map<int32_t, DebuggerMemoryTab> memoryTabs;
    std::array<RomSetting, kRomSettingCount> romSettings;
    std::vector<SnapshotCustom> snapshotCustoms;
    // The models, snapshots (by SHA-1 text) and memory tabs whose rows the configuration
    // store last read or wrote: a save deletes the row of one no longer held, and never a
    // row it did not read.
    std::set<MachineType> storedPeripheralModels;
    std::set<std::string> storedSnapshotCustoms;
    std::set<int32_t> storedMemoryTabs;
    // The keys whose stored value is longer than the configuration store reads: each
    // keeps its built-in value, and a save leaves its row as it is until the setting
    // changes.
    std::set<std::string, std::less<>> keysTooLongToRead;
    SnippetSet snippets;
    // The application's database object, through which scripts reach the archive.
    Database* database = nullptr;
};

// The process-wide record, built with its defaults on the first call.
Settings& GetSettings();

// Whether one area's log level (a member such as &Settings::TapeLogLevel) is at least
// `level`: the one test every component makes before a verbose log line.
inline bool LogLevelAtLeast(int32_t Settings::*area, int32_t level)
{
    return GetSettings().*area >= level;
}
