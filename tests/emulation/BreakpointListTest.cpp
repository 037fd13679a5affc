// The breakpoint list on its own, with a memory pager that says which page each address
// shows (page 0 ROM 7, page 32 RAM page 2, the rest unmapped), a fake host and
// debugger, and a flat-memory Z80 whose bus tests the list as the machines' adapters do.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "chips/ListenerEvent.h"
#include "emulation/Breakpoint.h"
#include "emulation/BreakpointList.h"
#include "emulation/MemoryPager.h"
#include "emulation/z80/FlatBusZ80.h"
#include "foundation/Settings.h"
#include "FakeHost.h"

namespace {

using lumo::test::FakeBreakpointServices;
using lumo::test::FakeHost;
using zude80::Z80ExecutionState;

constexpr uint8_t kRomId = 7;
constexpr uint8_t kRamPage = 2;
constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.name); };

// A flat-memory Z80 that tests execute breakpoints before each instruction and memory
// write breakpoints before each write.
class WatchedZ80 final : public zude80::test::FlatBusZ80 {
public:
    explicit WatchedZ80(BreakpointList& list) : m_list(list) {}

    void BeforeFetch(uint16_t pc) override
    {
        if (m_list.Watching(BreakpointType::kOpRead | BreakpointType::kCondition)) m_list.CheckExecute(*this, pc);
    }
    void WriteMemory(uint16_t address, uint8_t value) override
    {
        if (m_list.Watching(BreakpointType::kMemWrite)) m_list.Check(*this, BreakpointType::kMemWrite, address, value);
        FlatBusZ80::WriteMemory(address, value);
    }

private:
    BreakpointList& m_list;
};

Breakpoint MakeListBreakpoint(uint32_t type, uint16_t address = 0, uint16_t mask = 0xFFFF, uint8_t ramPage = kNoPageId,
                          uint8_t romId = kNoPageId)
{
    Breakpoint breakpoint;
    breakpoint.type = type;
    breakpoint.address = PagedAddress{address, ramPage, romId};
    breakpoint.addressMask = mask;
    return breakpoint;
}

// A breakpoint on every port read.
Breakpoint PortReadBreakpoint(uint32_t hitCountType = HitCountType::kAlways)
{
    Breakpoint breakpoint = MakeListBreakpoint(BreakpointType::kPortRead, 0, 0);
    breakpoint.hitCountType = hitCountType;
    return breakpoint;
}

class BreakpointListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_host.m_breakpointServices = &m_services;
        m_pager.Apply({{0x0000, 0x0400, 0x0400, 0, m_bytes.data(), nullptr, kRomId, kNoPageId},
                       {0x8000, 0x0400, 0x0400, 0x0400, m_bytes.data(), m_bytes.data(), kNoPageId, kRamPage}});
    }

    // One port read of the current instruction; true when it asked the CPU to stop.
    bool PortRead()
    {
        m_cpu.m_exitRequested = 0;
        m_list.Check(m_cpu, BreakpointType::kPortRead, 0x00FE, 0xBF);
        return m_cpu.m_exitRequested != 0;
    }

    std::vector<int32_t> Ids() const
    {
        std::vector<int32_t> ids;
        for (const Breakpoint& breakpoint : m_list.Items()) ids.push_back(breakpoint.id);
        return ids;
    }

    std::vector<uint32_t> HitCounts() const
    {
        std::vector<uint32_t> counts;
        for (const Breakpoint& breakpoint : m_list.Items()) counts.push_back(breakpoint.hitCount);
        return counts;
    }

    // Makes snippet 1 the one a breakpoint runs, doing `action` when it runs.
    void SetSnippet(std::function<void()> action)
    {
        m_services.m_snippets.entries[0].code = "change()";
        m_services.m_onSnippet = std::move(action);
    }

    FakeHost m_host;
    FakeBreakpointServices m_services;
    std::array<uint8_t, kPageSize> m_bytes{};
    MemoryPager m_pager;
    BreakpointList m_list{&m_host, m_pager};
    WatchedZ80 m_cpu{m_list};
};

// ---- The list ------------------------------------------------------------------------

// Ids follow the order of addition and are never handed out again, not even the last
// one after it was deleted; every change tells the host's listeners.
TEST_F(BreakpointListTest, IdsAreNeverReused)
{
    Breakpoint given = PortReadBreakpoint();
    given.id = 40;
    given.lastStopInstruction = 3;
    EXPECT_EQ(m_list.Add(given), 1);
    EXPECT_EQ(m_list.Add(given), 2);
    EXPECT_EQ(m_list.Add(given), 3);
    EXPECT_EQ(m_list.Items().front().lastStopInstruction, Breakpoint::kNeverStopped);

    EXPECT_TRUE(m_list.Delete(3));
    EXPECT_TRUE(m_list.Delete(1));
    EXPECT_EQ(m_list.Add(given), 4);
    m_list.DeleteAll();
    EXPECT_EQ(m_list.Add(given), 5);
    EXPECT_EQ(Ids(), std::vector<int32_t>{5});

    EXPECT_FALSE(m_list.Delete(3));
    given.id = 4;
    EXPECT_FALSE(m_list.Amend(given));
    // Five additions, two deletions and the clear-out.
    const std::vector<std::pair<int, int>> eightChanges(8, {kEventBreakpointsChanged, 0});
    EXPECT_EQ(m_host.m_notifications, eightChanges);
}

struct MaskCase {
    const char* name;
    std::vector<std::pair<uint32_t, bool>> breakpoints; // type, enabled
    uint32_t mask;
};

void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.name; }

class EnabledTypes : public BreakpointListTest, public ::testing::WithParamInterface<MaskCase> {};

// The mask the adapters test first holds the types of the enabled breakpoints only,
// and follows each change of the list.
TEST_P(EnabledTypes, MaskHoldsTheTypesOfEnabledBreakpoints)
{
    const MaskCase& c = GetParam();
    for (const auto& [type, enabled] : c.breakpoints) {
        Breakpoint breakpoint = MakeListBreakpoint(type);
        breakpoint.enabled = enabled;
        m_list.Add(breakpoint);
    }
    EXPECT_EQ(m_list.EnabledTypes(), c.mask);

    // Enabling every breakpoint adds the rest; deleting them one by one empties it.
    uint32_t all = 0;
    for (Breakpoint breakpoint : m_list.Items()) {
        breakpoint.enabled = true;
        all |= breakpoint.type;
        ASSERT_TRUE(m_list.Amend(breakpoint));
    }
    EXPECT_EQ(m_list.EnabledTypes(), all);
    for (int32_t id : Ids()) m_list.Delete(id);
    EXPECT_EQ(m_list.EnabledTypes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnabledTypes,
    ::testing::Values(MaskCase{"Empty", {}, 0},
                      MaskCase{"TypesAreJoined",
                               {{BreakpointType::kMemRead, true}, {BreakpointType::kPortWrite, true}},
                               BreakpointType::kMemRead | BreakpointType::kPortWrite},
                      MaskCase{"DisabledAddNothing",
                               {{BreakpointType::kMemRead, true}, {BreakpointType::kPortWrite, false}},
                               BreakpointType::kMemRead},
                      MaskCase{"AllDisabled", {{BreakpointType::kOpRead, false}, {BreakpointType::kDiHalt, false}}, 0},
                      MaskCase{"TypesOfSeveralBits",
                               {{BreakpointType::kMemReadWrite, true}, {BreakpointType::kPortReadWrite, true}},
                               BreakpointType::kMemReadWrite | BreakpointType::kPortReadWrite}),
    kCaseName);

// ---- Which accesses match --------------------------------------------------------

// How the list is asked: after a data read, a data write or a port read, or before an
// instruction fetch.
enum Access { kDataRead, kDataWrite, kPortIn, kFetch };

struct MatchCase {
    const char* name;
    uint32_t type;
    uint16_t address;
    uint16_t mask;
    uint8_t ramPage;
    uint8_t romId;
    Access access;
    uint16_t accessed;
    bool hits;
};

void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.name; }

class Matching : public BreakpointListTest, public ::testing::WithParamInterface<MatchCase> {};

// The access's type, the address under the mask, and for the memory types the exact
// page mapped there (0xFF matching only 0xFF).
TEST_P(Matching, TypeAddressAndPageMustMatch)
{
    const MatchCase& c = GetParam();
    m_list.Add(MakeListBreakpoint(c.type, c.address, c.mask, c.ramPage, c.romId));
    switch (c.access) {
    case kDataRead: m_list.Check(m_cpu, BreakpointType::kMemRead, c.accessed, 0); break;
    case kDataWrite: m_list.Check(m_cpu, BreakpointType::kMemWrite, c.accessed, 0); break;
    case kPortIn: m_list.Check(m_cpu, BreakpointType::kPortRead, c.accessed, 0); break;
    case kFetch: m_list.CheckExecute(m_cpu, c.accessed); break;
    }
    EXPECT_EQ(m_cpu.m_exitRequested != 0, c.hits);
    EXPECT_EQ(m_list.Items().front().hitCount, c.hits ? 1u : 0u);
}

using namespace BreakpointType;
constexpr uint8_t kBreakpointNoPage = kNoPageId;

INSTANTIATE_TEST_SUITE_P(
    Cases, Matching,
    ::testing::Values(
        MatchCase{"ExecuteOnItsRamPage", kOpRead, 0x8001, 0xFFFF, kRamPage, kBreakpointNoPage, kFetch, 0x8001, true},
        MatchCase{"ExecuteOnOtherRamPage", kOpRead, 0x8001, 0xFFFF, 3, kBreakpointNoPage, kFetch, 0x8001, false},
        MatchCase{"ExecuteNamingNoPageOnRam", kOpRead, 0x8001, 0xFFFF, kBreakpointNoPage, kBreakpointNoPage, kFetch, 0x8001, false},
        MatchCase{"ExecuteOnItsRom", kOpRead, 0x0010, 0xFFFF, kBreakpointNoPage, kRomId, kFetch, 0x0010, true},
        MatchCase{"ExecuteNamingNoPageOnUnmapped", kOpRead, 0xC000, 0xFFFF, kBreakpointNoPage, kBreakpointNoPage, kFetch, 0xC000, true},
        MatchCase{"ExecuteElsewhere", kOpRead, 0x8001, 0xFFFF, kRamPage, kBreakpointNoPage, kFetch, 0x8002, false},
        MatchCase{"MaskZeroOnItsPage", kMemWrite, 0, 0, kRamPage, kBreakpointNoPage, kDataWrite, 0x8123, true},
        MatchCase{"MaskZeroStillNamesThePage", kMemWrite, 0, 0, kRamPage, kBreakpointNoPage, kDataWrite, 0xC123, false},
        MatchCase{"ReadWriteTypeOnAWrite", kMemReadWrite, 0x8001, 0xFFFF, kRamPage, kBreakpointNoPage, kDataWrite, 0x8001, true},
        MatchCase{"ReadTypeOnAWrite", kMemRead, 0x8001, 0xFFFF, kRamPage, kBreakpointNoPage, kDataWrite, 0x8001, false},
        MatchCase{"ExecuteTypeOnADataRead", kOpRead, 0x8001, 0xFFFF, kRamPage, kBreakpointNoPage, kDataRead, 0x8001, false},
        MatchCase{"ReadTypeOnAFetch", kMemRead, 0x8001, 0xFFFF, kRamPage, kBreakpointNoPage, kFetch, 0x8001, false},
        MatchCase{"PortIgnoresPages", kPortRead, 0x00FE, 0x00FF, 5, 9, kPortIn, 0x7FFE, true},
        MatchCase{"PortMaskedBitsDiffer", kPortRead, 0x00FE, 0x00FF, kBreakpointNoPage, kBreakpointNoPage, kPortIn, 0x7FFD, false},
        MatchCase{"ConditionTypeOnAFetch", kCondition, 0, 0, kBreakpointNoPage, kBreakpointNoPage, kFetch, 0x1234, true},
        MatchCase{"ConditionTypeOnADataRead", kCondition, 0, 0, kBreakpointNoPage, kBreakpointNoPage, kDataRead, 0x1234, false}),
    kCaseName);

// Every check records the access for the debugger, hit or not; an execute check records
// the instruction's address with value 0.
TEST_F(BreakpointListTest, ChecksRecordTheLastAccess)
{
    m_list.Check(m_cpu, BreakpointType::kMemWrite, 0x9000, 0xC9);
    EXPECT_EQ(std::make_pair(m_list.LastAccessAddress(), m_list.LastAccessValue()),
              std::make_pair(uint16_t{0x9000}, uint8_t{0xC9}));
    m_list.CheckExecute(m_cpu, 0x8123);
    EXPECT_EQ(std::make_pair(m_list.LastAccessAddress(), m_list.LastAccessValue()),
              std::make_pair(uint16_t{0x8123}, uint8_t{0}));
}

// ---- A stop ------------------------------------------------------------------------

// A stop asks the CPU to exit with the breakpoint's id as the token, and the breakpoint
// does not stop the same instruction twice.
TEST_F(BreakpointListTest, StopAsksTheCpuToExitOncePerInstruction)
{
    m_list.Add(PortReadBreakpoint(HitCountType::kCountOnly));
    const int32_t id = m_list.Add(PortReadBreakpoint());
    EXPECT_EQ(m_list.LastStopId(), 0);
    m_cpu.m_instructionCount = 41;

    ASSERT_TRUE(PortRead());
    EXPECT_EQ(m_cpu.m_exitToken, static_cast<uint64_t>(id));
    EXPECT_EQ(m_list.LastStopId(), id);
    EXPECT_EQ(m_list.Items()[1].lastStopInstruction, 41u);

    // A second read of the same instruction (an INIR step, say): only the counter counts.
    EXPECT_FALSE(PortRead());
    EXPECT_EQ(HitCounts(), (std::vector<uint32_t>{2, 1}));

    ++m_cpu.m_instructionCount;
    EXPECT_TRUE(PortRead());
    EXPECT_EQ(HitCounts(), (std::vector<uint32_t>{3, 2}));
}

// A count-only hit counts, runs its snippet and lets the breakpoints after it have the
// same access, but leaves the CPU running and records no stop.
TEST_F(BreakpointListTest, CountOnlyHitsDoNotStop)
{
    SetSnippet(nullptr);
    Breakpoint counter = PortReadBreakpoint(HitCountType::kCountOnly);
    counter.snippet = 1;
    m_list.Add(counter);
    Breakpoint second = PortReadBreakpoint(HitCountType::kEquals);
    second.hitCountParam = 2;
    const int32_t secondId = m_list.Add(second);

    EXPECT_FALSE(PortRead());
    EXPECT_EQ(m_cpu.m_exitToken, 0u);
    EXPECT_EQ(m_list.LastStopId(), 0);
    EXPECT_EQ(m_list.Items()[0].lastStopInstruction, Breakpoint::kNeverStopped);
    EXPECT_EQ(HitCounts(), (std::vector<uint32_t>{1, 1}));

    EXPECT_TRUE(PortRead());
    EXPECT_EQ(m_cpu.m_exitToken, static_cast<uint64_t>(secondId));
    EXPECT_EQ(m_list.Items()[0].lastStopInstruction, Breakpoint::kNeverStopped);
    EXPECT_EQ(HitCounts(), (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(m_services.m_snippetsRun, (std::vector<std::string>{"change()", "change()"}));
}

struct RunCase {
    const char* name;
    uint32_t hitCountType;
    Z80ExecutionState reason;
    uint32_t hits;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class Running : public BreakpointListTest, public ::testing::WithParamInterface<RunCase> {};

// The CPU's run loop honours the exit request: a stopping breakpoint ends the run before
// its instruction with the id as the token; a counting one lets the run go on.
TEST_P(Running, RunEndsOnAStoppingHitOnly)
{
    const RunCase& c = GetParam();
    m_cpu.Load(0x8000, {0x00, 0x00, 0x18, 0xFC}); // nop; nop; jr 8000
    m_cpu.m_pc = 0x8000;
    Breakpoint breakpoint = MakeListBreakpoint(BreakpointType::kOpRead, 0x8001, 0xFFFF, kRamPage);
    breakpoint.hitCountType = c.hitCountType;
    const int32_t id = m_list.Add(breakpoint);

    EXPECT_EQ(m_cpu.Run(40), c.reason); // a pass of the loop takes 20 T-states
    EXPECT_EQ(m_list.Items().front().hitCount, c.hits);
    if (c.reason == Z80ExecutionState::ExitRequested) {
        EXPECT_EQ(m_cpu.m_pc, 0x8001);
        EXPECT_EQ(m_cpu.m_exitToken, static_cast<uint64_t>(id));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Running,
    ::testing::Values(RunCase{"Stopping", HitCountType::kAlways, Z80ExecutionState::ExitRequested, 1},
                      RunCase{"CountOnly", HitCountType::kCountOnly, Z80ExecutionState::Exhausted, 2}),
    kCaseName);

// A memory write stops after the instruction that wrote, the byte written.
TEST_F(BreakpointListTest, RunEndsAfterTheInstructionThatWrote)
{
    m_cpu.Load(0x8000, {0x3E, 0xC9, 0x32, 0x10, 0x80, 0x00}); // ld a,$C9; ld ($8010),a; nop
    m_cpu.m_pc = 0x8000;
    m_list.Add(MakeListBreakpoint(BreakpointType::kMemWrite, 0x8010, 0xFFFF, kRamPage));

    EXPECT_EQ(m_cpu.Run(1000), Z80ExecutionState::ExitRequested);
    EXPECT_EQ(m_cpu.m_pc, 0x8005);
    EXPECT_EQ(m_cpu.m_memory[0x8010], 0xC9);
    EXPECT_EQ(m_list.LastAccessValue(), 0xC9);
}

// ---- One-shot breakpoints ---------------------------------------------------------

struct OneShotCase {
    const char* name;
    uint32_t hitCountType;
    uint32_t hitCountParam;
    int64_t conditionValue;
    std::vector<bool> stops; // at each of three accesses
    int removedAfter;        // accesses until it is gone, 0 never
};

void PrintTo(const OneShotCase& c, std::ostream* out) { *out << c.name; }

class OneShot : public BreakpointListTest, public ::testing::WithParamInterface<OneShotCase> {};

// A one-shot goes with the first hit that takes effect, stopping or only counting, and
// the scan goes on past a counting one; a hit that does not take effect keeps it.
TEST_P(OneShot, GoesWithItsFirstEffectiveHit)
{
    const OneShotCase& c = GetParam();
    m_services.m_evaluate = [&c](const std::string&, int64_t& value) {
        value = c.conditionValue;
        return true;
    };
    Breakpoint oneShot = PortReadBreakpoint(c.hitCountType);
    oneShot.hitCountParam = c.hitCountParam;
    oneShot.oneShot = true;
    oneShot.condition = "a==1";
    const int32_t id = m_list.Add(oneShot);
    m_list.Add(MakeListBreakpoint(BreakpointType::kPortWrite, 0, 0));

    std::vector<bool> stops;
    int removedAfter = 0;
    for (int access = 1; access <= 3; ++access) {
        ++m_cpu.m_instructionCount;
        stops.push_back(PortRead());
        if (removedAfter == 0 && Ids().front() != id) removedAfter = access;
    }
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(removedAfter, c.removedAfter);
    EXPECT_EQ(m_list.EnabledTypes(), c.removedAfter != 0 ? BreakpointType::kPortWrite
                                                         : BreakpointType::kPortRead | BreakpointType::kPortWrite);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneShot,
    ::testing::Values(OneShotCase{"Stopping", HitCountType::kAlways, 1, 1, {true, false, false}, 1},
                      OneShotCase{"CountOnly", HitCountType::kCountOnly, 1, 1, {false, false, false}, 1},
                      OneShotCase{"CountNotReached", HitCountType::kEquals, 2, 1, {false, true, false}, 2},
                      OneShotCase{"ConditionFails", HitCountType::kAlways, 1, 0, {false, false, false}, 0}),
    kCaseName);

// ---- A snippet that changes the list during a scan --------------------------------

struct ScanCase {
    const char* name;
    bool oneShot; // of the first breakpoint, whose snippet changes the list
    std::function<void(BreakpointList&)> change;
    int32_t stopper; // 0 none
    std::vector<int32_t> ids;
    std::vector<uint32_t> hitCounts;
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class ScanChanges : public BreakpointListTest, public ::testing::WithParamInterface<ScanCase> {};

// Three breakpoints on one port read; the first only counts, and its snippet changes the
// list. The scan goes on after it, wherever it now is, never reading a moved or removed
// record; breakpoints added meanwhile wait for the next access.
TEST_P(ScanChanges, ScanGoesOnAfterTheChangingBreakpoint)
{
    const ScanCase& c = GetParam();
    SetSnippet([this, &c] { c.change(m_list); });
    Breakpoint changer = PortReadBreakpoint(HitCountType::kCountOnly);
    changer.snippet = 1;
    changer.oneShot = c.oneShot;
    m_list.Add(changer);
    m_list.Add(PortReadBreakpoint());
    m_list.Add(PortReadBreakpoint());

    EXPECT_EQ(PortRead(), c.stopper != 0);
    EXPECT_EQ(m_cpu.m_exitToken, static_cast<uint64_t>(c.stopper));
    EXPECT_EQ(Ids(), c.ids);
    EXPECT_EQ(HitCounts(), c.hitCounts);
}

void AddThree(BreakpointList& list)
{
    for (int i = 0; i < 3; ++i) list.Add(PortReadBreakpoint());
}

void AddThreeAndDeleteTheRest(BreakpointList& list)
{
    AddThree(list);
    list.Delete(2);
    list.Delete(3);
}

void DisableSecond(BreakpointList& list)
{
    Breakpoint second = list.Items()[1];
    second.enabled = false;
    list.Amend(second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanChanges,
    ::testing::Values(
        ScanCase{"NothingChanged", false, [](BreakpointList&) {}, 2, {1, 2, 3}, {1, 1, 0}},
        ScanCase{"DeletesTheNext", false, [](BreakpointList& list) { list.Delete(2); }, 3, {1, 3}, {1, 1}},
        ScanCase{"DeletesItself", false, [](BreakpointList& list) { list.Delete(1); }, 2, {2, 3}, {1, 0}},
        ScanCase{"OneShotDeletesItself", true, [](BreakpointList& list) { list.Delete(1); }, 2, {2, 3}, {1, 0}},
        ScanCase{"OneShotLeavesTheList", true, [](BreakpointList&) {}, 2, {2, 3}, {1, 0}},
        ScanCase{"DisablesTheNext", false, DisableSecond, 3, {1, 2, 3}, {1, 0, 1}},
        ScanCase{"AddsBreakpoints", false, AddThree, 2, {1, 2, 3, 4, 5, 6}, {1, 1, 0, 0, 0, 0}},
        ScanCase{"AddsAndDeletesTheRest", false, AddThreeAndDeleteTheRest, 0, {1, 4, 5, 6}, {1, 0, 0, 0}},
        ScanCase{"DeletesAll", false, [](BreakpointList& list) { list.DeleteAll(); }, 0, {}, {}}),
    kCaseName);

// ---- Breakpoints of one exact type ----------------------------------------------------

// di/halt and int_retriggered breakpoints match by their exact type alone: no address,
// page or instruction test, and the last access stays as it was.
TEST_F(BreakpointListTest, TypeChecksMatchTheExactTypeOnly)
{
    m_list.Add(MakeListBreakpoint(BreakpointType::kDiHalt | BreakpointType::kOpRead, 0, 0));
    Breakpoint disabled = MakeListBreakpoint(BreakpointType::kDiHalt);
    disabled.enabled = false;
    m_list.Add(disabled);
    const int32_t stopper = m_list.Add(MakeListBreakpoint(BreakpointType::kDiHalt, 0x1234, 0xFFFF, 5, 6));
    m_list.Add(MakeListBreakpoint(BreakpointType::kDiHalt));
    m_list.SetLastAccess(0x4321, 0x55);

    m_list.CheckType(m_cpu, BreakpointType::kIntRetriggered);
    EXPECT_EQ(m_cpu.m_exitRequested, 0);
    m_list.CheckType(m_cpu, BreakpointType::kDiHalt);
    EXPECT_EQ(m_cpu.m_exitRequested, 1);
    EXPECT_EQ(m_cpu.m_exitToken, static_cast<uint64_t>(stopper));
    m_list.CheckType(m_cpu, BreakpointType::kDiHalt);
    EXPECT_EQ(HitCounts(), (std::vector<uint32_t>{0, 0, 2, 0}));
    EXPECT_EQ(m_list.LastAccessAddress(), 0x4321);
    EXPECT_EQ(m_list.LastAccessValue(), 0x55);
}

// ---- Without a host ----------------------------------------------------------------

// A list whose machine has no host still stops; conditions fail and snippets do not run
// without the debugger's services.
TEST_F(BreakpointListTest, WorksWithoutAHost)
{
    BreakpointList list(nullptr, m_pager);
    SetSnippet([] { FAIL() << "no snippet runs without a host"; });
    Breakpoint conditioned = PortReadBreakpoint();
    conditioned.condition = "1";
    list.Add(conditioned);
    Breakpoint plain = PortReadBreakpoint();
    plain.snippet = 1;
    const int32_t id = list.Add(plain);

    list.Check(m_cpu, BreakpointType::kPortRead, 0x00FE, 0);
    EXPECT_EQ(m_cpu.m_exitToken, static_cast<uint64_t>(id));
    EXPECT_EQ(list.Items()[0].hitCount, 0u);
    EXPECT_TRUE(m_services.m_conditions.empty());
    EXPECT_TRUE(m_host.m_notifications.empty());
}

} // namespace
