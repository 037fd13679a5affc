#pragma once
// The one object that owns a running emulation: the current machine, the cassette deck,
// the audio frame, the user messages and listeners, and the switches the machines and
// scripts read. It is the hub that machines, the deck and scripts call back into; the
// machines see it only through MachineHostServices and the deck through
// TapeHostServices, since both sit below the host.
//
// Everything runs on the application's one thread. The message lock guards the user
// message queue and the listener lock is held while listeners are told of an event;
// neither is held while the other is taken.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "devtools/SymbolCollection.h"
#include "emulation/BreakpointServices.h"
#include "emulation/MachineHostServices.h"
#include "emulation/MachineInput.h"
#include "emulation/z80/Z80Registers.h"
#include "host/DebuggerEvalExpr.h"
#include "host/HostMessages.h"
#include "tape/CassettePlayer.h"
#include "tape/TapeHostServices.h"
#include "chips/AudioFrame.h"
#include "chips/EmulatedAudioDevice.h"

class LuaState;
class Machine;

class MachineHost final : public MachineHostServices, public BreakpointServices, public TapeHostServices {
public:
    // Values of the run state.
    static constexpr int32_t kRunning = 0;
    static constexpr int32_t kPaused = 1;

    // No reader drains the queue in the screensaver, so it would grow for as long as
    // the program runs: past this many messages the oldest is dropped.
    static constexpr size_t kMaxUserMessages = 1000;

    // `inputState` is the owner's input record, handed to every machine the host makes.
    explicit MachineHost(MachineInput* inputState);
    ~MachineHost();
    MachineHost(const MachineHost&) = delete;
    MachineHost& operator=(const MachineHost&) = delete;

    // ---- Machine ------------------------------------------------------------------
    Machine* GetMachine() const override { return m_machine.get(); }
    // Replaces the current machine: the old one is destroyed first, then the new one
    // (which may be null) receives the input record and becomes current; the user's
    // symbols are emptied. Refused (false, and `machine` is dropped) while a breakpoint
    // snippet runs, since the machine running the snippet would be destroyed under it.
    bool ReplaceMachine(std::unique_ptr<Machine> machine);
    // Replaces the current machine by a new, powered-on one of `model` (a recording tape
    // is stopped first), attaches the joystick interfaces the joystick settings name and
    // the add-ons configured for the model, and tells the listeners (2, model). Null,
    // with no machine left, for a value that names no model; null, with the machine
    // kept, while a breakpoint snippet runs.
    Machine* CreateMachineWithPeripherals(MachineType model) override;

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
    void QueueMessageLines(const std::vector<std::string>& lines);
    // A copy of the queue, oldest first.
    std::vector<UserMessage> GetUserMessages() const;
    MessageCollector& GetLoadMessages() { return m_loadMessages; }
    void AddLoadMessage(const std::string& text) override { m_loadMessages.Add(text); }
    // Calls every listener in list order, under the listener lock. A listener must not
    // notify, add or remove listeners from inside its call.
    void NotifyListeners(int event, int value) override;
    // Listeners are not owned; a listener removes itself before it is destroyed.
    void AddListener(HostListener* listener);
    void RemoveListener(HostListener* listener);

    // ---- Registers and random numbers ---------------------------------------------
    // The register of the current machine's CPU; 0 without a machine or for an
    // unknown id.
    uint16_t GetRegister(zude80::Z80Register id) const;
    // Writes the register as the CPU's own rules allow; nothing without a machine.
    void SetRegister(zude80::Z80Register id, uint16_t value);
    // The next output of the host's generator with its top bit cleared: 0..2^31-1.
    int Random() override;

    // ---- Services the machines call -----------------------------------------------
    bool IsAudioMuted() const override { return m_muted; }
    void SetMuted(bool muted) { m_muted = muted; }
    // The host keeps no snapshot reader or frame statistics yet: these do nothing.
    void EndSnapshotFrame() override {}
    void RecordFrameTime() override {}
    MachineTapeDeck* GetTapeDeck() override { return m_cassette.get(); }
    CassettePlayer& GetCassette() { return *m_cassette; }
    std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType type, Machine& machine,
                                                 std::optional<uint32_t> option) override;

    // ---- Debugger -------------------------------------------------------------------
    SymbolCollection& GetSymbols() { return *m_symbols; }
    DebuggerEvalExpr& GetEvaluator() { return *m_evaluator; }
    // The Lua state breakpoint snippets run in (not owned); null: snippets fail.
    void SetSnippetLuaState(LuaState* lua) { m_snippetLua = lua; }
    bool IsSnippetRunning() const { return m_snippetDepth > 0; }
    BreakpointServices* GetBreakpointServices() override { return this; }
    bool EvaluateBreakpointCondition(const std::string& condition, int64_t& value) override;
    void ExpandSnippetExpressions(std::string& code) override;
    int RunBreakpointSnippet(const std::string& code) override;

    // ---- Accessors ----------------------------------------------------------------
    MachineInput* GetInputState() const { return m_inputState; }
    int32_t GetRunState() const { return m_runState; }
    const std::optional<int64_t>& GetNextFrameDue() const { return m_nextFrameDue; }
    // Breakpoint snippets now running; the machine raises it around each snippet.
    int32_t& SnippetDepth() { return m_snippetDepth; }
    bool GetHexDisplay() const { return m_hexDisplay; }
    bool GetTapeAutoLoad() const override { return m_tapeAutoLoad; }
    bool GetTapeFlashLoad() const override { return m_tapeFlashLoad; }
    AudioFrame& GetAudioFrame() { return m_audioFrame; }
    const std::wstring& GetScriptPath() const { return m_scriptPath; }

private:
    // A breakpoint snippet runs on the machine: replacing it now would destroy the
    // machine under the snippet. Logs the refusal.
    bool RefusedInSnippet() const;

    MachineInput* m_inputState;
    std::unique_ptr<Machine> m_machine;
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
    std::vector<HostListener*> m_listeners;
    std::mutex m_listenerMutex;
    MessageCollector m_loadMessages{true};
    std::wstring m_scriptPath;
    // Last, so that it goes first: an inserted tape tells the listeners when it goes.
    std::unique_ptr<CassettePlayer> m_cassette;
};
