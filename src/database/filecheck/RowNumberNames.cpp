#include "database/filecheck/RowNumberNames.h"

#include <algorithm>
#include <array>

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
    constexpr std::string_view kPlace = LUMO_ROW_NUMBER;
    const std::string_view named = name.empty() ? std::string_view("NULL") : name;
    std::string text;
    size_t from = 0;
    for (size_t at = sql.find(kPlace); at != std::string_view::npos; at = sql.find(kPlace, from)) {
        text.append(sql.substr(from, at - from)).append(named);
        from = at + kPlace.size();
    }
    return text.append(sql.substr(from));
}
