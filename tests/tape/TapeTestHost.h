#pragma once
// A host for the deck's tests: it owns one machine and a cassette deck and records what
// both tell it. Machines the deck asks for are test machines (a JR $ loop in ROM, 3.5
// MHz) reporting the requested model, unless a test hands in a factory of its own.
//
// API:
//   TapeTestHost host;  host.UseTestMachine();      a powered-on test machine
//   host.Deck(), host.DestroyDeck()                 the deck under test
//   host.AddTap({...}) / host.Add(kind, record)     blocks without a reader
//   host.Insert(blocks)                             the blocks as a loaded tape
//   host.PlayToEnd(maxFrames)                       runs frames until the deck stops;
//                                                   returns the pulses it produced
//   host.m_events, m_messages, m_loadMessages       what the deck and machine told it
//   CassettePlayerTestAccess::SetPhase(deck, p)     the phase nothing in the program sets
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "emulation/Machine.h"
#include "emulation/MachineHostServices.h"
#include "emulation/TestMachine.h"
#include "emulation/Peripheral.h"
#include "foundation/Settings.h"
#include "tape/CassettePlayer.h"
#include "tape/ForwardingTapeDeck.h"
#include "tape/TapeHostServices.h"

struct CassettePlayerTestAccess {
    static void SetPhase(CassettePlayer& deck, TapePhase phase) { deck.m_phase = phase; }
    // What a load leaves: a tape inserted, standing at its first block.
    static void MarkLoaded(CassettePlayer& deck)
    {
        deck.m_loaded = true;
        deck.m_currentBlock = 0;
    }
};

namespace lumo::test {

// One pulse the deck produced: its length and the EAR level during it.
struct Pulse {
    uint64_t length;
    bool high;
    bool operator==(const Pulse&) const = default;
};

// "855H": a failed comparison shows pulses as lengths and levels.
inline void PrintTo(const Pulse& pulse, std::ostream* out)
{
    *out << pulse.length << (pulse.high ? 'H' : 'L');
}

class TapeTestHost final : public MachineHostServices, public TapeHostServices {
public:
    using MachineFactory =
        std::function<std::unique_ptr<Machine>(MachineType, MachineHostServices*, const MachineConfig&)>;

    TapeTestHost() : m_deck(std::make_unique<CassettePlayer>(*this)) {}
    ~TapeTestHost() { m_deck.reset(); }

    // ---- MachineHostServices --------------------------------------------------------
    int Random() override { return 12345; }
    void QueueMessage(const std::string& text, int kind) override { m_messages.emplace_back(text, kind); }
    void NotifyListeners(ListenerEvent event, int value) override { m_events.emplace_back(event, value); }
    bool IsAudioMuted() const override { return false; }
    void EndSnapshotFrame() override {}
    void RecordFrameTime() override {}
    MachineTapeDeck* GetTapeDeck() override { return &m_recorder; }
    std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType, Machine&, std::optional<uint32_t>) override
    {
        return nullptr;
    }

    // ---- TapeHostServices -----------------------------------------------------------
    Machine* GetMachine() const override { return m_machine.get(); }
    Machine* SwitchToConfiguredMachine(MachineType model) override
    {
        m_createdModels.push_back(model);
        m_machine.reset();
        // Made as the host makes machines, with the settings record's values.
        m_machine = m_factory ? m_factory(model, this, MachineConfig::From(GetSettings())) : MakeTestMachine(model);
        if (m_machine) m_machine->PowerOn();
        return m_machine.get();
    }
    void AddLoadMessage(const std::string& text) override { m_loadMessages.push_back(text); }
    bool GetTapeAutoLoad() const override { return m_autoLoad; }
    bool GetTapeFlashLoad() const override { return m_flashLoad; }

    // ---- Helpers ------------------------------------------------------------------------
    CassettePlayer& Deck() { return *m_deck; }
    void DestroyDeck() { m_deck.reset(); }
    Machine& GetMachineRef() { return *m_machine; }

    // A powered-on test machine of `model`, spinning in a JR $ loop at 0.
    Machine& UseTestMachine(MachineType model = MACHINE_ZXSPECTRUM48)
    {
        m_machine = MakeTestMachine(model);
        m_machine->PowerOn();
        return *m_machine;
    }

    void Add(CassetteBlockKind kind, std::any record)
    {
        ASSERT_EQ(m_deck->AddBlock(kind, 0, 0, std::move(record)), LS_OK);
    }
    void AddTap(std::vector<uint8_t> bytes)
    {
        const size_t length = bytes.size();
        ASSERT_EQ(m_deck->AddBlock(CassetteBlockKind::TAPData, 0, length, CassetteBlock::TAPBlock{std::move(bytes)}),
                  LS_OK);
    }
    // Blocks added directly stand for a loaded tape, stopped at block 0.
    void MarkLoaded()
    {
        CassettePlayerTestAccess::MarkLoaded(*m_deck);
    }

    // The pulse the deck has just scheduled: its length is what the pending edge's delay
    // says plus the lateness the deck took off it.
    std::optional<uint64_t> ScheduledPulse()
    {
        for (const ScheduledEvent& entry : m_machine->GetScheduler().Entries()) {
            if (entry.id != m_machine->GetEventTapeEdge()) continue;
            return static_cast<uint64_t>(int64_t{entry.due} - m_machine->GetFrameTState() + m_deck->GetLateness());
        }
        return std::nullopt;
    }

    // Plays from the current block until the deck stops, waits or pauses (at most
    // `maxFrames` frames), recording every pulse and the edge times.
    std::vector<Pulse> PlayToEnd(int maxFrames = 2000)
    {
        std::vector<Pulse> pulses;
        m_edgeTimes.clear();
        m_edgeLateness.clear();
        m_recording = &pulses;
        if (!m_deck->IsPlaying()) m_deck->Play();
        NoteScheduledPulse();
        for (int frame = 0; frame < maxFrames && m_deck->IsPlaying() && !m_deck->IsPaused(); ++frame) {
            m_machine->RunFrame();
        }
        m_recording = nullptr;
        return pulses;
    }

    std::vector<std::pair<int, int>> m_events;
    std::vector<std::pair<std::string, int>> m_messages;
    std::vector<std::string> m_loadMessages;
    std::vector<MachineType> m_createdModels;
    std::vector<uint64_t> m_edgeTimes;
    std::vector<int32_t> m_edgeLateness; // by how much each edge came late
    MachineFactory m_factory;
    bool m_autoLoad = true;
    bool m_flashLoad = false;

private:
    // Sits between the machine and the deck and notes the pulses while they are recorded.
    class EdgeRecorder final : public ForwardingTapeDeck {
    public:
        explicit EdgeRecorder(TapeTestHost& host) : m_host(host) {}
        CassettePlayer& Target() const override { return m_host.Deck(); }
        bool OnMachineTapeEdge(uint64_t absoluteTstate, bool& earHigh) override
        {
            const bool handled = ForwardingTapeDeck::OnMachineTapeEdge(absoluteTstate, earHigh);
            if (handled && m_host.m_recording != nullptr) {
                m_host.m_edgeTimes.push_back(absoluteTstate);
                m_host.m_edgeLateness.push_back(m_host.Deck().GetLateness());
                m_host.NoteScheduledPulse();
            }
            return handled;
        }

    private:
        TapeTestHost& m_host;
    };

    std::unique_ptr<Machine> MakeTestMachine(MachineType model)
    {
        auto machine = std::make_unique<TestMachine>(this, model);
        machine->Load(0x0000, {0x18, 0xFE});
        return machine;
    }

    // Records the pulse just scheduled with the level the EAR holds during it.
    void NoteScheduledPulse()
    {
        if (m_recording == nullptr || !m_deck->IsPlaying() || m_deck->IsPaused()) return;
        if (const std::optional<uint64_t> length = ScheduledPulse()) {
            m_recording->push_back({*length, m_deck->GetEarLevel()});
        }
    }

    std::unique_ptr<Machine> m_machine;
    std::vector<Pulse>* m_recording = nullptr;
    EdgeRecorder m_recorder{*this};
    std::unique_ptr<CassettePlayer> m_deck;
};

} // namespace lumo::test
