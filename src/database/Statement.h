#pragma once
// One prepared SQLite statement with the result codes of its last bind, reset and step.
// Nothing here throws; every operation reports a SQLite result code or a bool. Beside
// SQLite's own codes, 12 (SQLITE_NOTFOUND) means: no statement handle, or not stepped
// yet.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3_stmt;
class Connection;

class Statement {
public:
    // SQLITE_NOTFOUND, named here so that this header needs no SQLite header.
    static constexpr int kNotFound = 12;

    // Takes ownership of `handle`, which may be null (SQL holding no statement). A step
    // or reset that finds the file damaged marks `connection` (when given) corrupt, as
    // its own calls do: damage is found where a page is read, which is mostly a step.
    // Once `connection` opened its file anew (Connection::Reopen), which finalized
    // `handle`, the statement is prepared again from its text on the new handle at its
    // next bind, step or reset; a prepare that fails there is the call's failure, and the
    // next call tries again. A statement lives no longer than its connection.
    explicit Statement(sqlite3_stmt* handle, Connection* connection = nullptr);
    // Finalizes the statement.
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Steps once; the result is kept in StepRc and returned.
    int Step();

    // Clears the kept codes and every bound parameter and rewinds the statement. A
    // failing reset's code is kept in Rc and returned.
    int Reset();

    // Sets the kept codes back to "fine" and "not stepped yet", for a cached statement
    // about to be used again.
    void ClearCodes();

    // Binds `values` to the parameters index, index + 1, ... (counted from 1). Stops at
    // the first failing bind, keeps its code in Rc and returns it; returns 0 when all
    // were bound. Texts are copied by SQLite during the bind. Accepted: std::string,
    // std::string_view, const char*, std::wstring (stored as UTF-8), bool, integers and
    // double.
    template <class... Values>
    int Bind(int index, const Values&... values);

    // Reads the columns column, column + 1, ... (counted from 0) of the current row into
    // `outputs` (std::string, std::wstring, int or bool). A text column holding NULL
    // stops the read: it and every later output stay untouched and the result is false.
    template <class... Outputs>
    bool GetColumns(int column, Outputs&... outputs);

    int Rc() const { return m_rc; }
    int StepRc() const { return m_stepRc; }
    sqlite3_stmt* Handle() const { return m_stmt; }

private:
    int BindText(int index, const char* text, int64_t length);
    int BindText(int index, const std::wstring& text);
    int BindInt(int index, int value);
    int BindInt64(int index, int64_t value);
    int BindDouble(int index, double value);

    template <class T>
    int BindValue(int index, const T& value);
    // SQLITE_OK once the handle is one of the connection's open handle, prepared again
    // where the connection opened its file anew; else the code of the prepare.
    int FollowReopen();
    // The connection opened its file anew since the handle was prepared, and finalized it.
    bool Outlived() const { return m_connectionReopens && m_reopens != *m_connectionReopens; }

    bool ReadColumn(int column, std::string& out);
    bool ReadColumn(int column, std::wstring& out);
    bool ReadColumn(int column, int& out);
    bool ReadColumn(int column, int64_t& out);
    bool ReadColumn(int column, bool& out);

    int m_rc = 0;
    int m_stepRc = kNotFound;
    sqlite3_stmt* m_stmt;
    Connection* m_connection;
    // The statement's text, the connection's count of reopens, and the count it was
    // prepared at.
    std::string m_sql;
    std::shared_ptr<const std::atomic<int>> m_connectionReopens;
    int m_reopens = 0;
};

template <class T>
int Statement::BindValue(int index, const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        return BindInt(index, value ? 1 : 0);
    } else if constexpr (std::is_same_v<T, std::wstring>) {
        return BindText(index, value);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        return BindText(index, value.data(), static_cast<int64_t>(value.size()));
    } else if constexpr (std::is_convertible_v<T, const char*>) {
        return BindText(index, static_cast<const char*>(value), -1);
    } else if constexpr (std::is_integral_v<T> && (sizeof(T) < sizeof(int) || (sizeof(T) == sizeof(int) && std::is_signed_v<T>))) {
        return BindInt(index, static_cast<int>(value));
    } else if constexpr (std::is_integral_v<T>) {
        return BindInt64(index, static_cast<int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return BindDouble(index, static_cast<double>(value));
    } else {
        static_assert(!sizeof(T), "Statement::Bind does not accept this type");
    }
}

template <class... Values>
int Statement::Bind(int index, const Values&... values)
{
    if (const int followed = FollowReopen(); followed != 0) {
        m_rc = followed;
        return m_rc;
    }
    if (!m_stmt) {
        m_rc = kNotFound;
        return m_rc;
    }
    int code = 0;
    static_cast<void>((((code = BindValue(index++, values)) == 0) && ...));
    if (code != 0) m_rc = code;
    return code;
}

template <class... Outputs>
bool Statement::GetColumns(int column, Outputs&... outputs)
{
    return (ReadColumn(column++, outputs) && ...);
}
