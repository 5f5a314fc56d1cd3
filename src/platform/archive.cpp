/*
 * Serialises values into and out of a little-endian byte buffer. A storing archive appends to buf_
 * through the write methods, and a loading archive hands out bytes from pos_ through take, which
 * every read goes through. Both directions share the sticky failed_ flag, which is set by a write
 * to a loading archive, by a short or malformed read, or by an oversized length; nothing clears
 * it. loadFile and saveToFile move the whole buffer between a file and memory in one step.
 * utf16ToUtf8 converts the 16-bit text form that readString also accepts.
 */
#include "platform/archive.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

CArchive CArchive::loadFile(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    CArchive ar(std::vector<uint8_t>{});
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            // An ifstream does not promise to set errno, so a zero errno falls back to ENOENT. The
            // returned archive is an empty loading archive marked failed, so every read on it
            // yields zero values.
            ec = std::error_code(errno ? errno : ENOENT, std::generic_category());
            ar.setFailed();
            return ar;
        }
        // Reads to end of file in one pass; the extra parentheses keep this a variable definition
        // rather than a function declaration.
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // bad() marks a read error, whereas reaching end of file, the normal end here, sets only
        // eof and fail.
        if (in.bad()) {
            ec = std::make_error_code(std::errc::io_error);
            ar.setFailed();
            return ar;
        }
        return CArchive(std::move(data));
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
    } catch (...) {
        ec = std::make_error_code(std::errc::io_error);
    }
    ar.setFailed();
    return ar;
}

bool CArchive::saveToFile(const std::filesystem::path& path, std::error_code& ec) const {
    // Written to a temporary file beside the target and renamed over it, so a failed write
    // (a full disk, say) leaves an earlier file as it was.
    ec.clear();
    // The temporary name is the target plus ".tmp" in the same directory, e.g. "site.dat" becomes
    // "site.dat.tmp", so the rename below replaces the target in one step.
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    // Every failure after the temporary file exists goes through here and removes it; callers
    // capture errno before close can change it.
    const auto fail = [&](int err) {
        ec = std::error_code(err ? err : EIO, std::generic_category());
        ::unlink(tmp.c_str());
        return false;
    };
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        ec = std::error_code(errno ? errno : EACCES, std::generic_category());
        return false;
    }
    const uint8_t* p = buf_.data();
    size_t left = buf_.size();
    // write may accept fewer bytes than asked, so the loop advances by what was written, and EINTR
    // retries the same chunk. An empty buffer skips the loop and still yields an empty file.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data is flushed to the device before the rename, so the target name never points at
    // contents that exist only in memory.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (::close(fd) != 0) return fail(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
    return true;
}

bool CArchive::canWrite() {
    // Any write to a loading archive marks it failed and writes nothing.
    if (mode_ != Mode::Store) failed_ = true;
    return mode_ == Mode::Store;
}

void CArchive::writeByte(uint8_t v) {
    if (canWrite()) buf_.push_back(v);
}

void CArchive::writeUInt16(uint16_t v) {
    if (!canWrite()) return;
    buf_.push_back(static_cast<uint8_t>(v));
    buf_.push_back(static_cast<uint8_t>(v >> 8));
}

void CArchive::writeUInt32(uint32_t v) {
    if (!canWrite()) return;
    for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void CArchive::writeDouble(double v) {
    uint64_t u;
    // The bit pattern goes out as two 32-bit halves, low half first, giving eight little-endian
    // bytes whatever the host order.
    std::memcpy(&u, &v, 8);
    writeUInt32(static_cast<uint32_t>(u));
    writeUInt32(static_cast<uint32_t>(u >> 32));
}

void CArchive::writeBytes(const void* data, size_t n) {
    if (!canWrite() || n == 0) return;
    const auto* p = static_cast<const uint8_t*>(data);
    buf_.insert(buf_.end(), p, p + n);
}

void CArchive::writeString(std::string_view s) {
    if (!canWrite()) return;
    const size_t n = s.size();
    // 0xFF introduces a longer prefix, so one-byte lengths stop at 0xFE. 0xFFFE is the wide marker
    // and 0xFFFF the 32-bit escape, so 16-bit lengths stop at 0xFFFD. E.g. 300 gives FF 2C 01,
    // while 0xFFFE itself needs FF FF FF FE FF 00 00.
    if (n < 0xFF) {
        writeByte(static_cast<uint8_t>(n));
    } else if (n < 0xFFFE) {
        writeByte(0xFF);
        writeUInt16(static_cast<uint16_t>(n));
    } else {
        // Longer lengths cannot be encoded; the archive fails and writes nothing.
        if (n > 0xFFFFFFFFu) { failed_ = true; return; }
        writeByte(0xFF);
        writeUInt16(0xFFFF);
        writeUInt32(static_cast<uint32_t>(n));
    }
    writeBytes(s.data(), n);
}

void CArchive::writeCount(size_t count) {
    // 0xFFFF is the escape, so 65535 items or more take FF FF plus a 32-bit count.
    if (count < 0xFFFF) {
        writeUInt16(static_cast<uint16_t>(count));
    } else {
        if (count > 0xFFFFFFFFu) { failed_ = true; return; }
        writeUInt16(0xFFFF);
        writeUInt32(static_cast<uint32_t>(count));
    }
}

const uint8_t* CArchive::take(size_t n) {
    // Comparing with remaining() instead of adding n to pos_ cannot overflow for huge n. Once
    // failed, every later take fails even while bytes remain.
    if (failed_ || mode_ != Mode::Load || remaining() < n) {
        failed_ = true;
        return nullptr;
    }
    const uint8_t* p = buf_.data() + pos_;
    pos_ += n;
    return p;
}

uint8_t CArchive::readByte() {
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
}

uint16_t CArchive::readUInt16() {
    const uint8_t* p = take(2);
    return p ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
}

uint32_t CArchive::readUInt32() {
    const uint8_t* p = take(4);
    if (!p) return 0;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

double CArchive::readDouble() {
    const uint8_t* p = take(8);
    if (!p) return 0.0;
    uint64_t u = 0;
    // Assembled from the last byte down, so p[0] lands in the low eight bits.
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

bool CArchive::readBytes(void* out, size_t n) {
    const uint8_t* p = take(n);
    if (!p) return false;
    // memcpy is skipped for n = 0, so out may be null then.
    if (n) std::memcpy(out, p, n);
    return true;
}

// Length prefix: byte < 0xFF; else u16 < 0xFFFE; 0xFFFE switches to 16-bit characters and a
// further prefix follows; 0xFFFF is followed by a 32-bit length.
bool CArchive::readLength(uint32_t& len, bool& wide) {
    wide = false;
    // At most two prefixes are read, since the wide marker may precede one ordinary prefix. Trace:
    // FF FE FF 05 gives w = 0xFFFE in round one and b = 5 in round two, so len = 5 with wide set.
    for (int round = 0; round < 2; ++round) {
        const uint8_t b = readByte();
        if (failed_) return false;
        if (b < 0xFF) { len = b; return true; }
        const uint16_t w = readUInt16();
        if (failed_) return false;
        if (w == 0xFFFE) {
            if (wide) break; // a second wide marker is malformed
            wide = true;
            continue;
        }
        if (w < 0xFFFE) { len = w; return true; }
        len = readUInt32();
        return !failed_;
    }
    // Reached only when a second wide marker follows the first.
    failed_ = true;
    return false;
}

std::string CArchive::readString() {
    uint32_t len = 0;
    bool wide = false;
    if (!readLength(len, wide)) return {};
    const size_t bytes = static_cast<size_t>(len) * (wide ? 2 : 1);
    // take checks the length against the bytes left before anything is allocated, so a corrupt
    // length fails the archive instead of reserving memory; a wide len of 5 consumes 10 bytes.
    const uint8_t* p = take(bytes);
    if (!p) return {};
    if (!wide) return std::string(reinterpret_cast<const char*>(p), bytes);
    std::vector<uint16_t> units(len);
    for (size_t i = 0; i < len; ++i) units[i] = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    return utf16ToUtf8(units.data(), units.size());
}

size_t CArchive::readCount() {
    const uint16_t c = readUInt16();
    if (failed_) return 0;
    if (c != 0xFFFF) return c;
    const uint32_t c32 = readUInt32();
    return failed_ ? 0 : c32;
}

static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf16ToUtf8(const uint16_t* units, size_t count) {
    std::string out;
    // One byte per unit is a lower bound on the output size.
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t u = units[i];
        // A high surrogate followed by a low one forms one code point, e.g. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is skipped.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A surrogate without its partner, including a high one at the end, becomes U+FFFD.
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

} // namespace platform
