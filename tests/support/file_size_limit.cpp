/*
 * Lowers the soft file-size limit of the process while the object lives and ignores SIGXFSZ
 * meanwhile; the destructor restores the saved limit and signal handler, but only if getrlimit
 * succeeded.
 */
#include "support/file_size_limit.h"

#include <csignal>

namespace testsupport {

FileSizeLimit::FileSizeLimit(std::size_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
    saved_ = true;
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (!saved_) return;
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
}

} // namespace testsupport
