/*
 * Keeps the breakpoints sorted by id, tests machine events against them and carries out hits. The
 * Check methods each hand a matching rule to Scan, which walks the list and passes accepted
 * entries to Trigger; that applies condition and count, then stops the CPU, runs the snippet,
 * reports and removes one-shots. Snippets can change the list in the middle of this, so a record
 * is looked up again by id after one has run. Changes to the list end in ListChanged, which keeps
 * the enabled-type mask in step.
 */
#include "emulation/BreakpointList.h"

#include <algorithm>
#include <optional>
#include <string>

#include "emulation/BreakpointServices.h"
#include "emulation/MachineHostServices.h"
#include "emulation/MemoryPager.h"
#include "emulation/z80/Z80.h"
#include "foundation/Logger.h"

// ---- The list ------------------------------------------------------------------------

int32_t BreakpointList::Add(const Breakpoint& breakpoint)
{
    Breakpoint& added = m_breakpoints.emplace_back(breakpoint);
    // Rising ids appended at the end keep the vector sorted, which the binary searches in Find and
    // Scan depend on.
    added.id = m_nextId++;
    // The copied record may carry a stop from elsewhere, which would suppress a hit at that same
    // instruction count.
    added.lastStopInstruction = Breakpoint::kNeverStopped;
    ListChanged();
    return added.id;
}

bool BreakpointList::Amend(const Breakpoint& breakpoint)
{
    Breakpoint* target = Find(breakpoint.id);
    if (target == nullptr) return false;
    // The fields internal, snippetEnabled and lastStopInstruction are not copied, so the stored
    // breakpoint keeps its own.
    target->type = breakpoint.type;
    target->address = breakpoint.address;
    target->addressMask = breakpoint.addressMask;
    target->enabled = breakpoint.enabled;
    target->oneShot = breakpoint.oneShot;
    target->condition = breakpoint.condition;
    target->text = breakpoint.text;
    target->snippet = breakpoint.snippet;
    target->hitCount = breakpoint.hitCount;
    target->hitCountType = breakpoint.hitCountType;
    target->hitCountParam = breakpoint.hitCountParam;
    ListChanged();
    return true;
}

bool BreakpointList::Delete(int32_t id)
{
    if (std::erase_if(m_breakpoints, [id](const Breakpoint& b) { return b.id == id; }) == 0) return false;
    ListChanged();
    return true;
}

void BreakpointList::DeleteMarkers()
{
    // Compares the whole type, not the bit: a breakpoint of type 33 (r_countdown with mem_read)
    // stays.
    const auto isMarker = [](const Breakpoint& b) { return b.type == BreakpointType::kRCountdown; };
    if (std::erase_if(m_breakpoints, isMarker) != 0) ListChanged();
}

void BreakpointList::DeleteAll()
{
    if (m_breakpoints.empty()) return;
    std::erase_if(m_breakpoints, [](const Breakpoint& b) { return !b.internal; });
    ListChanged();
}

Breakpoint* BreakpointList::Find(int32_t id)
{
    // The list is in order of id.
    const auto found = std::lower_bound(m_breakpoints.begin(), m_breakpoints.end(), id,
                                        [](const Breakpoint& b, int32_t value) { return b.id < value; });
    // The search lands on the first id not below the one sought, so equality must still be
    // checked: with ids 1, 2 and 5, looking for 3 lands on 5 and gives null.
    return found != m_breakpoints.end() && found->id == id ? &*found : nullptr;
}

void BreakpointList::ListChanged()
{
    // Rebuilt from zero because breakpoints can share bits: with types 1 and 3 enabled the mask is
    // 3, and deleting the second must leave 1.
    m_enabledTypes = 0;
    for (const Breakpoint& breakpoint : m_breakpoints) {
        if (breakpoint.enabled) m_enabledTypes |= breakpoint.type;
    }
    if (m_onChange) m_onChange();
    if (m_host != nullptr) m_host->NotifyListeners(kEventBreakpointsChanged, 0);
}

// ---- Checks --------------------------------------------------------------------------

template <typename Matches>
void BreakpointList::Scan(zude80::Z80& cpu, Matches matches)
{
    // Fixed before the first hit, so breakpoints a snippet adds get higher ids and end the loop
    // instead of extending it.
    const int32_t lastId = m_nextId - 1;
    size_t index = 0;
    while (index < m_breakpoints.size() && m_breakpoints[index].id <= lastId) {
        Breakpoint& breakpoint = m_breakpoints[index];
        if (!breakpoint.enabled || !matches(breakpoint)) {
            ++index;
            continue;
        }
        // Copied now because the reference may dangle once Trigger returns.
        const int32_t id = breakpoint.id;
        // A count-only hit does not stop the CPU, so the breakpoints after it still get
        // their turn at this access.
        if (Trigger(cpu, breakpoint)) return;
        // The hit may have removed breakpoints or run a snippet that changed the list:
        // go on after this id, wherever it now is.
        index = static_cast<size_t>(
            std::upper_bound(m_breakpoints.begin(), m_breakpoints.end(), id,
                             [](int32_t value, const Breakpoint& b) { return value < b.id; }) -
            m_breakpoints.begin());
    }
}

bool BreakpointList::MatchesAccess(const Breakpoint& breakpoint, uint16_t address) const
{
    // The mask is applied to the accessed address only, so the stored address must have no bits
    // outside it. With mask 0xFF00 and stored 0x4000, an access at 0x4012 becomes 0x4000 and
    // matches.
    if (breakpoint.addressMask != 0 && (address & breakpoint.addressMask) != breakpoint.address.address) return false;
    return (breakpoint.type & BreakpointType::kMemoryTypes) == 0 || m_pager.ShowsPage(breakpoint.address, address);
}

void BreakpointList::Check(zude80::Z80& cpu, uint32_t typeBits, uint16_t address, uint8_t value)
{
    SetLastAccess(address, value);
    const uint64_t instruction = cpu.m_instructionCount;
    Scan(cpu, [&](const Breakpoint& breakpoint) {
        // A breakpoint that already stopped the CPU at this instruction count is passed over, so
        // resuming does not stop on it again until the count moves on.
        return (breakpoint.type & typeBits) != 0 && breakpoint.lastStopInstruction != instruction &&
               MatchesAccess(breakpoint, address);
    });
}

void BreakpointList::CheckExecute(zude80::Z80& cpu, uint16_t pc)
{
    SetLastAccess(pc, 0);
    const uint64_t instruction = cpu.m_instructionCount;
    constexpr uint32_t kExecuteTypes = BreakpointType::kOpRead | BreakpointType::kCondition;
    Scan(cpu, [&](const Breakpoint& breakpoint) {
        // This check comes before the instruction runs, so without the stop record a resumed CPU
        // would halt at the same pc again and again.
        return (breakpoint.type & kExecuteTypes) != 0 && breakpoint.lastStopInstruction != instruction &&
               MatchesAccess(breakpoint, pc);
    });
}

void BreakpointList::CheckType(zude80::Z80& cpu, uint32_t type)
{
    if (!Watching(type)) return;
    // Neither address nor earlier stop is considered here, and a type combined with other bits
    // does not match.
    Scan(cpu, [type](const Breakpoint& breakpoint) { return breakpoint.type == type; });
}

// ---- A hit ---------------------------------------------------------------------------

bool BreakpointList::Trigger(zude80::Z80& cpu, Breakpoint& breakpoint)
{
    BreakpointServices* services = m_host != nullptr ? m_host->GetBreakpointServices() : nullptr;
    if (!breakpoint.condition.empty()) {
        int64_t value = 0;
        // A condition that is false or cannot be evaluated leaves the hit uncounted; without
        // services, a breakpoint with a condition never hits.
        if (services == nullptr || !services->EvaluateBreakpointCondition(breakpoint.condition, value) || value == 0) {
            return false;
        }
    }

    ++breakpoint.hitCount;
    // The count has already gone up, so a hit refused here still brings the rule nearer: "equals
    // 3" refuses hits 1 and 2 and takes effect on the third.
    if (!HitCountRuleHolds(breakpoint.hitCountType, breakpoint.hitCount, breakpoint.hitCountParam)) return false;

    const int32_t id = breakpoint.id;
    const bool stops = breakpoint.hitCountType != HitCountType::kCountOnly;
    // Done before the snippet runs, while the reference to the record is still good.
    if (stops) {
        cpu.m_exitRequested = 1;
        cpu.m_exitToken = static_cast<uint64_t>(id);
        m_lastStopId = id;
        breakpoint.lastStopInstruction = cpu.m_instructionCount;
    }

    // From here on the record is found again by its id: the snippet may add, amend or
    // delete breakpoints, which moves or removes records. A breakpoint its own snippet
    // deleted is still reported as it was when it hit.
    const Breakpoint* current = &breakpoint;
    Breakpoint beforeSnippet;
    if (breakpoint.snippet != 0 && breakpoint.snippetEnabled && services != nullptr) {
        beforeSnippet = breakpoint;
        RunSnippet(*services, id, breakpoint.snippet);
        current = Find(id);
    }
    // If the snippet amended its own breakpoint, the message shows the amended record.
    const Breakpoint& hit = current != nullptr ? *current : beforeSnippet;

    if (m_reportHits && !hit.internal && m_host != nullptr) {
        m_host->QueueMessage(DescribeBreakpoint(hit), 0);
    }
    // Comes last because the message above reads the record this removes. The flag is read after
    // the snippet, so a snippet that clears it keeps its breakpoint.
    if (current != nullptr && current->oneShot) Delete(id);
    return stops;
}

void BreakpointList::RunSnippet(BreakpointServices& services, int32_t id, uint64_t snippet)
{
    // Numbers outside the table name no snippet: nothing runs. A copy: the snippet
    // itself may change the snippet table.
    const std::optional<std::string> found = services.GetSnippetCode(snippet);
    if (!found) return;
    const std::string code = *found;

    // Expansion works on a second copy, so that a failure can log the snippet both as written and
    // as run.
    std::string expanded = code;
    services.ExpandSnippetExpressions(expanded);
    // Results 0 and 1 count as success; anything higher is logged and switches the snippet off.
    if (services.RunBreakpointSnippet(expanded) <= 1) return;

    Logger* logger = GetLogger();
    logger->Write(0, "[MACH] Error executing breakpoint #" + std::to_string(id) + " snippet #" +
                         std::to_string(snippet) + ": " + code);
    if (expanded != code) logger->Write(0, "[MACH]   Expanded command: " + expanded);
    // The snippet may have deleted its own breakpoint, hence the lookup. Only the snippet is
    // disabled; the breakpoint goes on hitting.
    if (Breakpoint* current = Find(id)) current->snippetEnabled = false;
}
