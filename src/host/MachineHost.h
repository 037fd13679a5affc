#pragma once
// The one object that owns a running emulation: the current machine, the cassette deck,
// the snapshot reader of the last snapshot read, the POK trainers, the GIF recorder, the
// audio frame, the user messages and listeners, and the switches the machines and
// scripts read. It loads every file class
// into the emulation, makes machines by model, and paces emulated frames against the
// owner's steady clock. It is the hub that machines, the deck, snapshot readers and
// scripts call back into; the machines see it only through MachineHostServices, the deck
// through TapeHostServices and the readers and writers through SnapshotHostServices,
// since all three sit below the host.
//
// Assembling: the host owns one assembler, made by the first assembly, and puts what
// it assembled into a machine: a new one of the source's TARGET model for a loaded
// source file, the current one for scripts. In the screensaver every assembly is
// read-only and reads no file but its source, whatever the caller asked for.
//
// Pacing: the owner calls Update once per displayed frame with the time in nanoseconds.
// An emulated frame is due every 2,000,000 / speed-percent microseconds (20 ms at
// 100 %); frames the caller was too late for are dropped, so at most one runs per call.
//
// Everything runs on the application's one thread. The message lock guards the user
// message queue and the listener lock is held while listeners are told of an event;
// neither is held while the other is taken.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "devtools/SymbolCollection.h"
#include "devtools/Z80Assembler.h"
#include "emulation/BreakpointServices.h"
#include "emulation/MachineHostServices.h"
#include "emulation/MachineInput.h"
#include "emulation/z80/Z80Registers.h"
#include "foundation/DataSource.h"
#include "foundation/PathConfinement.h"
#include "foundation/RecentList.h"
#include "host/DebuggerEvalExpr.h"
#include "host/HostMessages.h"
#include "snapshot/SnapshotHostServices.h"
#include "snapshot/SnapshotReader.h"
#include "snapshot/SnapshotWriter.h"
#include "tape/CassettePlayer.h"
#include "tape/TapeHostServices.h"
#include "chips/AudioFrame.h"
#include "chips/EmulatedAudioDevice.h"

class GifRecorder;
class LuaInterface;
class RZXRecorder;
class LuaState;
class Machine;
class SGDPokeManager;
class TestSetList;

// The recent-file list of a file class; unknown files and scripts share one.
RecentList& GetRecentFileList(FileClass fileClass);

class MachineHost final : public MachineHostServices,
                          public BreakpointServices,
                          public TapeHostServices,
                          public SnapshotHostServices {
public:
    // Values of the run state.
    static constexpr int32_t kRunning = 0;
    static constexpr int32_t kPaused = 1;

    // No reader drains the queue in the screensaver, so it would grow for as long as
    // the program runs: past this many messages the oldest is dropped.
    static constexpr size_t kMaxUserMessages = 1000;
    // The largest file a load accepts, also as a member of a zip archive.
    static constexpr size_t kMaxLoadSize = 0x2000000;
    // Emulation speeds, in percent of the real machine's, that pacing accepts; a stored
    // speed outside is clamped (0 means 100).
    static constexpr int32_t kMinSpeedPercent = 1;
    static constexpr int32_t kMaxSpeedPercent = 2000000;

    // `inputState` is the owner's input record, handed to every machine the host makes.
    // `randomSeed` seeds the host's random generator, and through it the power-up memory
    // of every machine it makes: the program draws it from the system, a test fixes it.
    MachineHost(MachineInput* inputState, uint32_t randomSeed);
    ~MachineHost();
    MachineHost(const MachineHost&) = delete;
    MachineHost& operator=(const MachineHost&) = delete;

    // ---- Machine ------------------------------------------------------------------
    // The ways to a new machine, and which to use when:
    // - the factory, ConstructMachine (emulation/MachineFactory.h): a machine of a model,
    //   not yet powered on and in no host. The host and the tests make every machine
    //   there.
    // - ReplaceMachine: a machine built elsewhere (through the factory, by a test or a
    //   fuzz target) becomes the current one as it is.
    // - PowerOnNewMachine: the factory's machine of a model, powered on, with the
    //   joystick interfaces, becomes the current one; the playback reader, the user's
    //   symbols and the tape are left alone and a breakpoint snippet is not checked. For
    //   the snapshot readers while they decode (through SnapshotHostServices): the
    //   reader is the playback reader and must stay.
    // - SwitchToMachine: the user's change of machine: refused while a breakpoint
    //   snippet runs, it ends what belonged to the old machine (playback, the user's
    //   symbols, a tape recording), then PowerOnNewMachine. For a machine without
    //   add-ons: the assembler's fresh target, the +3 a disk needs.
    // - SwitchToConfiguredMachine and SwitchToMachineWith: SwitchToMachine, then the
    //   add-ons the settings configure for the model, or those of a mask. For a machine
    //   as the user has it: the tape deck (through TapeHostServices), a hard reset,
    //   machine scripts (lums.create_machine).
    Machine* GetMachine() const override { return m_machine.get(); }
    // Replaces the current machine: the old one is destroyed first, then the new one
    // (which may be null) receives the input record and becomes current; the user's
    // symbols are emptied. Refused (false, and `machine` is dropped) while a breakpoint
    // snippet runs, since the machine running the snippet would be destroyed under it.
    bool ReplaceMachine(std::unique_ptr<Machine> machine);
    // The host runs from now on, the old machine goes, and a new powered-on one of
    // `model` gets the input record and the joystick interfaces the three joystick
    // settings name; the listeners hear (2, model). Null, with no machine left, for a
    // value naming no model.
    Machine* PowerOnNewMachine(MachineType model) override;
    // Refused (null, the machine kept) while a breakpoint snippet runs; first drops the
    // playback reader and the user's symbols and stops a recording tape, then
    // PowerOnNewMachine.
    Machine* SwitchToMachine(MachineType model);
    // SwitchToMachine, then the add-ons configured for the model in the settings.
    Machine* SwitchToConfiguredMachine(MachineType model) override;
    // SwitchToMachine, then the add-ons of `peripheralMask` (bit n: PeripheralType n)
    // instead of the configured ones.
    Machine* SwitchToMachineWith(MachineType model, uint32_t peripheralMask);
    // Ends input playback and forgets the user's symbols; then, with a machine, either
    // remakes it (`hard`: SwitchToConfiguredMachine of the same model, the trainers
    // forgotten) or resets it. Refused like SwitchToMachine while a breakpoint snippet
    // runs.
    void ResetMachine(bool hard);

    // ---- Loading and saving -------------------------------------------------------
    // Loads any supported file into the emulation: a snapshot or recording, a tape, a
    // microdrive cartridge, a +3 disk (a plain path, a zip archive, whose first member of
    // a known type and size is taken, or "archive.zip:member"). Refused with
    // LS_PROHIBITED while a breakpoint snippet runs. With `remember` the file's
    // recent-file list follows the outcome. Listeners hear (26, status).
    LSError LoadFile(const std::wstring& path, bool remember);
    LSError Load(std::shared_ptr<DataSource> source, bool remember);
    // Load for code the user did not write (the screensaver's scripts load through
    // this), with no recent-file list. Refused with LS_PROHIBITED and a log line: a path
    // `confinement` refuses, before anything is opened (so whether or not the file
    // exists), and a machine script or an assembler source (also as the member a zip
    // archive offers), before it is read. Files the loaded snapshot names, also while it
    // plays, are confined the same way, and no medium this load puts in a drive is ever
    // written back to its file.
    LSError LoadWithoutCode(std::shared_ptr<DataSource> source, const PathConfinement& confinement);
    // Hands a typed source to the handler of its class, after dropping the user's
    // symbols and, but for a snapshot or a tape, the playback reader: a snapshot's load
    // drops it once the file is read, a tape's once the deck took the tape.
    LSError LoadByClass(std::shared_ptr<DataSource> source, FileClass fileClass);
    // Reads the snapshot file (at most kMaxLoadSize bytes) and keeps its reader as the
    // playback reader whatever the outcome; listeners hear (14, 0) after a success.
    LSError LoadSnapshot(std::shared_ptr<DataSource> source);
    // A reader by the source's extension (or, without a known one, by its size) that has
    // decoded the source into the machine; a machine the failed decode made is reset.
    // Null, with LS_UNKNOWN_SNAPSHOT, when no reader takes the file.
    std::unique_ptr<SnapshotReader> ReadSnapshot(std::shared_ptr<DataSource> source, LSError& status);
    std::unique_ptr<SnapshotReader> CreateSnapshotReader(FileType type, std::shared_ptr<DataSource> data);
    std::unique_ptr<SnapshotWriter> CreateSnapshotWriter(FileType type);
    // Saves the machine in the format of the path's extension; LS_UNSUPPORTED_BY_SNAPSHOT
    // when the model has no such format, LS_NO_MACHINE without a machine.
    LSError SaveSnapshot(const std::wstring& path, bool remember);
    // Inserts a disk into drive A of a +3, which is made when the machine has no drive.
    LSError InsertDisk(std::shared_ptr<DataSource> source);
    // Attaches the add-ons the settings configure for this very file (by its SHA-1).
    void AddConfiguredPeripherals(const std::shared_ptr<DataSource>& source);

    // ---- Assembler ------------------------------------------------------------------
    // One assembly and what follows it: the program goes into a machine, the SAVESNAP
    // snapshots and the SAVETAPE tape are written unless the assembly is read-only, and
    // the summary becomes a user message when something went wrong or the settings ask
    // for it. The assembler's own status when it failed (its errors are in the log);
    // LS_POST_ASSEMBLER_ERROR when the program could not be put into a machine or the
    // tape could not be made.
    LSError Assemble(const zude80::Z80Assembler::Options& request);
    // A source file loaded as a file: assembled into a new machine of its TARGET model,
    // then started as its EXECUTE mode says; a failure opens the user's editor at the
    // error (workbench only).
    LSError AssembleSource(std::shared_ptr<DataSource> source);
    // The assembler of the last assembly; null before the first.
    zude80::Z80Assembler* GetAssembler() const { return m_assembler.get(); }
    // Writes one line of the assembler's report to the log.
    void LogAssemblerLine(const std::string& line);
    // Empties the user's symbols and loads the symbol file and the listing of the same
    // name beside `source` (a file or an archive member), when they are there.
    void LoadSymbolsForFile(const std::shared_ptr<DataSource>& source);

    // ---- POK trainers ---------------------------------------------------------------
    // Reads a POK file into the trainer manager, and reports and logs its report and a
    // line per trainer.
    LSError LoadTrainers(std::shared_ptr<DataSource> source);
    // The trainers of the last POK file; a new machine or a snapshot read forgets them.
    SGDPokeManager& GetTrainers() { return *m_trainers; }

    // ---- GIF recording --------------------------------------------------------------
    // Finishes a recording that runs (listeners hear (29, 0)), then records the current
    // machine's picture into a new file, capturing every (50 / fps)-th frame for an fps
    // of 1..50; listeners hear (29, 1) when it started. LS_NO_MACHINE without a
    // machine; the recorder's statuses otherwise.
    LSError StartGifRecording(const std::wstring& path, uint32_t fps, bool includeBorder);
    // Finishes the recording, if any; listeners hear (29, 0).
    void StopGifRecording();
    // The recorder of the recording last started; null when none was or it was stopped.
    // One that met an encoder error or a change of picture size is kept, not recording.
    GifRecorder* GetGifRecorder() const { return m_gif.get(); }

    // ---- Snapshot readers -----------------------------------------------------------
    SnapshotReader* GetPlaybackReader() const { return m_playbackReader.get(); }
    // The playback reader, or the idle reader when there is none.
    SnapshotReader& GetCurrentReader() const { return m_playbackReader ? *m_playbackReader : *m_idleReader; }
    // An input recording is being played back.
    bool IsPlayingRZX() const;

    // ---- Pacing ---------------------------------------------------------------------
    // One displayed frame at steady-clock time `now` (ns): runs an emulated frame when
    // one is due, or, paused, advances the FLASH phase. True when that happened.
    bool Update(const int64_t& now);
    // Whether an emulated frame is due at `now`; when it is, the next due time moves past
    // `now` by whole periods (the periods skipped are dropped frames).
    bool IsFrameDue(const int64_t& now);
    // Runs the machine to the end of the frame, or until a breakpoint or a runaway chain
    // of index prefixes stops it; a frame stopped at a breakpoint is continued by the
    // next call.
    void RunFrame(const int64_t& now);
    // Pauses or resumes; listeners hear (6, 1 or 0) when that changed it. Returns
    // whether the host was paused before.
    bool SetPaused(bool paused);
    // The time between two emulated frames at the speed the settings ask for.
    int64_t FramePeriodNanoseconds();

    // ---- Settings copied into the host ----------------------------------------------
    // Copies the five hearing switches from the settings and sets the volume of every
    // audio device of the current machine from the setting of its role.
    void ApplySettings();
    // Whether devices of `role` are mixed into the output; other roles always are.
    bool IsHeard(AudioRole role) const;

    // ---- User messages, load messages, listeners ----------------------------------
    void QueueMessage(const std::string& text, UserMessageKind kind);
    // `kind` is a UserMessageKind number.
    void QueueMessage(const std::string& text, int kind) override;
    // Queues the lines joined by line feeds as one error message.
    void QueueMessageLines(const std::vector<std::string>& lines) override;
    // A copy of the queue, oldest first.
    std::vector<UserMessage> GetUserMessages() const;
    void DeleteUserMessages();
    // The owner's way of showing the queued messages at once; none is set by default.
    void SetFlushCallback(std::function<void()> flush) { m_flushMessages = std::move(flush); }
    void FlushUserMessages();
    MessageCollector& GetLoadMessages() { return m_loadMessages; }
    void AddLoadMessage(const std::string& text) override { m_loadMessages.Add(text); }
    // Calls every listener in list order, under the listener lock. A listener must not
    // notify, add or remove listeners from inside its call.
    void NotifyListeners(ListenerEvent event, int value) override;
    // Listeners are not owned; a listener removes itself before it is destroyed.
    void AddListener(HostListener* listener);
    void RemoveListener(HostListener* listener);

    // ---- Registers and random numbers ---------------------------------------------
    // The register of the current machine's CPU; 0 without a machine or for an
    // unknown id.
    uint16_t GetRegister(zude80::Z80Register id) const;
    // Writes the register as the CPU's own rules allow; nothing without a machine.
    void SetRegister(zude80::Z80Register id, uint16_t value);
    // Writes the part of a register that a register name stands for ("a" the high byte
    // of AF), keeping the rest of it.
    void SetNamedRegister(const zude80::Z80RegisterName& name, uint16_t value);
    // The next output of the host's generator with its top bit cleared: 0..2^31-1.
    int Random() override;

    // ---- Services the machines call -----------------------------------------------
    bool IsAudioMuted() const override { return m_muted; }
    void SetMuted(bool muted) { m_muted = muted; }
    void EndSnapshotFrame() override { GetCurrentReader().EndFrame(); }
    bool IsPlayingInputRecording() override { return IsPlayingRZX(); }
    std::optional<LSError> LoadSnapshotLevel(uint16_t address, uint8_t level) override;
    uint8_t ReadRecordedPort(uint16_t port) override { return m_playbackReader->NextPortRead(port); }
    MachineInputRecorder* GetInputRecorder() override;
    // The input recorder, idle until a recording is requested.
    RZXRecorder& GetRecorder() { return *m_recorder; }
    // The host keeps no frame statistics yet: this does nothing.
    void RecordFrameTime() override {}
    // The files a snapshot of an untrusted load names, also while it plays, are
    // confined as the load itself.
    bool MayOpenLinkedFile(DataSource& source) override;
    MachineTapeDeck* GetTapeDeck() override { return m_cassette.get(); }
    CassettePlayer& GetCassette() { return *m_cassette; }
    CassettePlayer* GetCassettePlayer() override { return m_cassette.get(); }
    std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType type, Machine& machine,
                                                 std::optional<uint32_t> option) override;

    // ---- Debugger -------------------------------------------------------------------
    SymbolCollection& GetSymbols() { return *m_symbols; }
    DebuggerEvalExpr& GetEvaluator() { return *m_evaluator; }
    // The Lua state breakpoint snippets run in (not owned): the machine scripts' own
    // unless replaced; null: snippets fail.
    void SetSnippetLuaState(LuaState* lua) { m_snippetLua = lua; }
    bool IsSnippetRunning() const { return m_snippetDepth > 0; }
    BreakpointServices* GetBreakpointServices() override { return this; }
    bool EvaluateBreakpointCondition(const std::string& condition, int64_t& value) override;
    std::optional<std::string> GetSnippetCode(uint64_t snippet) override;
    void ExpandSnippetExpressions(std::string& code) override;
    int RunBreakpointSnippet(const std::string& code) override;

    // ---- Machine scripts ------------------------------------------------------------
    LuaInterface& GetLuaInterface() { return *m_lua; }
    // The test sets of the scripts; null until a script begins the first set, and again
    // after each script started through file loading.
    TestSetList* GetTestSets() const { return m_testSets.get(); }
    TestSetList& EnsureTestSets();

    // ---- Accessors ----------------------------------------------------------------
    MachineInput* GetInputState() const { return m_inputState; }
    int32_t GetRunState() const { return m_runState; }
    const std::optional<int64_t>& GetNextFrameDue() const { return m_nextFrameDue; }
    // Breakpoint snippets now running; the machine raises it around each snippet.
    int32_t& SnippetDepth() { return m_snippetDepth; }
    bool GetHexDisplay() const { return m_hexDisplay; }
    // Stores the flag in the settings; listeners hear (17, 0) when the host's copy changed.
    void SetHexDisplay(bool on);
    bool GetTapeAutoLoad() const override { return m_tapeAutoLoad; }
    bool GetTapeFlashLoad() const override { return m_tapeFlashLoad; }
    AudioFrame& GetAudioFrame() { return m_audioFrame; }
    const std::wstring& GetScriptPath() const { return m_scriptPath; }

private:
    // The body of Update once there is a machine.
    bool AdvanceFrame(const int64_t& now);
    // Counts a frame that ran (or a FLASH step while paused) towards the recording and
    // captures every n-th.
    void FeedGifRecorder();
    // A breakpoint snippet runs on the machine: replacing it now would destroy the
    // machine under the snippet. Logs the refusal.
    bool RefusedInSnippet() const;
    // Destroys the current machine, then installs `machine` (may be null) with the
    // input record.
    void SetMachine(std::unique_ptr<Machine> machine);
    // Drops the playback reader, putting the machine's frame events back first.
    void DropPlaybackReader();
    // Load and LoadWithoutCode: the refusal while a snippet runs, the load under
    // `confinement` (none for the user's own), the listeners.
    LSError LoadChecked(std::shared_ptr<DataSource> source, bool remember, const PathConfinement* confinement);
    // Under a confinement it refuses the paths outside and the classes that run code.
    LSError LoadImpl(std::shared_ptr<DataSource> source, bool remember);
    // Reports the load, times it and reports a failure.
    LSError LoadTimed(std::shared_ptr<DataSource> source, FileClass fileClass);
    LSError InsertCartridge(std::shared_ptr<DataSource> source);
    LSError RunScript(const std::shared_ptr<DataSource>& source);
    // Reports a text into the load messages and the log.
    void Report(const std::string& text);
    // The steps of Assemble after a successful assembly (MachineHostAssembler.cpp).
    LSError DeliverAssembly(std::string& summary, UserMessageKind& kind);
    LSError TransferAssembledProgram(MachineType target);
    void SaveSnapshotForAssembler();
    LSError MakeAssemblerTape();
    void StartAssembledProgram();
    void ReportAssemblyStatistics();
    void OpenEditorAtError();

    MachineInput* m_inputState;
    // Before the machine, which keeps a pointer to it, so that it goes after it.
    std::unique_ptr<RZXRecorder> m_recorder;
    std::unique_ptr<Machine> m_machine;
    std::unique_ptr<SnapshotReader> m_playbackReader;
    std::unique_ptr<SnapshotReader> m_idleReader;
    // The out-of-range speed last logged, so that each is logged once.
    std::optional<int32_t> m_loggedSpeed;
    std::unique_ptr<SymbolCollection> m_symbols;
    std::unique_ptr<DebuggerEvalExpr> m_evaluator;
    LuaState* m_snippetLua = nullptr;
    int32_t m_snippetDepth = 0;
    bool m_hexDisplay = false;
    bool m_tapeAutoLoad = false;
    bool m_tapeFlashLoad = false;
    bool m_hearBeeper = false;
    bool m_hearAY = false;
    bool m_hearTape = false;
    bool m_hearSpeech = false;
    bool m_hearSamples = false;
    bool m_muted = false;
    AudioFrame m_audioFrame;
    std::optional<int64_t> m_nextFrameDue;
    int32_t m_runState = kPaused;
    std::mt19937 m_random;
    mutable std::mutex m_messageMutex;
    std::deque<UserMessage> m_messages;
    std::function<void()> m_flushMessages;
    std::vector<HostListener*> m_listeners;
    std::mutex m_listenerMutex;
    MessageCollector m_loadMessages{true};
    // The confinement of the last load, which also holds for the files its playback
    // reader opens later (the parts of a recording); none after the user's own load.
    std::optional<PathConfinement> m_confinement;
    std::wstring m_scriptPath;
    // Made last at construction; closes its Lua state before the rest of the host goes.
    std::unique_ptr<LuaInterface> m_lua;
    std::unique_ptr<TestSetList> m_testSets;
    std::unique_ptr<SGDPokeManager> m_trainers;
    std::unique_ptr<GifRecorder> m_gif;
    std::unique_ptr<zude80::Z80Assembler> m_assembler;
    // Last, so that it goes first: an inserted tape tells the listeners when it goes.
    std::unique_ptr<CassettePlayer> m_cassette;
};
