#pragma once

// Counts heap traffic and mutex locks made by the current thread while it is being watched.
// Replaces the global operator new and delete (every form) and, where the platform allows,
// interposes the malloc family and pthread_mutex_lock.
namespace rt_counter
{

struct Counts
{
    long long news = 0;
    long long deletes = 0;
    long long mallocs = 0; // malloc, calloc, realloc
    long long frees = 0;
    long long locks = 0; // pthread_mutex_lock, pthread_mutex_trylock

    long long total() const { return news + deletes + mallocs + frees + locks; }
};

// False where the malloc family and mutex locks cannot be interposed (sanitizer builds).
bool interposesCLibrary();

void reset();
Counts counts();

// Watches the constructing thread until destruction.
class Watch
{
public:
    Watch();
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

} // namespace rt_counter
