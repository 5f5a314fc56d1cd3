#include "export/raw_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <vector>

#include "export/export_selection.h"
#include "export/text_format.h"
#include "files/byte_io.h"
#include "files/file_info.h"
#include "files/legacy_config.h"
#include "files/plan_record.h"
#include "files/raw_record.h"
#include "files/record_checksum.h"
#include "files/record_time.h"
#include "files/temporary_file.h"
#include "platform/prompter.h"

namespace exporting {

// ---- ExportTextFile ------------------------------------------------------------------------

ExportTextFile::~ExportTextFile() { Discard(); }

bool ExportTextFile::Create(const std::string& path, bool readWrite) {
    Discard();
    path_ = path;
    buffer_.clear();
    error_ = 0;
    writeback_.Reset();
    fd_ = files::CreateTemporaryBeside(path, temporary_, readWrite);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    // The buffer grows with the text (its capacity is kept across flushes): a small file
    // costs no megabyte of its own.
    return true;
}

bool ExportTextFile::Flush() {
    if (fd_ < 0) {
        buffer_.clear();
        return error_ == 0;
    }
    size_t done = 0;
    while (done < buffer_.size() && error_ == 0) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
        writeback_.Wrote(fd_, static_cast<uint64_t>(n));
    }
    buffer_.clear();
    return error_ == 0;
}

void ExportTextFile::StartWriteback() {
    if (fd_ < 0 || !Flush()) return;
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool ExportTextFile::Finish() {
    if (fd_ < 0) return error_ == 0;
    Flush();
    if (error_ == 0 && ::fdatasync(fd_) != 0) error_ = errno;
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    if (error_ != 0) {
        files::DiscardTemporary(temporary_);
        temporary_.clear();
    }
    return error_ == 0;
}

bool ExportTextFile::Commit() {
    if (fd_ >= 0 && !Finish()) return false;
    if (temporary_.empty()) return error_ == 0;
    if (error_ == 0) error_ = files::CommitTemporary(temporary_, path_);
    else files::DiscardTemporary(temporary_);
    temporary_.clear();
    return error_ == 0;
}

bool ExportTextFile::Close() { return Finish() && Commit(); }

void ExportTextFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    files::DiscardTemporary(temporary_);
    temporary_.clear();
    buffer_.clear();
}

// ---- Reading the plan file in large blocks -------------------------------------------------

namespace {

constexpr size_t kReadBlock = size_t(4) << 20;
constexpr size_t kMaxRecordBytes = 0xFFFF * 2;  // largest size a record's word count allows
constexpr size_t kRecognitionBytes = files::m2b::kCellsHigh + 1;

// A window over the reader's file that holds at least the bytes asked for (fewer only at the
// end of the file).
class ReadWindow {
public:
    ReadWindow(files::CPdFile& reader, uint64_t length) : reader_(reader), length_(length) {
        // A refill never reads past the file's length, so a small file needs no more room.
        buffer_.resize(static_cast<size_t>(std::min<uint64_t>(kReadBlock + kMaxRecordBytes, length)));
    }

    // Points `p` at file position `pos` with `avail` bytes after it (at least min(need, rest of
    // the file)). False on a read error (errno kept).
    bool fetch(uint64_t pos, size_t need, const uint8_t*& p, size_t& avail) {
        const uint64_t rest = pos < length_ ? length_ - pos : 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(need, rest));
        if (pos < start_ || pos + want > start_ + size_) {
            if (!refill(pos)) return false;
        }
        p = buffer_.data() + (pos - start_);
        avail = static_cast<size_t>(start_ + size_ - pos);
        return true;
    }

private:
    bool refill(uint64_t pos) {
        const uint64_t rest = pos < length_ ? length_ - pos : 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), rest));
        start_ = pos;
        size_ = 0;
        if (!reader_.Seek(pos)) {
            errno = EBADF;
            return false;
        }
        while (size_ < want) {
            errno = 0;
            const size_t got = reader_.Read(buffer_.data() + size_, want - size_);
            if (got == 0) {
                // The file is shorter than it was: treat as its end unless the system says why.
                if (errno != 0) return false;
                length_ = pos + size_;
                break;
            }
            size_ += got;
        }
        return true;
    }

    files::CPdFile& reader_;
    uint64_t length_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;
    size_t size_ = 0;
};

// Size in bytes a record needs to be recognised at `p` (`avail` bytes), 0 when it is no record.
size_t recognisedSize(const uint8_t* p, size_t avail) {
    switch (files::recordId(p)) {
    case files::kIdHardwareConfig: return files::kHardwareConfigSize;
    case files::kIdHeadConfig: return files::kHeadConfigSize;
    case files::kIdUserConfig: return files::kUserConfigSize;
    case files::kIdMeasurement:
        // The record's own beam and cell fields size it, as in the decoder: a record converted
        // with zero cells (sensors only) is a record like any other.
        if (avail < kRecognitionBytes) return 0;
        return files::measurementRecordSize(p[files::m2b::kBeams], files::MeasurementView{p}.cells());
    default: return 0;
    }
}

std::string systemErrorText(int error) { return std::system_category().message(error); }

} // namespace

// ---- CRawExportState -----------------------------------------------------------------------

int ExportFileSet::FirstError() {
    int error = 0;
    forEach([&error](ExportTextFile& f) {
        if (error == 0) error = f.Error();
    });
    return error;
}

bool ExportFileSet::FlushAll() {
    bool ok = true;
    forEach([&ok](ExportTextFile& f) { ok = f.Flush() && ok; });
    return ok;
}

bool ExportFileSet::CloseAll() {
    bool ok = true;
    // Every file's last stretch goes to the disk at once; each sync then waits for its own.
    forEach([](ExportTextFile& f) { f.StartWriteback(); });
    forEach([&ok](ExportTextFile& f) { ok = f.Finish() && ok; });
    if (!ok) {
        DiscardAll();
        return false;
    }
    forEach([&ok](ExportTextFile& f) { ok = f.Commit() && ok; });
    return ok;
}

void ExportFileSet::DiscardAll() {
    forEach([](ExportTextFile& f) { f.Discard(); });
}

void WriteProfileLines(ExportFileSet& f, const ProfileOutputContext& ctx, uint32_t sel, int a, long long b) {
    const CCurrentData& current = ctx.current;
    const CSensorData& sensor = ctx.sensor;
    const int beams = current.numberOfBeams();
    for (int i = 0; i < beams; ++i) {
        if ((sel & selection::kVelocity) && f.velocity[i].IsOpen()) {
            current.FormatVelocityLine(f.velocity[i].buffer(), i + 1, a, b);
            f.velocity[i].MaybeFlush();
        }
        if ((sel & selection::kAmplitude) && f.amplitude[i].IsOpen()) {
            current.FormatAmplitudeLine(f.amplitude[i].buffer(), i + 1, a, b);
            f.amplitude[i].MaybeFlush();
        }
        if ((sel & selection::kCorrelation) && f.correlation[i].IsOpen()) {
            current.FormatCorrelationLine(f.correlation[i].buffer(), i + 1, a, b);
            f.correlation[i].MaybeFlush();
        }
    }
    if ((sel & selection::kSensors) && f.sensors.IsOpen()) {
        sensor.FormatSensorLine(f.sensors.buffer(), ctx.channel1, ctx.channel2, ctx.analogScaling, a, b);
        f.sensors.MaybeFlush();
    }
    if ((sel & selection::kProfile) && f.profile.IsOpen()) {
        std::string& out = f.profile.buffer();
        sensor.FormatSensorLine(out, ctx.channel1, ctx.channel2, ctx.analogScaling, a, b);
        stripLineEnd(out);
        out.push_back(' ');
        appendInt(out, current.numberOfBeams(), 1);
        out.push_back(' ');
        appendInt(out, current.numberOfCells(), 3);
        appendLineEnd(out);
        current.FormatProfileBlock(out, a, b);
        f.profile.MaybeFlush();
    }
    if ((sel & selection::kCsv) && f.csv.IsOpen()) {
        std::string& out = f.csv.buffer();
        sensor.FormatCsvSensors(out, ctx.delimiter, ctx.channel1, ctx.channel2);
        stripLineEnd(out);
        current.FormatCsvProfile(out, ctx.delimiter);
        f.csv.MaybeFlush();
    }
    if ((sel & selection::kNmea) && f.nmea.IsOpen()) {
        std::string& out = f.nmea.buffer();
        FormatInfoSentence(out, ctx.info);
        sensor.FormatSensorSentence(out, ctx.channel1, ctx.channel2);
        current.FormatCurrentSentences(out);
        f.nmea.MaybeFlush();
    }
}

// ---- CRawExportState -----------------------------------------------------------------------

CRawExportState::CRawExportState() : files_(std::make_unique<ExportFileSet>()) {}

CRawExportState::~CRawExportState() = default;

void CRawExportState::SetAnalogScalings(const processing::CAnalogInput& channel1,
                                        const processing::CAnalogInput& channel2) {
    channel1_ = channel1;
    channel2_ = channel2;
}

bool CRawExportState::OpenExportFiles(uint8_t recordKind, uint32_t sel, int beams, const std::string& base,
                                      std::string& errorText) {
    errorText.clear();
    auto create = [&](ExportTextFile& f, const std::string& suffix, bool readWrite) {
        if (f.Create(base + suffix, readWrite)) return true;
        errorText = base + "\rUnable to open file.";
        return false;
    };
    if (recordKind == kExportHeaderKind) {
        if (headerOpened_) return true;
        headerOpened_ = true;
        if (sel & selection::kHeader) return create(files_->header, ".hdr", true);
        return true;
    }
    if (recordKind != files::kIdMeasurement) return true;
    if (dataOpened_) return true;
    dataOpened_ = true;
    beams = std::clamp(beams, 1, static_cast<int>(kMaxProfileBeams));
    for (int b = 0; b < beams; ++b) {
        const std::string n(1, static_cast<char>('1' + b));
        if ((sel & selection::kVelocity) && !create(files_->velocity[b], ".v" + n, false)) return false;
        if ((sel & selection::kAmplitude) && !create(files_->amplitude[b], ".a" + n, false)) return false;
        if ((sel & selection::kCorrelation) && !create(files_->correlation[b], ".c" + n, false)) return false;
    }
    if ((sel & selection::kSensors) && !create(files_->sensors, ".sen", false)) return false;
    if ((sel & selection::kProfile) && !create(files_->profile, ".dat", false)) return false;
    if (sel & selection::kCsv) {
        if (!create(files_->csv, ".csv", false)) return false;
        current_.FormatCsvHeader(files_->csv.buffer(), params_.delimiter);
    }
    if ((sel & selection::kNmea) && !create(files_->nmea, ".nmea", false)) return false;
    return true;
}

void CRawExportState::WriteProfileOutput(uint32_t sel, int a, long long b) {
    const ProfileOutputContext ctx{current_, sensor_, channel1_, channel2_, params_.analogScaling, params_.delimiter, info_};
    WriteProfileLines(*files_, ctx, sel, a, b);
}

void CRawExportState::setUpAccumulators(const files::CPdFile& reader) {
    const files::CPdConf& conf = reader.Conf();
    CProfileSetup setup;
    setup.fileKind = reader.FileKind();
    setup.beams = reader.Beams();
    setup.cells = reader.Cells();
    setup.zeroCell = false;
    setup.highResolution = false;
    setup.kelpa = conf.IsKelpa();
    setup.coordinateSystem = static_cast<int>(conf.CoordinateSystem());
    setup.blanking = reader.BlankingVertical();
    setup.cellSize = reader.CellSizeVertical();
    setup.velocityResolution = reader.VelocityScale();
    current_.SetProfileInfo(setup);

    const uint16_t salinityWord = conf.UserWord(files::userdefaults::kSalinity);
    sensor_.SetSensorInfo(setup.fileKind, 0, 0, 0, 1500.0, salinityWord != 0 ? salinityWord * 0.1 : 35.0);
    current_.Reset();
    sensor_.Reset();

    // Records of an instrument marked "A" are complete ensembles: never average them.
    const bool averaging = conf.IsKelpa() && conf.ConfigMarker() != 'A' && !params_.rawPings;
    current_.setAveraging(averaging);
    sensor_.setAveraging(averaging);

    serialNumber_ = conf.SerialNumber();
    info_ = InfoSentenceFields{};
    info_.instrumentType = kInstrumentTypeKelpa;
    info_.serialNumber = serialNumber_;
    info_.beams = static_cast<unsigned>(std::max(0, reader.Beams()));
    info_.cells = static_cast<unsigned>(std::max(0, reader.Cells()));
    info_.blanking = reader.BlankingVertical();
    info_.cellSize = reader.CellSizeVertical();
    info_.coordinateSystem = static_cast<int>(conf.CoordinateSystem());
}

void CRawExportState::reportWriteFailure(const files::CPdFile& reader) const {
    if (reader.MessagesEnabled())
        platform::prompter().message(params_.outputBase + "\r" + systemErrorText(files_->FirstError()),
                                     platform::MessageIcon::Error);
}

// One walk over the plan file: finds each record, keeps the measurement records of the span
// in time order, adds them to the accumulators and writes every profile they close.
class CRawExportState::Walk {
public:
    Walk(CRawExportState& state, files::CPdFile& reader)
        : s_(state), reader_(reader), length_(reader.GetLength()), window_(reader, length_),
          progress_(state.params_.progress, reader, state.params_.to, length_),
          averaging_(state.current_.averaging()) {}

    // False after a failure the user has been told of.
    bool Run() {
        while (pos_ + 4 <= length_) {
            progress_.At(pos_);
            const uint8_t* p = nullptr;
            size_t size = 0;
            const Found found = findRecord(p, size);
            if (found == Found::Failed) return false;
            if (found == Found::End) break;
            if (found == Found::Skipped) continue;
            if (files::recordId(p) != files::kIdMeasurement) {
                pos_ += size;
                continue;
            }
            const Step step = takeMeasurement(p, size);
            if (step == Step::Failed) return false;
            if (step == Step::Stop) break;
        }
        if (averaging_ && s_.current_.pingCount() > 0) {
            s_.current_.FinishAverage(false);
            s_.sensor_.FinishAverage();
            ++s_.measurements_;
            s_.WriteProfileOutput(s_.params_.selection, 0, 0);
        }
        if (lastWasChecksumError_ && s_.checksumErrors_ > 0) --s_.checksumErrors_;
        return true;
    }

private:
    enum class Found { Record, Skipped, End, Failed };
    enum class Step { Next, Stop, Failed };

    // Progress in percent of E, the part of the file expected to lie before To.
    class Progress {
    public:
        Progress(const platform::ProgressFn& progress, const files::CPdFile& reader, const files::CSystemTime& to,
                 uint64_t length)
            : progress_(progress), expected_(static_cast<double>(length)) {
            double toOle = 0.0;
            const double spanOle = reader.LastTimeOle() - reader.FirstTimeOle();
            if (!to.IsNull() && to.GetOleDate(toOle) && spanOle > 0.0) {
                const double e = static_cast<double>(length) * (toOle - reader.FirstTimeOle()) / spanOle;
                if (e > 0.0) expected_ = e;
            }
        }
        void At(uint64_t pos) {
            if (!progress_ || pos < nextAt_ || expected_ <= 0.0) return;
            const int pct = static_cast<int>(static_cast<double>(pos) * 100.0 / expected_);
            if (pct > last_) {
                last_ = pct;
                progress_(pct);
            }
            nextAt_ = static_cast<uint64_t>(std::ceil((last_ + 1) * expected_ / 100.0));
        }

    private:
        const platform::ProgressFn& progress_;
        double expected_;
        int last_ = 0;
        uint64_t nextAt_ = 0;
    };

    // The record at the walk's position: Record when a recognised record lies there whole, its
    // checksum right; Skipped, the position moved on, for anything else; End when fewer than
    // four bytes are left; Failed when the file could not be read (the user is told).
    Found findRecord(const uint8_t*& p, size_t& size) {
        size_t avail = 0;
        if (!window_.fetch(pos_, kRecognitionBytes, p, avail)) return readFailed();
        if (avail < 4) return Found::End;
        if (p[0] != files::kSyncByte) {
            const void* hit = std::memchr(p, files::kSyncByte, avail);
            pos_ += hit ? static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - p) : avail;
            return Found::Skipped;
        }
        size = files::recordSizeBytes(p);
        const size_t required = recognisedSize(p, avail);
        if (required == 0 || size != required) {
            ++pos_;
            return Found::Skipped;
        }
        if (!window_.fetch(pos_, size, p, avail)) return readFailed();
        const bool complete = avail >= size;
        if (!complete || (s_.params_.verifyChecksums &&
                          files::RecordChecksumWords(p, size / 2 - 1) != files::readU16(p + size - 2))) {
            ++s_.checksumErrors_;
            lastWasChecksumError_ = true;
            ++pos_;
            return Found::Skipped;
        }
        lastWasChecksumError_ = false;
        return Found::Record;
    }

    Found readFailed() const {
        if (reader_.MessagesEnabled())
            platform::prompter().message(s_.params_.outputBase + "\r" + systemErrorText(errno),
                                         platform::MessageIcon::Error);
        return Found::Failed;
    }

    // A measurement record: the data files open with the first one; records out of time order
    // or before the span are passed over, the first one after it ends the walk.
    Step takeMeasurement(const uint8_t* p, size_t size) {
        std::string errorText;
        if (!s_.OpenExportFiles(files::kIdMeasurement, s_.params_.selection, s_.current_.numberOfBeams(),
                                s_.params_.outputBase, errorText)) {
            if (reader_.MessagesEnabled()) platform::prompter().message(errorText, platform::MessageIcon::Error);
            return Step::Failed;
        }
        const files::CSystemTime time = files::RecordTime(p, size);
        if (!s_.latestTime_.IsNull() && time < s_.latestTime_) {
            if (!s_.backwardPosition_) s_.backwardPosition_ = pos_ + size - 4;
            pos_ += size;
            return Step::Next;
        }
        s_.latestTime_ = time;
        if (files::BeforeSpanStart(time, s_.params_.from)) {
            pos_ += size;
            return Step::Next;
        }
        if (files::AfterSpanStop(time, s_.params_.to)) return Step::Stop;

        if (s_.firstAccepted_.IsNull()) s_.firstAccepted_ = time;
        s_.lastAccepted_ = time;
        return addToProfile(p, size);
    }

    // Adds the record to the accumulators and writes the profile it completes: the record
    // itself, or (averaging) the ensemble it closes.
    Step addToProfile(const uint8_t* p, size_t size) {
        if (!s_.current_.AddRecord(nullptr, p, size, false)) {
            // Its fields do not fit its size: nothing of it can be shown.
            pos_ += size;
            return Step::Next;
        }
        s_.sensor_.AddRecord(nullptr, p, size);
        if (averaging_) {
            if (s_.current_.pingCount() > 0) {
                pos_ += size;
                return Step::Next;
            }
            // The record closed the previous ensemble without being consumed: write the
            // ensemble and read the record again.
            ++s_.measurements_;
            s_.WriteProfileOutput(s_.params_.selection, 0, 0);
            if (closedAt_ == pos_) pos_ += size;   // never loop on one record
            closedAt_ = pos_;
        } else {
            ++s_.measurements_;
            s_.WriteProfileOutput(s_.params_.selection, s_.current_.burstCounter(), s_.current_.ensembleCounter());
            pos_ += size;
        }
        if (s_.files_->FirstError() != 0) {
            s_.reportWriteFailure(reader_);
            return Step::Failed;
        }
        return Step::Next;
    }

    CRawExportState& s_;
    files::CPdFile& reader_;
    const uint64_t length_;
    ReadWindow window_;
    Progress progress_;
    const bool averaging_;
    uint64_t pos_ = 0;
    bool lastWasChecksumError_ = false;
    uint64_t closedAt_ = UINT64_MAX;   // a record re-read after it closed an ensemble
};

bool CRawExportState::walk(files::CPdFile& reader) { return Walk(*this, reader).Run(); }

void CRawExportState::offerTruncatedCopy(files::CPdFile& reader) {
    if (!backwardPosition_ || !reader.MessagesEnabled()) return;
    if (!platform::prompter().askYesNo("Time discrepancy found.\r\rPress Yes to create a truncated file.",
                                       platform::MessageIcon::Question))
        return;
    const std::filesystem::path plan = reader.GetFilePath();
    std::filesystem::path copy = plan.parent_path() / (plan.stem().string() + "_trunc" + plan.extension().string());
    reader.Close();
    // Made under a temporary name and renamed when complete: a copy that fails part-way
    // leaves nothing behind, and an earlier copy stays as it was.
    std::filesystem::path temporary;
    const int fd = files::CreateTemporaryBeside(copy, temporary);
    bool ok = fd >= 0;
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    ok = ok && std::filesystem::copy_file(plan, temporary, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
    if (ok) {
        std::filesystem::resize_file(temporary, *backwardPosition_, ec);
        ok = !ec;
    }
    if (ok) {
        // The copy is a plan file of its own: on the disk before it gets its name.
        ok = files::SyncFile(temporary) == 0;
    }
    if (ok) {
        ok = files::CommitTemporary(temporary, copy) == 0;
    } else {
        files::DiscardTemporary(temporary);
    }
    if (!ok) {
        platform::prompter().message(copy.string() + "\r\rFailed to copy file!", platform::MessageIcon::Error);
        return;
    }
    truncatedCopy_ = copy;
}

bool CRawExportState::Export(files::CPdFile& reader, const RawExportParams& params) {
    if (!reader.IsOpen() || params.selection == 0) return false;
    params_ = params;
    measurements_ = checksumErrors_ = 0;
    latestTime_ = firstAccepted_ = lastAccepted_ = files::CSystemTime();
    backwardPosition_.reset();
    truncatedCopy_.clear();
    headerOpened_ = dataOpened_ = false;
    setUpAccumulators(reader);

    std::string errorText;
    if (!OpenExportFiles(kExportHeaderKind, params_.selection, current_.numberOfBeams(), params_.outputBase,
                         errorText)) {
        if (reader.MessagesEnabled()) platform::prompter().message(errorText, platform::MessageIcon::Error);
        files_->DiscardAll();
        return false;
    }

    bool ok = true;
    if (params_.selection != selection::kHeader) ok = walk(reader);

    if (ok) {
        // Everything is on disk before the question is asked.
        if (!files_->FlushAll()) {
            reportWriteFailure(reader);
            ok = false;
        }
    }
    if (ok) offerTruncatedCopy(reader);
    // A failed run gives none of its files a name: earlier files of the same names stay as
    // they were, and no file cut short looks complete.
    if (!ok) {
        files_->DiscardAll();
    } else if (!files_->CloseAll()) {
        reportWriteFailure(reader);
        ok = false;
    }
    return ok;
}

// ---- Whole run -----------------------------------------------------------------------------

bool ReadFileConfiguration(files::CPdFile& reader, files::CKelpaConfig& config) {
    if (!reader.IsOpen()) return false;
    const uint64_t keep = reader.GetPosition();
    // The plan header and the text record with one byte more, or the whole file when shorter.
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(files::kPlanHeaderSize + files::kRawHeaderSize + 0xFFFF + 1, reader.GetLength()));
    std::vector<uint8_t> head(want);
    reader.Seek(0);
    const size_t got = reader.Read(head.data(), head.size());
    reader.Seek(keep);
    files::CFileInfo info;
    if (!info.ReadPlanHeader(head.data(), got) || !info.IsKelpa()) return false;
    config = info.kelpa;
    return true;
}

bool ExportRawFiles(const std::filesystem::path& planPath, const RawExportOptions& options, RawExportResult* result) {
    RawExportResult local;
    RawExportResult& res = result ? *result : local;
    res = RawExportResult{};
    try {
        res.outputBase = OutputBase(options.destination, planPath);

        auto reader = std::make_unique<files::CPdFile>();
        reader->EnableMessages(true);
        if (!reader->Open(planPath)) return false;

        const files::CPdConf conf = reader->Conf();
        files::CKelpaConfig config;
        ReadFileConfiguration(*reader, config);
        const bool rawPings = conf.IsKelpa() ? EffectiveRawPings(options.rawPings, conf.ConfigMarker()) : options.rawPings;
        res.rawPings = rawPings;

        auto state = std::make_unique<CRawExportState>();
        state->SetAnalogScalings(options.channel1, options.channel2);
        RawExportParams params;
        params.outputBase = res.outputBase;
        params.from = options.from;
        params.to = options.to;
        params.selection = options.selection;
        params.verifyChecksums = true;
        params.includeVelocityTime = options.includeVelocityTime;
        params.rawPings = rawPings;
        params.analogScaling = options.analogScaling;
        params.delimiter = options.delimiter;
        params.progress = options.progress;
        const bool exported = reader->Export(*state, params);
        if (!exported) {
            reader->Close();
            return false;
        }
        res.measurements = state->Measurements();
        res.checksumErrors = state->ChecksumErrors();
        res.truncatedCopy = state->TruncatedCopy();
        const int beams = state->Beams();
        const ConfigurationChoice choice = ConfigurationChoiceOf(conf);
        reader->Close();
        reader.reset();

        res.firstTime = !state->FirstAccepted().IsNull() ? state->FirstAccepted() : options.spanStart;
        res.lastTime = !state->LastAccepted().IsNull() ? state->LastAccepted() : options.spanEnd;
        if (!(options.selection & selection::kHeader)) return true;

        HeaderStatistics stats;
        stats.selection = options.selection;
        stats.measurements = res.measurements;
        stats.checksumErrors = res.checksumErrors;
        stats.firstTime = res.firstTime;
        stats.lastTime = res.lastTime;
        std::string text;
        HeaderText(text, res.outputBase + planPath.extension().string(), stats, config, choice);
        DeploymentText(text, planPath.string());
        DataFormatText(text, res.outputBase, options.selection, rawPings, beams);

        ExportTextFile header;
        bool written = header.Create(res.outputBase + ".hdr", true);
        if (written) {
            AppendWithCrLf(header.buffer(), text);
            written = header.Close();
        }
        if (!written) {
            // The run's empty placeholder is not left behind as if it were the header.
            res.headerError = header.Error();
            std::error_code ec;
            if (std::filesystem::file_size(res.outputBase + ".hdr", ec) == 0 && !ec)
                std::filesystem::remove(res.outputBase + ".hdr", ec);
            return false;
        }
        res.headerWritten = true;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace exporting

// The plan-file reader's own entry to the raw export; the run state lives in `state`.
bool files::CPdFile::Export(exporting::CRawExportState& state, const exporting::RawExportParams& params) {
    return state.Export(*this, params);
}
