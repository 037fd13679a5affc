#pragma once
// An in-memory file for the readers under test: a DataSource over a test's bytes,
// called `name` as a file on disk would be.
//   reader.Load(MemorySource(bytes, L"test.tzx"));
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DataSource.h"

namespace lumo::test {

inline std::shared_ptr<DataSource> MemorySource(const std::vector<uint8_t>& bytes, const std::wstring& name)
{
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(bytes), name);
    return source;
}

} // namespace lumo::test
