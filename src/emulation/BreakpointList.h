#pragma once
// A machine's debugger breakpoints: the list in order of addition (which is also the
// order of the ids, never reused), the mask of the enabled types that the bus adapters
// test before anything else, the checks the adapters make, and what a hit does.
//
// Every change of the list recomputes the mask, tells the owner's change handler and
// the host's listeners (kEventBreakpointsChanged). A hit evaluates its condition and
// runs its snippet through the host's BreakpointServices, and stops the CPU it is
// handed.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "emulation/Breakpoint.h"

class BreakpointServices;
class MachineHostServices;
class MemoryPager;

namespace zude80 {
class Z80;
}

class BreakpointList {
public:
    // `pager` tells which page an address shows, for the memory types' page qualifiers.
    BreakpointList(MachineHostServices* host, const MemoryPager& pager) : m_host(host), m_pager(pager) {}

    // Called after every change of the list, once the mask is current.
    void SetChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }
    // Whether a hit puts its description to the user as a message (the
    // DebuggerShowBreakpointHitMsg setting, which the machine hands on); on until set.
    void SetReportHits(bool on) { m_reportHits = on; }

    // Appends a copy with the next id (returned) and no stop recorded.
    int32_t Add(const Breakpoint& breakpoint);
    // Copies what a user may change into the breakpoint with the same id; false when none.
    bool Amend(const Breakpoint& breakpoint);
    bool Delete(int32_t id);
    // Removes the markers of input playback (type exactly r_countdown).
    void DeleteMarkers();
    // Removes every breakpoint that is not internal.
    void DeleteAll();

    const std::vector<Breakpoint>& Items() const { return m_breakpoints; }
    uint32_t EnabledTypes() const { return m_enabledTypes; }
    bool Watching(uint32_t typeBits) const { return (m_enabledTypes & typeBits) != 0; }

    // After a memory or port access of the types in `typeBits`: records the access and
    // triggers the matching breakpoints in list order until one stops the CPU.
    void Check(zude80::Z80& cpu, uint32_t typeBits, uint16_t address, uint8_t value);
    // Before an instruction at `pc`: the op_read and condition breakpoints.
    void CheckExecute(zude80::Z80& cpu, uint16_t pc);
    // Every enabled breakpoint of exactly `type` (di/halt, int_retriggered).
    void CheckType(zude80::Z80& cpu, uint32_t type);
    // Applies the condition, the hit count and the effects of one breakpoint that
    // matched; true when the hit stopped the CPU. A snippet run from here may change the
    // list, so `breakpoint` must not be used by the caller afterwards.
    bool Trigger(zude80::Z80& cpu, Breakpoint& breakpoint);

    // The access the breakpoints were last tested against (the debugger's @rw and @addr).
    uint8_t LastAccessValue() const { return m_lastAccessValue; }
    uint16_t LastAccessAddress() const { return m_lastAccessAddress; }
    void SetLastAccess(uint16_t address, uint8_t value)
    {
        m_lastAccessAddress = address;
        m_lastAccessValue = value;
    }
    // Id of the breakpoint that last stopped the CPU.
    int32_t LastStopId() const { return m_lastStopId; }

private:
    // Triggers, in list order, the breakpoints that `matches` accepts until one stops the
    // CPU. Breakpoints added by a snippet during the scan wait for the next access.
    template <typename Matches> void Scan(zude80::Z80& cpu, Matches matches);
    // Whether the access at `address` matches the breakpoint's address, mask and page.
    bool MatchesAccess(const Breakpoint& breakpoint, uint16_t address) const;
    Breakpoint* Find(int32_t id);
    void RunSnippet(BreakpointServices& services, int32_t id, uint64_t snippet);
    void ListChanged();

    MachineHostServices* m_host;
    const MemoryPager& m_pager;
    std::function<void()> m_onChange;
    bool m_reportHits = true;
    std::vector<Breakpoint> m_breakpoints;
    int32_t m_nextId = 1;
    uint32_t m_enabledTypes = 0;
    uint8_t m_lastAccessValue = 0;
    uint16_t m_lastAccessAddress = 0;
    int32_t m_lastStopId = 0;
};
