#pragma once
// Binary archive of the workspace file and of the serialisable parameter records.
// Encodings (little-endian): 32-bit integers, IEEE doubles, bools as 32-bit 0/1,
// texts with a length prefix (byte; 0xFF + u16; 0xFF + 0xFFFF + u32) and 8-bit characters
// (UTF-8 here), list counts (u16; 0xFFFF + u32). Reading also accepts the 16-bit-character
// text form (prefix 0xFF 0xFFFE, then a second prefix and UTF-16LE characters).
//
// Errors never throw: a read past the end, a malformed prefix or a write to a loading
// archive sets a sticky failure flag; reads then return zero values and empty texts.
// Callers check ok() after reading a record (and inside loops driven by counts read).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

class CArchive {
public:
    enum class Mode { Store, Load };

    // A storing archive over an empty buffer.
    CArchive() : mode_(Mode::Store) {}
    // A loading archive over `data`.
    explicit CArchive(std::vector<uint8_t> data) : mode_(Mode::Load), buf_(std::move(data)) {}

    // Loads the whole file into a loading archive. On failure `ec` is set and the archive
    // is a failed loading archive.
    static CArchive loadFile(const std::filesystem::path& path, std::error_code& ec);
    // Writes the stored bytes to `path` through a temporary file that replaces it only when
    // everything was written; an earlier file survives a failure. False with `ec` set on failure.
    bool saveToFile(const std::filesystem::path& path, std::error_code& ec) const;

    bool IsStoring() const { return mode_ == Mode::Store; }
    bool IsLoading() const { return mode_ == Mode::Load; }
    bool ok() const { return !failed_; }
    bool failed() const { return failed_; }
    void setFailed() { failed_ = true; }

    const std::vector<uint8_t>& buffer() const { return buf_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return pos_ <= buf_.size() ? buf_.size() - pos_ : 0; }

    // Writing.
    void writeByte(uint8_t v);
    void writeUInt16(uint16_t v);
    void writeInt16(int16_t v) { writeUInt16(static_cast<uint16_t>(v)); }
    void writeUInt32(uint32_t v);
    void writeInt32(int32_t v) { writeUInt32(static_cast<uint32_t>(v)); }
    void writeDouble(double v);
    void writeBool(bool v) { writeInt32(v ? 1 : 0); }
    void writeBytes(const void* data, size_t n);
    void writeString(std::string_view s);
    void writeCount(size_t count);

    // Reading.
    uint8_t readByte();
    uint16_t readUInt16();
    int16_t readInt16() { return static_cast<int16_t>(readUInt16()); }
    uint32_t readUInt32();
    int32_t readInt32() { return static_cast<int32_t>(readUInt32()); }
    double readDouble();
    bool readBool() { return readInt32() != 0; }
    bool readBytes(void* out, size_t n);
    std::string readString();
    size_t readCount();

    // Symmetric exchange for Serialize: writes when storing, reads when loading.
    void exchange(int32_t& v) { if (IsStoring()) writeInt32(v); else v = readInt32(); }
    void exchange(double& v) { if (IsStoring()) writeDouble(v); else v = readDouble(); }
    void exchange(bool& v) { if (IsStoring()) writeBool(v); else v = readBool(); }
    void exchange(std::string& v) { if (IsStoring()) writeString(v); else v = readString(); }

private:
    bool canWrite();
    const uint8_t* take(size_t n); // null (and failed) when fewer than n bytes remain
    bool readLength(uint32_t& len, bool& wide);

    Mode mode_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// UTF-16LE code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const uint16_t* units, size_t count);

} // namespace platform
