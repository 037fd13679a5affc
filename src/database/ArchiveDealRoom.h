#pragma once
// The deal of keys into rounds (ArchiveKeyChanges.cpp) is the archive's own optional
// write: while it waits, the picks follow the run's own order. On a nearly full disk the
// room it would take is the room the saves of the picks' selections and the log lines
// need, so once a full disk refused it, it waits until the settings file's folder has
// room for it (DiskRoom.h) and leaves the saves' own pace alone. The disk is looked at as
// the saves would try again (WriteRetryPace.h): a second after the failure, then twice as
// long each time, up to half a minute.
#include <cstdint>
#include <optional>
#include <utility>

#include "database/DiskRoom.h"
#include "foundation/WriteRetryPace.h"

class ArchiveDealRoom {
public:
    // A full disk refused the deal at `now` (steady nanoseconds), and lacked `room` just
    // after.
    void Lacked(int64_t now, DiskRoom room)
    {
        m_room = std::move(room);
        m_looks = WriteRetryPace();
        m_looks.Failed(now);
    }
    // Whether the deal may write now; `now` gives the steady nanoseconds, asked only while
    // it waits.
    template <typename Now>
    bool Came(const Now& now)
    {
        if (!m_room) return true;
        if (!m_looks.Due(now)) return false;
        if (m_room->Came()) {
            m_room.reset();
            return true;
        }
        m_looks.Failed(now());
        return false;
    }
    bool Waits() const { return m_room.has_value(); }

private:
    std::optional<DiskRoom> m_room;
    WriteRetryPace m_looks;
};
