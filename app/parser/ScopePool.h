#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace qd {

// Small blocks for the objects a parse makes by the hundred thousand (scopes,
// commands, arguments, locations). Every thread keeps free lists of its own;
// what one thread frees beyond a few hundred blocks goes back to a shared
// store in batches, where any thread finds it again, so that a tree made on
// one thread and released on another costs no growth. Blocks are kept for
// reuse rather than given back to the system. Under the address sanitizer
// every block comes from the ordinary heap, so misuse stays visible.
namespace scopepool {

constexpr size_t largestBlock = 256;

void *allocate(size_t bytes);
void deallocate(void *block, size_t bytes) noexcept;

} // namespace scopepool

template <class T>
class ScopePoolAllocator {
public:
    using value_type = T;

    ScopePoolAllocator() noexcept = default;
    template <class U>
    ScopePoolAllocator(const ScopePoolAllocator<U> &) noexcept
    {}

    T *allocate(size_t count)
    {
        if (count == 1 && sizeof(T) <= scopepool::largestBlock && alignof(T) <= 16) {
            return static_cast<T *>(scopepool::allocate(sizeof(T)));
        }
        return static_cast<T *>(::operator new(count * sizeof(T)));
    }
    void deallocate(T *block, size_t count) noexcept
    {
        if (count == 1 && sizeof(T) <= scopepool::largestBlock && alignof(T) <= 16) {
            scopepool::deallocate(block, sizeof(T));
            return;
        }
        ::operator delete(block);
    }

    template <class U>
    bool operator==(const ScopePoolAllocator<U> &) const noexcept
    {
        return true;
    }
};

// std::make_shared with its block (object and counts together) from the pool.
template <class T, class... Arguments>
std::shared_ptr<T> makePooled(Arguments &&...arguments)
{
    return std::allocate_shared<T>(ScopePoolAllocator<T>(), std::forward<Arguments>(arguments)...);
}

} // namespace qd
