#pragma once
// The picks' marks not yet written to the file: each file picked since the last save
// once, with its new shuffle key (its place in a later round), the selections it gained
// and the date of its last pick. The archive writes them together, at most about once a
// second: a pick is read from the order as if they were written (Database::SaveHeldMarks).
// A run that may not write its file holds every mark of the run, one per file it picked:
// they are found by name and in the order of their keys without a walk through them all.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

struct HeldMark {
    std::string name;
    int64_t key = 0;
    // arc_selections as the file holds it, and the picks held since.
    int storedSelections = 0;
    int addedSelections = 0;
    std::string dateLastSelected;

    int Selections() const { return storedSelections + addedSelections; }
};

class HeldMarks {
public:
    HeldMark* Find(const std::string& name)
    {
        const auto found = m_byName.find(name);
        return found == m_byName.end() ? nullptr : &found->second;
    }
    // The mark whose key comes first in the order; null when none is held.
    const HeldMark* First() const { return m_byKey.empty() ? nullptr : m_byKey.begin()->second; }
    // The first mark whose key is `key` or after it; null when none is.
    const HeldMark* FirstFrom(int64_t key) const
    {
        const auto found = m_byKey.lower_bound({key, nullptr});
        return found == m_byKey.end() ? nullptr : found->second;
    }
    bool Empty() const { return m_byName.empty(); }
    size_t Count() const { return m_byName.size(); }
    HeldMark& Add(const std::string& name, int storedSelections)
    {
        HeldMark& mark = m_byName.try_emplace(name, HeldMark{name, 0, storedSelections, 0, {}}).first->second;
        m_byKey.insert({mark.key, &mark});
        return mark;
    }
    // Moves `mark`, one of these, to its new place in the order.
    void SetKey(HeldMark& mark, int64_t key)
    {
        m_byKey.erase({mark.key, &mark});
        mark.key = key;
        m_byKey.insert({key, &mark});
    }
    template <typename Visit>
    bool ForEach(Visit visit) const
    {
        for (const auto& [key, mark] : m_byKey) {
            if (!visit(*mark)) return false;
        }
        return true;
    }
    void Clear()
    {
        m_byKey.clear();
        m_byName.clear();
    }

private:
    // The map's nodes keep their place however it grows, so the order may point at them.
    std::unordered_map<std::string, HeldMark> m_byName;
    std::set<std::pair<int64_t, const HeldMark*>> m_byKey;
};
