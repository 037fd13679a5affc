// The ten snippets in the table snippet, as rows of snp_type 0 numbered 1 to 10; a
// snippet without a row keeps its built-in text. The other program kind, or a later
// release, may keep rows of other types and numbers there: the program neither reads nor
// deletes them.
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/KeyedRows.h"
#include "database/LongValues.h"
#include "foundation/DefaultSnippets.h"

// Of rows that repeat a number the last is read (even when it cannot be, as the save
// writes there), and the others are left. A row whose number is no integer the save
// writes (a text such as '2x', a real 2.5) belongs to no snippet: the load passes over it,
// as the save does.
void ConfigStore::LoadSnippets()
{
    const std::unique_ptr<Statement> select = PrepareRead(
        "snippet", "SELECT snp_num, snp_name, snp_code FROM snippet " LUMO_IN_ROW_ORDER " WHERE " LUMO_PASSED_OVER
                   " AND snp_type=0 ORDER BY " LUMO_LATEST_FIRST ";");
    if (!select) return;
    SnippetSet& snippets = m_settings->snippets;
    DefaultSnippets(snippets);
    std::bitset<kSnippetCount> seen;
    ForEachRow(*select, [&] {
        const std::optional<int64_t> number = ReadIntegerKey(*select, 0, 1, kSnippetCount);
        if (!number) return;
        const auto index = static_cast<size_t>(*number - 1);
        if (seen.test(index)) return;
        seen.set(index);
        std::string name;
        std::string code;
        if (!select->GetColumns(1, name, code)) return;
        snippets.entries[index] = {std::move(name), std::move(code)};
    });
    snippets.changed = false;
    NoteSnippetsTooLong();
}

// The snippets of the rows the load passed over, as a value there was too long to read.
void ConfigStore::NoteSnippetsTooLong()
{
    SnippetSet& snippets = m_settings->snippets;
    snippets.tooLongToRead.reset();
    if (PassedOverIn("snippet").rows == kNoRowPassedOver) return;
    // Those rows' long values are not read: a number or a type too long names no snippet.
    const std::unique_ptr<Statement> select =
        PrepareRead("snippet", "SELECT " LUMO_UNLESS_TOO_LONG("snp_num") " FROM snippet WHERE NOT (" LUMO_PASSED_OVER
                               ") AND " LUMO_UNLESS_TOO_LONG("snp_type") "=0;");
    if (!select) return;
    ForEachRow(*select, [&] {
        if (const std::optional<int64_t> number = ReadIntegerKey(*select, 0, 1, kSnippetCount)) {
            snippets.tooLongToRead.set(static_cast<size_t>(*number - 1));
        }
    });
}

// Written in place (KeyedRows.h), each at the row its load reads; no row is deleted, as
// the ten snippets are always held. A snippet whose row was too long to read is left as
// it is while it keeps its built-in text.
void ConfigStore::SaveSnippets()
{
    SnippetSet& snippets = m_settings->snippets;
    if (!snippets.changed) return;
    SnippetSet builtIn;
    DefaultSnippets(builtIn);
    KeyedRows rows = Rows("snippet", {"snp_name", "snp_code"});
    std::bitset<kSnippetCount> kept;
    for (size_t index = 0; index < kSnippetCount; ++index) {
        const Snippet& snippet = snippets.entries[index];
        if (snippets.tooLongToRead.test(index) && snippet == builtIn.entries[index]) {
            kept.set(index);
            continue;
        }
        rows.Write(0, static_cast<int64_t>(index + 1), snippet.name, snippet.code);
    }
    AfterCommit([&snippets, kept] {
        snippets.changed = false;
        snippets.tooLongToRead &= kept;
    });
}
