#include "database/LumyLogEmitterDB.h"

#include <string_view>

#include "database/Connection.h"

namespace {

// The text up to `maxBytes`, never ending inside a UTF-8 sequence.
std::string_view CutLogText(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string_view(text).substr(0, end);
}

} // namespace

LumyLogEmitterDB::LumyLogEmitterDB(Connection* connection) : LumyLogEmitter(kDatabase), m_connection(connection) {}

void LumyLogEmitterDB::Emit(int /*level*/, const std::string& time, const std::string& text)
{
    if (!m_insert && m_connection) m_insert = m_connection->Prepare("INSERT INTO log VALUES(?,?,?)");
    if (!m_insert) return;
    if (m_insert->Bind(1, 0, time, CutLogText(text, kMaxTextBytes)) == 0) m_insert->Step();
    m_insert->Reset();
    if (m_linesUntilPrune == 0) {
        Prune();
        m_linesUntilPrune = kPruneInterval;
    }
    --m_linesUntilPrune;
}

void LumyLogEmitterDB::Prune()
{
    if (!m_prune) m_prune = m_connection->Prepare("DELETE FROM log WHERE rowid <= (SELECT max(rowid) FROM log) - ?;");
    if (!m_prune) return;
    if (m_prune->Bind(1, kMaxRows) == 0) m_prune->Step();
    m_prune->Reset();
}
