/*
 * Replaces a name's control characters first, then quotes it for messages.
 */
#include "database/filecheck/SchemaNames.h"

#include "foundation/HexText.h"

std::string QuotedName(const std::string& name) { return '"' + utils::ReplaceAsciiControls(name) + '"'; }
