// Buffers that finished operators of a thread leave for the next ones. The operators of a statement
// are made afresh for every run; a run that fills memory the thread already has maps no fresh pages,
// which on a large input cost more than the work done in them.

#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace MRVThreadSpares {

// A buffer of more bytes goes back to the allocator; so do buffers beyond this many of a kind.
constexpr std::size_t KeptBytes = std::size_t{16} << 20;
constexpr std::size_t KeptBuffers = 4;

template <class T> struct TPool {
    std::vector<std::vector<T>> Buffers;
    TPool() { Buffers.reserve(KeptBuffers); } // so that Give never allocates
    ~TPool() { Gone() = true; }
    // Set once the thread's pool is destroyed: a buffer given back later keeps to its owner.
    static bool &Gone() {
        thread_local bool gone = false;
        return gone;
    }
    static TPool &Get() {
        thread_local TPool pool;
        return pool;
    }
};

// An empty buffer, with the capacity of one the thread kept when there is one.
template <class T> void Take(std::vector<T> &buffer) {
    if (TPool<T>::Gone())
        return;
    std::vector<std::vector<T>> &spares = TPool<T>::Get().Buffers;
    if (spares.empty())
        return;
    buffer = std::move(spares.back());
    spares.pop_back();
    buffer.clear();
}

// Keeps the buffer's memory for the thread's next Take (emptied), or leaves it with its owner.
template <class T> void Give(std::vector<T> &buffer) noexcept {
    if (TPool<T>::Gone() || buffer.capacity() == 0 || buffer.capacity() * sizeof(T) > KeptBytes)
        return;
    std::vector<std::vector<T>> &spares = TPool<T>::Get().Buffers;
    if (spares.size() >= KeptBuffers)
        return;
    buffer.clear();
    spares.push_back(std::move(buffer));
}

} // namespace MRVThreadSpares
