// Breakpoint records and the machine's breakpoint list: changes, the checks the bus
// adapters make, and what a hit does.
#include "emulation/Breakpoint.h"

#include <algorithm>

#include "emulation/BreakpointServices.h"
#include "emulation/Machine.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"

std::string DescribeBreakpoint(const Breakpoint& breakpoint)
{
    std::string text = "Breakpoint #" + std::to_string(breakpoint.id);
    if (!breakpoint.text.empty()) text += " [" + breakpoint.text + "] hit";
    if (breakpoint.oneShot) text += " (one-shot)";
    if (!breakpoint.condition.empty()) text += ". " + breakpoint.condition;
    if (breakpoint.snippet != 0) text += ". Snippet #" + std::to_string(breakpoint.snippet);
    return text;
}

bool HitCountRuleHolds(uint32_t hitCountType, uint32_t hitCount, uint32_t hitCountParam)
{
    switch (hitCountType) {
    case HitCountType::kEquals: return hitCount == hitCountParam;
    case HitCountType::kAtLeast: return hitCount >= hitCountParam;
    case HitCountType::kMultipleOf: return hitCountParam == 0 || hitCount % hitCountParam == 0;
    default: return true;
    }
}

// ---- The list ------------------------------------------------------------------------

int32_t Machine::AddBreakpoint(const Breakpoint& breakpoint)
{
    Breakpoint& added = m_breakpoints.emplace_back(breakpoint);
    added.id = m_nextBreakpointId++;
    added.lastStopInstruction = Breakpoint::kNeverStopped;
    BreakpointListChanged();
    return added.id;
}

bool Machine::AmendBreakpoint(const Breakpoint& breakpoint)
{
    Breakpoint* target = FindBreakpoint(breakpoint.id);
    if (target == nullptr) return false;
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
    BreakpointListChanged();
    return true;
}

bool Machine::DeleteBreakpoint(int32_t id)
{
    if (std::erase_if(m_breakpoints, [id](const Breakpoint& b) { return b.id == id; }) == 0) return false;
    BreakpointListChanged();
    return true;
}

void Machine::DeleteBreakpointsOfType()
{
    const auto isMarker = [](const Breakpoint& b) { return b.type == BreakpointType::kRCountdown; };
    if (std::erase_if(m_breakpoints, isMarker) != 0) BreakpointListChanged();
}

void Machine::DeleteAllBreakpoints()
{
    if (m_breakpoints.empty()) return;
    std::erase_if(m_breakpoints, [](const Breakpoint& b) { return !b.internal; });
    BreakpointListChanged();
}

void Machine::SetLastAccess(uint16_t address, uint8_t value)
{
    m_lastAccessAddress = address;
    m_lastAccessValue = value;
}

Breakpoint* Machine::FindBreakpoint(int32_t id)
{
    // The list is in order of id.
    const auto found = std::lower_bound(m_breakpoints.begin(), m_breakpoints.end(), id,
                                        [](const Breakpoint& b, int32_t value) { return b.id < value; });
    return found != m_breakpoints.end() && found->id == id ? &*found : nullptr;
}

void Machine::BreakpointListChanged()
{
    m_enabledBreakpointTypes = 0;
    for (const Breakpoint& breakpoint : m_breakpoints) {
        if (breakpoint.enabled) m_enabledBreakpointTypes |= breakpoint.type;
    }
    if (m_host != nullptr) m_host->NotifyListeners(kListenerBreakpointsChanged, 0);
}

// ---- Checks --------------------------------------------------------------------------

template <typename Matches>
void Machine::ScanBreakpoints(Matches matches)
{
    const int32_t lastId = m_nextBreakpointId - 1;
    size_t index = 0;
    while (index < m_breakpoints.size() && m_breakpoints[index].id <= lastId) {
        Breakpoint& breakpoint = m_breakpoints[index];
        if (!breakpoint.enabled || !matches(breakpoint)) {
            ++index;
            continue;
        }
        const int32_t id = breakpoint.id;
        // A count-only hit does not stop the CPU, so the breakpoints after it still get
        // their turn at this access.
        if (TriggerBreakpoint(breakpoint)) return;
        // The hit may have removed breakpoints or run a snippet that changed the list:
        // go on after this id, wherever it now is.
        index = static_cast<size_t>(
            std::upper_bound(m_breakpoints.begin(), m_breakpoints.end(), id,
                             [](int32_t value, const Breakpoint& b) { return value < b.id; }) -
            m_breakpoints.begin());
    }
}

bool Machine::BreakpointPageMatches(const Breakpoint& breakpoint, uint16_t address) const
{
    if ((breakpoint.type & BreakpointType::kMemoryTypes) == 0) return true;
    const uint32_t page = address / kPageSize;
    return breakpoint.address.romId == m_pageRomIds[page] && breakpoint.address.ramPage == m_pageRamPages[page];
}

void Machine::CheckBreakpoints(uint32_t typeBits, uint16_t address, uint8_t value)
{
    SetLastAccess(address, value);
    const uint64_t instruction = GetZ80()->m_instructionCount;
    ScanBreakpoints([&](const Breakpoint& breakpoint) {
        return (breakpoint.type & typeBits) != 0 &&
               (breakpoint.addressMask == 0 || (address & breakpoint.addressMask) == breakpoint.address.address) &&
               breakpoint.lastStopInstruction != instruction && BreakpointPageMatches(breakpoint, address);
    });
}

void Machine::ScanExecuteBreakpoints(uint16_t pc)
{
    SetLastAccess(pc, 0);
    const uint64_t instruction = GetZ80()->m_instructionCount;
    constexpr uint32_t kExecuteTypes = BreakpointType::kOpRead | BreakpointType::kCondition;
    ScanBreakpoints([&](const Breakpoint& breakpoint) {
        return (breakpoint.type & kExecuteTypes) != 0 &&
               (breakpoint.addressMask == 0 || (pc & breakpoint.addressMask) == breakpoint.address.address) &&
               breakpoint.lastStopInstruction != instruction && BreakpointPageMatches(breakpoint, pc);
    });
}

void Machine::CheckHaltBreakpoints()
{
    if ((m_enabledBreakpointTypes & BreakpointType::kDiHalt) == 0) return;
    ScanBreakpoints([](const Breakpoint& breakpoint) { return breakpoint.type == BreakpointType::kDiHalt; });
}

void Machine::CheckIntRetriggeredBreakpoints()
{
    if ((m_enabledBreakpointTypes & BreakpointType::kIntRetriggered) == 0) return;
    ScanBreakpoints([](const Breakpoint& breakpoint) { return breakpoint.type == BreakpointType::kIntRetriggered; });
}

// ---- A hit ---------------------------------------------------------------------------

bool Machine::TriggerBreakpoint(Breakpoint& breakpoint)
{
    BreakpointServices* services = m_host != nullptr ? m_host->GetBreakpointServices() : nullptr;
    if (!breakpoint.condition.empty()) {
        int64_t value = 0;
        if (services == nullptr || !services->EvaluateBreakpointCondition(breakpoint.condition, value) || value == 0) {
            return false;
        }
    }

    ++breakpoint.hitCount;
    if (!HitCountRuleHolds(breakpoint.hitCountType, breakpoint.hitCount, breakpoint.hitCountParam)) return false;

    const int32_t id = breakpoint.id;
    const bool stops = breakpoint.hitCountType != HitCountType::kCountOnly;
    if (stops) {
        zude80::Z80& cpu = *GetZ80();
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
        RunBreakpointSnippet(*services, id, breakpoint.snippet);
        current = FindBreakpoint(id);
    }
    const Breakpoint& hit = current != nullptr ? *current : beforeSnippet;

    if (GetSettings().DebuggerShowBreakpointHitMsg && !hit.internal && m_host != nullptr) {
        m_host->QueueMessage(DescribeBreakpoint(hit), 0);
    }
    if (current != nullptr && current->oneShot) DeleteBreakpoint(id);
    return stops;
}

void Machine::RunBreakpointSnippet(BreakpointServices& services, int32_t id, uint64_t snippet)
{
    // Numbers outside the table name no snippet: nothing runs.
    SnippetSet& snippets = GetSettings().snippets;
    if (snippet < 1 || snippet > snippets.entries.size()) return;
    // A copy: the snippet itself may change the snippet table.
    const std::string code = snippets.entries[snippet - 1].code;

    std::string expanded = code;
    services.ExpandSnippetExpressions(expanded);
    if (services.RunBreakpointSnippet(expanded) <= 1) return;

    Logger* logger = GetLogger();
    logger->Write(0, "[MACH] Error executing breakpoint #" + std::to_string(id) + " snippet #" +
                         std::to_string(snippet) + ": " + code);
    if (expanded != code) logger->Write(0, "[MACH]   Expanded command: " + expanded);
    if (Breakpoint* current = FindBreakpoint(id)) current->snippetEnabled = false;
}
