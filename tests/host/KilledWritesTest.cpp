// A process killed in the middle of a save or of a GIF recording leaves the user's
// previous file whole, and the next write to the same file clears away the temporary
// file it left. The writes run in a child process (KilledWriterChild.cpp) that says on
// its standard output when it is halfway, and is killed then.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"
#include "support/SharedData.h"

namespace {

namespace fs = std::filesystem;

// killed_writer_child with its standard input and output on pipes of the test's.
class WriterChild {
public:
    WriterChild(const std::string& mode, const fs::path& target)
    {
        int toChild[2] = {-1, -1};
        int fromChild[2] = {-1, -1};
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::string program = LUMO_KILLED_WRITER_CHILD;
        std::string path = target.string();
        std::string modeText = mode;
        char* argv[] = {program.data(), modeText.data(), path.data(), nullptr};
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_input = toChild[1];
        m_output = fromChild[0];
    }
    ~WriterChild()
    {
        if (m_pid > 0) Kill();
        ::close(m_input);
        ::close(m_output);
    }
    WriterChild(const WriterChild&) = delete;
    WriterChild& operator=(const WriterChild&) = delete;

    // The child's first line; empty when it ended without one.
    std::string FirstLine()
    {
        std::string line;
        char c = 0;
        while (::read(m_output, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    // Kills the child and gives the signal that ended it, 0 when it exited on its own.
    int Kill()
    {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

std::vector<uint8_t> KilledWriteContents(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(KilledWritesTest, AKillMidWriteLeavesThePreviousFileWhole)
{
    struct Case {
        const char* mode;
        const char* name;
    };
    for (const Case& c : {Case{"save", "game.sna"}, Case{"gif", "movie.gif"}}) {
        SCOPED_TRACE(c.mode);
        lumo::test::TempFolder folder;
        const fs::path target = folder / c.name;
        const fs::path temporary = folder / (std::string(c.name) + ".lumo-save.tmp");
        std::vector<uint8_t> previous(60000);
        for (size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<uint8_t>(i * 13);
        ASSERT_TRUE(utils::WriteFileBytes(platform::FromFsPath(target), previous));
        {
            WriterChild child(c.mode, target);
            ASSERT_EQ(child.FirstLine(), "writing");
            EXPECT_TRUE(fs::exists(temporary)) << "the child is halfway";
            EXPECT_EQ(child.Kill(), SIGKILL);
        }
        EXPECT_EQ(KilledWriteContents(target), previous);

        ASSERT_TRUE(utils::WriteFileBytes(platform::FromFsPath(target), std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(KilledWriteContents(target), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_FALSE(fs::exists(temporary));
    }
}

} // namespace
