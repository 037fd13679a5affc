// Arbitrary bytes as the definition of a trigger, and of a view a trigger reads, in a
// database file's schema, which another tool may have written: reading which tables it
// writes and what SQLite would expand to prepare it must never crash, every table it
// reports has a name, and what it counts never goes below nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/filecheck/TriggerWrites.h"
#include "database/filecheck/ViewNesting.h"

namespace {

void ExpectCounted(const std::optional<ViewNesting::Expansion>& expansion)
{
    if (expansion && (expansion->stackBytes < 0 || expansion->work < 0)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    ViewNesting views(std::map<std::string, std::string_view>{{"v", sql}},
                      std::map<std::string, std::vector<std::string_view>>{{"n", {sql}}}, int64_t{1} << 20);
    const std::string reader = "CREATE TRIGGER t AFTER INSERT ON log BEGIN INSERT INTO n SELECT * FROM v; END";
    ExpectCounted(views.Statements(reader, 7, [] { return false; }));
    const std::optional<TriggerWrites> writes = ParseTriggerWrites(sql);
    if (!writes) return 0;
    for (const TableWrite& write : writes->writes) {
        if (write.table.empty()) std::abort();
    }
    ViewNesting alone(std::map<std::string, std::string_view>{}, {}, int64_t{1} << 20);
    ExpectCounted(alone.Statements(sql, writes->statementsFrom, [] { return false; }));
    return 0;
}
