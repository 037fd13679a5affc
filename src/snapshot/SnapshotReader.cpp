/*
 * Drives a load from start to finish and holds the helpers that the format decoders share. Load
 * calls the virtual Decode and goes on to PostDecode only when that returns LS_OK. The machine is
 * not stored here: GetMachine asks the host each time, so the helpers act on the new machine once
 * PowerOnNewMachine has replaced it. SetInterruptMode and the two attach helpers dereference it
 * unchecked, so a decoder needs a machine before it calls them.
 */
#include "snapshot/SnapshotReader.h"

#include <utility>

#include "emulation/Machine.h"
#include "emulation/Speccy.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "snapshot/SnapshotHostServices.h"

SnapshotReader::SnapshotReader(SnapshotHostServices* host, FileType type, std::shared_ptr<DataSource> data)
    : m_host(host), m_type(type), m_data(std::move(data))
{
}

SnapshotReader::~SnapshotReader() = default;

LSError SnapshotReader::Load()
{
    const LSError status = Decode();
    if (status != LS_OK) return status;
    PostDecode();
    // Comes after PostDecode so that the dump shows the machine with its memory map rebuilt.
    if (GetSettings().ShowMachineStateOnLoad && GetMachine() != nullptr) {
        std::vector<std::string> lines;
        GetMachine()->GetStateDump(lines);
        Logger& logger = *GetLogger();
        const std::string tag(kTag);
        logger.Write(0, tag + ">>> Begin machine state following successful snapshot decode");
        for (const std::string& line : lines) logger.Write(0, tag + line);
        logger.Write(0, tag + "<<< End machine state following successful snapshot decode");
    }
    return status;
}

void SnapshotReader::PostDecode()
{
    Machine* machine = GetMachine();
    if (machine == nullptr) return;
    machine->BuildMemoryMap();
    // A refresh reads screen memory, which has one attribute row for 8 lines, so it would destroy
    // a multicolour picture written straight into the display.
    if (!m_displayFilled) machine->RefreshDisplay();
}

bool SnapshotReader::PowerOnNewMachine(MachineType model)
{
    Report(kTag, "Creating machine: " + MachineTypeName(model));
    // Set before the host is asked, so a creation that fails or yields another model still counts
    // as having replaced the machine.
    m_madeMachine = true;
    const Machine* machine = m_host->PowerOnNewMachine(model);
    return machine != nullptr && machine->GetMachineType() == model;
}

void SnapshotReader::SetInterruptMode(uint8_t mode)
{
    zude80::Z80& cpu = *GetMachine()->GetZ80();
    if (mode <= 2) {
        cpu.m_im = mode;
        return;
    }
    // IM 3 does not exist; 0x3F in I is the ROM's own value, which goes with IM 1.
    const uint8_t replacement = cpu.m_i == 0x3F ? 1 : 2;
    Report(kTag, "Invalid Z80 interrupt mode of IM" + std::to_string(mode) + ". Assuming it should be IM" +
                     std::to_string(replacement));
    cpu.m_im = replacement;
}

bool SnapshotReader::AttachPeripheral(PeripheralType type, std::optional<uint32_t> option)
{
    const bool attached = GetMachine()->AddPeripheral(type, option);
    Report(kTag, PeripheralTypeName(type) + (attached ? " is present" : " not attached"));
    return attached;
}

void SnapshotReader::AttachKempstonJoystick()
{
    Machine& machine = *GetMachine();
    if (!machine.AddPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK) || !GetSettings().AllowControllerOverrides) return;
    JoystickAssignment joysticks = machine.GetJoystickAssignment();
    if (joysticks.joystick1 == JOYSTICK_KEMPSTON) return;
    if (joysticks.joystick2 == JOYSTICK_KEMPSTON) {
        // Overwriting joystick1 alone would leave both sticks as Kempston and lose the first one's
        // type.
        std::swap(joysticks.joystick1, joysticks.joystick2);
    } else {
        joysticks.joystick1 = JOYSTICK_KEMPSTON;
    }
    machine.SetJoystickOverride(joysticks);
}

void SnapshotReader::SetCustomData(const std::vector<uint8_t>& bytes)
{
    if (&bytes != &m_customData) m_customData = bytes;
}

Machine* SnapshotReader::GetMachine() const { return m_host->GetMachine(); }

// The cast gives null for a missing machine as well as for one of another kind.
Speccy* SnapshotReader::GetSpeccy() const { return dynamic_cast<Speccy*>(GetMachine()); }

void SnapshotReader::Report(std::string_view tag, const std::string& text) const
{
    m_host->AddLoadMessage(text);
    GetLogger()->Write(0, std::string(tag) + text);
}

void SnapshotReader::ReportVerbose(std::string_view tag, const std::string& text) const
{
    if (GetSettings().VerboseInformation) Report(tag, text);
}
