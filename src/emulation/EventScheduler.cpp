/*
 * Keeps a machine's events in a vector sorted by due time, with a cursor that parts the entries
 * already passed this frame from those still to fire. Insertions and removals move the cursor
 * along with the entries, so a handler can change the list while RunDue is walking it. After a
 * handler, RunDue looks at the frame-complete flag, and if it is set rebases the list and starts
 * the cursor at 0 again. Ids come from Register, and Schedule does nothing until an owner is set.
 */
#include "emulation/EventScheduler.h"

#include <algorithm>
#include <cstddef>
#include <iomanip>
#include <sstream>
#include <utility>

#include "emulation/Machine.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"

namespace {

constexpr char kSchedulerTag[] = "[EVNT] ";

void LogLine(const std::string& text)
{
    GetLogger()->Write(0, kSchedulerTag + text);
}

} // namespace

int32_t EventScheduler::Register(std::string name, std::function<void()> handler)
{
    int32_t id = m_nextId++;
    m_events[id] = RegisteredEvent{std::move(name), std::move(handler)};
    return id;
}

void EventScheduler::Schedule(int32_t id, uint32_t due, bool repeating)
{
    if (m_owner == nullptr) return;
    // The old entry has to go before the search, because removing it later would shift the index
    // found and could move the cursor.
    EraseEntry(id);

    // After every entry due at the same time, so equal times fire in scheduling order.
    auto position = std::upper_bound(m_schedule.begin(), m_schedule.end(), due,
                                     [](uint32_t value, const ScheduledEvent& entry) {
                                         return value < entry.due;
                                     });
    // With entries due at 0, 100, 100 and 500, a new one due at 100 gets index 3.
    size_t index = static_cast<size_t>(position - m_schedule.begin());
    bool appended = index == m_schedule.size();

    if (LogLevelAtLeast(&Settings::EventLogLevel, 2)) {
        LogLine("Scheduling event #" + std::to_string(id) + " for " + std::to_string(due) + " ts");
    }
    m_schedule.insert(position, ScheduledEvent{id, due, due, 0, repeating});

    if (!appended && due < m_owner->GetTimings().tstatesPerFrame) {
        // With the cursor at 2, an insertion at index 1 pushes the last passed entry to index 2,
        // so without the increment it would fire a second time.
        if (index < m_cursor) {
            // Behind the entries already fired this frame: it waits for the next frame.
            ++m_cursor;
        } else if (zude80::Z80* cpu = m_owner->GetZ80(); cpu != nullptr) {
            // Ahead of the CPU's current target: end the run at the next instruction
            // boundary so that the frame loop aims at this entry.
            cpu->m_exitRequested = 1;
            cpu->m_exitToken = 0;
        }
    }

    if (LogLevelAtLeast(&Settings::EventLogLevel, 2)) LogEventList("Event List After Event Scheduled:");
}

void EventScheduler::Unschedule(int32_t id)
{
    EraseEntry(id);
}

// Registered events are kept, so their ids can be scheduled again at once.
void EventScheduler::Clear()
{
    m_schedule.clear();
    m_cursor = 0;
    m_frameComplete = false;
}

void EventScheduler::EraseEntry(int32_t id)
{
    auto found = std::find_if(m_schedule.begin(), m_schedule.end(),
                              [id](const ScheduledEvent& entry) { return entry.id == id; });
    if (found == m_schedule.end()) return;
    // An entry removed from before the cursor pulls the rest down by one. If the entry at the
    // cursor goes, the cursor stays and indexes its successor.
    if (static_cast<size_t>(found - m_schedule.begin()) < m_cursor) --m_cursor;
    m_schedule.erase(found);
}

bool EventScheduler::RunDue(uint32_t t)
{
    while (m_cursor < m_schedule.size() && t >= m_schedule[m_cursor].due) {
        ScheduledEvent& entry = m_schedule[m_cursor];
        // Copied because the reference to the entry dies when the list changes, whereas the map
        // reference to the event survives further registrations.
        const int32_t id = entry.id;
        const auto registered = m_events.find(id);
        if (registered == m_events.end()) {
            // An id that was never registered has nothing to call: its entry goes, so
            // it neither fires nor holds up the entries behind it.
            m_schedule.erase(m_schedule.begin() + static_cast<std::ptrdiff_t>(m_cursor));
            continue;
        }
        const RegisteredEvent& event = registered->second;
        const uint32_t lateness = t - entry.due;

        if (LogLevelAtLeast(&Settings::EventLogLevel, 3)) {
            LogLine("Calling " + event.name + " (id " + std::to_string(id) + ") : " + " @ " +
                    std::to_string(t) + " ts, scheduled for " + std::to_string(entry.due) + " (" +
                    std::to_string(lateness) + " late). Late watermark: " +
                    std::to_string(entry.lateWatermark));
        }
        entry.lateWatermark = std::max(entry.lateWatermark, lateness);

        // The entry is passed or removed before its handler runs, so a handler may schedule its
        // own id again: Schedule then finds a list and cursor that already count this entry as
        // fired.
        if (entry.repeating) {
            ++m_cursor;
        } else {
            if (LogLevelAtLeast(&Settings::EventLogLevel, 2)) {
                LogLine("  Deleting one-shot event #" + std::to_string(id) + ": " + event.name);
            }
            // The cursor now indexes the entry that followed.
            m_schedule.erase(std::find_if(m_schedule.begin(), m_schedule.end(),
                                          [id](const ScheduledEvent& e) { return e.id == id; }));
        }

        if (LogLevelAtLeast(&Settings::EventLogLevel, 3)) {
            LogEventList("Event list prior to calling the handler for " + event.name);
        }
        event.handler();

        if (m_frameComplete) {
            // EndOfFrame needs the cursor to tell passed entries from waiting ones, so it is reset
            // only afterwards. Returning at once matters too: t belongs to the old frame, and
            // compared with rebased times it would fire the next frame's entries early.
            EndOfFrame();
            m_cursor = 0;
            m_frameComplete = false;
            return true;
        }
    }
    return false;
}

void EventScheduler::EndOfFrame()
{
    const uint32_t frameLength = m_owner != nullptr ? m_owner->GetTimings().tstatesPerFrame : 0;
    bool changed = false;
    for (size_t i = 0; i < m_schedule.size(); ++i) {
        ScheduledEvent& entry = m_schedule[i];
        uint32_t due = entry.due;
        // With a frame of 1000 T-states, a waiting entry due at 1030 becomes due at 30. A passed
        // repeating entry gets its scheduled time back, which is why a frame end entry stays at
        // the frame length. A one-shot entry before the cursor was scheduled too late for this
        // frame and keeps its time for the next.
        if (i < m_cursor) {
            if (entry.repeating) due = entry.scheduledDue;
        } else if (due >= frameLength) {
            due -= frameLength;
        }
        if (due != entry.due) {
            entry.due = due;
            changed = true;
        }
    }
    // An insertion sort: stable, so equal times keep their scheduling order, and unlike
    // std::stable_sort it never takes a temporary buffer at every frame end.
    if (changed) {
        for (size_t i = 1; i < m_schedule.size(); ++i) {
            const ScheduledEvent entry = m_schedule[i];
            size_t j = i;
            for (; j > 0 && entry.due < m_schedule[j - 1].due; --j) m_schedule[j] = m_schedule[j - 1];
            m_schedule[j] = entry;
        }
    }
}

const std::string* EventScheduler::EventName(int32_t id) const
{
    auto found = m_events.find(id);
    return found != m_events.end() ? &found->second.name : nullptr;
}

void EventScheduler::ListLines(std::vector<std::string>& lines) const
{
    for (size_t i = 0; i < m_schedule.size(); ++i) {
        const ScheduledEvent& entry = m_schedule[i];
        const std::string* name = EventName(entry.id);
        std::ostringstream line;
        line << "  " << (i == m_cursor ? "->" : "  ") << "Time: " << std::setw(5) << entry.due
             << ". Name: " << (name != nullptr ? *name : "<missing registered event>")
             << ". Id: " << entry.id;
        lines.push_back(line.str());
    }

    if (m_cursor >= m_schedule.size()) {
        lines.push_back("  <No more events this frame>");
        return;
    }
    const ScheduledEvent& next = m_schedule[m_cursor];
    const std::string* name = EventName(next.id);
    const zude80::Z80* cpu = m_owner != nullptr ? m_owner->GetZ80Const() : nullptr;
    const int64_t now = cpu != nullptr ? cpu->m_tstates : 0;
    // Signed arithmetic, since an overdue entry gives a negative distance. Without a CPU the
    // current time counts as 0.
    lines.push_back("  " + (name != nullptr ? *name : std::string("<no event name>")) + " (id " +
                    std::to_string(next.id) + " ) due at " + std::to_string(next.due) + " ts, in " +
                    std::to_string(int64_t{next.due} - now) + " ts");
}

void EventScheduler::Dump(std::vector<std::string>& lines) const
{
    lines.push_back("Event State:");
    ListLines(lines);
}

void EventScheduler::LogEventList(const std::string& title) const
{
    std::vector<std::string> lines;
    ListLines(lines);
    LogLine(title);
    for (const std::string& line : lines) LogLine(line);
}
