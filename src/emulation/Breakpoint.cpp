/*
 * Turns script names into type bits, a breakpoint into its hit message and a hit count into a yes
 * or no. The functions keep no state. BreakpointList::Trigger asks HitCountRuleHolds right after
 * raising the count, and calls DescribeBreakpoint once a hit takes effect and is to be reported.
 */
#include "emulation/Breakpoint.h"

#include <utility>

namespace {

constexpr std::pair<std::string_view, uint32_t> kTypeNames[] = {
    {"mem_read", BreakpointType::kMemRead},
    {"mem_write", BreakpointType::kMemWrite},
    {"mem_readwrite", BreakpointType::kMemReadWrite},
    {"port_read", BreakpointType::kPortRead},
    {"port_write", BreakpointType::kPortWrite},
    {"port_readwrite", BreakpointType::kPortReadWrite},
    {"op_read", BreakpointType::kOpRead},
    {"r_countdown", BreakpointType::kRCountdown},
    {"int_accepted", BreakpointType::kIntAccepted},
    {"di/halt", BreakpointType::kDiHalt},
    {"condition", BreakpointType::kCondition},
    {"int_retriggered", BreakpointType::kIntRetriggered},
};

} // namespace

uint32_t BreakpointTypeFromName(std::string_view name)
{
    for (const auto& [typeName, bits] : kTypeNames) {
        if (name == typeName) return bits;
    }
    return 0;
}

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
    // The zero test must come first, since it keeps the remainder from dividing by zero. With a
    // parameter of 3 the rule holds at counts 3, 6, 9 and so on.
    case HitCountType::kMultipleOf: return hitCountParam == 0 || hitCount % hitCountParam == 0;
    // Takes in kAlways, kCountOnly and unknown values; Trigger tells count-only hits apart itself.
    default: return true;
    }
}
