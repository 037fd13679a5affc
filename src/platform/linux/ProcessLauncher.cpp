#include "platform/ProcessLauncher.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// The program is started by a short-lived intermediate child, so that it is adopted by
// init and never lingers as a zombie of this process. A pipe that closes on exec tells
// whether the exec worked: it stays empty unless the grandchild writes its errno.
class LinuxProcessLauncher final : public ProcessLauncher {
public:
    bool Start(const std::filesystem::path& program, const std::vector<std::string>& arguments) override
    {
        // Everything the children need is made before the fork: after it, only calls
        // that are safe in a child of a threaded process are made.
        const std::string programText = program.string();
        std::vector<std::string> texts;
        texts.reserve(arguments.size() + 1);
        texts.push_back(programText);
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);

        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return false;
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(report[0]);
            ::close(report[1]);
            return false;
        }
        if (child == 0) RunIntermediateChild(programText.c_str(), argv.data(), report);

        ::close(report[1]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        int execError = 0;
        ssize_t got = 0;
        do {
            got = ::read(report[0], &execError, sizeof execError);
        } while (got < 0 && errno == EINTR);
        ::close(report[0]);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
    }

private:
    [[noreturn]] static void RunIntermediateChild(const char* program, char* const* argv, const int report[2])
    {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) ::_exit(1);
        if (grandchild == 0) {
            ::execv(program, argv);
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(0);
    }
};

ProcessLauncher* g_processLauncherReplacement = nullptr;

} // namespace

ProcessLauncher& GetProcessLauncher()
{
    static LinuxProcessLauncher system;
    return g_processLauncherReplacement ? *g_processLauncherReplacement : system;
}

void SetProcessLauncher(ProcessLauncher* replacement) { g_processLauncherReplacement = replacement; }

} // namespace platform
