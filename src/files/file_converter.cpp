#include "files/file_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>
#include <vector>

#include "files/byte_io.h"
#include "files/measurement_conversion.h"
#include "files/pd_file.h"
#include "files/raw_record.h"
#include "files/raw_walk.h"
#include "files/record_time.h"
#include "files/temporary_file.h"
#include "files/writeback.h"
#include "platform/prompter.h"

namespace files {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

constexpr const char* kPlanEndings[9] = {"_aa.prf", "_a0.prf", "_a1.prf", "_ba.prf", "_b0.prf",
                                         "_b1.prf", "_ia.prf", "_i0.prf", "_i1.prf"};

// Output file with a large write buffer, so that records cost no system call of their own.
// It is written under a temporary name; the extraction renames it once the whole walk has
// succeeded, so a failed run leaves earlier plan files as they were.
class PlanFileWriter {
public:
    static constexpr size_t kBufferSize = 1 << 20;

    // A written file waiting for its rename.
    struct Pending {
        std::filesystem::path temporary;
        std::filesystem::path target;
    };

    ~PlanFileWriter() { abandon(); }

    // 0 or the errno of the failure.
    int create(const std::string& path) {
        abandon();
        fd_ = CreateTemporaryBeside(path, temporary_);
        if (fd_ < 0) return errno;
        target_ = path;
        buf_.clear();
        writeback_.Reset();
        return 0;
    }
    bool isOpen() const { return fd_ >= 0; }

    int write(const uint8_t* data, size_t n) {
        if (fd_ < 0) return EBADF;
        if (buf_.size() + n > kBufferSize) {
            if (int err = flush()) return err;
            if (n >= kBufferSize) return writeAll(data, n);
        }
        // The buffer grows with what is written, up to kBufferSize; a small file costs no
        // megabyte of its own.
        buf_.insert(buf_.end(), data, data + n);
        return 0;
    }

    // Flushes and closes; 0 or the errno of the first failure. The written file goes to
    // `pending` (or is removed when that is null); after a failure it is removed.
    int close(std::vector<Pending>* pending) {
        if (fd_ < 0) return 0;
        int err = flush();
        // On the disk before it is renamed over an earlier file: a crash right after the rename
        // must not leave an empty plan file in place of a good one. The writeback started during
        // the walk leaves little to wait for.
        if (err == 0 && pending && ::fsync(fd_) != 0) err = errno;
        if (::close(fd_) != 0 && err == 0) err = errno;
        fd_ = -1;
        if (err != 0 || !pending) {
            DiscardTemporary(temporary_);
        } else {
            pending->push_back({temporary_, target_});
        }
        temporary_.clear();
        return err;
    }

    // Closes and removes the file without reporting anything (after an error has been reported).
    void abandon() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
            DiscardTemporary(temporary_);
            temporary_.clear();
        }
        buf_.clear();
    }

private:
    int flush() {
        const int err = buf_.empty() ? 0 : writeAll(buf_.data(), buf_.size());
        buf_.clear();
        return err;
    }
    int writeAll(const uint8_t* p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (w == 0) return EIO;
            p += w;
            n -= static_cast<size_t>(w);
            writeback_.Wrote(fd_, static_cast<uint64_t>(w));
        }
        return 0;
    }

    files::ProgressiveWriteback writeback_;
    int fd_ = -1;
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    std::vector<uint8_t> buf_;
};

// The clock of a record is kept as its first 12 bytes and decoded only when the entry is listed.
struct ClockBytes {
    std::array<uint8_t, 12> bytes{};
    bool set = false;
};

struct OutputFile {
    PlanFileWriter writer;
    CDataFile entry;
    ClockBytes first, last;

    void stamp(const uint8_t* record) {
        std::memcpy(last.bytes.data(), record, last.bytes.size());
        last.set = true;
        if (!first.set) first = last;
    }
    bool empty() const { return !first.set; }
    // The entry with the times of its first and last record.
    const CDataFile& listed() {
        entry.firstTime = first.set ? RecordTime(first.bytes.data(), first.bytes.size()) : CSystemTime();
        entry.lastTime = last.set ? RecordTime(last.bytes.data(), last.bytes.size()) : CSystemTime();
        return entry;
    }
    void resetTimes() {
        first = ClockBytes{};
        last = ClockBytes{};
        entry.firstTime.SetNull();
        entry.lastTime.SetNull();
    }
};

DeploymentTime localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    DeploymentTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

class Extraction : public IRawRecordConsumer {
public:
    Extraction(std::string rawPath, CDataFileList& list, DeploymentTime deployment)
        : rawPath_(std::move(rawPath)), list_(list), listed_(list.size()), deployment_(deployment) {}
    ~Extraction() override { abandonAll(); }

    RawWalkAction OnTextRecord(const uint8_t* record, size_t recordBytes, uint8_t textId,
                               const std::string& text) override {
        config_.Parse(text);
        config_.textIdentifier12 = textId == kTextIdAcquisition;
        bool ok = true;
        if (counter_ == 0) {
            ok = createSegment(0, record, recordBytes);
        } else if (counter_ == 1) {
            split_ = platform::prompter().askYesNo(
                "The file contains multiple segments.\r\rDo you want to split the segments into files?",
                platform::MessageIcon::Question);
            if (split_) ok = closeSegment() && createSegment(counter_, record, recordBytes);
        } else if (split_) {
            ok = closeSegment() && createSegment(counter_, record, recordBytes);
        }
        ++counter_;
        return ok ? RawWalkAction::Continue : RawWalkAction::Stop;
    }

    RawWalkAction OnRecord(const uint8_t* record, size_t recordBytes) override {
        const uint8_t id = record[2];
        if (id != kRawIdBurst && id != kRawIdAverage && id != kRawIdInterleaved) return RawWalkAction::Continue;
        // The plan decides which beam counts the conversion lays the record out for.
        int plan = 0;
        if (recordBytes >= kRawHeaderSize + kelpa::kStatus + 4)
            plan = (readU32(record + kRawHeaderSize + kelpa::kStatus) >> 16) & 1;
        const PlanBeamCounts counts = {files_[plan][0].entry.beamCount, files_[plan][1].entry.beamCount,
                                       files_[plan][2].entry.beamCount};
        int planIndex = 0;
        uint8_t identifier = 0;
        if (!ConvertMeasurementRecord(record, counts, buffer_, planIndex, identifier)) return RawWalkAction::Continue;
        if (planIndex < 0 || planIndex > 1) return RawWalkAction::Continue;
        const int kind = identifier == kRawIdAverage ? kKindAveraged
                         : identifier == kRawIdBurst ? kKindBurst
                                                     : kKindInterleaved;
        OutputFile& target = files_[planIndex][kind];
        // A record for a file this configuration did not create ends the extraction; what was
        // written up to it stays.
        if (!target.writer.isOpen()) {
            stopAt(planIndex, kind);
            return RawWalkAction::Stop;
        }
        if (int err = target.writer.write(buffer_.data(), buffer_.size())) {
            fail(err);
            return RawWalkAction::Stop;
        }
        target.stamp(buffer_.data());
        if (kind == kKindAveraged && merged_.writer.isOpen()) {
            if (int err = merged_.writer.write(buffer_.data(), buffer_.size())) {
                fail(err);
                return RawWalkAction::Stop;
            }
            merged_.stamp(buffer_.data());
        }
        return RawWalkAction::Written;
    }

    // End of the raw file: list what holds data, then give every written file its name.
    // A plan file that received nothing is not kept (nor an earlier file of its name).
    bool finish() {
        std::vector<std::filesystem::path> unused;
        if (merged_.writer.isOpen()) {
            if (int err = merged_.writer.close(&pending_)) return fail(err);
            list_.push_back(merged_.listed());
        }
        for (auto& plan : files_) {
            for (int kind : {kKindBurst, kKindAveraged, kKindInterleaved}) {
                OutputFile& f = plan[kind];
                if (!f.writer.isOpen()) continue;
                if (f.empty()) {
                    if (int err = f.writer.close(nullptr)) return fail(err);
                    unused.emplace_back(f.entry.path);
                } else {
                    if (int err = f.writer.close(&pending_)) return fail(err);
                    list_.push_back(f.listed());
                }
            }
        }
        for (size_t i = 0; i < pending_.size(); ++i) {
            if (int err = CommitTemporary(pending_[i].temporary, pending_[i].target)) {
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return fail(err);
            }
        }
        pending_.clear();
        for (const auto& path : unused) ::unlink(path.c_str());
        return true;
    }

    // After a failure: close everything without listing and remove what this run wrote.
    void abandonAll() {
        merged_.writer.abandon();
        for (auto& plan : files_)
            for (auto& f : plan) f.writer.abandon();
        for (const auto& p : pending_) DiscardTemporary(p.temporary);
        pending_.clear();
    }

private:
    // Stops at the record in buffer_, which has no file: every file written so far is closed,
    // put on the disk and given its name, but nothing is listed. An I/O failure on the way is
    // reported as such and keeps nothing of this run.
    void stopAt(int plan, int kind) {
        constexpr size_t kMaxNamesShown = 8;
        const std::string what = strayRecordText(plan, kind);
        std::vector<std::filesystem::path> kept;
        auto keep = [&](OutputFile& f) {
            if (!f.writer.isOpen()) return 0;
            return f.writer.close(&pending_);
        };
        if (int err = keep(merged_)) return void(fail(err));
        for (auto& p : files_)
            for (auto& f : p)
                if (int err = keep(f)) return void(fail(err));
        for (size_t i = 0; i < pending_.size(); ++i) {
            if (int err = CommitTemporary(pending_[i].temporary, pending_[i].target)) {
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return void(fail(err));
            }
            kept.push_back(pending_[i].target);
        }
        pending_.clear();
        list_.resize(listed_);
        std::string text = rawPath_ + "\r" + what + "\rThe extraction stopped at this record; ";
        if (kept.empty()) {
            text += "no plan file was written.";
        } else {
            text += kept.size() == 1 ? "the plan file written up to it is kept"
                                     : "the " + std::to_string(kept.size()) + " plan files written up to it are kept";
            // Names only while the message stays short; a split file can have many segments.
            if (kept.size() <= kMaxNamesShown) {
                text += ":";
                for (const auto& k : kept) text += "\r" + k.filename().string();
            } else {
                text += ".";
            }
        }
        platform::prompter().message(text, platform::MessageIcon::Error);
    }

    // What is wrong with the record in buffer_ that must go to the file of `plan` and `kind`.
    std::string strayRecordText(int plan, int kind) const {
        const std::string record =
            "The measurement record of " + RecordTime(buffer_.data(), buffer_.size()).Format();
        if (counter_ == 0) return record + " comes before the first configuration record.";
        const char* planName = plan == 1 ? "alternate plan" : "main plan";
        // Without splitting, the files of the first segment take every later record; its
        // configuration decides which files exist.
        const std::string configuration =
            split_ || counter_ == 1 ? "this configuration" : "the configuration of the first segment (not split)";
        if (plan >= filesPlanCount_)
            return record + " is a measurement record of the " + planName + ", which " + configuration +
                   " does not enable.";
        const char* kindName = kind == kKindAveraged ? "averaged current profiles"
                               : kind == kKindBurst  ? "bursts"
                                                     : "interleaved vertical-beam bursts";
        return record + " is a measurement record of " + kindName + " of the " + planName + ", which " +
               configuration + " does not record.";
    }

    // Shows "<raw path>\r<error text>" and always returns false. Nothing of this run is listed:
    // the files of closed segments are removed too.
    bool fail(int err) {
        abandonAll();
        list_.resize(listed_);
        platform::prompter().message(rawPath_ + "\r" + std::system_category().message(err),
                                     platform::MessageIcon::Error);
        return false;
    }

    bool closeSegment() {
        if (merged_.writer.isOpen()) {
            if (int err = merged_.writer.close(&pending_)) return fail(err);
            list_.push_back(merged_.listed());
        }
        for (auto& plan : files_) {
            for (int kind : {kKindBurst, kKindAveraged, kKindInterleaved}) {
                OutputFile& f = plan[kind];
                if (!f.writer.isOpen()) continue;
                if (int err = f.writer.close(&pending_)) return fail(err);
                list_.push_back(f.listed());
            }
        }
        merged_.resetTimes();
        for (auto& plan : files_)
            for (auto& f : plan) f.resetTimes();
        return true;
    }

    bool openFile(OutputFile& f, const std::string& path, int kind, int plan, const PlanHeader& header,
                  const uint8_t* textRecord, size_t textBytes) {
        f.entry = CDataFile{};
        f.resetTimes();
        f.entry.path = path;
        f.entry.kind = kind;
        f.entry.plan = plan;
        f.entry.beamCount = readU16(header.user() + userconf::kBeams);
        if (int err = f.writer.create(path)) return fail(err);
        if (int err = f.writer.write(header.bytes.data(), header.bytes.size())) return fail(err);
        if (int err = f.writer.write(textRecord, textBytes)) return fail(err);
        return true;
    }

    bool createSegment(int segment, const uint8_t* textRecord, size_t textBytes) {
        const int planCount = config_.PlanCount();
        filesPlanCount_ = planCount;
        for (int p = 0; p < planCount; ++p) {
            const PlanSchedule& sched = config_.plan[p];
            PlanHeader header;
            if (sched.averagingEnabled && files::BuildPlanHeader(config_, p, kKindAveraged, header, deployment_)) {
                if (!openFile(files_[p][kKindAveraged], CFileConverter::PlanFileName(rawPath_, segment, p, kKindAveraged),
                              kKindAveraged, p, header, textRecord, textBytes))
                    return false;
                if (planCount == 2 && p == 0 && config_.plan[0].burstEnabled && config_.plan[1].burstEnabled) {
                    if (!openFile(merged_, CFileConverter::PlanFileName(rawPath_, segment, -1, kKindAveraged),
                                  kKindAveraged, 0, header, textRecord, textBytes))
                        return false;
                }
            }
            if (!sched.burstEnabled) continue;
            for (int kind : {kKindBurst, kKindInterleaved}) {
                if (kind == kKindInterleaved && !config_.BurstUsesVerticalBeam(p)) break;
                if (!files::BuildPlanHeader(config_, p, kind, header, deployment_)) continue;
                OutputFile& f = files_[p][kind];
                if (!openFile(f, CFileConverter::PlanFileName(rawPath_, segment, p, kind), kind, p, header, textRecord,
                              textBytes))
                    return false;
                f.entry.samples = readU16(header.user() + userconf::kSamples);
                f.entry.interval = readU16(header.user() + userconf::kMeasurementInterval);
                f.entry.waveFlag = false;
            }
        }
        return true;
    }

    std::string rawPath_;
    CDataFileList& list_;
    size_t listed_;  // entries of the list before this run
    DeploymentTime deployment_;
    CKelpaConfig config_;
    int counter_ = 0;
    bool split_ = false;
    int filesPlanCount_ = 0;  // plans of the configuration that created the open files
    OutputFile files_[2][3];
    OutputFile merged_;
    std::vector<PlanFileWriter::Pending> pending_;
    PlanRecordBuffer buffer_;
};

} // namespace

bool CFileConverter::IsRawFile(const std::string& path) { return endsWith(lower(path), ".kelpa"); }

bool CFileConverter::ParsePlanEnding(const std::string& name, int& kind, int& plan) {
    const std::string l = lower(name);
    for (const char* e : kPlanEndings) {
        if (!endsWith(l, e)) continue;
        kind = e[1] == 'a' ? kKindAveraged : e[1] == 'b' ? kKindBurst : kKindInterleaved;
        plan = e[2] == '1' ? 1 : e[2] == '0' ? 0 : -1;
        return true;
    }
    return false;
}

std::string CFileConverter::PlanFileName(const std::string& rawPath, int segment, int plan, int kind,
                                         bool waveForm) {
    std::string name = IsRawFile(rawPath) ? rawPath.substr(0, rawPath.size() - 6) : rawPath;
    if (segment > 0) name += std::to_string(segment);
    name += kind == kKindBurst ? "_B" : kind == kKindInterleaved ? "_I" : "_A";
    name += plan < 0 ? "A" : plan == 1 ? "1" : "0";
    name += waveForm && kind == kKindBurst ? ".wpr" : ".prf";
    return name;
}

bool CFileConverter::BuildPlanHeader(const CKelpaConfig& config, int plan, int kind, PlanHeader& out) const {
    return files::BuildPlanHeader(config, plan, kind, out, deployment_.value_or(localNow()));
}

namespace {

// Plan files of the raw file's first segment, in name order.
std::vector<std::filesystem::path> findPlanFiles(const std::string& rawPath) {
    std::vector<std::filesystem::path> found;
    const std::filesystem::path raw(rawPath);
    const std::string stem = lower(raw.stem().string());
    std::filesystem::path folder = raw.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return found;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        const std::string l = lower(name);
        // stem + "_??.*"
        if (l.size() < stem.size() + 4 || l.compare(0, stem.size(), stem) != 0 || l[stem.size()] != '_' ||
            l[stem.size() + 3] != '.')
            continue;
        std::error_code sec;
        const auto size = std::filesystem::file_size(it->path(), sec);
        if (sec || size == 0 || endsWith(l, ".wpb")) continue;
        const std::string full = lower(it->path().string());
        const std::string tail = full.size() > 8 ? full.substr(full.size() - 8) : full;
        bool known = false;
        for (const char* e : kPlanEndings)
            if (tail.find(e) != std::string::npos) known = true;
        if (known) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

bool CFileConverter::PlanFilesExist(const std::string& rawPath) { return !findPlanFiles(rawPath).empty(); }

void CFileConverter::CollectPlanFiles(const std::string& rawPath, CDataFileList& list) {
    for (const auto& path : findPlanFiles(rawPath)) {
        CDataFile e;
        e.path = path.string();
        const std::string full = lower(e.path);
        const std::string tail = full.size() > 8 ? full.substr(full.size() - 8) : full;
        for (const char* ending : kPlanEndings) {
            if (tail.find(ending) == std::string::npos) continue;
            e.kind = ending[1] == 'a' ? kKindAveraged : ending[1] == 'b' ? kKindBurst : kKindInterleaved;
            e.plan = ending[2] == '1' ? 1 : 0;
            break;
        }
        auto pd = std::make_unique<CPdFile>();
        if (pd->Open(e.path)) {
            e.firstTime = pd->FirstTime();
            e.lastTime = pd->LastTime();
            e.beamCount = pd->Beams();
            e.plan = pd->Conf().IsAlternatePlan() ? 1 : 0;
            e.waveFlag = false;
            e.samples = static_cast<int>(pd->Conf().Samples());
            e.extraCount = std::max(1, pd->Cells() - 15);
            e.interval = static_cast<int>(pd->Conf().MeasurementInterval());
            pd->Close();
        }
        list.push_back(e);
    }
}

bool CFileConverter::ExtractPlanFiles(const std::string& rawPath, CDataFileList& list,
                                      const platform::ProgressFn& progress) {
    Extraction extraction(rawPath, list, deployment_.value_or(localNow()));
    const RawWalkResult r = WalkRawFile(rawPath, progress, extraction);
    if (r != RawWalkResult::Completed) {
        extraction.abandonAll();
        return false;
    }
    return extraction.finish();
}

} // namespace files
