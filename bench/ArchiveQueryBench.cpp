// A script's archive calls at 300,000 and 1,000,000 entries, each measured on the
// calling thread's processor clock, which is what the script is charged for it: a pick
// of the no-repeat order (marked, with its commit), alone and after another program's
// commit (a count raised, or a key cleared, which the pick deals), a pick by position at the last
// position, a search for the last entry's name, for a name no entry has and for an
// extension no entry has, the searches that read every row; the picks of ten steps
// after another program cleared every key; and the last picks of a round while the note of
// another program's change reads every row. The counter "per_step" is
// how many fit the saver's step (LuaState::kSandboxWatchdogNanoseconds); the target is
// several for each at a million entries. And the first call of a start with
// ArchiveRescanBeforeUse off, which counts the stored rows (warm file cache).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "LargeArchive.h"
#include "database/ArchiveEntry.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/ProgramWorkAccount.h"
#include "host/LuaState.h"
#include "platform/Clock.h"

namespace {

// One archive of each size for the run, made at its first use.
const LargeArchive& ArchiveOf(int entries)
{
    static std::map<int, std::unique_ptr<LargeArchive>> archives;
    std::unique_ptr<LargeArchive>& archive = archives[entries];
    if (!archive) archive = std::make_unique<LargeArchive>(entries);
    return *archive;
}

// Runs `call` on the archive of state.range(0) entries, each iteration measured on the
// thread's processor clock; `otherProgram`, given a connection of its own to the file,
// runs before each call, unmeasured.
template <class Call, class OtherProgram>
void MeasureCall(benchmark::State& state, Call call, OtherProgram otherProgram)
{
    const int entries = static_cast<int>(state.range(0));
    const LargeArchive& archive = ArchiveOf(entries);
    Database database;
    archive.Open(database);
    database.EnsureArchiveReady();
    Connection other;
    other.Open(archive.Path().string());
    platform::Clock& clock = platform::GetClock();
    int64_t cpu = 0;
    int iteration = 0;
    for (auto _ : state) {
        otherProgram(other, iteration++);
        const int64_t before = clock.CallingThreadCpuNanoseconds();
        call(database, entries);
        cpu += clock.CallingThreadCpuNanoseconds() - before;
    }
    const double perCall = static_cast<double>(cpu) / static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = perCall / 1e6;
    state.counters["per_step"] = static_cast<double>(LuaState::kSandboxWatchdogNanoseconds) / perCall;
}

template <class Call>
void MeasureCall(benchmark::State& state, Call call)
{
    MeasureCall(state, call, [](Connection&, int) {});
}

void BM_Pick(benchmark::State& state)
{
    ArchiveEntry entry;
    MeasureCall(state, [&entry](Database& database, int) { database.SelectNextFile(entry, true); });
}

// A pick after another program's commit, which the pick meets: one raising a row's count,
// as a second saver's save does, and one clearing a row's key, which the pick deals.
void BM_PickAfterAnotherProgramsCount(benchmark::State& state)
{
    ArchiveEntry entry;
    MeasureCall(
        state, [&entry](Database& database, int) { database.SelectNextFile(entry, true); },
        [](Connection& other, int iteration) {
            other.Exec(("UPDATE archive SET arc_selections=arc_selections+1 WHERE arc_id=" +
                        std::to_string(1 + iteration % 1000) + ";")
                           .c_str());
        });
}

void BM_PickAfterAnotherProgramClearedAKey(benchmark::State& state)
{
    ArchiveEntry entry;
    MeasureCall(
        state, [&entry](Database& database, int) { database.SelectNextFile(entry, true); },
        [](Connection& other, int iteration) {
            other.Exec(("UPDATE archive SET arc_sortval=NULL WHERE arc_id=" + std::to_string(1 + iteration * 7919 % 1000) +
                        ";")
                           .c_str());
        });
}

// The program's work the database tells of (the meeting of other programs' changes), on
// the calling thread's processor clock.
class ProgramWorkTime final : public ProgramWorkAccount {
public:
    void Begin() override { m_since = platform::GetClock().CallingThreadCpuNanoseconds(); }
    void End() override { m_nanoseconds += platform::GetClock().CallingThreadCpuNanoseconds() - m_since; }
    void Withdraw() override {}
    int64_t Nanoseconds() const { return m_nanoseconds; }

private:
    int64_t m_since = 0;
    int64_t m_nanoseconds = 0;
};

// The picks of ten steps of a package that picks ten files a step, after another program
// cleared every key (a reset of the shuffle), which the picks meet: the processor time of
// a pick and of the costliest one, and what a script is charged of them, the program's
// work left out.
void BM_PicksAfterAnotherProgramClearedEveryKey(benchmark::State& state)
{
    constexpr int kPicks = 100;
    const int entries = static_cast<int>(state.range(0));
    const LargeArchive& archive = ArchiveOf(entries);
    Database database;
    archive.Open(database);
    database.EnsureArchiveReady();
    ProgramWorkTime programWork;
    database.SetProgramWorkAccount(&programWork);
    Connection other;
    other.Open(archive.Path().string());
    platform::Clock& clock = platform::GetClock();
    ArchiveEntry entry;
    int64_t cpu = 0;
    int64_t worst = 0;
    int64_t worstCharged = 0;
    for (auto _ : state) {
        other.Exec("UPDATE archive SET arc_sortval=NULL;");
        for (int pick = 0; pick < kPicks; ++pick) {
            const int64_t programBefore = programWork.Nanoseconds();
            const int64_t before = clock.CallingThreadCpuNanoseconds();
            database.SelectNextFile(entry, true);
            const int64_t spent = clock.CallingThreadCpuNanoseconds() - before;
            cpu += spent;
            worst = std::max(worst, spent);
            worstCharged = std::max(worstCharged, spent - (programWork.Nanoseconds() - programBefore));
        }
    }
    database.SetProgramWorkAccount(nullptr);
    const double picks = static_cast<double>(state.iterations() * kPicks);
    state.counters["cpu_ms"] = static_cast<double>(cpu) / picks / 1e6;
    state.counters["worst_ms"] = static_cast<double>(worst) / 1e6;
    state.counters["charged_ms"] = static_cast<double>(cpu - programWork.Nanoseconds()) / picks / 1e6;
    state.counters["worst_charged_ms"] = static_cast<double>(worstCharged) / 1e6;
}

// The run's own order at the end of its round while another program holds the file's
// write lock (so that the deal of its change waits, and the marks are held): the round
// under way holds kInRound entries, the others were picked in it before, and the run has
// picked all but one of them when another program clears their keys and those of the last
// 100 entries, a change of more than one look at its entries takes. The note of every
// entry reads the rest of the archive while the round's last picks go on: the processor
// time of the costliest of them, and the most the meeting of the change took of one
// (the program's work, which the database tells of).
void BM_LastPicksOfARoundDuringANote(benchmark::State& state)
{
    constexpr int kInRound = 4'200;
    constexpr int kPicks = 200;
    const int entries = static_cast<int>(state.range(0));
    const LargeArchive& archive = ArchiveOf(entries);
    Connection other;
    other.Open(archive.Path().string());
    platform::Clock& clock = platform::GetClock();
    const std::string round = std::to_string(std::numeric_limits<int32_t>::min());
    const std::string inRound = std::to_string(kInRound);
    ArchiveEntry entry;
    int64_t worst = 0;
    int64_t worstMeeting = 0;
    for (auto _ : state) {
        state.PauseTiming();
        other.Exec(("UPDATE archive SET arc_sortval=((" + round + " + (arc_id > " + inRound +
                    ")) << 32) + arc_id, arc_selected=0, arc_omit=0;")
                       .c_str());
        {
            Database database;
            archive.Open(database);
            database.EnsureArchiveReady();
            database.GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
            ProgramWorkTime programWork;
            database.SetProgramWorkAccount(&programWork);
            other.Exec(("BEGIN IMMEDIATE; UPDATE archive SET arc_sortval=NULL WHERE arc_id <= " + inRound +
                        " OR arc_id > " + std::to_string(entries - 100) + ";")
                           .c_str());
            for (int pick = 1; pick < kInRound; ++pick) database.SelectNextFile(entry, true);
            other.Exec("COMMIT; BEGIN IMMEDIATE;");
            state.ResumeTiming();
            for (int pick = 0; pick < kPicks; ++pick) {
                const int64_t programBefore = programWork.Nanoseconds();
                const int64_t before = clock.CallingThreadCpuNanoseconds();
                database.SelectNextFile(entry, true);
                worst = std::max(worst, clock.CallingThreadCpuNanoseconds() - before);
                worstMeeting = std::max(worstMeeting, programWork.Nanoseconds() - programBefore);
            }
            state.PauseTiming();
            database.SetProgramWorkAccount(nullptr);
        }
        other.Exec("ROLLBACK;");
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = static_cast<double>(worst) / 1e6;
    state.counters["worst_meeting_ms"] = static_cast<double>(worstMeeting) / 1e6;
}

void BM_PickLastPosition(benchmark::State& state)
{
    ArchiveEntry entry;
    MeasureCall(state, [&entry](Database& database, int entries) {
        database.SelectFileByIndex(entry, static_cast<size_t>(entries - 1), true);
    });
}

// FindFileInArchive's search, which stops at the first match.
void Find(benchmark::State& state, const std::string& query)
{
    std::vector<ArchiveEntry> found;
    MeasureCall(state, [&](Database& database, int) {
        found.clear();
        database.FindFiles(found, query, 1);
    });
}

void BM_FindLastName(benchmark::State& state) { Find(state, "game" + std::to_string(state.range(0) - 1) + ".z80"); }
void BM_FindMissingName(benchmark::State& state) { Find(state, "no such game"); }
void BM_FindMissingExtension(benchmark::State& state) { Find(state, "ext:qqq"); }

void BM_FirstCallWithoutRescan(benchmark::State& state)
{
    const LargeArchive& archive = ArchiveOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        {
            Database database;
            archive.Open(database);
            state.ResumeTiming();
            database.EnsureArchiveReady();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

constexpr int kSmallest = 100'000;
constexpr int kSmaller = 300'000;
constexpr int kLarger = 1'000'000;

BENCHMARK(BM_Pick)->Unit(benchmark::kMicrosecond)->Arg(kSmaller)->Arg(kLarger);
BENCHMARK(BM_PickAfterAnotherProgramsCount)->Unit(benchmark::kMicrosecond)->Arg(kSmaller)->Arg(kLarger);
BENCHMARK(BM_PickAfterAnotherProgramClearedAKey)->Unit(benchmark::kMillisecond)->Arg(kSmaller)->Arg(kLarger);
BENCHMARK(BM_PicksAfterAnotherProgramClearedEveryKey)
    ->Unit(benchmark::kMillisecond)
    ->Arg(kSmallest)
    ->Arg(kLarger)
    ->Iterations(5);
BENCHMARK(BM_LastPicksOfARoundDuringANote)->Unit(benchmark::kMillisecond)->Arg(kLarger)->Iterations(3);
BENCHMARK(BM_PickLastPosition)->Unit(benchmark::kMillisecond)->Arg(kSmaller)->Arg(kLarger)->Iterations(10);
BENCHMARK(BM_FindLastName)->Unit(benchmark::kMillisecond)->Arg(kSmaller)->Arg(kLarger)->Iterations(10);
BENCHMARK(BM_FindMissingName)->Unit(benchmark::kMillisecond)->Arg(kSmaller)->Arg(kLarger)->Iterations(10);
BENCHMARK(BM_FindMissingExtension)->Unit(benchmark::kMillisecond)->Arg(kSmaller)->Arg(kLarger)->Iterations(10);
BENCHMARK(BM_FirstCallWithoutRescan)->Unit(benchmark::kMillisecond)->Arg(kSmaller)->Arg(kLarger)->Iterations(5);

} // namespace
