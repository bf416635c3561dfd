// The latest-value mailbox between the user-interface thread and the audio thread.

#include <gtest/gtest.h>

#include "frame/SnapshotTripleBuffer.h"

using namespace morvaskelde::vudozizudiru;

namespace {

// Fills every value with one number and stamps the generation, so a read can be matched to its
// write by any element.
StampedSnapshot snapshot(double value, std::uint64_t generation) {
    StampedSnapshot s;
    s.values.fill(value);
    s.generation = generation;
    return s;
}

TEST(SnapshotTripleBuffer, ReadsOnlyWhatWasWrittenSinceTheLastRead) {
    SnapshotTripleBuffer buffer;
    // Sentinel values (-1.0, generation 99) show whether a read wrote to its output.
    StampedSnapshot out = snapshot(-1.0, 99);
    EXPECT_FALSE(buffer.read(out)) << "nothing written yet";
    EXPECT_EQ(out.generation, 99u);

    // Two writes before one read: the mailbox keeps only the newest, so the first snapshot is
    // never seen.
    buffer.write(snapshot(0.1, 1));
    buffer.write(snapshot(0.2, 2));
    ASSERT_TRUE(buffer.read(out));
    EXPECT_EQ(out.generation, 2u) << "only the newest of two writes survives";
    EXPECT_EQ(out.values.front(), 0.2);
    EXPECT_EQ(out.values.back(), 0.2);

    out = snapshot(-1.0, 99);
    EXPECT_FALSE(buffer.read(out));
    EXPECT_EQ(out.generation, 99u) << "a read that finds nothing leaves its output untouched";
    EXPECT_EQ(out.values[7], -1.0);
}

TEST(SnapshotTripleBuffer, AlternatingWritesAndReadsPassEverySnapshot) {
    SnapshotTripleBuffer buffer;
    // Each write is followed by its read, so no snapshot is overwritten and every generation
    // arrives in turn.
    for (std::uint64_t g = 1; g <= 10; ++g) {
        buffer.write(snapshot(static_cast<double>(g) / 10.0, g));
        StampedSnapshot out;
        ASSERT_TRUE(buffer.read(out));
        EXPECT_EQ(out.generation, g);
        EXPECT_EQ(out.values[100], static_cast<double>(g) / 10.0);
    }
}

}  // namespace
