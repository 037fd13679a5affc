#pragma once
// A host for the snapshot tests: it makes machines with the machine factory and devices
// with the add-on factory, as the emulator host does, and records the load messages.
//   SnapshotTestHost host;
//   auto reader = CreateSnapshotReader(FILETYPE_SNA, &host, MemorySource(bytes, L"x.sna"));
//   reader->Load();  host.GetMachine() ...
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "emulation/MachineFactory.h"
#include "peripherals/FactoryHost.h"
#include "snapshot/SnapshotHostServices.h"
#include "support/MemorySource.h"
#include "support/SettingsConfig.h"

namespace lumo::test {

class SnapshotTestHost final : public FactoryHost, public SnapshotHostServices {
public:
    Machine* GetMachine() const override { return m_machine.get(); }
    Machine* PowerOnNewMachine(MachineType model) override
    {
        m_machine.reset();
        m_modelsMade.push_back(model);
        if (m_refuseMachines) return nullptr;
        m_machine = ConstructMachine(model, this, lumo::test::ConfigFromSettings());
        if (m_machine) m_machine->PowerOn();
        return m_machine.get();
    }
    void AddLoadMessage(const std::string& text) override { m_loadMessages.push_back(text); }
    void QueueMessage(const std::string& text, int kind) override { FactoryHost::QueueMessage(text, kind); }
    void QueueMessageLines(const std::vector<std::string>& lines) override
    {
        std::string text;
        for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
        FactoryHost::QueueMessage(text, 2);
    }
    void NotifyListeners(ListenerEvent event, int value) override { FactoryHost::NotifyListeners(event, value); }
    // No deck: the tape blocks are tested through the emulator host.
    CassettePlayer* GetCassettePlayer() override { return nullptr; }
    // The user's own loads: every linked file opens.
    bool MayOpenLinkedFile(DataSource&) override
    {
        if (m_machineAfterLinkedFile) PowerOnNewMachine(*m_machineAfterLinkedFile);
        return true;
    }

    // While set, PowerOnNewMachine destroys the machine and makes none.
    bool m_refuseMachines = false;
    // When set, asking for a linked file replaces the machine by one of this model (no
    // machine for MACHINE_NONE), as a host that changed machines during the load would.
    std::optional<MachineType> m_machineAfterLinkedFile;
    std::vector<MachineType> m_modelsMade;
    std::vector<std::string> m_loadMessages;

private:
    std::unique_ptr<Machine> m_machine;
};

} // namespace lumo::test
