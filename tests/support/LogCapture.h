#pragma once
// The logger is one process-wide object. A LogCapture starts a test from a fresh, empty
// logger, records every line written while it lives, and destroys the logger again at
// the end, so no emitter or line leaks into the next test.
#include <string>
#include <vector>

#include "foundation/Logger.h"

namespace lumo::test {

struct LogLine {
    int level;
    std::string time;
    std::string text;
    bool kept = false; // written as LogLineKind::Kept
};

// An emitter that keeps every line it gets, at every level, in a list its owner holds.
class KeepingEmitter final : public LumyLogEmitter {
public:
    explicit KeepingEmitter(std::vector<LogLine>& lines) : LumyLogEmitter(0), m_lines(lines) {}
    void Emit(int level, const std::string& time, const std::string& text) override
    {
        m_lines.push_back({level, time, text});
    }
    void EmitKeptLine(int level, const std::string& time, const std::string& text) override
    {
        m_lines.push_back({level, time, text, true});
    }

private:
    std::vector<LogLine>& m_lines;
};

class LogCapture {
public:
    LogCapture()
    {
        DestroyLogger();
        GetLogger()->AddEmitter(new KeepingEmitter(m_lines));
    }
    ~LogCapture() { DestroyLogger(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& Lines() const { return m_lines; }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const LogLine& line : m_lines) texts.push_back(line.text);
        return texts;
    }

    void Clear() { m_lines.clear(); }

    // After the logger was destroyed (as the end of an application destroys it): records
    // the lines of the one made now into the same list.
    void FollowNewLogger() { GetLogger()->AddEmitter(new KeepingEmitter(m_lines)); }

private:
    std::vector<LogLine> m_lines;
};

} // namespace lumo::test
