#pragma once
// A full disk for the lifetime of the object: files of this process cannot grow past `bytes`
// (RLIMIT_FSIZE, its signal ignored so that the write fails with EFBIG instead).
#include <sys/resource.h>

#include <cstddef>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::size_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Whether the limit is in force.
    bool ok() const { return ok_; }

private:
    struct rlimit old_ {};
    void (*previous_)(int) = nullptr;   // SIG_DFL is null too
    bool saved_ = false;
    bool ok_ = false;
};

} // namespace testsupport
