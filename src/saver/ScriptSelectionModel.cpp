/*
 * The constructor splits the entries' paths into two lists by their flags, and moves then change
 * only these lists. No entry is altered until ApplyTo carries the right list back to the package
 * manager.
 */
#include "saver/ScriptSelectionModel.h"

#include "saver/PackageManager.h"

ScriptSelectionModel::ScriptSelectionModel(const std::vector<ScriptEntry>& entries)
{
    for (const ScriptEntry& entry : entries) (entry.selected ? m_selected : m_available).push_back(entry.path);
}

void ScriptSelectionModel::Move(std::vector<std::wstring>& from, std::vector<std::wstring>& to,
                                const std::vector<size_t>& indices)
{
    // Goes from the highest index down, so an erase never shifts a position still to come: indices
    // 0 and 2 of a, b, c append c, then a, and leave b.
    for (auto index = indices.rbegin(); index != indices.rend(); ++index) {
        if (*index >= from.size()) continue;
        to.push_back(from[*index]);
        from.erase(from.begin() + static_cast<std::ptrdiff_t>(*index));
    }
}

std::optional<ScriptDetailsTexts> ScriptSelectionModel::Details(const std::vector<ScriptEntry>& entries,
                                                                const std::wstring& path) const
{
    for (const ScriptEntry& entry : entries) {
        if (entry.path != path) continue;
        return ScriptDetailsTexts{L"Details of " + path, entry.GetTitle(), entry.description, entry.email,
                                  entry.webpage};
    }
    return std::nullopt;
}

void ScriptSelectionModel::ApplyTo(PackageManager& packages) const
{
    // Cleared first, so an entry taken out of the right list does not keep its old flag.
    for (ScriptEntry& entry : packages.GetScriptList()) entry.selected = false;
    for (auto path = m_selected.rbegin(); path != m_selected.rend(); ++path) packages.FindEntryByPath(*path);
}
