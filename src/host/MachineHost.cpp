/*
 * Builds and tears down the host, swaps its current machine and answers calls from machines and
 * breakpoints. The parts made at construction receive the host, or a callback into it, and no
 * machine, because the machine comes later and may be replaced. Running a breakpoint snippet
 * raises a depth counter, and a swap through ReplaceMachine is refused while it is above zero.
 * Settings are copied into members, so a changed hearing switch takes effect with the next
 * ApplySettings.
 */
#include "host/MachineHost.h"

#include <utility>

#include <lua.h>

#include "emulation/Machine.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "host/GifRecorder.h"
#include "host/LuaInterface.h"
#include "host/LuaState.h"
#include "host/SGDPokeManager.h"
#include "host/TestSetList.h"
#include "snapshot/RZXRecorder.h"
#include "chips/EmulatedAudioDevice.h"
#include "emulation/Peripheral.h"
#include "peripherals/PeripheralFactory.h"

// No machine exists yet when this returns. The symbols therefore get a callback that looks up the
// current machine at each use, which also keeps them right after a swap.
MachineHost::MachineHost(MachineInput* inputState, uint32_t randomSeed)
    : m_inputState(inputState),
      m_recorder(std::make_unique<RZXRecorder>(this)),
      m_idleReader(std::make_unique<SnapshotReader>(this, FILETYPE_NONE, std::make_shared<DataSource>())),
      m_symbols(std::make_unique<SymbolCollection>([this] { return m_machine.get(); })),
      m_evaluator(std::make_unique<DebuggerEvalExpr>(this)),
      m_trainers(std::make_unique<SGDPokeManager>(this, std::make_shared<DataSource>()))
{
    const Settings& settings = GetSettings();
    m_hexDisplay = settings.DebuggerResolveInHex;
    m_audioFrame.assign(kAudioFrameSamples, 0);
    m_random.seed(randomSeed);
    m_tapeAutoLoad = settings.TapeAutoLoad;
    m_tapeFlashLoad = settings.TapeFlashLoad;
    m_cassette = std::make_unique<CassettePlayer>(*this);
    m_idleReader->m_creator = "<no snapshot loaded>";
    ApplySettings();
    m_lua = std::make_unique<LuaInterface>(this);
    m_lua->Init();
    m_lua->StoreHost();
    // Snippets share the Lua state of the machine scripts, so this has to follow the making of
    // m_lua.
    m_snippetLua = m_lua->Lua();
}

MachineHost::~MachineHost()
{
    // This comes before the machine is destroyed, because dropping the reader gives the machine
    // its frame events back.
    DropPlaybackReader();
    m_symbols->ClearUserSymbols();
    // The machine goes before the rest of the host, which its destruction may still
    // call into (listeners, messages).
    m_machine.reset();
    m_trainers->Clear();
    // Finishes a recording that still runs, so that its file is complete.
    m_gif.reset();
}

TestSetList& MachineHost::EnsureTestSets()
{
    if (!m_testSets) m_testSets = std::make_unique<TestSetList>();
    return *m_testSets;
}

bool MachineHost::RefusedInSnippet() const
{
    if (!IsSnippetRunning()) return false;
    GetLogger()->Write(0, "[HOST] A machine creation has been prevented - probably an attempt to change "
                          "the current machine in a snippet run by a breakpoint");
    return true;
}

// The refusal is checked first, so a refused swap leaves the user's symbols as they were. The
// playback reader is not dropped here.
bool MachineHost::ReplaceMachine(std::unique_ptr<Machine> machine)
{
    if (RefusedInSnippet()) return false;
    m_symbols->ClearUserSymbols();
    SetMachine(std::move(machine));
    return true;
}

void MachineHost::SetMachine(std::unique_ptr<Machine> machine)
{
    // With the explicit reset, GetMachine gives null while the old machine is being destroyed; a
    // plain move assignment would already show the new one to calls made from its destruction.
    m_machine.reset();
    m_machine = std::move(machine);
    if (m_machine) m_machine->m_input = m_inputState;
}

void MachineHost::DropPlaybackReader()
{
    if (!m_playbackReader) return;
    // A recording drives the frame events while it plays; the machine gets its own back.
    if (m_machine) m_machine->RestoreFrameEvents();
    m_playbackReader.reset();
}

void MachineHost::Report(const std::string& text)
{
    m_loadMessages.Add(text);
    GetLogger()->Write(0, "[HOST] " + text);
}

bool MachineHost::EvaluateBreakpointCondition(const std::string& condition, int64_t& value)
{
    return m_evaluator->Evaluate(condition, value);
}

// An unknown id gives nullopt, which the caller can tell from a snippet whose code is empty.
std::optional<std::string> MachineHost::GetSnippetCode(uint64_t snippet)
{
    const Snippet* found = GetSettings().snippets.Find(snippet);
    if (found == nullptr) return std::nullopt;
    return found->code;
}

void MachineHost::ExpandSnippetExpressions(std::string& code)
{
    m_evaluator->ExpandAtExpressions(code);
}

// Without a Lua state the caller sees an ordinary Lua runtime error. The depth is a count and not
// a flag: if a snippet sets off another, it goes from 1 to 2 and back to 1, and machine swaps stay
// refused until the outer one ends.
int MachineHost::RunBreakpointSnippet(const std::string& code)
{
    if (m_snippetLua == nullptr) return LUA_ERRRUN;
    ++m_snippetDepth;
    const int status = m_snippetLua->RunBuffer(code.data(), code.size());
    --m_snippetDepth;
    return status;
}

// Works without a machine too, as in the constructor; then only the switches are copied. The hex
// display and tape loading switches are not reread here.
void MachineHost::ApplySettings()
{
    const Settings& settings = GetSettings();
    m_hearBeeper = settings.EmulateBeeper;
    m_hearAY = settings.EmulateAY;
    m_hearTape = settings.TapeHearNoises;
    m_hearSpeech = settings.HearSpeech;
    m_hearSamples = settings.HearSamples;
    if (m_machine) m_machine->ApplyConfig(MachineConfig::From(settings));
}

bool MachineHost::IsHeard(AudioRole role) const
{
    switch (role) {
    case AudioRole::Speaker: return m_hearBeeper;
    case AudioRole::Tape: return m_hearTape;
    case AudioRole::AY: return m_hearAY;
    case AudioRole::Speech: return m_hearSpeech;
    case AudioRole::Samples: return m_hearSamples;
    }
    // Reached by roles without a case above, so a newly added role is heard until it gets its own
    // switch.
    return true;
}

// The caller owns the new device; the host keeps no pointer to it.
std::unique_ptr<Peripheral> MachineHost::CreatePeripheral(PeripheralType type, Machine& machine,
                                                          std::optional<uint32_t> option)
{
    return peripherals::CreatePeripheral(type, machine, option);
}
