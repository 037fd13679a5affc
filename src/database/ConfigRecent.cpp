// The recent-file lists and the text histories, all kept in the table recent and told
// apart by rec_type. rec_order counts from 1: the newest path of a list, the oldest
// text of a history, so reading in ascending order rebuilds both as they were. The
// schema makes no position unique: of rows that repeat one, the read takes the one
// written last (RowNumberNames.h), which the writer updates (KeyedRows.h), as the loads
// of the settings' keys do.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/KeyedRows.h"
#include "database/LongValues.h"

// The parameter of the list a read reads. Named, as the rows passed over come before it
// in the read's WHERE (SQLite compares no value of a row passed over).
#define LUMO_RECENT_LIST ":rec_type"

namespace {

// Which member each rec_type is, in the order the lists are loaded and saved.
struct RecentTable {
    int recType;
    bool isHistory;
    size_t index; // into the record's recent lists or histories
};

constexpr RecentTable kRecentTables[] = {
    {1, false, static_cast<size_t>(RecentListId::Snapshot)},
    {2, false, static_cast<size_t>(RecentListId::Script)},
    {3, false, static_cast<size_t>(RecentListId::Mdrv)},
    {4, false, static_cast<size_t>(RecentListId::Poke)},
    {5, false, static_cast<size_t>(RecentListId::Roll)},
    {6, false, static_cast<size_t>(RecentListId::Disk)},
    {7, true, 0},
    {8, false, static_cast<size_t>(RecentListId::Tape)},
    {14, true, 1},
    {9, true, 2},
    {11, true, 3},
    {12, true, 4},
    {13, true, 5},
    {10, false, static_cast<size_t>(RecentListId::Source)},
    {15, false, static_cast<size_t>(RecentListId::Archive)},
};

constexpr size_t kMaxHistoryEntryBytes = 4096;

bool IsUtf8Continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// A text too long for a history entry is replaced by a note of its length followed by
// as much of its start as fits. The cut moves back to the start of a UTF-8 sequence
// (a sequence has at most three bytes after its first) so that no character is split.
std::string LimitHistoryEntry(std::string text)
{
    if (text.size() <= kMaxHistoryEntryBytes) return text;
    std::string limited = "--Truncated as was " + std::to_string(text.size()) + " bytes in length:";
    size_t keep = kMaxHistoryEntryBytes - limited.size();
    for (int step = 0; step < 3 && IsUtf8Continuation(text[keep]); ++step) {
        --keep;
    }
    limited.append(text, 0, keep);
    return limited;
}

std::string OfList(int recType) { return "rec_type=" + std::to_string(recType); }

// Whether the row `select` stands on repeats the position of the row read before it, in
// `previous`, which then holds this row's: the rows come in the order of their positions,
// the one written last first. A position that is no integer repeats none.
bool RepeatsPosition(const Statement& select, std::optional<int64_t>& previous)
{
    const std::optional<int64_t> position = ReadIntegerKey(select, 0, std::numeric_limits<int64_t>::min(),
                                                           std::numeric_limits<int64_t>::max());
    const bool repeats = position && position == previous;
    previous = position;
    return repeats;
}

} // namespace

void ConfigStore::LoadRecentListsAndHistories()
{
    const std::unique_ptr<Statement> select =
        PrepareRead("recent", "SELECT rec_order, rec_filename FROM recent " LUMO_IN_ROW_ORDER " WHERE " LUMO_PASSED_OVER
                              " AND rec_type=" LUMO_RECENT_LIST " ORDER BY rec_order, " LUMO_LATEST_FIRST ";");
    for (const RecentTable& table : kRecentTables) {
        // Each list's read starts without bindings (Statement::Reset): the rows passed over
        // are bound again.
        if (select && BindPassedOver(*select, PassedOverIn("recent")) != SQLITE_OK) m_readFailed = true;
        if (table.isHistory) {
            LoadHistory(m_settings->histories[table.index], table.recType, select.get());
        } else {
            LoadRecentList(m_settings->recentLists[table.index], table.recType, select.get());
        }
    }
}

void ConfigStore::SaveRecentListsAndHistories()
{
    for (const RecentTable& table : kRecentTables) {
        if (table.isHistory) {
            SaveHistory(m_settings->histories[table.index], table.recType);
        } else {
            SaveRecentList(m_settings->recentLists[table.index], table.recType);
        }
    }
}

void ConfigStore::LoadRecentList(RecentList& list, int recType, Statement* select)
{
    if (!select) return;
    if (select->Bind(sqlite3_bind_parameter_index(select->Handle(), LUMO_RECENT_LIST), recType) == SQLITE_OK) {
        list.Clear();
        std::optional<int64_t> position;
        ForEachRow(*select, [&] {
            std::wstring path;
            if (!RepeatsPosition(*select, position) && select->GetColumns(1, path)) list.Append(path);
        });
    }
    list.ClearChanged();
    select->Reset();
}

void ConfigStore::LoadHistory(StringHistory& history, int recType, Statement* select)
{
    history.changed = false;
    history.entries.clear();
    if (!select) return;
    if (select->Bind(sqlite3_bind_parameter_index(select->Handle(), LUMO_RECENT_LIST), recType) == SQLITE_OK) {
        std::optional<int64_t> position;
        ForEachRow(*select, [&] {
            std::string text;
            if (!RepeatsPosition(*select, position) && select->GetColumns(1, text)) {
                history.entries.push_back(LimitHistoryEntry(std::move(text)));
            }
        });
    }
    select->Reset();
}

// Rows are written in place (KeyedRows.h), keyed by list and position.
void ConfigStore::SaveRecentList(RecentList& list, int recType)
{
    if (!list.IsChanged()) return;
    KeyedRows rows = Rows("recent", {"rec_filename"});
    int order = 1;
    for (const std::wstring& path : list.Entries()) rows.Write(recType, order++, path);
    rows.DeleteOthers(OfList(recType));
    AfterCommit([&list] { list.ClearChanged(); });
}

void ConfigStore::SaveHistory(StringHistory& history, int recType)
{
    if (!history.changed) return;
    KeyedRows rows = Rows("recent", {"rec_filename"});
    int order = 1;
    for (const std::string& text : history.entries) rows.Write(recType, order++, text);
    rows.DeleteOthers(OfList(recType));
    AfterCommit([&history] { history.changed = false; });
}
