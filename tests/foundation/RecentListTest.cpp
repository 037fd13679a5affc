/*
 * Exercises a list of at most ten recent paths, in which spellings that differ only in their
 * separators are one entry. Add puts a path at the front and pushes out the last entry when
 * needed, whereas Append fills the back and refuses a path when the list is full. Every real
 * change sets a flag that stays set until ClearChanged, so tests that look for a later change
 * clear it first.
 */
#include "foundation/RecentList.h"

#include <deque>
#include <string>

#include <gtest/gtest.h>

namespace {

std::wstring Numbered(int n) { return L"C:\\games\\g" + std::to_wstring(n) + L".sna"; }

// Gives ten entries, g0 to g9, with the flag cleared, so a test sees only the changes it makes
// itself.
RecentList FullList()
{
    RecentList list;
    for (int n = 9; n >= 0; --n) list.Add(Numbered(n)); // g0 ends up first, g9 last
    list.ClearChanged();
    return list;
}

TEST(RecentListSamePath, ComparesSeparatorsAndCase)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    // A run of slashes and backslashes counts as one separator, but it can't be left out:
    // "C:\\a\\" differs from "C:\\a". Letter case counts, even in the drive.
    const Case cases[] = {
        {L"C:\\a\\b.sna", L"C:\\a\\b.sna", true},
        {L"C:\\a\\b.sna", L"C:/a//b.sna", true},
        {L"C:\\\\a\\/b.sna", L"C:/a/b.sna", true},
        {L"C:\\a\\b.sna", L"c:\\a\\b.sna", false},
        {L"C:\\a\\b.sna", L"C:\\a\\b.sn", false},
        {L"C:\\a\\b.sna", L"C:\\ab.sna", false},
        {L"C:\\a\\", L"C:\\a", false},
        {L"", L"", true},
        {L"/", L"\\\\", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecentList::SamePath(c.a, c.b), c.same) << c.a << L" vs " << c.b;
        // Swapping the arguments catches a comparison that stops at the end of one path, as with
        // "b.sna" and "b.sn".
        EXPECT_EQ(RecentList::SamePath(c.b, c.a), c.same) << c.b << L" vs " << c.a;
    }
}

TEST(RecentListAdd, NewPathGoesToTheFront)
{
    RecentList list;
    list.Add(L"a");
    list.Add(L"b");
    EXPECT_EQ(list.Entries(), (std::deque<std::wstring>{L"b", L"a"}));
    EXPECT_TRUE(list.IsChanged());
}

TEST(RecentListAdd, ListedPathMovesToTheFrontWithItsNewSpelling)
{
    RecentList list;
    list.Add(L"C:/a//b.sna");
    list.Add(L"x");
    list.ClearChanged();
    list.Add(L"C:\\a\\b.sna");
    EXPECT_EQ(list.Entries(), (std::deque<std::wstring>{L"C:\\a\\b.sna", L"x"}));
    EXPECT_TRUE(list.IsChanged());
}

TEST(RecentListAdd, EleventhPathDropsTheOldest)
{
    RecentList list = FullList();
    list.Add(L"new");
    ASSERT_EQ(list.Entries().size(), RecentList::kMaxEntries);
    EXPECT_EQ(list.Entries().front(), L"new");
    // g9 was last and fell out, which leaves g8 at the end.
    EXPECT_EQ(list.Entries().back(), Numbered(8));
    EXPECT_TRUE(list.IsChanged());
}

TEST(RecentListAdd, ListedPathInAFullListDropsNothingElse)
{
    RecentList list = FullList();
    list.Add(Numbered(9));
    ASSERT_EQ(list.Entries().size(), RecentList::kMaxEntries);
    EXPECT_EQ(list.Entries().front(), Numbered(9));
    EXPECT_EQ(list.Entries().back(), Numbered(8));
}

TEST(RecentListAppend, KeepsTheSavedOrder)
{
    RecentList list;
    list.Append(L"first");
    list.Append(L"second");
    EXPECT_EQ(list.Entries(), (std::deque<std::wstring>{L"first", L"second"}));
    EXPECT_TRUE(list.IsChanged());
}

TEST(RecentListAppend, RefusedAppendLeavesListAndFlagAlone)
{
    struct Case {
        const char* name;
        std::wstring path;
    };
    // The first path is g3 in another spelling.
    const Case cases[] = {
        {"path already listed", L"C:/games//g3.sna"},
        {"list full", L"new"},
    };
    for (const Case& c : cases) {
        RecentList list = FullList();
        const std::deque<std::wstring> before = list.Entries();
        list.Append(c.path);
        EXPECT_EQ(list.Entries(), before) << c.name;
        EXPECT_FALSE(list.IsChanged()) << c.name;
    }

    // A full list refuses any path, so only a list with room proves that the duplicate itself is
    // refused.
    RecentList partial;
    partial.Append(L"C:\\a");
    partial.ClearChanged();
    partial.Append(L"C://a");
    EXPECT_EQ(partial.Entries().size(), 1u);
    EXPECT_FALSE(partial.IsChanged());
}

TEST(RecentListRemove, DropsTheEqualEntryOnly)
{
    RecentList list = FullList();
    list.Remove(L"C:/games//g3.sna");
    EXPECT_EQ(list.Entries().size(), 9u);
    // g4 has moved up into the place of g3.
    EXPECT_EQ(list.Entries()[3], Numbered(4));
    EXPECT_TRUE(list.IsChanged());

    list.ClearChanged();
    list.Remove(Numbered(3));
    EXPECT_EQ(list.Entries().size(), 9u);
    EXPECT_FALSE(list.IsChanged()) << "a path not listed changes nothing";
}

} // namespace
