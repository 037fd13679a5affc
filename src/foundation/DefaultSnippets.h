#pragma once
// The snippets a fresh configuration starts with.
#include "foundation/Settings.h"

// Sets all ten snippets to their built-in names and code and marks the set changed, so
// that the next save writes them.
void DefaultSnippets(SnippetSet& snippets);
