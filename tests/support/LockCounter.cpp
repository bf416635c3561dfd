#include "LockCounter.h"

#include <pthread.h>

namespace {

thread_local bool armed = false;
thread_local std::size_t lockCount = 0;

[[maybe_unused]] void count() {
    if (armed)
        ++lockCount;
}

}  // namespace

// The sanitizers intercept the same functions; interposing them too breaks their runtime, so
// under a sanitizer nothing is counted (the plain build's tests give the proof).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSIVANE_COUNT_LOCKS 0
#else
#define TESSIVANE_COUNT_LOCKS 1
#endif

#if TESSIVANE_COUNT_LOCKS
// The C library's own entry points, bound by their versioned internal names so that they are
// not these replacements.
#if defined(__x86_64__)
#define TESSIVANE_GLIBC_BASE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define TESSIVANE_GLIBC_BASE "GLIBC_2.17"
#else
#error "the lock counter knows the C library's symbol versions of x86-64 and AArch64 only"
#endif
__asm__(".symver libcMutexLock,__pthread_mutex_lock@" TESSIVANE_GLIBC_BASE);
__asm__(".symver libcMutexTrylock,__pthread_mutex_trylock@" TESSIVANE_GLIBC_BASE);
__asm__(".symver libcRwlockRdlock,__pthread_rwlock_rdlock@" TESSIVANE_GLIBC_BASE);
__asm__(".symver libcRwlockWrlock,__pthread_rwlock_wrlock@" TESSIVANE_GLIBC_BASE);

extern "C" {
int libcMutexLock(pthread_mutex_t* mutex);
int libcMutexTrylock(pthread_mutex_t* mutex);
int libcRwlockRdlock(pthread_rwlock_t* lock);
int libcRwlockWrlock(pthread_rwlock_t* lock);

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    count();
    return libcMutexLock(mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    count();
    return libcMutexTrylock(mutex);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
    count();
    return libcRwlockRdlock(lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
    count();
    return libcRwlockWrlock(lock);
}
}
#endif

namespace morvaskelde::vudozizudiru::test_support {

bool ScopedLockCounter::available() {
    return TESSIVANE_COUNT_LOCKS != 0;
}

ScopedLockCounter::ScopedLockCounter() : start(lockCount), wasArmed(armed) {
    armed = true;
}

ScopedLockCounter::~ScopedLockCounter() {
    armed = wasArmed;
}

std::size_t ScopedLockCounter::locks() const {
    return lockCount - start;
}

}  // namespace morvaskelde::vudozizudiru::test_support
