#include "host/MachineHost.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <lua.h>

#include "emulation/Machine.h"
#include "emulation/MachineFactory.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "host/LuaState.h"
#include "chips/EmulatedAudioDevice.h"
#include "emulation/Peripheral.h"
#include "peripherals/PeripheralFactory.h"

MachineHost::MachineHost(MachineInput* inputState)
    : m_inputState(inputState),
      m_symbols(std::make_unique<SymbolCollection>([this] { return m_machine.get(); })),
      m_evaluator(std::make_unique<DebuggerEvalExpr>(this))
{
    const Settings& settings = GetSettings();
    m_hexDisplay = settings.DebuggerResolveInHex;
    m_audioFrame.assign(kAudioFrameSamples, 0);
    m_random.seed(std::random_device{}());
    m_tapeAutoLoad = settings.TapeAutoLoad;
    m_tapeFlashLoad = settings.TapeFlashLoad;
    m_cassette = std::make_unique<CassettePlayer>(*this);
    ApplySettings();
}

MachineHost::~MachineHost()
{
    // The machine goes before the rest of the host, which its destruction may still
    // call into (listeners, messages).
    m_machine.reset();
    m_symbols->ClearUserSymbols();
}

bool MachineHost::RefusedInSnippet() const
{
    if (!IsSnippetRunning()) return false;
    GetLogger()->Write(0, "[HOST] A machine creation has been prevented - probably an attempt to change "
                          "the current machine in a snippet run by a breakpoint");
    return true;
}

bool MachineHost::ReplaceMachine(std::unique_ptr<Machine> machine)
{
    if (RefusedInSnippet()) return false;
    m_machine.reset();
    m_symbols->ClearUserSymbols();
    m_machine = std::move(machine);
    if (m_machine) m_machine->m_input = m_inputState;
    return true;
}

namespace {

// The joystick interfaces that an emulated joystick kind needs, in the order attached.
constexpr int32_t kBoldfieldJoystick = 7;
constexpr std::pair<int32_t, PeripheralType> kJoystickInterfaces[] = {
    {JOYSTICK_KEMPSTON, PERIPHERAL_KEMPSTON_JOYSTICK},
    {JOYSTICK_FULLER, PERIPHERAL_FULLER_BOX},
    {kBoldfieldJoystick, PERIPHERAL_BOLDFIELD_JOYSTICK},
};

} // namespace

Machine* MachineHost::CreateMachineWithPeripherals(MachineType model)
{
    if (RefusedInSnippet()) return nullptr;
    if (m_cassette->GetPhase() == TapePhase::Recording) m_cassette->Stop();
    m_machine.reset();
    if (!ReplaceMachine(CreateMachine(model, this)) || !m_machine) return nullptr;
    Machine& machine = *m_machine;
    machine.PowerOn();

    const Settings& settings = GetSettings();
    const int32_t joysticks[] = {settings.EmulatedJoystick, settings.Joystick1EmuType, settings.Joystick2EmuType};
    for (const auto& [kind, type] : kJoystickInterfaces) {
        if (std::find(std::begin(joysticks), std::end(joysticks), kind) != std::end(joysticks)) {
            machine.AddPeripheral(type);
        }
    }
    machine.RefreshDisplay();
    NotifyListeners(kEventMachineCreated, model);

    // Then the add-ons configured for the model; the memory map is laid once more when
    // one of them brings memory of its own.
    if (const auto configured = settings.peripheralMasks.find(model); configured != settings.peripheralMasks.end()) {
        for (uint32_t type = 0; type < kPeripheralTypeCount; ++type) {
            if ((static_cast<uint32_t>(configured->second) >> type & 1) != 0) {
                machine.AddPeripheral(static_cast<PeripheralType>(type));
            }
        }
    }
    for (uint32_t type : machine.GetAttachedIds()) {
        if (type >= kPeripheralTypeCount) break;
        if (machine.GetPeripheral(static_cast<PeripheralType>(type))->MapsMemory()) {
            machine.ApplyMemoryMaps();
            break;
        }
    }
    return &machine;
}

bool MachineHost::EvaluateBreakpointCondition(const std::string& condition, int64_t& value)
{
    return m_evaluator->Evaluate(condition, value);
}

void MachineHost::ExpandSnippetExpressions(std::string& code)
{
    m_evaluator->ExpandAtExpressions(code);
}

int MachineHost::RunBreakpointSnippet(const std::string& code)
{
    if (m_snippetLua == nullptr) return LUA_ERRRUN;
    ++m_snippetDepth;
    const int status = m_snippetLua->RunBuffer(code.data(), code.size());
    --m_snippetDepth;
    return status;
}

void MachineHost::ApplySettings()
{
    const Settings& settings = GetSettings();
    m_hearBeeper = settings.EmulateBeeper;
    m_hearAY = settings.EmulateAY;
    m_hearTape = settings.TapeHearNoises;
    m_hearSpeech = settings.HearSpeech;
    m_hearSamples = settings.HearSamples;
    if (!m_machine) return;
    for (EmulatedAudioDevice* device : m_machine->GetAudioDevices()) {
        device->SetVolume(VolumeSettingForRole(device->Role()));
    }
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
    return true;
}

std::unique_ptr<Peripheral> MachineHost::CreatePeripheral(PeripheralType type, Machine& machine,
                                                          std::optional<uint32_t> option)
{
    return peripherals::CreatePeripheral(type, machine, option);
}
