#include "frame.h"

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace orvel {

namespace {

constexpr size_t first_chunk_bytes = 64 * 1024;
// What the arena keeps of its chunks between iterations: enough for an ordinary frame to need no
// system call, never what a rare peak took.
constexpr size_t kept_limit_bytes = 4 * 1024 * 1024;
constexpr size_t kept_max_chunks = 32;

// The arena's chunks beyond its first, mapped straight from the kernel: unmapped, they leave the
// process at once, where freed heap blocks of that size would stay in the heap.
class Chunk_Source final : public std::pmr::memory_resource {
  public:
    Chunk_Source() { kept_.reserve(kept_max_chunks); }
    ~Chunk_Source() override {
        for (const Chunk& c : kept_) munmap(c.p, c.n);
    }
    Chunk_Source(const Chunk_Source&) = delete;
    Chunk_Source& operator=(const Chunk_Source&) = delete;

  private:
    struct Chunk {
        void* p;
        size_t n;
    };
    std::vector<Chunk> kept_;  // oldest first
    size_t kept_bytes_ = 0;

    void* do_allocate(size_t n, size_t) override {
        // The arena asks for the same sizes in the same order every iteration.
        for (size_t i = 0; i < kept_.size(); ++i) {
            if (kept_[i].n != n) continue;
            void* p = kept_[i].p;
            kept_bytes_ -= n;
            kept_.erase(kept_.begin() + std::ptrdiff_t(i));
            return p;
        }
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return p;
    }
    void do_deallocate(void* p, size_t n, size_t) override {
        if (n > kept_limit_bytes) {
            munmap(p, n);
            return;
        }
        while (!kept_.empty() && (kept_bytes_ + n > kept_limit_bytes || kept_.size() == kept_max_chunks)) {
            munmap(kept_.front().p, kept_.front().n);
            kept_bytes_ -= kept_.front().n;
            kept_.erase(kept_.begin());
        }
        kept_.push_back({p, n});  // within the reserved capacity: never allocates
        kept_bytes_ += n;
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

struct Arena {
    Chunk_Source chunks;
    std::unique_ptr<std::byte[]> first{new std::byte[first_chunk_bytes]};
    std::pmr::monotonic_buffer_resource pool{first.get(), first_chunk_bytes, &chunks};
};

thread_local Arena arena;

}  // namespace

std::pmr::memory_resource* frame_memory() {
    return &arena.pool;
}

void frame_memory_reset() {
    arena.pool.release();
}

}  // namespace orvel
