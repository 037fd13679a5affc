/*
 * Fills add-on slots and derives the compact lists and mask from them.
 */
#include "emulation/PeripheralRack.h"

#include <utility>

void PeripheralRack::Insert(PeripheralType type, std::unique_ptr<Peripheral> device)
{
    m_slots[type] = std::move(device);
    ++m_generation;
    RebuildAttachedList();
}

void PeripheralRack::RebuildAttachedList()
{
    // Starts afresh: with slots 1 and 6 filled, the ids begin 1, 6 and the mask is 0x42.
    m_attachedIds.fill(PERIPHERAL_NONE);
    m_attachedCount = 0;
    m_mask = 0;
    for (uint32_t id = 0; id < kPeripheralTypeCount; ++id) {
        if (m_slots[id] == nullptr) continue;
        m_attached[m_attachedCount] = m_slots[id].get();
        m_attachedIds[m_attachedCount++] = id;
        m_mask |= 1u << id;
    }
}
