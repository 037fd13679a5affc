#pragma once
// The T-state event list of one machine. Each registered event has a name and a handler;
// each scheduled entry is due at a T-state of the current frame. The frame loop runs
// the CPU from one due time to the next and lets RunDue fire what is due, in time order
// and, for equal times, in the order the entries were scheduled. Repeating entries come
// back at the same T-state every frame; one-shot entries are deleted when they fire.
// When the "Frame end" handler marks the frame complete, the list is rebased onto the
// next frame's time line.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class Machine;

struct RegisteredEvent {
    std::string name;
    std::function<void()> handler;
};

struct ScheduledEvent {
    int32_t id = 0;
    uint32_t due = 0;           // T-state of the current frame
    uint32_t scheduledDue = 0;  // as given to Schedule; differs from due only after a rebase
    uint32_t lateWatermark = 0; // greatest lateness seen at firing
    bool repeating = false;
};

class EventScheduler {
public:
    EventScheduler() = default;
    EventScheduler(const EventScheduler&) = delete;
    EventScheduler& operator=(const EventScheduler&) = delete;

    // Scheduling does nothing until the owner is set.
    void SetOwner(Machine* owner) { m_owner = owner; }

    // Returns the id under which the event is scheduled; ids ascend from 1.
    int32_t Register(std::string name, std::function<void()> handler);
    // Schedules event `id` at T-state `due`, replacing any entry it has. An entry that
    // lands ahead of the next one to fire, within this frame, asks the CPU to stop at
    // the next instruction boundary so that the frame loop can aim at it.
    void Schedule(int32_t id, uint32_t due, bool repeating);
    void Unschedule(int32_t id);
    void Clear();
    // Fires every entry due at or before `t`; true when the frame was completed (the
    // list has then been rebased for the next frame).
    bool RunDue(uint32_t t);
    // The "Frame end" handler marks the frame complete.
    void SetFrameComplete() { m_frameComplete = true; }

    // Appends "Event State:" and the list lines to a state dump.
    void Dump(std::vector<std::string>& lines) const;
    // Logs the title and the list lines under the event tag.
    void LogEventList(const std::string& title) const;

    // The entry that fires next in this frame, or null when none is left. The frame
    // loop runs the CPU up to its due time.
    const ScheduledEvent* NextEntry() const
    {
        return m_cursor < m_schedule.size() ? &m_schedule[m_cursor] : nullptr;
    }
    const std::vector<ScheduledEvent>& Entries() const { return m_schedule; }
    size_t Cursor() const { return m_cursor; }
    bool IsFrameComplete() const { return m_frameComplete; }
    // The name of a registered event, or null.
    const std::string* EventName(int32_t id) const;

private:
    void EndOfFrame();
    void EraseEntry(int32_t id);
    void ListLines(std::vector<std::string>& lines) const;

    Machine* m_owner = nullptr;
    std::map<int32_t, RegisteredEvent> m_events;
    std::vector<ScheduledEvent> m_schedule; // ascending due
    int32_t m_nextId = 1;
    size_t m_cursor = 0;                    // next entry to fire in this frame
    bool m_frameComplete = false;
};
