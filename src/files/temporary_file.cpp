/*
 * Replaces output files through temporaries. CreateTemporaryBeside opens a new hidden file in the
 * target's folder, and the caller writes to it. CommitTemporary then renames it over the target,
 * or DiscardTemporary removes it. Because the file stays in the same folder, the rename is within
 * one file system and replaces the target in one step.
 */
#include "files/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace files {

int CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& temporary, bool readWrite) {
    // The process id makes names differ between processes, and this counter, shared by every
    // thread, makes them differ within one process.
    static std::atomic<unsigned> counter{0};
    temporary.clear();
    // Fail as opening the target itself would: a folder or a file that may not be written
    // in its place is not replaced.
    struct stat st {};
    // A target that does not exist yet is allowed; these checks apply only to one that does.
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        // Returns -1 with the errno that access set.
        if (::access(target.c_str(), W_OK) != 0) return -1;
    }
    // A bare file name puts the temporary file in the current folder.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string stem = "." + target.filename().string() + ".part-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = folder / (stem + std::to_string(counter.fetch_add(1)));
        int fd;
        // O_EXCL makes an existing name fail with EEXIST, and the loop then tries the next counter
        // value, up to 100 names; EINTR only retries the same name.
        do fd = ::open(candidate.c_str(), (readWrite ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            temporary = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

int CommitTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    if (::rename(temporary.c_str(), target.c_str()) == 0) return 0;
    // errno is saved before unlink, which may overwrite it.
    const int err = errno;
    ::unlink(temporary.c_str());
    return err;
}

int SyncFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    // fsync is called on a descriptor opened read-only.
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

void DiscardTemporary(const std::filesystem::path& temporary) {
    if (!temporary.empty()) ::unlink(temporary.c_str());
}

} // namespace files
