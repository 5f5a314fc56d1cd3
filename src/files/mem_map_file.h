#pragma once
// A file mapped read-only (or read/write) into memory, guarded by a named lock shared by all
// mappings of the same name: an flock on a per-user lock file (between processes) plus an
// in-process recursive mutex, so the thread that holds it may lock it again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace files {

class CMemMapFile {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
    // Share modes (kept for callers; every mapping is shared on this platform).
    static constexpr uint32_t kShareRead = 1;
    static constexpr uint32_t kShareWrite = 2;

    CMemMapFile();
    ~CMemMapFile();
    CMemMapFile(const CMemMapFile&) = delete;
    CMemMapFile& operator=(const CMemMapFile&) = delete;

    // Maps `viewSize` bytes (0: to the end of the file) from `viewOffset`. With `nameFromPath`
    // the mapping is named after the path (separators replaced by "_", upper-cased); else it
    // is unnamed and shares the lock "MUTEX" with every other unnamed mapping. Fails, with
    // everything closed, on a missing or empty file or an offset/size outside the file.
    bool MapFile(const std::filesystem::path& path, bool readOnly = true, uint32_t shareMode = kShareRead | kShareWrite,
                 bool nameFromPath = false, bool sparse = false, uint64_t viewOffset = 0, size_t viewSize = 0,
                 const void* securityAttributes = nullptr);

    // Waits for the lock (milliseconds, or kInfinite) and returns the view; null on timeout or
    // when nothing is mapped. Locking an object that is already locked returns the view.
    uint8_t* Lock(uint32_t timeoutMs = kInfinite);
    // Releases the lock; false when this object does not hold it.
    bool Unlock();
    // Unlocks, flushes a writable view, unmaps and resets the object.
    void Close();

    bool IsMapped() const { return view_ != nullptr; }
    bool IsLocked() const { return locked_; }
    bool IsReadOnly() const { return readOnly_; }
    size_t GetViewSize() const { return viewSize_; }
    const std::string& GetName() const { return name_; }
    // The view without taking the lock (null when not mapped).
    uint8_t* GetView() const { return view_; }
    // A read-only view whose file was cut short while mapped: the pages past the new end read
    // as zeros instead of killing the process with SIGBUS, and this turns true.
    bool Truncated() const;
    // The system error of the last failed MapFile or Lock.
    std::error_code GetLastError() const { return lastError_; }

    // Name of the lock that guards the mapping named `mappingName`.
    static std::string MutexName(const std::string& mappingName) { return mappingName + "MUTEX"; }
    // Mapping name for a path: separators replaced by "_", upper-cased.
    static std::string MappingNameFromPath(const std::filesystem::path& path);
    // The per-user lock file behind the lock of a mapping name.
    static std::filesystem::path LockFilePath(const std::string& mappingName);

    struct NamedLock;

private:
    int fd_ = -1;
    uint8_t* view_ = nullptr;   // start of the requested view
    void* mapBase_ = nullptr;   // page-aligned start of the mapping
    size_t mapLength_ = 0;
    size_t viewSize_ = 0;
    bool readOnly_ = true;
    std::string name_;
    std::shared_ptr<NamedLock> mutex_;
    bool locked_ = false;
    int guardSlot_ = -1;        // slot of the SIGBUS guard of a read-only view
    std::error_code lastError_;
};

// Message for a mapped file that was cut short while it was read: "<path>\r" + the reason.
std::string TruncatedWhileReadText(const std::string& path);

} // namespace files
