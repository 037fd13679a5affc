// The reading of an index's definition on the forms SQLite never makes, which another tool
// may still write into a schema: whatever cannot be read is refused.
#include "database/filecheck/IndexExpressions.h"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

// One definition with the exact fault its reading must give. It holds only pointers, here to
// string literals and a constant array, so copying a case into the suite is cheap and nothing it
// points to ends before the tests do.
struct IndexDefinitionCase {
    // Becomes the end of the test's name, so it must be unique in the list and keep to letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    const char* sql;
    // Compared whole: a reworded message must change here too.
    const char* fault;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside the struct;
// without it a failure would print the struct's raw bytes.
void PrintTo(const IndexDefinitionCase& test, std::ostream* out) { *out << test.name; }

// For definitions refused as a whole; the other faults name the part, a WHERE or an expression.
constexpr char kIndexDefinitionUnreadable[] = "is defined in a form this program cannot read";

class IndexDefinition : public ::testing::TestWithParam<IndexDefinitionCase> {};

TEST_P(IndexDefinition, IsRefusedWhenItCannotBeRead)
{
    // Wrapping the expected text lets a definition accepted by mistake, an empty optional, fail as
    // unequal.
    EXPECT_EQ(IndexExpressionFault(GetParam().sql), std::optional<std::string>(GetParam().fault));
}

// BracketClosedTooOften has two brackets of each kind, so equal totals prove nothing: the depth
// falls below zero at the second closing one. In QuoteLeftOpen the open quote swallows both
// closing brackets. SQLite's max is an aggregate with one argument and an ordinary function with
// more.
INSTANTIATE_TEST_SUITE_P(
    Forms, IndexDefinition,
    ::testing::Values(
        IndexDefinitionCase{"Empty", "", kIndexDefinitionUnreadable},
        IndexDefinitionCase{"BracketLeftOpen", "CREATE INDEX i ON log(lower(log_text)", kIndexDefinitionUnreadable},
        IndexDefinitionCase{"BracketClosedTooOften", "CREATE INDEX i ON log(log_text)) WHERE (log_severity",
                            kIndexDefinitionUnreadable},
        IndexDefinitionCase{"QuoteLeftOpen", "CREATE INDEX i ON log(lower('log_text))", kIndexDefinitionUnreadable},
        IndexDefinitionCase{"WithoutATable", "CREATE INDEX i ON (log_text)", kIndexDefinitionUnreadable},
        IndexDefinitionCase{"EmptyKey", "CREATE INDEX i ON log(lower(log_text),)", kIndexDefinitionUnreadable},
        IndexDefinitionCase{"MoreThanAWhereAfterTheKeys", "CREATE INDEX i ON log(log_text) ORDER BY log_text",
                            kIndexDefinitionUnreadable},
        IndexDefinitionCase{"WhereWithoutAnExpression", "CREATE INDEX i ON log(log_text) WHERE",
                            kIndexDefinitionUnreadable},
        IndexDefinitionCase{"Parameter", "CREATE INDEX i ON log(log_text) WHERE log_severity = ?",
                            "has a WHERE in a form this program cannot read"},
        IndexDefinitionCase{"Subquery", "CREATE INDEX i ON log(log_text) WHERE EXISTS (SELECT 1 FROM archive)",
                            "has a WHERE in a form this program cannot read"},
        IndexDefinitionCase{"AsOutsideACast", "CREATE INDEX i ON log(lower(log_text) AS x)",
                            "computes an expression in a form this program cannot read"},
        IndexDefinitionCase{"CollateWithoutACollation", "CREATE INDEX i ON log(log_text) WHERE log_text COLLATE",
                            "has a WHERE in a form this program cannot read"},
        IndexDefinitionCase{"CallWithoutArguments", "CREATE INDEX i ON log(lower())",
                            "computes an expression with the function \"lower\" of 0 arguments, which may fail or take "
                            "longer than its row"},
        IndexDefinitionCase{"AggregateMax", "CREATE INDEX i ON log(max(log_severity))",
                            "computes an expression with the function \"max\" of 1 argument, which may fail or take "
                            "longer than its row"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
