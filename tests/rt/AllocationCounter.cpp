/*
 * Replaces every global operator new and delete with versions built on malloc and free that bump
 * shared atomic counters. On glibc builds without sanitizers it also defines malloc, calloc,
 * realloc, free and the two pthread mutex lock calls, which count and then forward to the C
 * library. A thread_local flag, set by Watch's constructor and cleared by its destructor, gates
 * all counting, so only the watched thread's traffic is counted. reset zeroes the five counters
 * and counts reads them.
 */
#include "rt/AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

namespace
{

// Per thread, so allocations made by other threads during a watch are not counted.
thread_local bool watching = false;

// Shared by all threads, but only a thread with watching set adds to them.
std::atomic<long long> newCount{0}, deleteCount{0}, mallocCount{0}, freeCount{0}, lockCount{0};

inline void note(std::atomic<long long>& counter) noexcept
{
    if (watching)
        counter.fetch_add(1, std::memory_order_relaxed);
}

// A zero-byte request is rounded up to one, so new still gets a distinct non-null pointer even
// where malloc(0) would return null. Failure throws, as plain new must.
void* allocate(std::size_t n)
{
    note(newCount);
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* allocateNoThrow(std::size_t n) noexcept
{
    note(newCount);
    return std::malloc(n == 0 ? 1 : n);
}

// posix_memalign needs an alignment that is a multiple of sizeof(void*). On a 64-bit target,
// align_val_t(4) therefore becomes 8.
void* allocateAligned(std::size_t n, std::align_val_t al) noexcept
{
    note(newCount);
    const auto alignment = std::max(static_cast<std::size_t>(al), sizeof(void*));
    void* p = nullptr;
    return posix_memalign(&p, alignment, n == 0 ? 1 : n) == 0 ? p : nullptr;
}

void release(void* p) noexcept
{
    // Deleting null is not counted, so the delete count matches real releases.
    if (p != nullptr)
        note(deleteCount);
    std::free(p);
}

} // namespace

namespace rt_counter
{

bool interposesCLibrary()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
    // Mirrors the #if around the C-library overrides below. Tests use it to skip mallocs, frees
    // and locks checks where those overrides are absent.
    return false;
#else
    return true;
#endif
}

void reset()
{
    for (auto* c : {&newCount, &deleteCount, &mallocCount, &freeCount, &lockCount})
        c->store(0);
}

Counts counts()
{
    Counts c;
    c.news = newCount.load();
    c.deletes = deleteCount.load();
    c.mallocs = mallocCount.load();
    c.frees = freeCount.load();
    c.locks = lockCount.load();
    return c;
}

Watch::Watch()
{
    watching = true;
}
// Clears the flag rather than restoring its earlier value, so with nested Watches on one thread,
// counting stops at the first destructor.
Watch::~Watch()
{
    watching = false;
}

} // namespace rt_counter

//==============================================================================
void* operator new(std::size_t n)
{
    return allocate(n);
}
void* operator new[](std::size_t n)
{
    return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return allocateNoThrow(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return allocateNoThrow(n);
}

// Aligned blocks come from posix_memalign, whose memory free releases, so the aligned delete forms
// can share release with the others.
void* operator new(std::size_t n, std::align_val_t al)
{
    if (void* p = allocateAligned(n, al))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t al)
{
    return operator new(n, al);
}
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return allocateAligned(n, al);
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return allocateAligned(n, al);
}

void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}

//==============================================================================
// The C library's own allocator stays underneath: glibc exports it under __libc_* names, which
// avoids asking dlsym (which may itself allocate) for the next malloc. Sanitizers bring their
// own allocator and interceptors, so these stay out of such builds.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && defined(__GLIBC__)
namespace
{

using MutexFn = int (*)(pthread_mutex_t*);

// Counts a lock and hands it to the next definition of `name`, looked up once and kept in `next`.
int countedLock(std::atomic<MutexFn>& next, const char* name, pthread_mutex_t* m) noexcept
{
    MutexFn fn = next.load(std::memory_order_relaxed);
    // Two threads can both find next empty and both look it up. Each then stores the same
    // function.
    if (fn == nullptr)
    {
        fn = reinterpret_cast<MutexFn>(dlsym(RTLD_NEXT, name));
        next.store(fn, std::memory_order_relaxed);
    }
    // Counted only after the lookup, so the count stays one per lock call however the lookup went.
    note(lockCount);
    return fn(m);
}

} // namespace

extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t n) noexcept
    {
        note(mallocCount);
        return __libc_malloc(n);
    }

    void* calloc(std::size_t count, std::size_t size) noexcept
    {
        note(mallocCount);
        return __libc_calloc(count, size);
    }

    // realloc counts only in the malloc family, even when it moves or releases the block.
    void* realloc(void* p, std::size_t n) noexcept
    {
        note(mallocCount);
        return __libc_realloc(p, n);
    }

    void free(void* p) noexcept
    {
        if (p != nullptr)
            note(freeCount);
        __libc_free(p);
    }

    int pthread_mutex_lock(pthread_mutex_t* m) noexcept
    {
        // Each function keeps its own cached pointer, so lock and trylock are resolved separately
        // on first use.
        static std::atomic<MutexFn> next{nullptr};
        return countedLock(next, "pthread_mutex_lock", m);
    }

    int pthread_mutex_trylock(pthread_mutex_t* m) noexcept
    {
        static std::atomic<MutexFn> next{nullptr};
        return countedLock(next, "pthread_mutex_trylock", m);
    }
}
#endif
