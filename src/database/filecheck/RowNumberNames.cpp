#include "database/filecheck/RowNumberNames.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// SQLite's names of a row's own number, in the order they are taken.
constexpr std::array<std::string_view, 3> kRowNumberNamesOfSqlite = {"rowid", "_rowid_", "oid"};

// `name` as SQL names a column, whatever it holds.
std::string RowNumberIdentifier(const std::string& name)
{
    std::string quoted = "\"";
    for (const char character : name) quoted.append(character == '"' ? 2 : 1, character);
    return quoted + '"';
}

} // namespace

const std::string& RowNumberNames::Of(std::string_view table) const
{
    static const std::string sqlitesOwn(kRowNumberNamesOfSqlite[0]);
    const auto found = m_names.find(table);
    return found == m_names.end() ? sqlitesOwn : found->second;
}

std::vector<std::string> RowNumberNames::Unnamed() const
{
    std::vector<std::string> tables;
    for (const auto& [table, name] : m_names) {
        if (name.empty()) tables.push_back(table);
    }
    return tables;
}

std::string ChooseRowNumberName(const std::vector<std::string>& declared, const std::string& integerPrimaryKey)
{
    for (const std::string_view name : kRowNumberNamesOfSqlite) {
        if (std::find(declared.begin(), declared.end(), name) == declared.end()) return std::string(name);
    }
    return integerPrimaryKey.empty() ? std::string() : RowNumberIdentifier(integerPrimaryKey);
}

std::string WithRowNumberName(std::string_view sql, std::string_view name)
{
    const bool named = !name.empty();
    // Without a name, the rows are scanned in the table's own order (NOT INDEXED), and a
    // window without an order of its own numbers them as the scan meets them: the row
    // written last is numbered highest.
    const std::array<std::pair<std::string_view, std::string>, 3> places = {{
        {LUMO_ROW_NUMBER, named ? std::string(name) : "NULL"},
        {LUMO_LATEST_FIRST, named ? std::string(name) + " DESC" : "row_number() OVER () DESC"},
        {LUMO_IN_ROW_ORDER, named ? "" : "NOT INDEXED"},
    }};
    std::string text;
    size_t from = 0;
    for (;;) {
        size_t at = std::string_view::npos;
        const std::pair<std::string_view, std::string>* next = nullptr;
        for (const auto& place : places) {
            if (const size_t found = sql.find(place.first, from); found < at) {
                at = found;
                next = &place;
            }
        }
        if (next == nullptr) break;
        text.append(sql.substr(from, at - from)).append(next->second);
        from = at + next->first.size();
    }
    return text.append(sql.substr(from));
}
