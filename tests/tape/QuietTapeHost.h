#pragma once
// The least host a cassette deck can play into: it owns a 48K and the deck, and keeps
// nothing of what it is told. For the benchmarks and fuzz targets, where recording
// events would cost more than what is measured or searched.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "emulation/MachineFactory.h"
#include "emulation/MachineHostServices.h"
#include "emulation/Peripheral.h"
#include "emulation/Speccy48.h"
#include "tape/CassettePlayer.h"
#include "tape/TapeHostServices.h"

namespace lumo::test {

class QuietTapeHost final : public MachineHostServices, public TapeHostServices {
public:
    explicit QuietTapeHost(const MachineConfig& config = MachineConfig::Defaults())
        : m_machine(ConstructModel<Speccy48>(MACHINE_ZXSPECTRUM48, this, config)), m_deck(*this)
    {
    }

    int Random() override { return 1; }
    void QueueMessage(const std::string&, int) override {}
    void NotifyListeners(ListenerEvent, int) override {}
    bool IsAudioMuted() const override { return true; }
    void EndSnapshotFrame() override {}
    void RecordFrameTime() override {}
    MachineTapeDeck* GetTapeDeck() override { return m_deckSeen; }
    std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType, Machine&, std::optional<uint32_t>) override
    {
        return nullptr;
    }
    Machine* GetMachine() const override { return m_machine.get(); }
    Machine* SwitchToConfiguredMachine(MachineType) override { return m_machine.get(); }
    void AddLoadMessage(const std::string&) override {}
    bool GetTapeAutoLoad() const override { return false; }
    bool GetTapeFlashLoad() const override { return false; }

    Speccy48& Spectrum() { return *m_machine; }
    CassettePlayer& Deck() { return m_deck; }
    // What the machine's tape events reach: the deck, or something that passes them on.
    void SetDeckSeen(MachineTapeDeck* deck) { m_deckSeen = deck; }

private:
    std::unique_ptr<Speccy48> m_machine;
    CassettePlayer m_deck;
    MachineTapeDeck* m_deckSeen = &m_deck;
};

} // namespace lumo::test
