// The iteration's frame memory: what a peak took leaves the process once the peak has passed,
// and ordinary iterations reuse what they need.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "frame.h"

namespace {

long rss_kb() {
    std::ifstream f("/proc/self/statm");
    long size = 0, resident = 0;
    f >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One iteration that fills `bytes` of frame memory in pieces of `piece`.
void iteration(size_t bytes, size_t piece) {
    for (size_t done = 0; done < bytes; done += piece) {
        void* p = orvel::frame_memory()->allocate(piece, 16);
        std::memset(p, 0x5a, piece);
    }
    orvel::frame_memory_reset();
}

// As in a running program: the heap has already served and freed a large block (which makes the
// C library keep blocks of up to 16 MiB in the heap), and the application keeps small things it
// made during the peak iteration beyond it.
TEST(Frame_Memory, APeakIsGivenBackOnceItHasPassed) {
    void* volatile big = std::malloc(16u << 20);
    std::free(big);
    for (int i = 0; i < 50; ++i) iteration(512 * 1024, 4096);
    const long before = rss_kb();

    std::vector<std::unique_ptr<char[]>> kept;
    for (size_t done = 0; done < (256u << 20); done += 1u << 20) {
        void* p = orvel::frame_memory()->allocate(1u << 20, 16);
        std::memset(p, 0x5a, 1u << 20);
        kept.emplace_back(new char[64]);
    }
    const long peak = rss_kb();
    EXPECT_GT(peak - before, 200 * 1024) << "the peak is resident";
    orvel::frame_memory_reset();
    const long after = rss_kb();
    std::printf("RSS: %ld kB before, %ld kB at the peak, %ld kB after\n", before, peak, after);
    EXPECT_LT(after - before, 8 * 1024) << "the peak went back";

    for (int i = 0; i < 500; ++i) iteration(512 * 1024, 4096);
    EXPECT_LT(rss_kb() - before, 8 * 1024) << "ordinary iterations do not grow";
}

}  // namespace
