// The add-on rack on its own: the attached devices and ids in type order whatever the
// order of attachment, the mask, the generation, and the order in which the slots die.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "emulation/PeripheralRack.h"

namespace {

// A device that notes its type in a shared record when it is destroyed.
class RecordingDevice final : public Peripheral {
public:
    RecordingDevice(PeripheralType type, std::vector<PeripheralType>* destroyed)
        : Peripheral(nullptr, type), m_destroyed(destroyed)
    {
    }
    ~RecordingDevice() override
    {
        if (m_destroyed != nullptr) m_destroyed->push_back(GetType());
    }
    bool MapsMemory() override { return false; }

private:
    std::vector<PeripheralType>* m_destroyed;
};

std::vector<PeripheralType> AttachedTypes(const PeripheralRack& rack)
{
    std::vector<PeripheralType> types;
    for (const Peripheral* device : rack.Attached()) types.push_back(device->GetType());
    return types;
}

TEST(PeripheralRackTest, EmptyRackHasNothingAttached)
{
    PeripheralRack rack;
    EXPECT_TRUE(rack.Attached().empty());
    EXPECT_EQ(rack.Mask(), 0u);
    for (uint32_t id : rack.AttachedIds()) EXPECT_EQ(id, static_cast<uint32_t>(PERIPHERAL_NONE));
    for (uint32_t type = 0; type < kPeripheralTypeCount; ++type) {
        EXPECT_EQ(rack.Get(static_cast<PeripheralType>(type)), nullptr) << type;
    }
}

// Each attachment keeps the lists in ascending type order, the ids ending in
// PERIPHERAL_NONE, the mask equal to the attached kinds, and moves the generation on.
TEST(PeripheralRackTest, AttachmentsAreListedInTypeOrder)
{
    struct Step {
        PeripheralType type;
        std::vector<PeripheralType> attached;
    };
    const std::vector<Step> steps{
        {PERIPHERAL_MULTIFACE, {PERIPHERAL_MULTIFACE}},
        {PERIPHERAL_KEMPSTON_JOYSTICK, {PERIPHERAL_KEMPSTON_JOYSTICK, PERIPHERAL_MULTIFACE}},
        {PERIPHERAL_CHROMA81, {PERIPHERAL_KEMPSTON_JOYSTICK, PERIPHERAL_MULTIFACE, PERIPHERAL_CHROMA81}},
        {PERIPHERAL_CURRAH_SPEECH,
         {PERIPHERAL_KEMPSTON_JOYSTICK, PERIPHERAL_CURRAH_SPEECH, PERIPHERAL_MULTIFACE, PERIPHERAL_CHROMA81}},
    };

    PeripheralRack rack;
    uint32_t generation = rack.Generation();
    for (const Step& step : steps) {
        SCOPED_TRACE(PeripheralTypeName(step.type));
        auto device = std::make_unique<RecordingDevice>(step.type, nullptr);
        const Peripheral* inserted = device.get();
        rack.Insert(step.type, std::move(device));

        EXPECT_EQ(rack.Get(step.type), inserted);
        EXPECT_EQ(AttachedTypes(rack), step.attached);
        std::array<uint32_t, kPeripheralTypeCount> ids{};
        ids.fill(PERIPHERAL_NONE);
        uint32_t mask = 0;
        for (size_t i = 0; i < step.attached.size(); ++i) {
            ids[i] = static_cast<uint32_t>(step.attached[i]);
            mask |= 1u << step.attached[i];
        }
        EXPECT_EQ(rack.AttachedIds(), ids);
        EXPECT_EQ(rack.Mask(), mask);
        EXPECT_GT(rack.Generation(), generation);
        generation = rack.Generation();
    }
}

// Only the kinds of device have slots: the end marker and values past it find nothing.
TEST(PeripheralRackTest, ValuesThatNameNoKindFindNothing)
{
    PeripheralRack rack;
    for (uint32_t type = 0; type < kPeripheralTypeCount; ++type) {
        const auto kind = static_cast<PeripheralType>(type);
        rack.Insert(kind, std::make_unique<RecordingDevice>(kind, nullptr));
    }
    EXPECT_EQ(rack.Mask(), (1u << kPeripheralTypeCount) - 1);
    EXPECT_EQ(rack.Get(PERIPHERAL_NONE), nullptr);
    EXPECT_EQ(rack.Get(static_cast<PeripheralType>(31)), nullptr);
    EXPECT_EQ(rack.Get(static_cast<PeripheralType>(-1)), nullptr);
}

// A device may still reach the machine's members declared before the rack, so the
// slots go from the highest type down, whatever the order of attachment.
TEST(PeripheralRackTest, SlotsAreDestroyedFromTheHighestTypeDown)
{
    std::vector<PeripheralType> destroyed;
    {
        PeripheralRack rack;
        for (PeripheralType type :
             {PERIPHERAL_INTERFACE1, PERIPHERAL_CHROMA81, PERIPHERAL_KEMPSTON_JOYSTICK, PERIPHERAL_MULTIFACE}) {
            rack.Insert(type, std::make_unique<RecordingDevice>(type, &destroyed));
        }
        EXPECT_TRUE(destroyed.empty());
    }
    EXPECT_EQ(destroyed, (std::vector<PeripheralType>{PERIPHERAL_CHROMA81, PERIPHERAL_MULTIFACE, PERIPHERAL_INTERFACE1,
                                                      PERIPHERAL_KEMPSTON_JOYSTICK}));
}

} // namespace
