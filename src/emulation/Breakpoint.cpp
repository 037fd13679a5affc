#include "emulation/Breakpoint.h"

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
