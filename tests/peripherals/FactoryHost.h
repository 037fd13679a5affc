#pragma once
// A host for the add-on tests: it makes devices with the real factory, as the emulator
// host does, and records what the machine tells it. Use it with the emulation tests'
// minimal model:
//   FactoryHost host;  TestMachine machine(&host);  machine.PowerOn();
//   machine.AddPeripheral(PERIPHERAL_INTERFACE2);
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulation/MachineHostServices.h"
#include "peripherals/PeripheralFactory.h"

namespace lumo::test {

class FactoryHost : public MachineHostServices {
public:
    int Random() override { return 1; }
    void QueueMessage(const std::string& text, int kind) override { m_messages.emplace_back(text, kind); }
    void NotifyListeners(ListenerEvent event, int value) override { m_notifications.emplace_back(event, value); }
    bool IsAudioMuted() const override { return false; }
    void EndSnapshotFrame() override {}
    void RecordFrameTime() override {}
    MachineTapeDeck* GetTapeDeck() override { return nullptr; }
    std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType type, Machine& machine,
                                                 std::optional<uint32_t> option) override
    {
        return peripherals::CreatePeripheral(type, machine, option);
    }

    std::vector<std::pair<std::string, int>> m_messages;
    std::vector<std::pair<int, int>> m_notifications;
};

} // namespace lumo::test
