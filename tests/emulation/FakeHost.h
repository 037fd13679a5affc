#pragma once
// Stand-ins for what a machine and its parts reach upward: the host's services, the
// debugger's breakpoint services and the host's tape deck. They record what they were
// told.
//
// API:
//   FakeHost host;                               host.m_notifications, m_messages, ...
//   host.AttachDevice(type, device)              the next CreatePeripheral of that type
//                                                returns it (otherwise nothing is made)
//   host.m_breakpointServices = &services;       what breakpoint hits evaluate and run with
//   services.m_snippets                          the snippet table breakpoints name
//   services.m_evaluate, m_onSnippet             how conditions evaluate, what a snippet does
//   services.m_conditions, m_snippetsRun         what was evaluated and run
//   FakeDeck deck;  host.m_deck = &deck;         a tape deck that answers as told and
//                                                records what the machine asked of it
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulation/BreakpointServices.h"
#include "emulation/MachineHostServices.h"
#include "emulation/MachineTapeDeck.h"
#include "emulation/Peripheral.h"
#include "foundation/Settings.h"

namespace lumo::test {

class FakeHost final : public MachineHostServices {
public:
    int Random() override { return m_random; }
    void QueueMessage(const std::string& text, int kind) override { m_messages.emplace_back(text, kind); }
    void NotifyListeners(ListenerEvent event, int value) override { m_notifications.emplace_back(event, value); }
    bool IsAudioMuted() const override { return m_muted; }
    void EndSnapshotFrame() override { ++m_snapshotFrameEnds; }
    void RecordFrameTime() override { ++m_frameTimesRecorded; }
    MachineTapeDeck* GetTapeDeck() override { return m_deck; }
    BreakpointServices* GetBreakpointServices() override { return m_breakpointServices; }
    std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType type, Machine&, std::optional<uint32_t> option) override
    {
        m_factoryCalls.emplace_back(type, option);
        if (m_nextDevice.first != type) return nullptr;
        return std::move(m_nextDevice.second);
    }

    void AttachDevice(PeripheralType type, std::unique_ptr<Peripheral> device)
    {
        m_nextDevice = {type, std::move(device)};
    }

    int m_random = 12345;
    bool m_muted = false;
    MachineTapeDeck* m_deck = nullptr;
    BreakpointServices* m_breakpointServices = nullptr;
    std::vector<std::pair<std::string, int>> m_messages;
    std::vector<std::pair<int, int>> m_notifications;
    std::vector<std::pair<PeripheralType, std::optional<uint32_t>>> m_factoryCalls;
    int m_snapshotFrameEnds = 0;
    int m_frameTimesRecorded = 0;

private:
    std::pair<PeripheralType, std::unique_ptr<Peripheral>> m_nextDevice{PERIPHERAL_NONE, nullptr};
};

// Stands in for the host's evaluator, snippet table and Lua state: "@pc" expands to
// 32768, conditions evaluate through m_evaluate (failing without it), snippets are read
// from m_snippets, call m_onSnippet and return m_snippetStatus.
class FakeBreakpointServices final : public BreakpointServices {
public:
    bool EvaluateBreakpointCondition(const std::string& condition, int64_t& value) override
    {
        m_conditions.push_back(condition);
        return m_evaluate ? m_evaluate(condition, value) : false;
    }
    std::optional<std::string> GetSnippetCode(uint64_t snippet) override
    {
        const Snippet* found = m_snippets.Find(snippet);
        if (found == nullptr) return std::nullopt;
        return found->code;
    }
    void ExpandSnippetExpressions(std::string& code) override
    {
        const size_t at = code.find("@pc");
        if (at != std::string::npos) code.replace(at, 3, "32768");
    }
    int RunBreakpointSnippet(const std::string& code) override
    {
        m_snippetsRun.push_back(code);
        if (m_onSnippet) m_onSnippet();
        return m_snippetStatus;
    }

    SnippetSet m_snippets;
    std::function<bool(const std::string&, int64_t&)> m_evaluate;
    std::function<void()> m_onSnippet;
    int m_snippetStatus = 0;
    std::vector<std::string> m_conditions;
    std::vector<std::string> m_snippetsRun;
};

// A tape deck that answers as it is told and records what the machine asked of it.
class FakeDeck final : public MachineTapeDeck {
public:
    struct SavedBlock {
        uint16_t address;
        uint16_t length;
        bool dataBlock;
    };

    bool OnMachineTapeEdge(uint64_t absoluteTstate, bool& earHigh) override
    {
        m_edges.push_back(absoluteTstate);
        earHigh = m_earHigh;
        return m_playing;
    }
    void OnMachineStartTape(uint64_t absoluteTstate) override { m_starts.push_back(absoluteTstate); }
    bool IsTapeLoaded() const override { return m_loaded; }
    bool GetEarLevel() const override { return m_earHigh; }
    size_t GetBlockCount() const override { return m_blocks.size(); }
    const std::vector<uint8_t>* GetBlockBytes(size_t index) const override
    {
        return index < m_blocks.size() && !m_blocks[index].empty() ? &m_blocks[index] : nullptr;
    }
    const std::vector<uint8_t>* GetBlockData(size_t index) const override { return GetBlockBytes(index); }
    bool SaveTAPBlock(uint16_t address, uint16_t length, bool dataBlock) override
    {
        m_saved.push_back({address, length, dataBlock});
        return m_recording;
    }
    bool SaveZX80Block(uint16_t) override { return false; }
    bool SaveZX81Block(uint16_t, const std::string&) override { return false; }
    // The machines that use the transport below are tested with the real deck.
    uint32_t GetTapeId() const override { return 1; }
    bool IsPlaying() const override { return m_playing; }
    bool IsPaused() const override { return false; }
    bool GetFlashLoad() const override { return false; }
    size_t GetCurrentBlock() const override { return 0; }
    uint8_t GetBlockKindId(size_t index) const override { return index < m_kinds.size() ? m_kinds[index] : 0; }
    const uint8_t* GetCurrentData(size_t& length, int32_t& bytesLeft) const override
    {
        length = 0;
        bytesLeft = 0;
        return nullptr;
    }
    uint8_t NextDataByte() override { return 0; }
    bool PlayFromBlock(size_t) override { return false; }
    void Stop() override {}
    void Pause() override {}
    void Resume(uint64_t) override {}

    bool m_playing = true;
    bool m_earHigh = true;
    bool m_loaded = false;
    bool m_recording = false;
    // The blocks' data bytes; an empty entry is a block without any (pulses, a pause).
    std::vector<std::vector<uint8_t>> m_blocks;
    // The blocks' kind ids; 0 for a block past its end.
    std::vector<uint8_t> m_kinds;
    std::vector<uint64_t> m_edges;
    std::vector<uint64_t> m_starts;
    std::vector<SavedBlock> m_saved;
};

} // namespace lumo::test
