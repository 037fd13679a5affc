#pragma once
// What the script selection dialog (108) holds and what its OK changes: the paths of the
// packages not selected and of those selected, in the two lists' order, moved between
// them by Add and Remove, the details shown for one item, and the entries' selected
// flags as OK leaves them. The Windows dialog only shows these lists and reports the
// user's choices.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "saver/ScriptEntry.h"

class PackageManager;

namespace script_selection_dialog {
inline constexpr int kAvailable = 1023;
inline constexpr int kSelected = 1024;
inline constexpr int kAdd = 1008;
inline constexpr int kRemove = 1009;
inline constexpr int kDetailsGroup = 1029;
inline constexpr int kName = 1030;
inline constexpr int kDescription = 1031;
inline constexpr int kEmail = 1032;
inline constexpr int kWeb = 1033;
} // namespace script_selection_dialog

struct ScriptDetailsTexts {
    std::wstring group; // "Details of <path>"
    std::wstring name;
    std::wstring description;
    std::wstring email;
    std::wstring web;
};

class ScriptSelectionModel {
public:
    // The entries' paths in list order: the selected ones in the right list, the others
    // in the left.
    explicit ScriptSelectionModel(const std::vector<ScriptEntry>& entries);

    const std::vector<std::wstring>& Available() const { return m_available; }
    const std::vector<std::wstring>& Selected() const { return m_selected; }

    // Moves the items at `indices` (ascending) of one list to the end of the other, the
    // last first, as the dialog has always done. Indices past the list are ignored.
    void Add(const std::vector<size_t>& indices) { Move(m_available, m_selected, indices); }
    void Remove(const std::vector<size_t>& indices) { Move(m_selected, m_available, indices); }

    // The details of the first entry whose path is exactly `path`; nothing when none is.
    std::optional<ScriptDetailsTexts> Details(const std::vector<ScriptEntry>& entries, const std::wstring& path) const;

    // OK: the right list becomes the entries' selection.
    void ApplyTo(PackageManager& packages) const;

private:
    static void Move(std::vector<std::wstring>& from, std::vector<std::wstring>& to, const std::vector<size_t>& indices);

    std::vector<std::wstring> m_available;
    std::vector<std::wstring> m_selected;
};
