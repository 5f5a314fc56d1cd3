#include "files/mem_map_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "record_fixtures.h"
#include "support/temp_dir.h"

using files::CMemMapFile;
using fixtures::Bytes;

namespace {

Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
    return b;
}

// Whether another process can take the lock file of a mapping name right now.
bool otherProcessCanLock(const std::string& mappingName) {
    const std::string path = CMemMapFile::LockFilePath(mappingName).string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0) ::_exit(2);
        ::_exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(MemMapFile, MapsLocksAndCloses) {
    testsupport::TempDir dir;
    const auto path = dir / "data.prf";
    const Bytes content = pattern(10000);
    fixtures::writeFile(path, content);

    CMemMapFile map;
    EXPECT_TRUE(map.IsReadOnly());
    ASSERT_TRUE(map.MapFile(path, true, CMemMapFile::kShareRead | CMemMapFile::kShareWrite, true));
    EXPECT_EQ(map.GetViewSize(), content.size());
    EXPECT_EQ(map.GetName(), CMemMapFile::MappingNameFromPath(path));
    EXPECT_EQ(CMemMapFile::MappingNameFromPath("/a/b\\c.prf"), "_A_B_C.PRF");
    EXPECT_FALSE(map.Unlock()); // not locked
    const uint8_t* view = map.Lock();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, content.data(), content.size()), 0);
    EXPECT_TRUE(map.IsLocked());
    EXPECT_EQ(map.Lock(), view); // already held by this object
    EXPECT_TRUE(map.Unlock());
    EXPECT_FALSE(map.Unlock());
    map.Close();
    EXPECT_FALSE(map.IsMapped());
    EXPECT_EQ(map.GetViewSize(), 0u);
    EXPECT_TRUE(map.GetName().empty());
    EXPECT_EQ(map.Lock(), nullptr);

    // A view at an offset that is not page aligned.
    ASSERT_TRUE(map.MapFile(path, true, 3, false, false, 5001, 123));
    ASSERT_EQ(map.GetViewSize(), 123u);
    view = map.Lock();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, content.data() + 5001, 123), 0);
    map.Close();
}

TEST(MemMapFile, FailsOnMissingEmptyAndOutOfRange) {
    testsupport::TempDir dir;
    CMemMapFile map;
    EXPECT_FALSE(map.MapFile(dir / "missing.prf"));
    EXPECT_EQ(map.GetLastError(), std::error_code(ENOENT, std::system_category()));
    fixtures::writeFile(dir / "empty.prf", {});
    EXPECT_FALSE(map.MapFile(dir / "empty.prf"));
    fixtures::writeFile(dir / "small.prf", pattern(100));
    EXPECT_FALSE(map.MapFile(dir / "small.prf", true, 3, false, false, 100, 0));
    EXPECT_FALSE(map.MapFile(dir / "small.prf", true, 3, false, false, 50, 51));
    EXPECT_FALSE(map.MapFile(dir.path()));
    EXPECT_FALSE(map.IsMapped());
    EXPECT_EQ(map.Lock(), nullptr);
}

TEST(MemMapFile, LockIsReentrantForItsThreadAndExclusiveOtherwise) {
    testsupport::TempDir dir;
    const auto path = dir / "shared.prf";
    fixtures::writeFile(path, pattern(64));
    CMemMapFile a, b, c;
    ASSERT_TRUE(a.MapFile(path, true, 3, true));
    ASSERT_TRUE(b.MapFile(path, true, 3, true));
    ASSERT_TRUE(c.MapFile(path, true, 3, true));
    ASSERT_NE(a.Lock(), nullptr);
    ASSERT_NE(b.Lock(100), nullptr); // same name, same thread: re-entrant

    const uint8_t* fromOtherThread = reinterpret_cast<const uint8_t*>(1);
    std::thread t([&] { fromOtherThread = c.Lock(30); });
    t.join();
    EXPECT_EQ(fromOtherThread, nullptr);
    EXPECT_FALSE(otherProcessCanLock(a.GetName()));

    EXPECT_TRUE(a.Unlock());
    EXPECT_FALSE(otherProcessCanLock(a.GetName())); // b still holds it
    EXPECT_TRUE(b.Unlock());
    EXPECT_TRUE(otherProcessCanLock(a.GetName()));

    std::thread t2([&] {
        fromOtherThread = c.Lock();
        c.Unlock();
    });
    t2.join();
    EXPECT_NE(fromOtherThread, nullptr);
    // Close releases a held lock.
    ASSERT_NE(a.Lock(), nullptr);
    a.Close();
    EXPECT_TRUE(otherProcessCanLock(b.GetName()));
}

// Another process cuts the file short while it is mapped: the pages past the new end read as
// zeros instead of the process dying of SIGBUS, and the view says it was truncated. Pages
// still inside the file keep their bytes.
TEST(MemMapFile, FileCutShortWhileMappedReadsZerosInsteadOfSigbus) {
    testsupport::TempDir dir;
    const auto path = dir / "cut_A0.prf";
    const Bytes bytes = pattern(5 * 4096 + 100);
    fixtures::writeFile(path, bytes);
    CMemMapFile map;
    ASSERT_TRUE(map.MapFile(path));
    EXPECT_FALSE(map.Truncated());
    ASSERT_EQ(::truncate(path.c_str(), 4096 + 10), 0);
    const volatile uint8_t* view = map.GetView();
    size_t zerosPastEnd = 0;
    for (size_t i = 2 * 4096; i < map.GetViewSize(); ++i) zerosPastEnd += view[i] == 0 ? 1 : 0;
    EXPECT_EQ(zerosPastEnd, map.GetViewSize() - 2 * 4096);
    EXPECT_TRUE(map.Truncated());
    EXPECT_EQ(view[4096 + 5], bytes[4096 + 5]);
    map.Close();

    // A fresh mapping of the shorter file is whole again.
    ASSERT_TRUE(map.MapFile(path));
    EXPECT_FALSE(map.Truncated());
    EXPECT_EQ(map.GetView()[9], bytes[9]);
}

// A SIGBUS that is not about a guarded view still ends the process as before.
TEST(MemMapFile, OtherBusErrorsStillEndTheProcess) {
    testsupport::TempDir dir;
    const auto path = dir / "guarded_A0.prf";
    fixtures::writeFile(path, pattern(4096));
    CMemMapFile map;
    ASSERT_TRUE(map.MapFile(path));  // installs the guard
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::raise(SIGBUS);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS);
}
