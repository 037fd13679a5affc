#pragma once
// A name of a schema's object in the check's words.
#include <string>

// `name` in double quotes, for a message, with its ASCII controls made "?".
std::string QuotedName(const std::string& name);
