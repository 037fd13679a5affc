/*
 * Hands a caller's list of extensions to an SQL function as a typed pointer. One routine registers
 * the callback on a connection, another binds the list to a statement, and the callback gets it
 * back only because both name the same type constant.
 */
#include "database/ArchiveExtensionFilter.h"

#include <string_view>

#include <sqlite3.h>

#include "database/ArchiveQuery.h"
#include "database/Statement.h"

namespace {

// The type SQLite checks a bound pointer against before the function reads it.
constexpr char kExtensionListType[] = "archive extension list";

void HasExtension(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto* extensions =
        static_cast<const std::vector<std::string>*>(sqlite3_value_pointer(arguments[1], kExtensionListType));
    // An ordinary value, such as a string, bound in place of the pointer also reads as null, so it
    // keeps every row.
    if (extensions == nullptr) {
        sqlite3_result_int(context, 1);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    // The length is asked after the text, since fetching the text may convert the value and change
    // its byte count.
    const std::string_view name(text == nullptr ? "" : text, static_cast<size_t>(sqlite3_value_bytes(arguments[0])));
    sqlite3_result_int(context, text != nullptr && HasListedExtension(name, *extensions) ? 1 : 0);
}

} // namespace

void AddExtensionFilter(sqlite3* handle)
{
    sqlite3_create_function_v2(handle, "archive_has_extension", 2,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr, &HasExtension,
                               nullptr, nullptr, nullptr);
}

int BindExtensions(Statement& statement, int index, const std::vector<std::string>& extensions)
{
    if (statement.Handle() == nullptr) return Statement::kNotFound;
    // SQLite reads the list and never frees it.
    auto* list = const_cast<std::vector<std::string>*>(&extensions);
    return sqlite3_bind_pointer(statement.Handle(), index, list, kExtensionListType, nullptr);
}
