#pragma once
// A host for the loading, machine and snapshot tests: the shared ROM images, a listener
// that records every host event, and a temporary folder for files.
//   TEST_F(HostFixture, ...) { host->LoadFile(WriteFile("x.sna", bytes), true); events.list ... }
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/FsPath.h"
#include "host/MachineHost.h"
#include "support/RomsFolder.h"
#include "support/SharedData.h"
#include "support/TestSeed.h"

namespace lumo::test {

class EventLog final : public HostListener {
public:
    void OnHostEvent(int event, int value) override { list.emplace_back(event, value); }
    // The events of one kind, in order.
    std::vector<int> ValuesOf(int event) const
    {
        std::vector<int> values;
        for (const auto& [e, value] : list) {
            if (e == event) values.push_back(value);
        }
        return values;
    }
    std::vector<std::pair<int, int>> list;
};

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMO_REQUIRE_SHARED(romFolder, "roms");
        roms.LinkTo(romFolder);
        host = std::make_unique<MachineHost>(&input, lumo::test::TestSeed());
        host->AddListener(&events);
    }

    // Writes a file into the test's folder and gives its path.
    std::wstring WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream file(folder / name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }

    std::wstring Path(const std::string& name) const { return platform::FromFsPath(folder / name); }

    RomsFolder roms;
    TempFolder folder;
    MachineInput input;
    EventLog events;
    std::unique_ptr<MachineHost> host; // last: it goes first, before what it points at
};

} // namespace lumo::test
