#pragma once

// Whether the shifter frame's loops run eight lanes at a time (AVX2, chosen at run time: the
// bundle runs on any x86-64). The eight-lane forms take every lane through exactly the
// operations of the four-lane forms (no fused multiply-adds), so both give the same bits.

namespace morvaskelde::vudozizudiru {

// AVX2 is there (found once when the library is loaded) and the wide forms are allowed.
bool wideVectors() noexcept;

// For tests: false makes this machine run the four-lane forms too, to compare the two. Not for
// use while audio is processed on another thread.
void setWideVectorsAllowed(bool allowed) noexcept;

}  // namespace morvaskelde::vudozizudiru
