#pragma once
// Large outputs hand what they have written to the disk as they go, so that the fsync before
// their rename waits for the last stretch only instead of the whole file.
#include <cstdint>

#include <fcntl.h>

namespace files {

class ProgressiveWriteback {
public:
    static constexpr uint64_t kStep = uint64_t(16) << 20;

    void Reset() { written_ = started_ = 0; }

    // Counts `bytes` just written to `fd`; every kStep bytes, starts their writing to the disk in
    // the background. A failure here is not an error: the fsync reports whatever went wrong.
    void Wrote(int fd, uint64_t bytes) {
        written_ += bytes;
        if (written_ - started_ < kStep) return;
        ::sync_file_range(fd, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                          SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }

    // The same for writes placed anywhere in the file (a library laying out blocks of its own):
    // every kStep bytes, starts writing all of the file's unwritten data.
    void WroteAnywhere(int fd, uint64_t bytes) {
        written_ += bytes;
        if (written_ - started_ < kStep) return;
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }

private:
    uint64_t written_ = 0, started_ = 0;
};

} // namespace files
