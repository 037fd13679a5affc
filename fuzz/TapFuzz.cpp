// Arbitrary bytes as a .tap image, loaded through the cassette deck and played from the
// first block to the end of the tape. The machine is a 48K that never runs: the deck's
// edges are fired directly at their due times, so a long block costs only the deck's own
// work. A deck that has not stopped at the end of the tape, or has a block list that
// does not follow the file, is a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulation/Peripheral.h"
#include "emulation/Speccy48.h"
#include "tape/CassettePlayer.h"
#include "tape/TapeHostServices.h"

namespace {

class Host final : public MachineHostServices, public TapeHostServices {
public:
    Host() : m_machine(MACHINE_ZXSPECTRUM48, this), m_deck(*this) {}

    int Random() override { return 1; }
    void QueueMessage(const std::string&, int) override {}
    void NotifyListeners(int, int) override {}
    bool IsAudioMuted() const override { return true; }
    void EndSnapshotFrame() override {}
    void RecordFrameTime() override {}
    MachineTapeDeck* GetTapeDeck() override { return &m_deck; }
    std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType, Machine&, std::optional<uint32_t>) override
    {
        return nullptr;
    }
    Machine* GetMachine() const override { return const_cast<Speccy48*>(&m_machine); }
    Machine* CreateMachineWithPeripherals(MachineType) override { return &m_machine; }
    void AddLoadMessage(const std::string&) override {}
    bool GetTapeAutoLoad() const override { return false; }
    bool GetTapeFlashLoad() const override { return false; }

    Speccy48 m_machine;
    CassettePlayer m_deck;
};

// The frame T-state of the pending edge, if any.
std::optional<uint32_t> PendingEdge(Machine& machine)
{
    for (const ScheduledEvent& entry : machine.GetScheduler().Entries()) {
        if (entry.id == machine.GetEventTapeEdge()) return entry.due;
    }
    return std::nullopt;
}

// One host for every input: a new tape ejects the last one, and the machine never runs.
Host& TheHost()
{
    static Host host;
    static const LSError powered = host.m_machine.PowerOn();
    (void)powered;
    return host;
}

void Exercise(const uint8_t* data, size_t size)
{
    Host& host = TheHost();
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(data, size), L"fuzz.tap");
    if (host.m_deck.LoadTape(source, false) != LS_OK) return;

    // The blocks follow each other from the start of the file and stay inside it.
    uint64_t position = 0;
    for (const CassetteBlock& block : host.m_deck.GetBlocks()) {
        if (block.m_fileOffset != position + 2) std::abort();
        position += 2 + block.m_length;
    }
    if (position > size) std::abort();

    CassettePlayer& deck = host.m_deck;
    deck.Play();
    uint64_t now = host.m_machine.GetAbsoluteTstate();
    const uint32_t frameTstate = host.m_machine.GetFrameTState();
    while (deck.IsPlaying()) {
        const std::optional<uint32_t> due = PendingEdge(host.m_machine);
        if (!due) std::abort(); // playing with no edge to wait for
        now += *due - frameTstate;
        bool ear = false;
        deck.OnMachineTapeEdge(now, ear);
    }
    if (deck.GetPhase() != TapePhase::Stopped || deck.GetCurrentBlock() + 1 != deck.GetBlockCount()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Exercise(data, size);
    return 0;
}
