// File reads and writes on the real kernel's io_uring and real files under a private folder.
#include "command.h"
#include "command_io.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory_resource>
#include <set>
#include <sstream>
#include <thread>

namespace orvel {
namespace {

// One shape for both kinds of result: `tag` names the request, `err` is 0 or a positive errno
// value, and `bytes` stays empty for writes.
struct Msg {
    std::string tag;
    std::string path;
    int32_t err = 0;
    std::vector<uint8_t> bytes;
};

// Gives an empty string when the file cannot be opened. On a FIFO it blocks until a writer opens
// it, and returns once the writing end is closed.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces existing content. The temporary stream closes at the end of the statement, so the file
// is complete on return.
void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

// Gives each test its own folder and a running loop. read and write only start a request;
// run_until ticks the loop and gathers the finished messages in `msgs`.
struct Io_Fixture : ::testing::Test {
    std::string dir;
    Io_State<Msg> io;
    std::vector<Msg> msgs;

    void SetUp() override {
        char tmpl[] = "/tmp/orvel-io-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // mkdtemp makes the folder with mode 0700. It is opened up so that a child running as
        // another user can reach the files inside and be refused by the file's own mode.
        chmod(dir.c_str(), 0755);
        std::string reason;
        ASSERT_TRUE(io_state_init(io, nullptr, &reason)) << reason;
    }
    void TearDown() override {
        // Comes before the folder is removed. Some tests have already destroyed the state
        // themselves, so a second call must do no harm.
        io_state_destroy(io);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    void read(const std::string& path, std::string tag = "read") {
        // The op is gone when this function returns, while the callback runs later: the tag is
        // captured by value and the result's path is copied into a string of its own.
        Async_Op<Msg> op{
            Async_Read_File<Msg>{path, [tag](File_Read_Result r) {
                                     return Msg{tag, std::string(r.path), int32_t(r.err), std::move(r.bytes)};
                                 }}};
        process_async(io, op);
    }
    void write(const std::string& path, std::vector<uint8_t> bytes, std::string tag = "write") {
        Async_Op<Msg> op{Async_Write_File<Msg>{path, std::move(bytes), [tag](File_Write_Result r) {
                                                   return Msg{tag, std::string(r.path), int32_t(r.err), {}};
                                               }}};
        process_async(io, op);
    }
    // The run loop's steps 13: tick, then deliver; between iterations wait on the loop's eventfd.
    bool run_until(size_t count, int seconds = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // `count` is the total in `msgs`, not the number of new messages, so a test that waits
        // again clears `msgs` first. If enough are there already, it returns without a tick.
        while (msgs.size() < count && std::chrono::steady_clock::now() < end) {
            io_tick(io);
            drain_io(io, msgs);
            if (msgs.size() >= count) break;
            pollfd p{io_loop_wake_fd(io.loop), POLLIN, 0};
            // The 20 ms limit lets the loop tick again and check its deadline even if no wake
            // arrives.
            poll(&p, 1, 20);
        }
        return msgs.size() >= count;
    }
};

TEST_F(Io_Fixture, ReadsTable) {
    spit(dir + "/file", "hello, file\n");
    spit(dir + "/empty", "");
    mkdir((dir + "/folder").c_str(), 0755);
    mkfifo((dir + "/fifo").c_str(), 0644);
    struct Case {
        std::string name;
        std::string path;
        int32_t err;
        std::string bytes;
        bool at_once;  // decided on the UI thread: delivered without a tick, nothing submitted
    };
    // The expected numbers are Linux errno values: 2 is ENOENT, 21 EISDIR and 22 EINVAL. The /proc
    // file reports size 0 and so reads as empty, although reading it would give text.
    const Case cases[] = {
        {"file", dir + "/file", 0, "hello, file\n", false},
        {"empty file", dir + "/empty", 0, "", true},
        {"missing", dir + "/missing", 2, "", false},
        {"directory", dir + "/folder", 21, "", true},
        {"FIFO without writer", dir + "/fifo", 22, "", true},
        {"/dev/null", "/dev/null", 22, "", true},
        {"/dev/zero", "/dev/zero", 22, "", true},
        {"size-0 /proc file", "/proc/self/stat", 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        msgs.clear();
        read(c.path);
        // Checked before run_until, whose ticks would hide whether the answer was there from the
        // start. The wait below then returns at once with the message already drained.
        if (c.at_once) {
            EXPECT_FALSE(io_busy(io));
            EXPECT_TRUE(drain_io(io, msgs));
        }
        ASSERT_TRUE(run_until(1));
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].path, c.path);
        EXPECT_EQ(msgs[0].err, c.err);
        EXPECT_EQ(std::string(msgs[0].bytes.begin(), msgs[0].bytes.end()), c.bytes);
    }
}

TEST_F(Io_Fixture, UnreadableFileAsAnotherUser) {
    std::string path = dir + "/secret";
    spit(path, "not for you");
    chmod(path.c_str(), 0600);
    if (geteuid() != 0) {
        // Mode 0 refuses the owner as well, so an ordinary user needs no second account to get
        // EACCES (13).
        chmod(path.c_str(), 0);
        read(path);
        ASSERT_TRUE(run_until(1));
        EXPECT_EQ(msgs[0].err, 13);
        return;
    }
    // Root reads anything: the read runs in a child that has become nobody.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group is changed first: once the user id is no longer root, setgid would be refused.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        // The child sets up a loop of its own after the change of user instead of using the one
        // inherited from the fixture.
        Io_State<Msg> child;
        std::string reason;
        if (!io_state_init(child, nullptr, &reason)) _exit(101);
        Async_Op<Msg> op{Async_Read_File<Msg>{path, [](File_Read_Result r) {
                                                  return Msg{"", "", int32_t(r.err), {}};
                                              }}};
        process_async(child, op);
        std::vector<Msg> got;
        // Bounded to 2000 rounds of about a millisecond, so the child ends even if no answer
        // comes.
        for (int i = 0; i < 2000 && got.empty(); ++i) {
            io_tick(child);
            drain_io(child, got);
            usleep(1000);
        }
        // The exit status carries the errno to the parent, with 100 to 102 kept for failures of
        // the child's own setup. _exit leaves out the exit handlers inherited from the parent
        // process.
        _exit(got.empty() ? 102 : got[0].err);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 13);
}

// One read(2) returns at most 2,147,479,552 bytes: the rest must be read on.
TEST_F(Io_Fixture, SparseFileAboveTwoGiBReadsWhole) {
    std::string path = dir + "/sparse";
    // 2,147,491,840 bytes, which is 12,288 more than one read can return.
    const off_t size = (off_t(2) << 30) + 8192;
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    // The first byte, the bytes on either side of the point where a full-sized first read ends,
    // and the last byte. Their values come out as 1, 250, 1 and 250: never 0, so they differ from
    // the holes, and different across the boundary.
    const off_t marks[] = {0, 0x7ffff000 - 1, 0x7ffff000, size - 1};
    for (off_t at : marks) {
        uint8_t b = uint8_t(at * 7 + 1);
        ASSERT_EQ(pwrite(fd, &b, 1, at), 1);
    }
    close(fd);
    read(path);
    ASSERT_TRUE(run_until(1, 120));
    EXPECT_EQ(msgs[0].err, 0);
    ASSERT_EQ(msgs[0].bytes.size(), size_t(size));
    for (off_t at : marks) EXPECT_EQ(msgs[0].bytes[size_t(at)], uint8_t(at * 7 + 1)) << at;
}

TEST_F(Io_Fixture, WritesTable) {
    spit(dir + "/long", "an older and longer content\n");
    spit(dir + "/zero", "something");
    mkfifo((dir + "/fifo").c_str(), 0644);
    // Fixed so that the mode of a newly created file does not depend on the caller's mask: 0666 or
    // 0644 both come out as the 0644 checked below.
    mode_t old_mask = umask(022);
    struct Case {
        std::string name;
        std::string path;
        std::string bytes;
        int32_t err;
    };
    // Here 2 is ENOENT and 28 is ENOSPC, which /dev/full gives for every write. The "truncating"
    // and "zero bytes" cases start from longer content, so leftovers of it would show.
    const Case cases[] = {
        {"new", dir + "/new", "fresh\n", 0},     {"truncating", dir + "/long", "short\n", 0},
        {"zero bytes", dir + "/zero", "", 0},    {"missing folder", dir + "/no/such/file", "x", 2},
        {"/dev/full", "/dev/full", "bytes", 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        msgs.clear();
        write(c.path, bytes_of(c.bytes));
        ASSERT_TRUE(run_until(1));
        EXPECT_EQ(msgs[0].path, c.path);
        EXPECT_EQ(msgs[0].err, c.err);
        if (c.err == 0) {
            EXPECT_EQ(slurp(c.path), c.bytes);
            struct stat st;
            ASSERT_EQ(stat(c.path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0644u);
        }
    }
    umask(old_mask);

    // A FIFO with a reader gets every byte, past the pipe's buffer.
    msgs.clear();
    std::string big(1 << 20, '\0');
    // i * 31 alone repeats every 256 bytes. Adding i >> 12 shifts the pattern by one for each
    // 4096-byte block, so all 256 blocks differ and a lost or swapped one is noticed.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 + (i >> 12));
    std::string got;
    // Needs its own thread: opening a FIFO for reading blocks until the writer opens it, and the
    // write can finish only while someone empties the pipe.
    std::thread reader([&] { got = slurp(dir + "/fifo"); });
    write(dir + "/fifo", bytes_of(big));
    ASSERT_TRUE(run_until(1));
    // The reader returns at end of file, so the join relies on the finished write having closed
    // its end.
    reader.join();
    EXPECT_EQ(msgs[0].err, 0);
    EXPECT_TRUE(got == big) << got.size();
}

// The write step machine fed with results that a real file rarely gives: the first error of open,
// write and close is the one reported, short writes go on, and nothing is closed that never opened.
TEST(Io_Steps, WriteFirstErrorWins) {
    struct Case {
        std::string name;
        size_t bytes;
        std::vector<int32_t> results;  // one per step, in order
        std::vector<Io_Step> steps;    // what each result asks for next
        int32_t err;
    };
    using S = Io_Step;
    // The first result answers the open, with 7 as the descriptor. In "short writes go on",
    // results of 3, 4 and 3 move the offset to 3, 7 and 10, so the lengths asked for are 10, 7 and
    // 3. -EINTR leaves the offset at 0 and asks for all 10 again. A write that returns 0 counts as
    // EIO, since repeating it might never end.
    const Case cases[] = {
        {"all well", 10, {7, 10, 0}, {S::Write, S::Close, S::Done}, 0},
        {"open fails: nothing to close", 10, {-ENOENT}, {S::Done}, ENOENT},
        {"write error beats close error", 10, {7, -EIO, -EBADF}, {S::Write, S::Close, S::Done}, EIO},
        {"close error after a good write", 10, {7, 10, -EDQUOT}, {S::Write, S::Close, S::Done}, EDQUOT},
        {"short writes go on", 10, {7, 3, 4, 3, 0}, {S::Write, S::Write, S::Write, S::Close, S::Done}, 0},
        {"interrupted write is repeated", 10, {7, -EINTR, 10, 0}, {S::Write, S::Write, S::Close, S::Done}, 0},
        {"a write that takes nothing", 10, {7, 0, 0}, {S::Write, S::Close, S::Done}, EIO},
        {"zero bytes: open then close", 0, {7, 0}, {S::Close, S::Done}, 0},
        {"zero bytes, close fails", 0, {7, -EIO}, {S::Close, S::Done}, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File_Job job(std::pmr::new_delete_resource());
        job.kind = File_Job::Kind::Write;
        job.data.assign(c.bytes, 'x');
        job.step = Io_Step::Open;
        // Both lists are walked with one index, so a row with unequal lengths must stop here.
        ASSERT_EQ(c.results.size(), c.steps.size());
        for (size_t i = 0; i < c.results.size(); ++i) {
            Io_Next next = file_job_complete(job, c.results[i]);
            EXPECT_EQ(int(next.step), int(c.steps[i])) << "step " << i;
            if (next.step == Io_Step::Write) {
                // Each write must ask for exactly what is left, not for the full length again.
                EXPECT_EQ(next.length, c.bytes - job.offset);
            }
        }
        EXPECT_TRUE(job.done);
        EXPECT_EQ(int32_t(job.err), c.err);
    }
}

// Every allocation fails: the copies cannot be made.
struct Failing_Resource : std::pmr::memory_resource {
    void* do_allocate(size_t, size_t) override { throw std::bad_alloc(); }
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const memory_resource& o) const noexcept override { return this == &o; }
};

TEST_F(Io_Fixture, FailedCopyRunsNothingAndReportsAllocationFailed) {
    Failing_Resource failing;
    // Swapped in after the loop is up, so that only the copies made for requests fail.
    io.heap = &failing;
    std::string old = dir + "/keep";
    spit(old, "the old content stays");
    write(old, std::vector<uint8_t>(100, 'y'));
    // A path short enough for a string's inline buffer could be copied without allocating, and the
    // failure would not occur.
    read(dir + "/a-path-too-long-for-the-short-string-buffer");
    EXPECT_FALSE(io_busy(io));  // nothing was opened
    ASSERT_TRUE(drain_io(io, msgs));
    ASSERT_EQ(msgs.size(), 2u);
    // The read is delivered first although the write was started first: one drain hands over reads
    // before writes. Both report ENOMEM (12).
    EXPECT_EQ(msgs[0].tag, "read");
    EXPECT_EQ(msgs[0].err, 12);
    EXPECT_EQ(msgs[1].tag, "write");
    EXPECT_EQ(msgs[1].err, 12);
    // Opening for a write truncates the file, so intact content shows that the copy was tried
    // before the open.
    EXPECT_EQ(slurp(old), "the old content stays");
    // Put back because `failing` ends with this body, while TearDown still uses the state
    // afterwards.
    io.heap = std::pmr::new_delete_resource();
}

TEST_F(Io_Fixture, ReadsArriveInStartOrderAndNoneIsLost) {
    spit(dir + "/one", "1");
    spit(dir + "/two", "22");
    read(dir + "/one", "first");
    read(dir + "/two", "second");
    // Ticks without draining until both reads are finished, so the order of the messages comes
    // from the drain and not from which read completed first.
    for (int i = 0; i < 2000 && io_busy(io); ++i) {
        io_tick(io);
        usleep(1000);
    }
    ASSERT_FALSE(io_busy(io));
    drain_io(io, msgs);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].tag, "first");
    EXPECT_EQ(msgs[1].tag, "second");

    // More requests than the submission queue has entries, all in one pass.
    msgs.clear();
    constexpr int n = 3000;
    for (int i = 0; i < n; ++i) {
        std::string p = dir + "/f" + std::to_string(i % 50);
        // Each of the 50 files is written just before its first read and then shared by later
        // ones: request 137 reads f37 and must get "37".
        if (i < 50) spit(p, std::to_string(i));
        read(p, std::to_string(i));
    }
    ASSERT_TRUE(run_until(n, 60));
    std::set<int> seen;
    for (const Msg& m : msgs) {
        EXPECT_EQ(m.err, 0);
        int i = std::stoi(m.tag);
        EXPECT_EQ(std::string(m.bytes.begin(), m.bytes.end()), std::to_string(i % 50));
        seen.insert(i);
    }
    // Counting messages alone would miss one request answered twice while another was lost;
    // distinct tags rule that out.
    EXPECT_EQ(seen.size(), size_t(n));
}

// The installer starts long-lived shells: none may inherit the ring, its eventfd or a file in work.
TEST_F(Io_Fixture, NothingLeaksIntoChildren) {
    std::string fifo = dir + "/fifo";
    mkfifo(fifo.c_str(), 0644);
    // A reading end must exist for the write's open to succeed, and O_NONBLOCK lets it open before
    // there is a writer. O_CLOEXEC keeps this descriptor out of the listing, where it would look
    // like a leak.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    write(fifo, std::vector<uint8_t>(1 << 20, 'z'));  // blocks once the pipe is full
    // About 100 ms of ticks, which takes the write past its open and into the full pipe, so that
    // its descriptor exists when the child starts.
    for (int i = 0; i < 50; ++i) {
        io_tick(io);
        usleep(2000);
    }
    ASSERT_TRUE(io_busy(io));
    std::string out = dir + "/fds";
    // ls lists its own descriptors, which are those that survived the fork and exec through the
    // shell.
    std::string cmd = "ls -l /proc/self/fd/ > '" + out + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string listing = slurp(out);
    EXPECT_EQ(listing.find("io_uring"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("eventfd"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(fifo), std::string::npos) << listing;
    // The reader is closed only after this; closing it first would break the pipe under a write
    // still in flight.
    io_state_destroy(io);
    close(reader);
}

// The kernel may still use an in-flight record's buffers: shutdown cancels, waits for them (at most
// a second) and delivers nothing.
TEST_F(Io_Fixture, ShutdownWithWritesBlockedOnFifos) {
    // The two writes get stuck at different steps: one in a full pipe that nobody empties, the
    // other in its open, which waits for a reader.
    std::string full = dir + "/full", unopened = dir + "/unopened";
    mkfifo(full.c_str(), 0644);
    mkfifo(unopened.c_str(), 0644);
    int reader = open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // never read
    ASSERT_GE(reader, 0);
    spit(dir + "/small", "small");
    write(full, std::vector<uint8_t>(1 << 20, 'q'));
    write(unopened, bytes_of("no reader ever opens this"));
    for (int i = 0; i < 50; ++i) {
        io_tick(io);
        usleep(2000);
    }
    ASSERT_TRUE(io_busy(io));
    read(dir + "/small");  // started, not ticked
    auto t0 = std::chrono::steady_clock::now();
    io_state_destroy(io);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::seconds(10));  // bounded: a hang would never get here
    // No record may outlive the shutdown, including the read that was never ticked.
    EXPECT_TRUE(io.reads.empty() && io.writes.empty());
    EXPECT_TRUE(msgs.empty());
    close(reader);
}

// Closes the kernel gave back while shutdown reaped forget their descriptors: the numbers they freed
// are taken by files of the application's own, which must all stay open. Thousands of reads keep
// closes in flight when a tick ends (it goes 64 rounds at most, the reads' steps in step with each
// other, so one of three tick counts ends on their closes).
TEST_F(Io_Fixture, ShutdownClosesNothingTwice) {
    spit(dir + "/small", "small");
    for (int ticks = 1; ticks <= 3; ++ticks) {
        SCOPED_TRACE(std::to_string(ticks) + " ticks");
        if (!io.loop) {
            std::string reason;
            ASSERT_TRUE(io_state_init(io, nullptr, &reason)) << reason;
        }
        for (int i = 0; i < 20000; ++i) read(dir + "/small");
        for (int i = 0; i < ticks; ++i) io_tick(io);
        ASSERT_TRUE(io_busy(io));
        std::vector<int> ours;
        for (int i = 0; i < 400; ++i) {
            int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ours.push_back(fd);
        }
        io_state_destroy(io);
        int closed = 0;
        for (int fd : ours) {
            if (fcntl(fd, F_GETFD) < 0) ++closed;
            close(fd);
        }
        EXPECT_EQ(closed, 0);
    }
}

// A write to a pipe whose reader has gone reports EPIPE in its result; the process lives on. Programs
// it starts still get SIGPIPE's default (a shell that sends itself one ends by it).
TEST_F(Io_Fixture, WriteToAPipeWhoseReaderHasGoneReportsEpipe) {
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    int gone[2];
    ASSERT_EQ(pipe2(gone, O_CLOEXEC), 0);
    close(gone[0]);
    struct Case {
        std::string name, path;
        size_t read_before_close;  // the reader's share before it closes; 0: no reader at all
    };
    const Case cases[] = {
        {"FIFO whose reader closes mid-write", fifo, 100000},
        {"a closed pipe by /proc/self/fd", "/proc/self/fd/" + std::to_string(gone[1]), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        msgs.clear();
        std::thread reader;
        if (c.read_before_close) {
            reader = std::thread([&] {
                int fd = open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) return;
                std::vector<char> buf(4096);
                size_t got = 0;
                while (got < c.read_before_close) {
                    ssize_t n = ::read(fd, buf.data(), buf.size());
                    if (n <= 0) break;
                    got += size_t(n);
                }
                close(fd);
            });
        }
        write(c.path, std::vector<uint8_t>(8 << 20, 'p'));
        ASSERT_TRUE(run_until(1));
        if (reader.joinable()) reader.join();
        EXPECT_EQ(msgs[0].err, EPIPE);
    }
    close(gone[1]);
    EXPECT_EQ(std::system("sh -c 'kill -PIPE $$'"), (128 + SIGPIPE) << 8);
}

// Requests that reach file-I/O state whose loop never started are answered, not run.
TEST(Io_Without_Loop, AnswersUnsupported) {
    // Never passed to io_state_init, so it has no loop; process, tick, drain and destroy must all
    // cope with that. Both requests get ENOSYS (38).
    Io_State<Msg> io;
    std::vector<Msg> msgs;
    Async_Op<Msg> read{Async_Read_File<Msg>{"/etc/hostname", [](File_Read_Result r) {
                                                return Msg{"read", "", int32_t(r.err), {}};
                                            }}};
    Async_Op<Msg> write{Async_Write_File<Msg>{"/tmp/never-written", {1, 2, 3}, [](File_Write_Result r) {
                                                  return Msg{"write", "", int32_t(r.err), {}};
                                              }}};
    process_async(io, read);
    process_async(io, write);
    io_tick(io);
    ASSERT_TRUE(drain_io(io, msgs));
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].err, 38);
    EXPECT_EQ(msgs[1].err, 38);
    // Shows that the write was refused before any file was created.
    EXPECT_NE(access("/tmp/never-written", F_OK), 0);
    io_state_destroy(io);
}

// A loop idling in SDL's event wait wakes when file work completes, not at its timeout.
TEST_F(Io_Fixture, CompletionWakesAnIdleLoop) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    uint32_t type = SDL_RegisterEvents(1);
    ASSERT_NE(type, 0u);
    ASSERT_TRUE(io_state_wake_with(io, type));
    std::string fifo = dir + "/fifo";
    mkfifo(fifo.c_str(), 0644);
    // Lets the write's open succeed before the reader thread exists. Nothing is read through it,
    // so all the bytes are left for the thread.
    int keep_open = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(keep_open, 0);
    std::string big(1 << 20, 'w');
    write(fifo, bytes_of(big));
    for (int i = 0; i < 20; ++i) {  // opened, now blocked writing into the full pipe
        io_tick(io);
        usleep(5000);
    }
    ASSERT_TRUE(io_busy(io));
    // Drops wake events left from the open and the first writes; otherwise the wait below could
    // return for an old one.
    SDL_FlushEvent(type);
    std::string got;
    std::thread reader([&] {
        // The delay gives the main thread time to be inside SDL's wait before the pipe starts to
        // empty.
        usleep(100000);
        got = slurp(fifo);
    });
    SDL_Event ev;
    bool woke = SDL_WaitEventTimeout(&ev, 20000);
    EXPECT_TRUE(woke);
    if (woke) {
        EXPECT_EQ(ev.type, type);
    }
    // The event only wakes the loop; the message still has to be brought in by ticks and a drain.
    ASSERT_TRUE(run_until(1));
    reader.join();
    close(keep_open);
    EXPECT_EQ(msgs[0].err, 0);
    EXPECT_EQ(got.size(), big.size());
    io_state_destroy(io);  // the waker stops before SDL goes
    SDL_Quit();
}

// Run under a seccomp launcher that answers io_uring_setup with ENOSYS (see CMakeLists.txt).
TEST(Io_Startup_Probe, LoopCannotBeCreated) {
    // Without the launcher the ring could be created and the checks below would fail, so an
    // ordinary run skips them.
    if (!std::getenv("ORVEL_EXPECT_NO_IO_URING")) GTEST_SKIP() << "runs under the seccomp launcher";
    Io_State<Msg> io;
    std::string reason;
    EXPECT_FALSE(io_state_init(io, nullptr, &reason));
    EXPECT_EQ(io.loop, nullptr);
    EXPECT_EQ(reason, "orvel: io_uring_queue_init: Function not implemented");
    std::fprintf(stderr, "%s\n", reason.c_str());
    io_state_destroy(io);  // nothing to release
}

// process_command starts file work through the run loop's state.
TEST_F(Io_Fixture, AsyncCommandStartsTheRequest) {
    spit(dir + "/cmd", "via a command");
    Async_Op<Msg> op{Async_Read_File<Msg>{dir + "/cmd", [](File_Read_Result r) {
                                              return Msg{"cmd", "", int32_t(r.err), std::move(r.bytes)};
                                          }}};
    Command_Env<Msg> env;
    env.io = &io;
    process_command(Command<Msg>::async(&op), env);
    // An empty op takes the same path; the message checked below must still be the one from the
    // real read.
    Async_Op<Msg> nothing;
    process_command(Command<Msg>::async(&nothing), env);
    ASSERT_TRUE(run_until(1));
    EXPECT_EQ(std::string(msgs[0].bytes.begin(), msgs[0].bytes.end()), "via a command");
}

}  // namespace
}  // namespace orvel
