#pragma once

// A single-producer single-consumer mailbox for whole parameter snapshots: the producer writes
// the newest snapshot, the consumer reads the newest one not read yet. Three slots and one
// atomic word, no locks and no allocation, so either side may be the audio thread.

#include <atomic>
#include <cstdint>

#include "frame/registry/ParameterRegistry.h"

namespace morvaskelde::vudozizudiru {

// A snapshot with the generation it belongs to (the number of the host state it descends from).
struct StampedSnapshot {
    StampedSnapshot() noexcept { fillDefaultSnapshot(values); }

    ParameterSnapshot values;
    std::uint64_t generation = 0;
};

class SnapshotTripleBuffer {
public:
    SnapshotTripleBuffer() noexcept = default;
    SnapshotTripleBuffer(const SnapshotTripleBuffer&) = delete;
    SnapshotTripleBuffer& operator=(const SnapshotTripleBuffer&) = delete;

    // Producer side: publishes a copy of `snapshot`, replacing any write the consumer has not
    // read yet.
    void write(const StampedSnapshot& snapshot) noexcept;
    // The same for values and their generation given apart.
    void write(const ParameterSnapshot& values, std::uint64_t generation) noexcept;

    // Consumer side: copies the newest write into `out` and returns true; returns false, leaving
    // `out` untouched, when nothing was written since the last read.
    bool read(StampedSnapshot& out) noexcept;

private:
    static constexpr std::int32_t kSlotMask = 3;
    static constexpr std::int32_t kFresh = 4;

    // Publishes the producer's slot, which holds a completed write, and takes the shared one.
    void publish() noexcept;

    StampedSnapshot slots[3];
    std::int32_t readerSlot = 0;
    std::int32_t writerSlot = 2;
    // Bits 0-1: the slot that neither side owns; bit 2: that slot holds a write not yet read.
    std::atomic<std::int32_t> shared{1};
};

}  // namespace morvaskelde::vudozizudiru
