#include "frame/SnapshotTripleBuffer.h"

namespace morvaskelde::vudozizudiru {

void SnapshotTripleBuffer::write(const StampedSnapshot& snapshot) noexcept {
    slots[writerSlot] = snapshot;
    publish();
}

void SnapshotTripleBuffer::write(const ParameterSnapshot& values, std::uint64_t generation) noexcept {
    slots[writerSlot].values = values;
    slots[writerSlot].generation = generation;
    publish();
}

void SnapshotTripleBuffer::publish() noexcept {
    // The exchange releases the completed copy to the consumer and hands the producer the slot that
    // was shared: if the consumer never read it, that older write is simply overwritten next.
    const std::int32_t old = shared.exchange(writerSlot | kFresh, std::memory_order_acq_rel);
    writerSlot = old & kSlotMask;
}

bool SnapshotTripleBuffer::read(StampedSnapshot& out) noexcept {
    if ((shared.load(std::memory_order_relaxed) & kFresh) == 0)
        return false;
    // Only the consumer clears the fresh flag, so it is still set here; the exchange acquires
    // the producer's copy before it is read.
    const std::int32_t old = shared.exchange(readerSlot, std::memory_order_acq_rel);
    readerSlot = old & kSlotMask;
    out = slots[readerSlot];
    return true;
}

}  // namespace morvaskelde::vudozizudiru
