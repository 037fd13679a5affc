/*
 * Keeps a short list of paths free of duplicates, newest at the front. Add, Append and Remove each
 * look the path up through Find, so SamePath alone decides what counts as a duplicate.
 */
#include "foundation/RecentList.h"

#include <algorithm>

#include "foundation/FileUtils.h"

bool RecentList::SamePath(const std::wstring& a, const std::wstring& b) { return utils::SamePathText(a, b); }

std::deque<std::wstring>::iterator RecentList::Find(const std::wstring& path)
{
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [&path](const std::wstring& entry) { return SamePath(entry, path); });
}

void RecentList::Add(const std::wstring& path)
{
    const auto existing = Find(path);
    if (existing != m_entries.end()) {
        // Taking out the old entry frees a slot, so a full list of 10 loses nothing else; only a
        // new path costs the oldest one.
        m_entries.erase(existing);
    } else if (m_entries.size() >= kMaxEntries) {
        m_entries.pop_back();
    }
    m_entries.push_front(path);
    m_changed = true;
}

void RecentList::Append(const std::wstring& path)
{
    if (m_entries.size() >= kMaxEntries || Find(path) != m_entries.end()) return;
    m_entries.push_back(path);
    m_changed = true;
}

void RecentList::Remove(const std::wstring& path)
{
    const auto existing = Find(path);
    if (existing == m_entries.end()) return;
    m_entries.erase(existing);
    m_changed = true;
}
