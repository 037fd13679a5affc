#include "database/ViewNesting.h"

#include <algorithm>
#include <utility>

#include "database/SchemaNames.h"
#include "database/SqlTokens.h"

ViewNesting::ViewNesting(std::map<std::string, std::string_view> definitions, int mostTokens)
    : m_pastTheBound(mostTokens + 1)
{
    for (auto& [name, sql] : definitions) m_views[name].sql = sql;
}

ViewNesting::View* ViewNesting::Find(const std::string& name)
{
    const auto found = m_views.find(name);
    return found == m_views.end() ? nullptr : &found->second;
}

// Reads the view's definition: every name past its AS, in any spelling, may be a view it
// reads (a name SQLite reads otherwise only counts once more than it must). A
// definition this reading cannot cut counts as past the bound.
void ViewNesting::ReadDefinition(View& view)
{
    view.walk = Walk::OnTheWayDown;
    SqlTokens tokens;
    if (!TokenizeSql(view.sql, tokens)) {
        view.tokens = m_pastTheBound;
        return;
    }
    view.tokens = static_cast<int>(std::min<size_t>(tokens.size(), m_pastTheBound));
    const auto body = std::find_if(tokens.begin(), tokens.end(), [](const SqlToken& token) { return token.IsKeyword("as"); });
    for (auto token = body; token != tokens.end(); ++token) {
        std::optional<std::string> name = NameIn(*token);
        if (name && IsView(*name)) view.reads.push_back(std::move(*name));
    }
}

// A view read twice is expanded twice: counting each read, not the deepest alone, bounds
// the work of views that each read the one before more than once (which doubles at each
// level) as well as the depth.
void ViewNesting::CountExpansion(View& view)
{
    int expanded = view.tokens;
    for (const std::string& name : view.reads) expanded = std::min(expanded + Find(name)->expanded, m_pastTheBound);
    view.expanded = expanded;
    view.walk = Walk::Counted;
}

// Walks depth first with a stack of its own, so that a chain of thousands of views takes
// no more of the thread's stack than one.
std::optional<int> ViewNesting::TokensExpanded(const std::string& name, const std::function<bool()>& stops)
{
    View* start = Find(name);
    if (start == nullptr) return 0;
    if (start->walk == Walk::Counted) return start->expanded;
    if (stops()) return std::nullopt;
    ReadDefinition(*start);
    std::vector<std::pair<View*, size_t>> open{{start, 0}};
    while (!open.empty()) {
        auto& [view, nextRead] = open.back();
        if (nextRead == view->reads.size()) {
            CountExpansion(*view);
            open.pop_back();
            continue;
        }
        View& read = *Find(view->reads[nextRead++]);
        if (read.walk == Walk::Counted) continue;
        if (read.walk == Walk::OnTheWayDown) {
            m_metACircle = true;
            return m_pastTheBound;
        }
        if (stops()) return std::nullopt;
        ReadDefinition(read);
        open.emplace_back(&read, 0);
    }
    return start->expanded;
}
