#pragma once
// The words the lines and notices about the settings file share, wherever the code that
// tells them lives: the log's tag, the file's name as the user reads it, and what the user
// can do where the system refuses to write a file.
#include <string>

#include "foundation/HexText.h"
#include "foundation/TextEncoding.h"

namespace databasewords {

inline constexpr char kTag[] = "[QRB3] ";
// What keeps the system from writing a file.
inline constexpr char kSystemRefusals[] =
    "(a file marked immutable, a disk mounted read-only or write-protected, a program that guards the folder)";

// A path in quotes, each control character a "?": a name cannot break the line it is in.
inline std::string QuotedPath(const std::wstring& path)
{
    return '"' + utils::ReplaceAsciiControls(utils::WideToUtf8(path)) + '"';
}

// What the user can do where the system refuses to write `file` ("it", or its name), and
// what `then` follows.
inline std::string RemedySystemRefuses(const std::string& file, const std::string& then = "the next start saves again")
{
    return "Lift what keeps the system from writing " + file + " " + kSystemRefusals + "; " + then + ".";
}

// The system's temporary folder, where SQLite keeps what does not fit its memory, as the
// user reads its name (`folder`, empty where SQLite did not say).
inline std::string TemporaryFolderWords(const std::string& folder)
{
    const std::string words = "the system's temporary folder";
    return folder.empty() ? words : words + " \"" + utils::ReplaceAsciiControls(folder) + '"';
}

} // namespace databasewords
