#pragma once
// A disk that fills, for the files of this process: while a FileSizeLimit lives, every
// write into a file past `bytes` fails, as on a full disk, and one that crosses the limit
// writes the part below it, as a disk that fills in the middle of a write does. A file
// may still shrink.
#include <sys/resource.h>

#include <csignal>

namespace lumo::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : m_handler(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        const rlimit limit{bytes, m_saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    void (*m_handler)(int);
    rlimit m_saved{};
};

} // namespace lumo::test
