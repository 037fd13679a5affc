#pragma once
// A refusal the program asks for on purpose and answers itself is no fault to report: the
// unique index a mend tries first where rows may repeat its key, which a repeat refuses
// before the repeats go (LostIndexes.cpp); the side files SQLite cannot make for the first
// read of a file whose folder this user may not write, after which the program reads a
// copy or tells why the file is unused (Database.cpp). SQLite reports every refusal to its
// error log, on the thread whose statement it refused, and the log's reader (the saver's)
// passes over those a thread expects while an ExpectedRefusal of them lives there. One
// that expects the refusals of some files only passes over SQLite's messages that name
// one of them, and those that name no file: its file layer names the file of a failed
// call ("open(<path>) - <error>"), and the lines that SQLite adds before and after it
// name none. Another file's refusal is told as ever.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ExpectedRefusal {
public:
    // `code`, `alsoCode`: SQLite's extended result codes of the refusals (0: none more);
    // `files`: the paths, as SQLite names them, of the only files whose refusals are
    // expected (none: any file's).
    explicit ExpectedRefusal(int code, int alsoCode = 0, std::vector<std::string> files = {})
        : m_codes{code, alsoCode}, m_files(std::move(files)), m_enclosing(t_innermost)
    {
        t_innermost = this;
    }
    ~ExpectedRefusal() { t_innermost = m_enclosing; }
    ExpectedRefusal(const ExpectedRefusal&) = delete;
    ExpectedRefusal& operator=(const ExpectedRefusal&) = delete;

    // Whether the calling thread expects a refusal of `code` now, told in `message`.
    static bool IsExpected(int code, std::string_view message = {})
    {
        for (const ExpectedRefusal* refusal = t_innermost; code != 0 && refusal != nullptr;
             refusal = refusal->m_enclosing) {
            if ((code == refusal->m_codes[0] || code == refusal->m_codes[1]) && refusal->Names(message)) return true;
        }
        return false;
    }

    // The file SQLite's file layer names in `message` as that of a failed call; empty
    // when it names none.
    static std::string_view NamedFile(std::string_view message)
    {
        const size_t end = message.rfind(") - ");
        const size_t call = message.find(") ");
        if (end == std::string_view::npos || call == std::string_view::npos || call >= end) return {};
        const size_t start = message.find('(', call + 2);
        if (start == std::string_view::npos || start >= end) return {};
        return message.substr(start + 1, end - start - 1);
    }

private:
    bool Names(std::string_view message) const
    {
        const std::string_view named = NamedFile(message);
        return m_files.empty() || named.empty() || std::find(m_files.begin(), m_files.end(), named) != m_files.end();
    }

    inline static thread_local const ExpectedRefusal* t_innermost = nullptr;
    int m_codes[2];
    std::vector<std::string> m_files;
    const ExpectedRefusal* m_enclosing;
};
