#pragma once
// A most-recently-used list of file paths, newest first. The settings record keeps one
// per file class; the host adds every file it loads and the configuration store fills
// the lists from the database and writes back only the changed ones.
#include <cstddef>
#include <deque>
#include <string>

class RecentList {
public:
    static constexpr size_t kMaxEntries = 10;

    // Puts `path` at the front. An equal entry already listed is moved rather than
    // duplicated (the new spelling is kept); otherwise a full list drops its oldest.
    void Add(const std::wstring& path);

    // Puts `path` at the back, for rebuilding a saved list in its saved order. A path
    // already listed, or a full list, leaves the list and its changed flag alone.
    void Append(const std::wstring& path);

    // Removes the first entry equal to `path`, as a failed load does for its file;
    // nothing happens when none is.
    void Remove(const std::wstring& path);

    // Empties the list. Only a list that held entries is marked changed, so that the
    // next save deletes its stored rows; an empty list is left alone.
    void Clear()
    {
        if (!m_entries.empty()) {
            m_entries.clear();
            m_changed = true;
        }
    }

    const std::deque<std::wstring>& Entries() const { return m_entries; }
    bool IsChanged() const { return m_changed; }
    void ClearChanged() { m_changed = false; }

    // Paths are equal when they match unit by unit, case-sensitively, with "\" and "/"
    // counted as the same character and a run of separators counted as one.
    static bool SamePath(const std::wstring& a, const std::wstring& b);

private:
    std::deque<std::wstring>::iterator Find(const std::wstring& path);

    std::deque<std::wstring> m_entries;
    bool m_changed = false;
};
