#pragma once
// How deep SQLite nests the views a statement reads as it prepares it. SQLite expands a
// view where a statement names it (a write through a view's INSTEAD OF trigger reads the
// view too), and inside it each view its definition names, on down, walking every
// expression on the way: the stack that takes grows with the views nested inside one
// another and with how deep each one's expressions reach, and the tokens of their
// definitions bound both.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ViewNesting {
public:
    // `definitions`: each view's SQL, by its name in lower case; they stay alive as long
    // as this. `mostTokens`: the most a walk needs to tell apart.
    ViewNesting(std::map<std::string, std::string_view> definitions, int mostTokens);

    bool IsView(const std::string& name) const { return m_views.count(name) != 0; }

    // The tokens of the definitions SQLite expands for the view `name`: its own and, for
    // each name of a view it reads, that view's, on down (the longest way down among
    // them), or more than `mostTokens` when that is more or a view on the way reads itself (SQLite then fails, and how deep it went before it
    // noticed depends on the order it met the views). Each view is walked once, whichever
    // view the way starts from; `stops` is asked before each; nothing when it said to.
    // A walk that stopped or met a circle leaves views half walked: ask no more then.
    std::optional<int> TokensExpanded(const std::string& name, const std::function<bool()>& stops);

    // Whether a walk met a view that reads itself through others.
    bool MetACircle() const { return m_metACircle; }

private:
    // Where a view stands in the walk: not met yet, on the way down from the view the
    // walk started at (its reads not all counted), or counted.
    enum class Walk { NotMet, OnTheWayDown, Counted };
    struct View {
        std::string_view sql;
        Walk walk = Walk::NotMet;
        int tokens = 0;
        std::vector<std::string> reads; // names its definition holds after its own
        int expanded = 0;
    };

    View* Find(const std::string& name);
    void ReadDefinition(View& view);
    void CountExpansion(View& view);

    std::map<std::string, View> m_views;
    int m_pastTheBound; // the count that stands for any count past it
    bool m_metACircle = false;
};
