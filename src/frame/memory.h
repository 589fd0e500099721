// How the core asks for memory. Memory a call needs comes through the library's allocation hook
// (TestHooks::allocate, which tests make run dry) and raises std::bad_alloc when it can't be had;
// nothing in the core catches it: the ABI edge does (exports/guard.h), once, where it becomes the
// export's failure value and the error "<export> failed : not enough memory". Memory a call can do
// without is asked for with tryAllocate (int_math.h), whose null selects a slower path to the same
// answer and is never a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/test_hooks.h"

namespace vx {

// The hooks this thread allocates through: those of the library whose call is running (see
// MemoryScope), the defaults outside any call.
const TestHooks& currentHooks();

// Makes `hooks` the current ones for its lifetime: a library method that allocates opens one, so that
// a test's hook reaches every allocation of the call, however deep.
class MemoryScope {
  public:
    explicit MemoryScope(const TestHooks& hooks);
    ~MemoryScope();
    MemoryScope(const MemoryScope&) = delete;
    MemoryScope& operator=(const MemoryScope&) = delete;

  private:
    const TestHooks* m_Previous;
};

// `bytes` (at least one) from the current hook, released with std::free; std::bad_alloc when the hook
// gives none.
inline void* allocateBytes(size_t bytes) {
    void* p = currentHooks().m_Allocate(bytes == 0 ? 1 : bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

// The standard containers' allocator over allocateBytes.
template <class T>
struct HookAllocator {
    using value_type = T;
    HookAllocator() = default;
    template <class U>
    HookAllocator(const HookAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocateBytes(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    template <class U>
    bool operator==(const HookAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const HookAllocator<U>&) const noexcept {
        return false;
    }
};

template <class T>
using Vector = std::vector<T, HookAllocator<T>>;

struct FreeBytes {
    void operator()(void* p) const noexcept { std::free(p); }
};

// A buffer of plain values from allocateBytes.
template <class T>
using Buffer = std::unique_ptr<T[], FreeBytes>;

// n zeroed plain values (a buffer of one for n == 0).
template <class T>
Buffer<T> allocateZeroed(size_t n) {
    static_assert(std::is_trivial<T>::value, "plain values only");
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = (n == 0 ? 1 : n) * sizeof(T);
    void* p = allocateBytes(bytes);
    std::memset(p, 0, bytes);
    return Buffer<T>(static_cast<T*>(p));
}

// n zeroed plain values from the current hook, or null when the memory cannot be had: for memory a
// call can do without, where null selects a slower path to the same answer. n == 0 still gives a
// buffer (of one), so that null always means "no memory".
template <class T>
Buffer<T> tryAllocate(size_t n) {
    static_assert(std::is_trivial<T>::value, "plain values only");
    if (n > static_cast<size_t>(-1) / sizeof(T)) return nullptr;
    const size_t bytes = (n == 0 ? 1 : n) * sizeof(T);
    void* p = currentHooks().m_Allocate(bytes);
    if (p) std::memset(p, 0, bytes);
    return Buffer<T>(static_cast<T*>(p));
}

// One object in memory from allocateBytes, aligned as its type asks (the kernels' state is aligned to
// a cache line, beyond what std::malloc promises).
template <class T>
struct DestroyAndFree {
    void* m_Block = nullptr;
    void operator()(T* p) const noexcept {
        p->~T();
        std::free(m_Block);
    }
};
template <class T>
using Owned = std::unique_ptr<T, DestroyAndFree<T>>;

template <class T, class... Args>
Owned<T> makeOwned(Args&&... args) {
    void* block = allocateBytes(sizeof(T) + alignof(T));
    const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + alignof(T) - 1) & ~(uintptr_t{alignof(T)} - 1);
    try {
        T* object = new (reinterpret_cast<void*>(at)) T(std::forward<Args>(args)...);
        return Owned<T>(object, DestroyAndFree<T>{block});
    } catch (...) {
        std::free(block);
        throw;
    }
}

}  // namespace vx
