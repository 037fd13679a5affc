// The debugger's symbol collection: the user's symbols and listing, the system
// variables of the current machine, and what is left when there is no machine.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devtools/SymbolCollection.h"
#include "emulation/TestMachine.h" // the emulation tests' minimal model: a 48K
#include "foundation/FsPath.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::TestMachine;

// The slot's stored paths are compared with this result as well, so it has to be the very string
// that was passed to the load.
std::wstring Fixture(const char* name)
{
    return platform::FromFsPath(lumo::test::FixturesDir() / "symbols" / name);
}

class SymbolCollectionTest : public lumo::test::SettingsFixture {
protected:
    // The address `name` resolves to, or -1.
    int Resolve(const std::string& name)
    {
        // The result is an int because -1 lies outside the 16-bit addresses. The page and ROM id
        // of the address are dropped.
        PagedAddress address;
        return m_symbols.Lookup(name, address) ? address.address : -1;
    }

    // The new machine is complete before the old one is destroyed by the assignment. m_symbols
    // needs no notice, as it asks for the machine through its callback.
    void NewMachine() { m_machine = std::make_unique<TestMachine>(&m_host); }

    // Declared before m_machine, which keeps its address, so that the host is destroyed last.
    FakeHost m_host;
    std::unique_ptr<TestMachine> m_machine;
    // The callback reads m_machine at the time of the call: it gives null until NewMachine has
    // run, and the latest machine after that.
    SymbolCollection m_symbols{[this] { return m_machine.get(); }};
};

TEST_F(SymbolCollectionTest, WithoutAMachineOnlyUserSymbolsResolve)
{
    EXPECT_EQ(Resolve("ERR_NR"), -1);
    EXPECT_EQ(m_symbols.GetSystemVariableSymbols(), nullptr);
    // Loading needs no machine, as user symbols come from the file alone.
    ASSERT_TRUE(m_symbols.LoadSymbols(IMPORT_AUTOMATIC, Fixture("tasm.sym")));
    EXPECT_EQ(Resolve("print_char"), 0x8010);
}

TEST_F(SymbolCollectionTest, SystemVariablesFollowTheSetting)
{
    NewMachine();
    EXPECT_EQ(Resolve("ERR_NR"), 0x5C3A);
    // Names are matched with their case, so the lower-case form of a known variable isn't found.
    EXPECT_EQ(Resolve("err_nr"), -1);
    // The change takes effect on the next look-up, though the same name has already been resolved.
    GetSettings().DebuggerExposeSysVars = false;
    EXPECT_EQ(Resolve("ERR_NR"), -1);
    EXPECT_EQ(Resolve(""), -1);
}

TEST_F(SymbolCollectionTest, UserSymbolsComeFirstAndAreClearedOnRequest)
{
    NewMachine();
    ASSERT_TRUE(m_symbols.LoadSymbols(IMPORT_AUTOMATIC, Fixture("own_labels.sym")));
    // A user symbol of the same name as a system variable wins.
    m_symbols.GetSlot(SymbolCollection::kUserSlot).reader->AddSymbol(PagedAddress{0x9000}, "FRAMES");
    EXPECT_EQ(Resolve("FRAMES"), 0x9000);
    EXPECT_EQ(Resolve("start.loop"), 0x8003);

    m_symbols.ClearUserSymbols();
    EXPECT_EQ(Resolve("start.loop"), -1);
    // The user's FRAMES only hid the system variable; once it is cleared, the look-up reaches the
    // machine's address again.
    EXPECT_EQ(Resolve("FRAMES"), 0x5C78);
}

TEST_F(SymbolCollectionTest, SymbolsAndListingOfOneProgramShareTheUserSlot)
{
    ASSERT_TRUE(m_symbols.LoadSymbols(IMPORT_AUTOMATIC, Fixture("sjasm_equ.sym")));
    ASSERT_TRUE(m_symbols.LoadListing(IMPORT_AUTOMATIC, Fixture("sjasm.lst")));
    const SymbolCollection::RomSymbolSlot& slot = m_symbols.GetSlot(SymbolCollection::kUserSlot);
    EXPECT_TRUE(slot.loaded);
    EXPECT_EQ(slot.symbolsPath, Fixture("sjasm_equ.sym"));
    EXPECT_EQ(slot.listingPath, Fixture("sjasm.lst"));
    // The four symbols are still there after the listing was loaded, so the second load adds to
    // the slot and doesn't replace it.
    EXPECT_EQ(slot.reader->Symbols().size(), 4u);
    EXPECT_EQ(slot.reader->Listing().size(), 3u);
    EXPECT_EQ(Resolve("screen"), 0x4000);
}

TEST_F(SymbolCollectionTest, FailedLoadsReportFalse)
{
    EXPECT_FALSE(m_symbols.LoadSymbols(IMPORT_AUTOMATIC, Fixture("no_such.sym")));
    // The file exists and loads with its format detected; here it is the Pasmo type that makes the
    // load fail.
    EXPECT_FALSE(m_symbols.LoadListing(IMPORT_PASMO, Fixture("sjasm.lst")));
    EXPECT_EQ(Resolve("start"), -1);
}

TEST_F(SymbolCollectionTest, SystemVariableSymbolsAreBuiltOncePerTableSet)
{
    NewMachine();
    SymbolReader* first = m_symbols.GetSystemVariableSymbols();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->Symbols().empty());
    NewMachine();
    // The machine is now another object of the same model, yet the same reader must come back. The
    // pointers are compared, as equal contents would not show that the symbols were built once.
    EXPECT_EQ(m_symbols.GetSystemVariableSymbols(), first);
}

} // namespace
