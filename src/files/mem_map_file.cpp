/*
 * Maps files with mmap and guards each mapping with a named lock made of an in-process recursive
 * timed mutex and an flock on a per-user lock file. A process-wide registry keeps one NamedLock
 * per name, so all CMemMapFile objects with that name share its mutex, lock-file descriptor and
 * depth. The flock is taken when the depth rises from 0 and released when it falls back to 0.
 * Read-only views record their address range in a fixed table. A SIGBUS handler uses that table to
 * put zero pages over a truncated file, and Truncated then reports the cut. MapFile must succeed
 * before Lock, and Close undoes all of it.
 */
#include "files/mem_map_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace files {

// One per lock name and process: a recursive mutex between threads and, while any thread
// holds it, an flock on the lock file between processes.
struct CMemMapFile::NamedLock {
    // Held by the locking thread from Lock until Unlock.
    std::recursive_timed_mutex threads;
    std::string lockPath;
    int fd = -1;   // guarded by `threads`
    // Counts how many CMemMapFile objects of this process hold the lock; since the mutex is
    // recursive, a second object on the same thread raises it to 2 without another flock.
    int depth = 0; // guarded by `threads`
};

namespace {

// Uses XDG_RUNTIME_DIR when it is set, non-empty and a directory, otherwise the system temp
// folder, or /tmp when that lookup fails.
std::filesystem::path lockFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code ec;
        if (std::filesystem::is_directory(runtime, ec)) return runtime;
    }
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : tmp;
}

// Names longer than 200 characters are cut to 160 and followed by a hash of the full name, which
// keeps the length bounded while long names still differ in most cases.
std::string lockFileName(const std::string& mutexName) {
    // The user id keeps the lock per user also when it falls back to the shared temp folder.
    std::string safe = "TidalisViewer-" + std::to_string(::getuid()) + "." + mutexName;
    // Keep the file name within the limits of common file systems.
    if (safe.size() > 200) safe = safe.substr(0, 160) + "." + std::to_string(std::hash<std::string>{}(safe));
    return safe + ".lock";
}

// Entries are never erased, so one name maps to the same NamedLock for the life of the process.
// The lock path is computed once, when the entry is created, under registryMutex.
std::shared_ptr<CMemMapFile::NamedLock> namedLock(const std::string& mutexName) {
    static std::mutex registryMutex;
    static std::map<std::string, std::shared_ptr<CMemMapFile::NamedLock>> registry;
    std::lock_guard<std::mutex> guard(registryMutex);
    auto& entry = registry[mutexName];
    if (!entry) {
        entry = std::make_shared<CMemMapFile::NamedLock>();
        entry->lockPath = (lockFolder() / lockFileName(mutexName)).string();
    }
    return entry;
}

// Retried on EINTR; O_CREAT with mode 0600 creates an owner-only file, and -1 is returned with
// errno set on failure.
int openLockFile(const std::string& path) {
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Takes the inter-process lock; polls when a timeout is given.
bool flockWithTimeout(int fd, uint32_t timeoutMs) {
    // An infinite wait uses a blocking flock, retried when a signal interrupts it.
    if (timeoutMs == CMemMapFile::kInfinite) {
        int rc;
        do rc = ::flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        return rc == 0;
    }
    // A finite wait tries a non-blocking flock every 5 ms until the deadline, and any error other
    // than EWOULDBLOCK or EINTR fails at once. A timeout of 0 makes exactly one attempt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

namespace {

// SIGBUS guard of read-only views. Another process may cut a mapped file short; touching a
// page past the new end raises SIGBUS. The handler maps zero pages over the rest of the view,
// marks it, and lets the read go on: the reader sees zeros where the records were.
struct GuardSlot {
    // A begin of 0 marks the slot as free; end is rounded up to a page.
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> hit{false};
};
// At most 256 read-only views can be guarded at the same time.
constexpr int kGuardSlots = 256;
GuardSlot g_guards[kGuardSlots];
struct sigaction g_previousBus {};
uintptr_t g_pageSize = 4096;

// Only BUS_ADRERR faults are handled: any other code leaves the loop on its first pass. A fault
// inside a guarded range gets read-only anonymous pages from the faulting page to the end of the
// view. MAP_FIXED places them over the vanished file pages, so returning lets the faulting read
// run again and see zeros.
void onBus(int sig, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (auto& slot : g_guards) {
        if (info->si_code != BUS_ADRERR) break;
        const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= end) continue;
        const uintptr_t page = at & ~(g_pageSize - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            slot.hit.store(true, std::memory_order_release);
            return;
        }
    }
    // Not one of ours: whatever was there before.
    if ((g_previousBus.sa_flags & SA_SIGINFO) && g_previousBus.sa_sigaction) {
        // A previous SA_SIGINFO handler receives the full signal info.
        g_previousBus.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN &&
        !(g_previousBus.sa_flags & SA_SIGINFO)) {
        // A previous plain handler is called with the signal number only.
        g_previousBus.sa_handler(sig);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

// On first use this reads the page size and installs the handler with SA_NODEFER, saving the
// previous action for chaining. A slot is claimed by compare-exchanging begin from 0. A freed
// slot's end is 0, so the handler skips it until end is stored. Example: base 0x10000, length
// 5000, page 4096 gives end 0x12000.
int guardView(void* base, size_t length) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        g_pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction sa {};
        sa.sa_sigaction = onBus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &g_previousBus);
    });
    const uintptr_t begin = reinterpret_cast<uintptr_t>(base);
    const uintptr_t end = (begin + length + g_pageSize - 1) & ~(g_pageSize - 1);
    for (int i = 0; i < kGuardSlots; ++i) {
        uintptr_t expected = 0;
        if (g_guards[i].begin.compare_exchange_strong(expected, begin, std::memory_order_acq_rel)) {
            g_guards[i].hit.store(false, std::memory_order_relaxed);
            g_guards[i].end.store(end, std::memory_order_release);
            return i;
        }
    }
    return -1;  // every slot taken: this view is not guarded
}

// end is cleared before begin, so the handler never sees a live begin with a stale end.
void unguardView(int slot) {
    if (slot < 0) return;
    g_guards[slot].end.store(0, std::memory_order_release);
    g_guards[slot].begin.store(0, std::memory_order_release);
}

} // namespace

CMemMapFile::CMemMapFile() = default;

CMemMapFile::~CMemMapFile() { Close(); }

// Goes through MutexName first, which is how namedLock derives the same file.
std::filesystem::path CMemMapFile::LockFilePath(const std::string& mappingName) {
    return lockFolder() / lockFileName(MutexName(mappingName));
}

// Example: "/data/a.bin" becomes "_DATA_A.BIN".
std::string CMemMapFile::MappingNameFromPath(const std::filesystem::path& path) {
    std::string name = path.string();
    for (char& c : name) {
        if (c == '\\' || c == '/') c = '_';
        else c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// shareMode, sparse and securityAttributes are ignored. Closing first releases any earlier
// mapping, and every failure records lastError_ and then closes again.
bool CMemMapFile::MapFile(const std::filesystem::path& path, bool readOnly, uint32_t /*shareMode*/, bool nameFromPath,
                          bool /*sparse*/, uint64_t viewOffset, size_t viewSize, const void* /*securityAttributes*/) {
    Close();
    auto fail = [&](int err) {
        lastError_ = std::error_code(err, std::system_category());
        Close();
        return false;
    };
    fd_ = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd_ < 0) return fail(errno);
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    // Empty files and offsets or sizes beyond the file fail with EINVAL.
    if (fileSize == 0) return fail(EINVAL);
    if (viewOffset >= fileSize) return fail(EINVAL);
    if (viewSize == 0) viewSize = static_cast<size_t>(fileSize - viewOffset);
    if (viewSize > fileSize - viewOffset) return fail(EINVAL);

    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // mmap needs a page-aligned offset: viewOffset 5000 with page 4096 maps from 4096 with lead
    // 904, and view_ is base+904.
    const uint64_t alignedOffset = viewOffset - viewOffset % page;
    const size_t lead = static_cast<size_t>(viewOffset - alignedOffset);
    mapLength_ = viewSize + lead;
    void* base = ::mmap(nullptr, mapLength_, readOnly ? PROT_READ : (PROT_READ | PROT_WRITE), MAP_SHARED, fd_,
                        static_cast<off_t>(alignedOffset));
    if (base == MAP_FAILED) {
        mapLength_ = 0;
        return fail(errno);
    }
    mapBase_ = base;
    // Only read-only views are guarded; writable ones keep guardSlot_ at -1, so Truncated stays
    // false for them.
    if (readOnly) guardSlot_ = guardView(base, mapLength_);
    view_ = static_cast<uint8_t*>(base) + lead;
    viewSize_ = viewSize;
    readOnly_ = readOnly;
    // An unnamed mapping has an empty name and therefore uses the lock "MUTEX".
    name_ = nameFromPath ? MappingNameFromPath(path) : std::string();

    mutex_ = namedLock(MutexName(name_));
    // Make sure the lock file can be created before reporting success.
    {
        // The descriptor is shared with every object of this name, so it is opened under the
        // thread mutex. Failing to open it unmaps the file.
        std::lock_guard<std::recursive_timed_mutex> guard(mutex_->threads);
        if (mutex_->fd < 0) {
            mutex_->fd = openLockFile(mutex_->lockPath);
            if (mutex_->fd < 0) return fail(errno);
        }
    }
    lastError_.clear();
    return true;
}

bool CMemMapFile::Truncated() const {
    return guardSlot_ >= 0 && g_guards[guardSlot_].hit.load(std::memory_order_acquire);
}

// locked_ is per object, so a second Lock on the same object returns the view without raising the
// depth. With a timeout, the flock wait starts after the thread wait, so the total can reach about
// twice timeoutMs.
uint8_t* CMemMapFile::Lock(uint32_t timeoutMs) {
    if (!view_ || !mutex_) return nullptr;
    if (locked_) return view_;
    NamedLock& m = *mutex_;
    if (timeoutMs == kInfinite) {
        m.threads.lock();
    } else if (!m.threads.try_lock_for(std::chrono::milliseconds(timeoutMs))) {
        lastError_ = std::make_error_code(std::errc::timed_out);
        return nullptr;
    }
    if (m.depth == 0) {
        if (m.fd < 0) m.fd = openLockFile(m.lockPath);
        if (m.fd < 0 || !flockWithTimeout(m.fd, timeoutMs)) {
            // On failure the thread mutex is released again, so nothing stays held.
            lastError_ = std::error_code(m.fd < 0 ? errno : ETIMEDOUT, std::system_category());
            m.threads.unlock();
            return nullptr;
        }
    }
    ++m.depth;
    locked_ = true;
    return view_;
}

// Must run on the thread that called Lock, since it unlocks that thread's hold on the recursive
// mutex.
bool CMemMapFile::Unlock() {
    if (!locked_ || !mutex_) return false;
    NamedLock& m = *mutex_;
    // The flock is released only when the last holder in this process unlocks.
    if (--m.depth == 0) ::flock(m.fd, LOCK_UN);
    locked_ = false;
    m.threads.unlock();
    return true;
}

void CMemMapFile::Close() {
    Unlock();
    if (mapBase_) {
        // Writable views are flushed to the file before unmapping.
        if (!readOnly_) ::msync(mapBase_, mapLength_, MS_SYNC);
        // The guard is dropped before munmap, so the handler stops matching addresses that may be
        // reused afterwards.
        unguardView(guardSlot_);
        guardSlot_ = -1;
        ::munmap(mapBase_, mapLength_);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    mapBase_ = nullptr;
    view_ = nullptr;
    mapLength_ = 0;
    viewSize_ = 0;
    readOnly_ = true;
    name_.clear();
    // Drops only this object's reference; the registry keeps the NamedLock and its lock-file
    // descriptor.
    mutex_.reset();
    locked_ = false;
}

std::string TruncatedWhileReadText(const std::string& path) {
    // The "\r" separates the path from the reason.
    return path + "\rThe file was cut short while it was read; it is not complete.";
}

} // namespace files
