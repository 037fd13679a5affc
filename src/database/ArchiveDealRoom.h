#pragma once
// The deal of keys into rounds (ArchiveKeyChanges.cpp) is the archive's own optional
// write: while it waits, the picks follow the run's own order. On a nearly full disk the
// room it would take is the room the saves of the picks' selections and the log lines
// need, so once a full disk refused it, it leaves the saves' own pace alone and waits
// until the settings file's folder has the room a slice needs and the gate's reserve
// (WriteGate.h), looking at the disk as the saves would try again (WriteRetryPace.h): a
// second after the failure, then twice as long each time, up to half a minute. A disk
// that says nothing of its room is taken to lack it. The gate holds it (WriteGate.h).
#include <cstdint>
#include <optional>
#include <utility>

#include "database/DiskRoom.h"
#include "foundation/WriteRetryPace.h"

class ArchiveDealRoom {
public:
    // A full disk refused the deal at `now` (steady nanoseconds): it waits for `room`.
    void Lacked(int64_t now, DiskRoom room)
    {
        m_waits = true;
        m_room = std::move(room);
        m_roomLooks.Failed(now);
    }
    // Whether the deal may write now: it waits for no room, or the room came at a look
    // the pace let come; `now` gives the steady nanoseconds, asked only while it waits.
    template <typename Now>
    bool MayDeal(const Now& now)
    {
        if (!m_waits) return true;
        if (!m_roomLooks.Due(now)) return false;
        if (!m_room.IsFree()) {
            m_roomLooks.Failed(now());
            return false;
        }
        m_waits = false;
        return true;
    }
    // A slice of the deal went in: the next refusal waits from a second again.
    void Dealt() { m_roomLooks.Succeeded(); }
    // Whether the deal waits for room.
    bool WaitsForRoom() const { return m_waits; }

private:
    bool m_waits = false;
    DiskRoom m_room;
    // The pace of the looks at the disk's room.
    WriteRetryPace m_roomLooks;
};
