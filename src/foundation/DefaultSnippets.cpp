/*
 * Fills a snippet set with built-in names and Lua code, matching table entries to slots by
 * position. Slots past the end of the table get a placeholder name and just a header line.
 */
#include "foundation/DefaultSnippets.h"

#include <string>
#include <string_view>

namespace {

struct SnippetText {
    std::string_view name;
    std::string_view body;
};

constexpr std::string_view kEmptyName = "<Empty>";

// Each snippet's code is a "-- Snippet n" line followed by its body.
constexpr SnippetText kBuiltInSnippets[] = {
    {"Select A Random Game From Archive",
     "-- Select a random game from the archive configured in Options->General\n"
     "lums.load_from_archive()\n"},
    {"Fill Screen With 255s",
     "-- Fill screen with 255s. Sometimes useful when working out how sprites are being drawn and erased.\n"
     "for i=16384,16384+6143 do\n"
     "  lums.poke(i,255)\n"
     "end"},
    {"Select Spectrum 48K",
     "-- Switch to the Spectrum 48K\n"
     "lums.create_machine(\"48k\")\n"},
    {"Print Address And r/w Value (Breakpoints)",
     "-- Prints the current PC, together with the memory or port address and the value read or written,\n"
     "-- for whichever condition caused this breakpoint to be hit (memory read/write or port in/out).\n"
     "-- lums.eval gives access to the Z80 registers as well as to the debugger's internal values.\n"
     "-- Outside the debugger, @addr and @rw hold the values of the previous breakpoint hit (or zeros if there was none).\n"
     "-- The results of lums.eval are in hexadecimal whenever the debugger is set to show hex values.\n"
     "-- The output of print() goes to the message window, where it appears among all the other messages.\n"
     "print(\"PC:\"..lums.eval(\"pc\")..\", mem/port address:\"..lums.eval(\"@addr\")..\", R/W value:\"..lums.eval(\"@rw\"))"},
};

} // namespace

// Overwrites the name and code of every entry, including any the user has edited.
void DefaultSnippets(SnippetSet& snippets)
{
    for (size_t i = 0; i < snippets.entries.size(); ++i) {
        Snippet& snippet = snippets.entries[i];
        // Slots are numbered from 1 in the text: index 0 starts with "-- Snippet 1".
        snippet.code = "-- Snippet " + std::to_string(i + 1) + "\n";
        // With four built-ins, indexes 0 to 3 take a body and index 4 onwards takes the
        // placeholder.
        if (i < std::size(kBuiltInSnippets)) {
            snippet.name = kBuiltInSnippets[i].name;
            snippet.code += kBuiltInSnippets[i].body;
        } else {
            snippet.name = kEmptyName;
        }
    }
    snippets.changed = true;
}
