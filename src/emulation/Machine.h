#pragma once
// The abstract base of every emulated computer. The host owns one machine at a time and
// reaches everything of the emulated computer through it: the CPU (embedded in the
// model as its bus adapter), memory through 1 KB page tables, ROM images, the attached
// add-ons, the audio devices and the T-state event scheduler.
//
// The machine is a composition of parts, each in its own file: the memory pager (page
// tables and page lists), the event scheduler, the breakpoint list, the keyboard typist
// (the queue of typed commands), the port counters and the peripheral rack (the add-on
// slots). This class wires them to the model and keeps the operations every model shares.
//
// Memory: the model publishes its regions in m_memoryMap and every add-on its own;
// ApplyMemoryMaps lays the model's list and then each paged-in add-on's list (in
// ascending type id) over the 64 pages, a later region winning.
//
// Time: the CPU counts T-states within the frame; the machine adds what each run used
// to a total since construction, which gives the absolute T-state that tape timing uses.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chips/Beeper.h"
#include "chips/RomImage.h"
#include "emulation/Breakpoint.h"
#include "emulation/BreakpointList.h"
#include "emulation/EventScheduler.h"
#include "emulation/KeyboardCommand.h"
#include "emulation/KeyboardTypist.h"
#include "emulation/MachineConfig.h"
#include "emulation/MachineHostServices.h"
#include "emulation/MachineInput.h"
#include "emulation/MachineTimings.h"
#include "emulation/MemoryMap.h"
#include "emulation/MemoryPager.h"
#include "emulation/ModelTraits.h"
#include "emulation/PeripheralRack.h"
#include "emulation/PeripheralType.h"
#include "emulation/PortCounters.h"
#include "emulation/SystemVariables.h"
#include "emulation/z80/Z80.h"
#include "foundation/AssembledMemory.h"
#include "foundation/LSError.h"
#include "foundation/NameTables.h"
#include "foundation/PagedAddress.h"

class EmulatedAudioDevice;
class MachineTapeImageWriter;
struct AssembledTapeOptions;
struct BasicVariable;
struct ListingLine;
struct SpeccyDisplayFrame;

// The kinds (JoystickType) the first and second emulated joysticks emulate.
struct JoystickAssignment {
    int32_t joystick1 = 0;
    int32_t joystick2 = 0;

    bool operator==(const JoystickAssignment&) const = default;
};

// Where a model keeps its memory, as GetMemoryLayout reports it.
struct MemoryLayout {
    uint16_t lowestAddress = 0;
    uint16_t ramTop = 0;
    uint16_t pagedWindowStart = 0;  // 0 with no paging window
    uint16_t pagedWindowSize = 0;
    uint8_t currentPage = 0;
    uint8_t pageCount = 0;
};

class Machine {
public:
    // The five events every machine registers (RegisterEvents), in registration order,
    // then the one the Spectrum models register after them.
    static constexpr const char* kEventIntHigh = "Set INT line high";
    static constexpr const char* kEventFrameStart = "Frame start";
    static constexpr const char* kEventFrameEnd = "Frame end";
    static constexpr const char* kEventTapeEdge = "Tape Edge";
    static constexpr const char* kEventStartTape = "Start Tape";
    static constexpr const char* kEventDeferredRZXFrameStart = "Deferred RZX Frame Start";

    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- Virtual operations, in slot order ---------------------------------------
    virtual ~Machine();
    // Loads the model's ROMs, sets m_timings and the power-on state.
    virtual LSError PowerOn();
    // RAM page mapped at 0xC000.
    virtual uint8_t GetPagedRAMPage();
    // Rebuilds m_memoryMap for the current paging, then ApplyMemoryMaps.
    virtual void BuildMemoryMap() = 0;
    // The CPU's T-state within the frame.
    virtual uint32_t GetFrameTState() = 0;
    // Appends the model's RAM page ids.
    virtual void GetRAMPageIds(std::vector<uint8_t>& ids);
    // Whether RAM can be paged (the 128K models); the state dump's "Pageable" line.
    virtual bool IsPageable();
    // Replaces ROM images from data in 16 KB units from `firstSlot`, marking them custom.
    virtual bool LoadCustomROMs(const std::vector<uint8_t>& data, uint32_t firstSlot);
    // When any ROM is custom, copies all ROM images into `out`.
    virtual bool GetCustomROMs(std::vector<uint8_t>& out);
    // The bytes of one RAM page; the base gives the whole of m_ram whatever the page.
    virtual std::span<uint8_t> GetRAMPage(uint8_t page);
    // The display frame record the screen converters read.
    virtual SpeccyDisplayFrame* GetDisplay() = 0;
    // Writes the assembler's output blocks (by RAM page, 0xFF plain addresses): only
    // the addresses the assembly wrote, or each block's whole image.
    virtual LSError ApplyAssembledMemory(const std::map<uint8_t, AssembledMemory>& blocks, bool writtenOnly);
    // Saves the assembled blocks through `writer` as a tape that loads and starts them
    // with a BASIC loader of its own.
    virtual LSError GenerateTapeImage(const std::map<uint8_t, AssembledMemory>& blocks,
                                      const AssembledTapeOptions& options, MachineTapeImageWriter& writer);
    // Lowest address, RAM top and paging window; nothing calls it.
    virtual void GetMemoryLayout(MemoryLayout& layout) = 0;
    // FileType of the model's own state format, -1 none.
    virtual int GetNativeSnapshotType();
    // True on the 128K models, as IsPageable; nothing calls it.
    virtual bool HasPagedRAM();
    // The same page as GetPagedRAMPage (the one at 0xC000); nothing calls it.
    virtual uint8_t GetCurrentRAMPage();
    // Sets the RAM size in bytes and rebuilds the memory map: the ZX81 takes 1024 as 1 KB
    // and any other size as 16 KB, the Jupiter ACE a size it cannot have as its base
    // 3 KB; false on the models whose size is fixed.
    virtual bool SetRAMSize(uint32_t size);
    // Whether the display has a blinking FLASH attribute (the Spectrum models); the
    // host calls UpdateFlash on such a machine while it is paused.
    virtual bool HasFlash();
    // True on the Spectrum models (16K to +3).
    virtual bool IsSpectrumFamily();
    // The same answer as IsSpectrumFamily; nothing calls it.
    virtual bool IsSpectrumFamily2();
    // Advances the FLASH phase by one frame (it swaps every 16), marking the display
    // changed when the phase turns.
    virtual void UpdateFlash();
    // Resets CPU, paging and peripherals.
    virtual void Reset() = 0;
    // Whether the model can be saved as a snapshot of `type`.
    virtual bool CanSaveAs(FileType type);
    // The model's lines of the state dump.
    virtual void AppendStateDump(std::vector<std::string>& lines);
    // Rebuilds the display frame from screen memory (the Spectrum models; nothing on the
    // others).
    virtual void RefreshDisplay();
    // The model's CPU.
    virtual const zude80::Z80* GetZ80Const() const = 0;
    virtual zude80::Z80* GetZ80() = 0;
    // Model-specific paged access, for pages that are not mapped; true when handled.
    virtual bool ReadPagedHook(PagedAddress& address, uint8_t& value);
    virtual bool WritePagedHook(PagedAddress& address, uint8_t value);
    // Whether two paged addresses name different pages (on the Spectrum models: false
    // when only one of them is below 0x4000); nothing calls it.
    virtual bool PagesDiffer(const PagedAddress& first, const PagedAddress& second);
    // BASIC text to the model's tokenised form, and back; LS_NOT_SUPPORTED by default.
    virtual LSError TokeniseBASIC(const std::string& text, std::vector<uint8_t>& out);
    virtual LSError ExpandBASIC(const std::vector<uint8_t>& tokens, std::string& out);
    // 0 none, 1 wait for the ROM, 2 hold each key.
    virtual int GetKeyboardAssistStyle();
    // Text to the key codes the typist holds down; LS_NOT_SUPPORTED by default.
    virtual LSError TextToKeys(const std::string& text, KeyboardCommand& out);
    // Whether the ROM is ready to take the next typed key (waiting in its editor).
    virtual bool IsReadyForKey();
    // How many keyboard reads each typed key is held down.
    virtual int GetKeyHoldFrames();
    // Whether an add-on of `type` can be attached to this model.
    virtual bool SupportsPeripheral(PeripheralType type);
    // The command typed to load the inserted tape, if the model has one.
    virtual std::optional<std::string> GetTapeLoadCommand(const MachineTapeDeck& deck);
    // Takes the disks out of both floppy drives (the +3); nothing on the other models.
    virtual void EjectDisks();
    // Called by the host after a snapshot loaded; no model overrides it.
    virtual void OnSnapshotLoaded();
    // Reschedule the frame events, clear the R countdown and its breakpoints.
    virtual void RestoreFrameEvents();
    // The same work, when input playback stops or loses its sync.
    virtual void ResyncFrameEvents();
    // Assert INT.
    virtual void SetINTLineLow();
    // Release INT; the "Set INT line high" handler.
    virtual void SetINTLineHigh();
    // Model work at frame start and at frame end.
    virtual void OnFrameStart();
    virtual void OnFrameEnd();
    // Listings of the BASIC variables and program in memory and of the BASIC programs
    // on the inserted tape; LS_BAD_PARAM when the system variables describe no program.
    virtual LSError DumpUserVariables(std::vector<BasicVariable>& entries);
    virtual LSError DumpBASIC(std::vector<ListingLine>& lines);
    virtual LSError DumpBASICFromTape(const MachineTapeDeck& deck, std::vector<ListingLine>& lines);
    // Up to three system-variable tables; unused entries null. The base chooses by
    // the machine type (and the attached Interface 1).
    virtual void GetSystemVariableTables(const SystemVariable* tables[3]);
    // The model's part of its CPU's fast bus, on top of the page tables and breakpoints
    // UpdateFastBus laid: the contended pages, and the pages whose accesses the bus
    // adapter must still see itself (add-ons that watch memory, the screen). Default:
    // nothing.
    virtual void KeepWatchedAccesses();
    // The value last written to a port the model latches (the paging ports 0x7FFD and
    // 0x1FFD, the floppy controller's data port 0x3FFD), for add-ons that read it back;
    // 0xFF for a port the model does not latch.
    virtual uint8_t GetLastPortWrite(uint16_t port);

    // ---- Memory -------------------------------------------------------------------
    // Rebuilds the page tables from m_memoryMap and the paged-in peripherals' lists.
    void ApplyMemoryMaps();
    // The one place that decides which CPU accesses skip the bus adapter: a CPU whose
    // adapter charges its cycles through the fast bus gets the page tables, less every
    // page a memory breakpoint or the model (KeepWatchedAccesses) watches, and calls
    // BeforeFetch only while an execute breakpoint is enabled. Run whenever the page
    // tables, the attached add-ons or the enabled breakpoint types change.
    void UpdateFastBus();
    uint8_t ReadByte(uint16_t address) const { return m_pager.Read(address); }
    void WriteByte(uint16_t address, uint8_t value) { m_pager.Write(address, value); }
    // Little-endian; the high byte comes from address + 1, wrapping past 0xFFFF.
    uint16_t ReadWord(uint16_t address) const;
    // The bytes from `from` up to, not including, `to`; none when `to` is not above it.
    std::vector<uint8_t> ReadBytes(uint16_t from, uint16_t to) const;
    // A byte of a named ROM or RAM page, or of the current mapping when no page is
    // given; `address` gets the page ids that the access actually reached.
    uint8_t ReadPagedByte(PagedAddress& address);
    void WritePagedByte(PagedAddress& address, uint8_t value);
    // Rebuilds the ROM and RAM page lists when a peripheral was attached since.
    void UpdatePageLists();
    // (page id, SHA-1 text) of each ROM image, and of each RAM page, in use.
    void GetROMPages(std::vector<std::pair<uint8_t, std::string>>& pages);
    void GetRAMPages(std::vector<std::pair<uint8_t, std::string>>& pages);

    // ---- Execution and time -------------------------------------------------------
    // One instruction (a prefix chain with its instruction) or one interrupt acceptance.
    void Step();
    // Runs at least `tstates` T-states, or fewer when the run stops for another reason
    // (in the CPU's m_exitReason); returns the T-states actually run.
    uint32_t ExecuteFor(uint32_t tstates);
    // One stretch of the frame loop: runs the CPU up to the next due event and fires
    // every event due then. Returns true when "Frame end" has run. The CPU's
    // m_exitReason tells why the run ended (Exhausted when it reached the event or no
    // run was needed); false with no event left to aim at leaves everything unchanged.
    bool RunToNextEvent();
    // Whether an event is left to aim at in this frame.
    bool HasEventDue() const;
    // Runs stretches until "Frame end" has run (true), or until a run ends for another
    // reason than reaching its event or an event's stop request (false; the reason is
    // in the CPU's m_exitReason), or no event is left to aim at (false).
    bool RunFrame();
    // Sets the frame time, reduced modulo the frame length.
    void SetFrameTState(uint32_t t);
    // T-states run since construction, up to this moment.
    uint64_t GetAbsoluteTstate();
    uint64_t GetTotalTstates() const { return m_totalTstates; }
    // Schedules "Start Tape" `seconds` after the start of the current frame.
    void ScheduleStartTape(float seconds);

    // ---- Peripherals --------------------------------------------------------------
    // Attaches a device of `type` through the host's factory; false when the type is
    // out of range, not supported by the model, or the factory made nothing.
    bool AddPeripheral(PeripheralType type, std::optional<uint32_t> option = std::nullopt);
    Peripheral* GetPeripheral(PeripheralType type) const { return m_rack.Get(type); }
    uint32_t GetAttachedMask() const { return m_rack.Mask(); }
    const std::array<uint32_t, kPeripheralTypeCount>& GetAttachedIds() const { return m_rack.AttachedIds(); }
    uint32_t GetPeripheralGeneration() const { return m_rack.Generation(); }

    // ---- ROM images ---------------------------------------------------------------
    // The image of `id` from the process-wide ROM cache, in `out`. Each ROM file that
    // could not be read is also put to the user as a message through the host, so a
    // machine built on a blank ROM does not fail silently.
    bool FetchRom(RomId id, RomImage& out);

    // ---- Keyboard command queue ---------------------------------------------------
    // Converts `text` with the model's TextToKeys and queues it behind any command
    // being typed. LS_NOT_SUPPORTED when the model has no keyboard assistance; a failed
    // conversion queues nothing and returns its status.
    LSError QueueKeyboardCommand(const std::string& text, bool appendEnter);
    // One step of the queue, taken on every keyboard read of the model: the key code to
    // hold down for this read, kNoKeys for none.
    uint16_t GetKeyboardAssistKey();
    // While not Idle the model ignores the host's keyboard rows.
    KeyboardQueueState GetKeyboardQueueState() const { return m_typist.State(); }

    // ---- Port accounting and state dump --------------------------------------------
    // Called by the bus adapters on every IN (once the value is known) and every OUT;
    // counted from HardwareLogLevel 1, logged from 2 (reads) and 3 (writes).
    void CountPortRead(uint16_t port, uint8_t value) { m_portCounters.CountRead(*GetZ80Const(), port, value); }
    void CountPortWrite(uint16_t port, uint8_t value) { m_portCounters.CountWrite(*GetZ80Const(), port, value); }
    const std::map<uint16_t, uint64_t>& GetPortReadCounts() const { return m_portCounters.Reads(); }
    const std::map<uint16_t, uint64_t>& GetPortWriteCounts() const { return m_portCounters.Writes(); }
    // What the bus adapters do around a CPU access besides the access itself: a read is
    // counted and shown to the breakpoints once its value is known; a port write is
    // counted before it reaches the hardware and shown to the breakpoints after.
    void AfterMemoryRead(uint16_t address, uint8_t value)
    {
        if (m_breakpoints.Watching(BreakpointType::kMemRead)) CheckBreakpoints(BreakpointType::kMemRead, address, value);
    }
    void BeforeMemoryWrite(uint16_t address, uint8_t value)
    {
        if (m_breakpoints.Watching(BreakpointType::kMemWrite)) {
            CheckBreakpoints(BreakpointType::kMemWrite, address, value);
        }
    }
    void AfterPortRead(uint16_t port, uint8_t value)
    {
        CountPortRead(port, value);
        if (m_breakpoints.Watching(BreakpointType::kPortRead)) CheckBreakpoints(BreakpointType::kPortRead, port, value);
    }
    void BeforePortWrite(uint16_t port, uint8_t value) { CountPortWrite(port, value); }
    void AfterPortWrite(uint16_t port, uint8_t value)
    {
        if (m_breakpoints.Watching(BreakpointType::kPortWrite)) {
            CheckBreakpoints(BreakpointType::kPortWrite, port, value);
        }
    }
    // The OR of the host's joystick bytes whose joystick setting emulates `joystickType`;
    // 0 without an input block.
    uint8_t GetJoystickState(int joystickType) const;
    // What the two emulated joysticks emulate on this machine: the settings
    // Joystick1EmuType and Joystick2EmuType, unless a loaded file asked for others.
    JoystickAssignment GetJoystickAssignment() const;
    // A loaded file's choice of emulated joysticks. It lives and dies with this machine
    // and never reaches the settings record, so the configuration store keeps saving
    // the user's own choice.
    void SetJoystickOverride(const JoystickAssignment& assignment) { m_joystickOverride = assignment; }
    // Appends a text description of the whole machine: CPU, memory, page mapping, the
    // model, the peripherals, the pages named, the port counts and the event list.
    void GetStateDump(std::vector<std::string>& lines);
    // Log the whole dump, or its CPU section only, under "[MACH] ".
    void LogStateDump();
    void LogCPUState();

    // ---- Breakpoints ----------------------------------------------------------------
    // The list and its rules are BreakpointList's; these pass the machine's CPU along.
    int32_t AddBreakpoint(const Breakpoint& breakpoint) { return m_breakpoints.Add(breakpoint); }
    bool AmendBreakpoint(const Breakpoint& breakpoint) { return m_breakpoints.Amend(breakpoint); }
    bool DeleteBreakpoint(int32_t id) { return m_breakpoints.Delete(id); }
    // Removes the markers of input playback (type exactly r_countdown).
    void DeleteBreakpointsOfType() { m_breakpoints.DeleteMarkers(); }
    // Removes every breakpoint that is not internal.
    void DeleteAllBreakpoints() { m_breakpoints.DeleteAll(); }
    const std::vector<Breakpoint>& GetBreakpoints() const { return m_breakpoints.Items(); }
    // The OR of the types of the enabled breakpoints. Bus adapters test it before calling
    // CheckBreakpoints, so an access no enabled breakpoint watches costs one test.
    uint32_t GetEnabledBreakpointTypes() const { return m_breakpoints.EnabledTypes(); }
    // Out of line: the bus adapters' inline tests call it only when a breakpoint watches.
    void CheckBreakpoints(uint32_t typeBits, uint16_t address, uint8_t value);
    // Before each instruction (the adapters' BeforeFetch): op_read and condition
    // breakpoints at `pc`.
    void CheckExecuteBreakpoints(uint16_t pc)
    {
        if (m_breakpoints.Watching(BreakpointType::kOpRead | BreakpointType::kCondition)) ScanExecuteBreakpoints(pc);
    }
    // HALT executed with interrupts disabled: the di/halt breakpoints.
    void CheckHaltBreakpoints() { m_breakpoints.CheckType(*GetZ80(), BreakpointType::kDiHalt); }
    // A second interrupt accepted within one INT pulse: the int_retriggered breakpoints.
    void CheckIntRetriggeredBreakpoints() { m_breakpoints.CheckType(*GetZ80(), BreakpointType::kIntRetriggered); }
    bool TriggerBreakpoint(Breakpoint& breakpoint) { return m_breakpoints.Trigger(*GetZ80(), breakpoint); }
    uint8_t GetLastAccessValue() const { return m_breakpoints.LastAccessValue(); }
    uint16_t GetLastAccessAddress() const { return m_breakpoints.LastAccessAddress(); }
    void SetLastAccess(uint16_t address, uint8_t value) { m_breakpoints.SetLastAccess(address, value); }
    int32_t GetLastStopId() const { return m_breakpoints.LastStopId(); }

    // ---- Configuration --------------------------------------------------------------
    // The user's settings this machine acts on, as the host last handed them in.
    const MachineConfig& GetConfig() const { return m_config; }
    // Takes changed settings. The audio devices' volumes, the breakpoints' hit messages
    // and what the add-ons keep of them follow at once; what a model reads only when it
    // is built or powered on (RAM sizes, ROM files, late timings) waits for that.
    void ApplyConfig(const MachineConfig& config);
    // Puts `device` in the audio device list, once, at the volume of its role.
    void AddAudioDevice(EmulatedAudioDevice& device);
    // Takes `device` out of the list; its owner calls this before it goes.
    void RemoveAudioDevice(const EmulatedAudioDevice& device) { std::erase(m_audioDevices, &device); }

    // ---- Accessors ----------------------------------------------------------------
    MachineHostServices* GetHost() const { return m_host; }
    // Where the machine and its add-ons raise listener events: the host's listeners, or
    // nobody for a machine without a host.
    void NotifyListeners(ListenerEvent event, int value)
    {
        if (m_host != nullptr) m_host->NotifyListeners(event, value);
    }
    MachineType GetMachineType() const { return m_machineType; }
    // The model's row of the traits table; the defaults of the model questions read it.
    const ModelTraits& GetTraits() const { return TraitsOf(m_machineType); }
    const MachineTimings& GetTimings() const { return m_timings; }
    std::vector<EmulatedAudioDevice*>& GetAudioDevices() { return m_audioDevices; }
    Beeper& GetTapeBeeper() { return m_tapeBeeper; }
    std::vector<uint8_t>& GetRam() { return m_ram; }
    std::vector<RomImage>& GetRoms() { return m_roms; }
    const std::vector<MemoryMapEntry>& GetMemoryMap() const { return m_memoryMap; }
    uint8_t GetCurrentRomId() const { return m_pager.CurrentRomId(); }
    uint8_t GetPageRomId(uint32_t page) const { return m_pager.PageRomId(page); }
    uint8_t GetPageRamPage(uint32_t page) const { return m_pager.PageRamPage(page); }
    // Whether a page reads real data rather than the shared 0xFF block, and whether it
    // keeps what is written rather than discarding it.
    bool IsPageReadable(uint32_t page) const { return m_pager.IsPageReadable(page); }
    bool IsPageWritable(uint32_t page) const { return m_pager.IsPageWritable(page); }
    const std::vector<uint8_t>& GetRomIdsInUse() const { return m_pager.RomIdsInUse(); }
    const std::vector<uint8_t>& GetRamPagesInUse() const { return m_pager.RamPagesInUse(); }
    EventScheduler& GetScheduler() { return m_scheduler; }
    int32_t GetEventIntHigh() const { return m_eventIntHigh; }
    int32_t GetEventFrameStart() const { return m_eventFrameStart; }
    int32_t GetEventFrameEnd() const { return m_eventFrameEnd; }
    int32_t GetEventTapeEdge() const { return m_eventTapeEdge; }
    int32_t GetEventStartTape() const { return m_eventStartTape; }
    uint32_t GetRandomSeed() const { return m_randomSeed; }

    // Set by the host right after it creates the machine.
    MachineInput* m_input = nullptr;
    MouseState* m_mouse = nullptr;
    // Set by the model whenever the picture changed; the screen converter clears it.
    bool m_displayChanged = false;
    // Kept here and quoted by input-recording playback only.
    uint32_t m_playbackCounter = 0;

protected:
    Machine(MachineType type, MachineHostServices* host,
            const MachineConfig& config = MachineConfig::Defaults());

    // Registers the five events every machine has (the first five kEvent names above);
    // each model's constructor calls it once.
    void RegisterEvents();
    // The power-on contents of RAM: the whole of m_ram, one little-endian 16-bit word
    // at a time, each the top half of the next state of the generator on m_randomSeed
    // (state x 214013 + 2531011), which keeps the last state.
    void FillRamFromSeed();
    // Resets every attached add-on, in ascending type order.
    void ResetPeripherals();

    std::vector<MemoryMapEntry> m_memoryMap;
    MachineHostServices* m_host;
    MachineConfig m_config;
    MachineType m_machineType;
    MachineTimings m_timings;
    std::vector<RomImage> m_roms;
    std::vector<uint8_t> m_ram;
    uint32_t m_frameTstates = 0;
    uint64_t m_totalTstates = 0;
    std::vector<EmulatedAudioDevice*> m_audioDevices;
    Beeper m_tapeBeeper;
    MemoryPager m_pager;
    BreakpointList m_breakpoints{m_host, m_pager};
    KeyboardTypist m_typist;
    PortCounters m_portCounters;
    // After the audio device list and the beeper, so that devices go first.
    PeripheralRack m_rack;
    EventScheduler m_scheduler;
    int32_t m_eventIntHigh = 0;
    int32_t m_eventFrameStart = 0;
    int32_t m_eventFrameEnd = 0;
    int32_t m_eventTapeEdge = 0;
    int32_t m_eventStartTape = 0;
    uint32_t m_randomSeed = 0;
    std::optional<JoystickAssignment> m_joystickOverride;

private:
    void ScanExecuteBreakpoints(uint16_t pc);
    // How the model paces typed keys, as the typist takes it.
    TypingPolicy GetTypingPolicy() { return {GetKeyboardAssistStyle(), GetKeyHoldFrames()}; }
    // Runs the CPU with the run loop for `duration` T-states and adds the time used to
    // the totals; returns that time.
    uint32_t RunCpu(uint32_t duration);

    void OnFrameStartEvent();
    void OnFrameEndEvent();
    void OnTapeEdgeEvent();
    void OnStartTapeEvent();
};
