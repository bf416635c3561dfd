#pragma once
// Counts the locks the current thread takes (pthread mutexes, read-write locks and spin locks,
// which std::mutex, std::shared_mutex and the like are built on) while a ScopedLockCounter is
// alive. Linking the object library `tessivane_lock_counter` puts counting versions of the
// pthread lock functions into the test executable, where they take precedence over the C
// library's for the executable and every library it loads (a plug-in module included).

#include <cstddef>

namespace morvaskelde::vudozizudiru::test_support {

class ScopedLockCounter {
public:
    ScopedLockCounter();
    ~ScopedLockCounter();
    ScopedLockCounter(const ScopedLockCounter&) = delete;
    ScopedLockCounter& operator=(const ScopedLockCounter&) = delete;

    // Locks taken (or tried) on this thread since construction.
    std::size_t locks() const;

    // False in sanitizer builds, whose runtimes intercept the same functions: there nothing is
    // counted.
    static bool available();

private:
    std::size_t start;
    bool wasArmed;
};

}  // namespace morvaskelde::vudozizudiru::test_support
