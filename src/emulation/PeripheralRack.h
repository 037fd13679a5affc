#pragma once
// The add-on slots of one machine: at most one device of each kind, in the slot of its
// type. Beside the slots it keeps the attached devices in ascending type order (the
// order in which their memory regions are laid and their ports answer), the mask of the
// attached kinds and a generation that grows with every attachment, so that lists built
// from the devices know when to rebuild.
//
// The slots are destroyed from the highest type down, so a device may still reach the
// machine's members declared before the rack (its audio device list among them).
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "emulation/Peripheral.h"
#include "emulation/PeripheralType.h"

class PeripheralRack {
public:
    Peripheral* Get(PeripheralType type) const
    {
        return static_cast<uint32_t>(type) < kPeripheralTypeCount ? m_slots[type].get() : nullptr;
    }
    // Puts `device` into the empty slot `type`.
    void Insert(PeripheralType type, std::unique_ptr<Peripheral> device);

    // The attached devices, in ascending type order.
    std::span<Peripheral* const> Attached() const { return {m_attached.data(), m_attachedCount}; }
    // The attached types in ascending order, PERIPHERAL_NONE after the last.
    const std::array<uint32_t, kPeripheralTypeCount>& AttachedIds() const { return m_attachedIds; }
    uint32_t Mask() const { return m_mask; }
    uint32_t Generation() const { return m_generation; }

private:
    void RebuildAttachedList();

    std::array<std::unique_ptr<Peripheral>, kPeripheralTypeCount> m_slots;
    std::array<Peripheral*, kPeripheralTypeCount> m_attached{};
    std::array<uint32_t, kPeripheralTypeCount> m_attachedIds = MakeNoneIds();
    size_t m_attachedCount = 0;
    uint32_t m_mask = 0;
    uint32_t m_generation = 1;

    static constexpr std::array<uint32_t, kPeripheralTypeCount> MakeNoneIds()
    {
        std::array<uint32_t, kPeripheralTypeCount> ids{};
        ids.fill(PERIPHERAL_NONE);
        return ids;
    }
};
