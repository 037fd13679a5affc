/*
 * Tests the platform's small services on Linux against the real system: environment variables,
 * known folders, files, clocks and starting a program. The file tests build folders, links and
 * FIFOs in a temporary folder and ask the service about them; the test of the XDG rule installs a
 * fake environment, since the folders derive from its variables. Process-wide state, such as the
 * current folder or the installed fake, is restored or cleared by the test that changes it. The
 * thread and launcher tests wait on promises or on a finished file instead of guessing at timing.
 */
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FakePlatform.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "platform/ProcessLauncher.h"
#include "support/SharedData.h"

namespace {

namespace fs = std::filesystem;

TEST(LinuxEnvironment, ReadsSetVariablesOnly)
{
    ::setenv("LUMO_PLATFORM_TEST_VARIABLE", "h\xC3\xA9llo", 1);
    EXPECT_EQ(platform::GetEnvironment().Variable("LUMO_PLATFORM_TEST_VARIABLE"), "h\xC3\xA9llo");
    ::unsetenv("LUMO_PLATFORM_TEST_VARIABLE");
    EXPECT_EQ(platform::GetEnvironment().Variable("LUMO_PLATFORM_TEST_VARIABLE"), std::nullopt);
}

TEST(LinuxKnownFolders, RoamingAndDataFoldersFollowTheXdgRule)
{
    struct Case {
        const char* name;
        std::optional<std::string> xdgHome; // XDG_CONFIG_HOME and XDG_DATA_HOME
        std::optional<std::string> home;
        fs::path expectedRoaming;
        fs::path expectedData;
    };
    // Only an absolute path counts; otherwise the folders are built from HOME, and without HOME
    // the result is an empty path and not a relative one.
    const Case cases[] = {
        {"absolute XDG_..._HOME", "/xdg/here", "/home/me", "/xdg/here", "/xdg/here"},
        {"relative XDG_..._HOME is ignored", "relative/here", "/home/me", "/home/me/.config", "/home/me/.local/share"},
        {"empty XDG_..._HOME is ignored", "", "/home/me", "/home/me/.config", "/home/me/.local/share"},
        {"no XDG_..._HOME", std::nullopt, "/home/me", "/home/me/.config", "/home/me/.local/share"},
        {"neither variable", std::nullopt, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        lumo::test::FakeEnvironment environment;
        if (c.xdgHome) {
            environment.Set("XDG_CONFIG_HOME", *c.xdgHome);
            environment.Set("XDG_DATA_HOME", *c.xdgHome);
        }
        if (c.home) environment.Set("HOME", *c.home);
        platform::SetEnvironment(&environment);
        EXPECT_EQ(platform::GetKnownFolders().RoamingAppData(), c.expectedRoaming) << c.name;
        EXPECT_EQ(platform::GetKnownFolders().UserData(), c.expectedData) << c.name;
        // The fake belongs to this iteration, so the global pointer to it has to be cleared before
        // it goes out of scope; the checks above are EXPECTs, which do not leave early.
        platform::SetEnvironment(nullptr);
    }
}

TEST(LinuxKnownFolders, ExecutablePathIsThisProgram)
{
    const fs::path executable = platform::GetKnownFolders().ExecutablePath();
    EXPECT_TRUE(executable.is_absolute());
    // The name of the test binary as built; renaming the build target means changing it here.
    EXPECT_EQ(executable.filename(), "platform_tests");
    EXPECT_TRUE(fs::is_regular_file(executable));
}

TEST(LinuxFileSystem, AnswersAboutFoldersAndFiles)
{
    lumo::test::TempFolder temp;
    fs::create_directory(temp / "folder");
    std::ofstream(temp / "file") << "x";
    std::ofstream(temp / "locked") << "x";
    fs::permissions(temp / "locked", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory_symlink(temp / "folder", temp / "link");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    // A link to itself can never be resolved, so each question about it is answered with false or
    // no value.
    fs::create_symlink("loop", temp / "loop");

    struct Case {
        const char* name;
        bool isDirectory;
        bool isReadOnly;
        bool isRegularFile;
        // True for folders as well, since Linux lets a descriptor of a folder be synced;
        // FlushFolder is the stricter one and refuses plain files.
        bool flushesAsFile;
        bool flushesAsFolder;
        bool tellsFreeBytes; // of the disk that holds it
    };
    // A FIFO cannot be flushed, and trying does not wait for a writer.
    const Case cases[] = {
        {"folder", true, false, false, true, true, true},     {"file", false, false, true, true, false, true},
        {"locked", false, true, true, true, false, true},     {"link", true, false, false, true, true, true},
        {"missing", false, false, false, false, false, false}, {"fifo", false, false, false, false, false, true},
        {"loop", false, false, false, false, false, false},
    };
    platform::FileSystem& fileSystem = platform::GetFileSystem();
    for (const Case& c : cases) {
        EXPECT_EQ(fileSystem.IsDirectory(temp / c.name), c.isDirectory) << c.name;
        EXPECT_EQ(fileSystem.IsReadOnly(temp / c.name), c.isReadOnly) << c.name;
        EXPECT_EQ(fileSystem.IsRegularFile(temp / c.name), c.isRegularFile) << c.name;
        EXPECT_EQ(fileSystem.FlushFile(temp / c.name), c.flushesAsFile) << c.name;
        EXPECT_EQ(fileSystem.FlushFolder(temp / c.name), c.flushesAsFolder) << c.name;
        EXPECT_EQ(fileSystem.FreeBytes(temp / c.name).has_value(), c.tellsFreeBytes) << c.name;
    }
}

// A small regular file is read; anything else, a FIFO without a writer and a device
// among them, is opened without waiting and left unread, as is a file over the size.
TEST(LinuxFileSystem, ReadsOnlySmallRegularFilesAndWaitsForNone)
{
    lumo::test::TempFolder temp;
    fs::create_directory(temp / "folder");
    std::ofstream(temp / "file") << "note";
    std::ofstream(temp / "empty");
    // One byte over the limit of 16 passed below.
    std::ofstream(temp / "large") << std::string(17, 'x');
    fs::create_symlink(temp / "file", temp / "link");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);

    struct Case {
        fs::path path;
        // Empty optional: the read must be refused. Empty string: the read succeeds and gives no
        // bytes.
        std::optional<std::string> read;
    };
    const Case cases[] = {
        {temp / "file", "note"}, {temp / "empty", ""},     {temp / "link", "note"},
        {temp / "large", {}},    {temp / "folder", {}},    {temp / "fifo", {}},
        {temp / "missing", {}},  {"/dev/zero", {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        const bool read = platform::ReadSmallRegularFile(c.path, 16, bytes);
        EXPECT_EQ(read, c.read.has_value()) << c.path;
        if (c.read) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), *c.read) << c.path;
        }
    }
}

TEST(LinuxFileSystem, CreatesOneLevelOnly)
{
    lumo::test::TempFolder temp;
    platform::FileSystem& fileSystem = platform::GetFileSystem();
    EXPECT_TRUE(fileSystem.CreateFolder(temp / "one"));
    EXPECT_TRUE(fs::is_directory(temp / "one"));
    EXPECT_FALSE(fileSystem.CreateFolder(temp / "missing" / "two"));
    EXPECT_FALSE(fs::exists(temp / "missing"));
}

TEST(LinuxFileSystem, ChangesTheCurrentFolder)
{
    lumo::test::TempFolder temp;
    // The current folder belongs to the whole process, so it is restored at the end for the tests
    // that follow.
    const fs::path before = fs::current_path();
    platform::FileSystem& fileSystem = platform::GetFileSystem();
    EXPECT_TRUE(fileSystem.SetCurrentFolder(temp.Path()));
    // The system reports the folder with links resolved, so the expected path is made canonical
    // too.
    EXPECT_EQ(fs::current_path(), fs::canonical(temp.Path()));
    EXPECT_FALSE(fileSystem.SetCurrentFolder(temp / "missing"));
    EXPECT_TRUE(fileSystem.SetCurrentFolder(before));
}

TEST(LinuxClock, GivesUtcAndASteadyClock)
{
    using namespace std::chrono;
    platform::Clock& clock = platform::GetClock();
    const int64_t utc = clock.UtcMicroseconds();
    const int64_t system = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Sixty seconds is a loose bound that allows for delays between the readings, yet a wrong unit
    // or epoch would miss by far more.
    EXPECT_LT(std::llabs(system - utc), 60'000'000);
    const int64_t first = clock.SteadyNanoseconds();
    EXPECT_LE(first, clock.SteadyNanoseconds());
}

// A thread's processor time never reads below the reading before it: not while the
// thread runs, and not once it has ended, where the system may refuse the read (which then
// gives the reading before it, never 0) or still answer for a moment as the thread exits.
// Either way the time between two readings never counts less than nothing.
TEST(LinuxClock, AThreadsProcessorTimeNeverGoesBack)
{
    constexpr int64_t kSpent = 2'000'000;
    // Made on the worker but owned by the test, so that it can still be read after the thread has
    // ended.
    std::unique_ptr<platform::ThreadCpu> watch;
    std::promise<void> spent;
    std::promise<void> released;
    std::thread worker([&] {
        platform::Clock& clock = platform::GetClock();
        watch = clock.WatchCallingThread();
        const int64_t begun = clock.CallingThreadCpuNanoseconds();
        // Spins on purpose, because only running uses up processor time; sleeping would barely
        // advance the reading.
        while (clock.CallingThreadCpuNanoseconds() - begun < kSpent) {
        }
        // Also publishes `watch`: what the worker wrote before set_value is visible to the test
        // once its wait returns.
        spent.set_value();
        // Keeps the thread alive while the test takes its first two readings.
        released.get_future().wait();
    });
    spent.get_future().wait();
    const int64_t whileAlive = watch->Nanoseconds();
    // The reading covers the thread's whole processor time, so it is at least the 2 ms the loop
    // used up.
    EXPECT_GE(whileAlive, kSpent);
    EXPECT_GE(watch->Nanoseconds(), whileAlive);
    released.set_value();
    worker.join();
    int64_t before = whileAlive;
    for (int read = 0; read < 3; ++read) {
        const int64_t reading = watch->Nanoseconds();
        EXPECT_GE(reading, before) << "read " << read << " after the thread ended";
        before = reading;
    }
}

// The started program outlives the call and gets each argument whole, shell characters
// included; a program that cannot run is reported.
TEST(LinuxProcessLauncher, StartsAProgramWithItsArgumentsAsGiven)
{
    lumo::test::TempFolder temp;
    const fs::path output = temp.Path() / "out.txt";
    const fs::path written = temp.Path() / "done.txt";
    // The text goes to "$2" first and is then renamed, so "$3" appears only when complete; waiting
    // for the output file itself could catch it half written.
    const std::string script = "printf %s \"$1\" > \"$2\" && mv \"$2\" \"$3\"";
    // With sh -c the argument after the script is $0, hence the extra "sh"; the test text becomes
    // $1 and the two paths $2 and $3.
    ASSERT_TRUE(platform::GetProcessLauncher().Start(
        "/bin/sh", {"-c", script, "sh", "a b;$(c) 'd'", output.string(), written.string()}));
    // The program runs on its own: wait for it, but not for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(written) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a timeout the file is missing and reads as empty, so the comparison reports it.
    std::ifstream file(written);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "a b;$(c) 'd'");

    EXPECT_FALSE(platform::GetProcessLauncher().Start(temp.Path() / "no-such-program", {}));
}

} // namespace
