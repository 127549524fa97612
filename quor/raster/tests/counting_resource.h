// A memory resource that counts what is live and can be told to refuse allocations, so tests see
// both leaks and the out-of-memory paths.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>

namespace raster_test {

class Counting_Resource : public std::pmr::memory_resource {
  public:
    size_t live_bytes = 0;
    size_t live_blocks = 0;
    size_t refuse_from = static_cast<size_t>(-1);  // allocations of at least this many bytes fail

  private:
    void* do_allocate(size_t bytes, size_t align) override {
        if (bytes >= refuse_from) throw std::bad_alloc();
        void* p = std::pmr::new_delete_resource()->allocate(bytes, align);
        live_bytes += bytes;
        ++live_blocks;
        return p;
    }
    void do_deallocate(void* p, size_t bytes, size_t align) override {
        live_bytes -= bytes;
        --live_blocks;
        std::pmr::new_delete_resource()->deallocate(p, bytes, align);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace raster_test
