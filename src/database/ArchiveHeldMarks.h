#pragma once
// The picks' marks not yet written to the file: each file picked since the last save
// once, with its new shuffle key (its place in a later round), the selections it gained
// and the date of its last pick. The archive writes them together, at most about once a
// second: a pick is read from the order as if they were written (Database::SaveHeldMarks).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    // Files that may be picked between two saves. Each costs a save some three pages of
    // the file (its row and two of the order's index) written twice, to the write-ahead
    // log and back: some 100 KB, so that a save a second stays under 2 MB a second.
    static constexpr size_t kMost = 16;

    HeldMark* Find(const std::string& name)
    {
        const auto found =
            std::find_if(m_marks.begin(), m_marks.end(), [&name](const HeldMark& mark) { return mark.name == name; });
        return found == m_marks.end() ? nullptr : &*found;
    }
    // The mark whose key comes first in the order; null when none is held.
    const HeldMark* First() const
    {
        const auto first = std::min_element(m_marks.begin(), m_marks.end(),
                                            [](const HeldMark& a, const HeldMark& b) { return a.key < b.key; });
        return first == m_marks.end() ? nullptr : &*first;
    }
    bool Full() const { return m_marks.size() >= kMost; }
    bool Empty() const { return m_marks.empty(); }
    size_t Count() const { return m_marks.size(); }
    HeldMark& Add(const std::string& name, int storedSelections)
    {
        m_marks.push_back({name, 0, storedSelections, 0, {}});
        return m_marks.back();
    }
    const std::vector<HeldMark>& All() const { return m_marks; }
    void Clear() { m_marks.clear(); }

private:
    std::vector<HeldMark> m_marks;
};
