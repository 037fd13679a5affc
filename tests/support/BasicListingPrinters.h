#pragma once
// How gtest shows listing lines and variables in a failure: as their number and text
// or name and value rather than their bytes.
#include <ostream>

#include "basictext/BasicListing.h"

inline void PrintTo(const ListingLine& line, std::ostream* out) { *out << line.number << " \"" << line.text << "\""; }

inline void PrintTo(const BasicVariable& variable, std::ostream* out)
{
    *out << variable.name << " = " << variable.value;
}
