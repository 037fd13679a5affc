#pragma once
// The picks' marks not yet written to the file: each file picked since the last save
// once, by its name, with its new shuffle key (its place in a later round), the
// selections it gained and the date of its last pick. The archive writes them together,
// about once a second (ArchiveMarks.cpp): a pick is read from the order as if they were
// written. A mark belongs to the file, not to the row the pick read it from: another
// program may take the file out and put it back under a new row, which then holds the
// mark, and a row given another file is that file's. A run that may not write its file
// holds every mark of the run, one per file it picked: they are found by name and in the
// order of their keys without a walk through them all, each some 150 bytes with the
// containers' own beside its file's name.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

struct HeldMark {
    // The file's name (arc_name), kept once: the held marks' key to it.
    const std::string* name = nullptr;
    int64_t key = 0;
    // arc_selections as the file holds it, and the picks held since.
    int storedSelections = 0;
    int addedSelections = 0;
    // The time of its last pick, in seconds since 1970 (UTC).
    int64_t lastSelected = 0;

    int Selections() const { return storedSelections + addedSelections; }
};

// `seconds` since 1970 as SQLite's datetime() writes it: "YYYY-MM-DD HH:MM:SS" (UTC).
inline std::string DateText(int64_t seconds)
{
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds(seconds)};
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss<std::chrono::seconds> clock(time - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

class HeldMarks {
public:
    HeldMark* Find(const std::string& name)
    {
        const auto found = m_byName.find(name);
        return found == m_byName.end() ? nullptr : &found->second;
    }
    const HeldMark* Find(const std::string& name) const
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
        auto& [heldName, mark] = *m_byName.try_emplace(name, HeldMark{nullptr, 0, storedSelections, 0, 0}).first;
        mark.name = &heldName;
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
    // Takes out `mark`, one of these.
    void Remove(const HeldMark& mark)
    {
        m_byKey.erase({mark.key, &mark});
        m_byName.erase(m_byName.find(*mark.name));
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
    // The map's nodes keep their place however it grows, so the order and the marks may
    // point at them.
    std::unordered_map<std::string, HeldMark> m_byName;
    std::set<std::pair<int64_t, const HeldMark*>> m_byKey;
};
