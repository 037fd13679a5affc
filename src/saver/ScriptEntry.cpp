/*
 * Builds an entry's one-line title: name "Clock" with version and author empty gives "Clock (no
 * version) by Anonymous!".
 */
#include "saver/ScriptEntry.h"

namespace {

// Returns one of its arguments by reference, so both must outlive the result's use.
const std::wstring& TitlePartOr(const std::wstring& part, const std::wstring& missing)
{
    return part.empty() ? missing : part;
}

} // namespace

std::wstring ScriptEntry::GetTitle() const
{
    static const std::wstring noName = L"(no name)";
    static const std::wstring noVersion = L"(no version)";
    static const std::wstring noAuthor = L"Anonymous!";
    return TitlePartOr(name, noName) + L" " + TitlePartOr(version, noVersion) + L" by " +
           TitlePartOr(author, noAuthor);
}
