// The ten snippets in the table snippet. Every row is of snp_type 0; a snippet without a
// row keeps its built-in text.
#include <cstdint>
#include <memory>
#include <string>

#include <sqlite3.h>

#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/KeyedRows.h"
#include "foundation/DefaultSnippets.h"

void ConfigStore::LoadSnippets()
{
    const std::unique_ptr<Statement> select =
        PrepareRead("SELECT snp_num, snp_name, snp_code FROM snippet WHERE snp_type=0 ORDER BY snp_num;");
    if (!select) return;
    SnippetSet& snippets = m_settings->snippets;
    DefaultSnippets(snippets);
    ForEachRow(*select, [&] {
        const int64_t number = sqlite3_column_int64(select->Handle(), 0);
        std::string name;
        std::string code;
        if (!select->GetColumns(1, name, code)) return;
        if (number < 1 || number > static_cast<int64_t>(kSnippetCount)) return;
        Snippet& snippet = snippets.entries[static_cast<size_t>(number - 1)];
        snippet.name = name;
        snippet.code = code;
    });
    snippets.changed = false;
}

void ConfigStore::SaveSnippets()
{
    SnippetSet& snippets = m_settings->snippets;
    if (!snippets.changed) return;
    // Written in place (KeyedRows.h); rows of any other type go, as they always did.
    KeyedRows rows = Rows("snippet", {"snp_name", "snp_code"});
    for (size_t index = 0; index < kSnippetCount; ++index) {
        const Snippet& snippet = snippets.entries[index];
        rows.Write(0, static_cast<int64_t>(index + 1), snippet.name, snippet.code);
    }
    rows.DeleteOthers("1");
    AfterCommit([&snippets] { snippets.changed = false; });
}
