/*
 * Exports a processed data file to the selected text files. readHeader takes geometry and settings
 * from the file's header through CPdFile, openFiles creates the outputs, and the file is then
 * memory-mapped and scanned for records framed by a sync byte, a word count and a checksum. Each
 * measurement record inside the time span feeds the current and sensor accumulators, together with
 * the processed-profile record that must follow it. When averaging, a record that closes an
 * ensemble returns that ensemble first and is read again. Run keeps this order and finally writes
 * the header file, then closes or discards every output.
 */
#include "export/processed_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>
#include <system_error>

#include "export/export_selection.h"
#include "files/byte_io.h"
#include "files/legacy_config.h"
#include "files/mem_map_file.h"
#include "files/pd_file.h"
#include "files/plan_record.h"
#include "files/record_checksum.h"
#include "files/record_time.h"
#include "platform/prompter.h"
#include "processing/processed_record.h"
#include "processing/processing_run.h"

namespace exporting {

namespace {

// Rounds to the nearest multiple of step: 2.3456 with step 0.01 gives round(234.56) = 235, so
// 2.35.
double roundTo(double value, double step) { return std::round(value / step) * step; }

void showMemoryMessage() {
    platform::prompter().message(processing::ProcessingOutOfMemoryText(), platform::MessageIcon::Error);
}

} // namespace

CProcessedExport::CProcessedExport() : files_(std::make_unique<ExportFileSet>()) {}

CProcessedExport::~CProcessedExport() = default;

// Returns the offset of the next record at or after p whose checksum matches, with its length in
// bytes; SIZE_MAX with bytes 0 when none is left. The word count at offset 2 gives the size: 40
// words make 80 bytes, and the checksum of the first 39 words must equal the word stored in bytes
// 78 and 79.
size_t CProcessedExport::nextValidRecord(size_t p, size_t& bytes) const {
    const uint8_t* b = view_;
    const size_t n = viewSize_;
    bytes = 0;
    // A record needs more than 10 bytes before the end of the view.
    while (n > 10 && p < n - 10) {
        const void* hit = std::memchr(b + p, files::kSyncByte, (n - 10) - p);
        if (!hit) break;
        p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - b);
        const uint16_t words = files::readU16(b + p + 2);
        const size_t size = static_cast<size_t>(words) * 2;
        if (words != 0 && words != 0xFFFF && size <= n - p &&
            files::RecordChecksumWords(b + p, words - 1u) == files::readU16(b + p + size - 2)) {
            bytes = size;
            return p;
        }
        // A false sync byte moves on by one byte only, so a record starting inside the rejected
        // bytes can still be found.
        ++p;
    }
    return SIZE_MAX;
}

// The first time is kept once and the last is overwritten on every call; nothing is kept outside
// Run, where times_ is null.
void CProcessedExport::recordTime(const files::CSystemTime& t) {
    if (!times_) return;
    if (times_->first.IsNull()) times_->first = t;
    times_->last = t;
}

// Returns true whenever current_ holds something for writeProfiles to act on, and false once the
// view is used up, leaving cursor_ at its end.
bool CProcessedExport::NextProcessedProfile() {
    if (!view_) return false;
    const files::CSystemTime& from = options_.from;
    const files::CSystemTime& to = options_.to;

    for (;;) {
        size_t size = 0;
        const size_t p = nextValidRecord(cursor_, size);
        if (p == SIZE_MAX) {
            cursor_ = viewSize_;
            return false;
        }
        cursor_ = p + size;
        const uint8_t* r = view_ + p;
        if (files::recordId(r) != files::kIdMeasurement) continue;

        const files::CSystemTime t = files::RecordTime(r, size);
        if (!files::WithinSpan(t, from, to)) continue;
        recordTime(t);

        // A record current_ refuses is skipped before sensor_ sees it.
        if (!current_.AddRecord(nullptr, r, size, true)) continue;
        sensor_.AddRecord(nullptr, r, size);

        if (current_.averaging() && current_.pingCount() == 0) {
            // The record closed the open ensemble; it opens the next one when read again.
            if (closedAt_ != p) cursor_ = p;
            closedAt_ = p;
            return true;
        }

        // Its processed record must follow at once and carry the same time.
        size_t procSize = 0;
        const size_t q = nextValidRecord(cursor_, procSize);
        // cursor_ still points just past the measurement record, so a record that does not match
        // here is examined again on the next pass.
        if (q == SIZE_MAX) continue;
        const uint8_t* pr = view_ + q;
        if (files::recordId(pr) != files::kIdProcessedProfile) continue;
        if (files::RecordTime(pr, procSize).IsNull()) continue;
        const auto view = processing::ProcessedProfileView::parse(pr, procSize);
        if (!view || !view->sameTimeAs(r)) continue;
        cursor_ = q + procSize;
        if (!current_.AddRecord(nullptr, pr, procSize, true)) continue;
        return true;
    }
}

// a and b are the burst and ensemble counters, or -1 for averaged profiles, as writeProfiles
// passes them.
void CProcessedExport::WriteProcessedProfile(uint32_t sel, int a, long long b) {
    const ProfileOutputContext ctx{current_, sensor_,          options_.channel1, options_.channel2,
                                   options_.analogScaling, options_.delimiter, info_};
    WriteProfileLines(*files_, ctx, sel, a, b);
}

bool CProcessedExport::openFiles(const std::string& base, uint32_t sel, int beams) {
    ExportFileSet& f = *files_;
    auto create = [&base](ExportTextFile& file, const char* suffix) { return file.Create(base + suffix, true); };
    if ((sel & selection::kProcessedHeader) && !create(f.header, ".whr")) return false;
    // Beam files 1 to 3 always exist when selected; the fourth only for four-beam data.
    const int beamFiles = beams > 3 ? 4 : 3;
    for (int i = 0; i < beamFiles; ++i) {
        // The digit '1' to '4' makes names such as base_p.v1.
        const std::string n(1, static_cast<char>('1' + i));
        if ((sel & selection::kVelocity) && !f.velocity[i].Create(base + "_p.v" + n, true)) return false;
        if ((sel & selection::kAmplitude) && !f.amplitude[i].Create(base + "_p.a" + n, true)) return false;
        if ((sel & selection::kCorrelation) && !f.correlation[i].Create(base + "_p.c" + n, true)) return false;
    }
    if ((sel & selection::kSensors) && !create(f.sensors, "_p.sen")) return false;
    if ((sel & selection::kProfile) && !create(f.profile, "_p.dat")) return false;
    if (sel & selection::kCsv) {
        if (!create(f.csv, "_p.csv")) return false;
        // The CSV column header goes into the buffer at creation, ahead of every profile line.
        current_.FormatCsvHeader(f.csv.buffer(), options_.delimiter);
    }
    if ((sel & selection::kNmea) && !create(f.nmea, "_p.nmea")) return false;
    return true;
}

// What a run takes from the processed file's header.
struct CProcessedExport::FileHeader {
    files::CPdConf conf;
    files::CKelpaConfig config;
    CProfileSetup setup;
    int beams = 0;       // of the profiles written
    int dataBeams = 0;   // of the records
    ConfigurationChoice choice{};
    std::string titleExtension;
};

bool CProcessedExport::Run(const ProcessedExportOptions& options, ProcessedExportTimes& times,
                           ProcessedExportResult& result) {
    options_ = options;
    times_ = &times;
    result = ProcessedExportResult{};
    const uint32_t sel = options.selection;
    result.outputBase = OutputBase(options.destination, options.processedPath);
    // With no processed data file selected, the run succeeds without opening any file; only
    // outputBase is set.
    if ((sel & selection::kProcessedDataFiles) == 0) return true;

    FileHeader header;
    if (!readHeader(header)) return false;
    // Files follow the beams of the records, so a fourth beam file is opened only for four-beam
    // data.
    if (!openFiles(result.outputBase, sel, header.dataBeams)) {
        if (files_->FirstError() == ENOMEM) {
            result.outOfMemory = true;
            showMemoryMessage();
        }
        result.fileError = files_->FirstError();
        // Files already created by openFiles are dropped as well.
        files_->DiscardAll();
        return false;
    }
    files::CMemMapFile map;
    if (!mapProcessedFile(map, result)) return false;

    if (options.progress) options.progress(0);
    // Records of an instrument marked "A" are complete ensembles: keep single pings then.
    if (header.conf.ConfigMarker() != 'A') {
        // For an "A" instrument, averaging stays off as readHeader set it.
        current_.Reset();
        sensor_.Reset();
        current_.setAveraging(!options.rawPings);
        sensor_.setAveraging(!options.rawPings);
    }
    bool ok = writeProfiles(result);
    // The header file comes last because it needs the measurement count and the first and last
    // times gathered by the scan.
    if (ok && (sel & selection::kProcessedHeader) && files_->header.IsOpen()) writeHeaderFile(header, times, result);

    // A processed file cut short while it was read gives a shorter result: none of it is kept.
    if (map.Truncated()) {
        ok = false;
        result.truncated = true;
        platform::prompter().message(files::TruncatedWhileReadText(options.processedPath.string()),
                                     platform::MessageIcon::Error);
    }
    // A failed run gives none of its files a name: earlier files stay as they were. File
    // errors are the caller's to report (the run itself stops silently).
    if (!ok) {
        result.fileError = files_->FirstError();
        files_->DiscardAll();
        result.headerWritten = false;
    } else if (!files_->CloseAll()) {
        result.fileError = files_->FirstError();
        ok = false;
        result.headerWritten = false;
    }
    if (options.progress) options.progress(100);
    // Clearing view_ before the map closes makes NextProcessedProfile return false from then on.
    view_ = nullptr;
    viewSize_ = 0;
    map.Close();
    times_ = nullptr;
    return ok;
}

bool CProcessedExport::readHeader(FileHeader& header) {
    // Geometry, configuration and quality-control settings from the file's header.
    auto reader = std::make_unique<files::CPdFile>();
    reader->EnableMessages(false);
    if (!reader->Open(options_.processedPath)) return false;
    header.conf = reader->Conf();
    const files::CPdConf& conf = header.conf;
    ReadFileConfiguration(*reader, header.config);

    CProfileSetup& setup = header.setup;
    setup.fileKind = reader->FileKind();
    setup.beams = reader->Beams();
    setup.cells = reader->Cells();
    setup.kelpa = conf.IsKelpa();
    setup.coordinateSystem = static_cast<int>(conf.CoordinateSystem());
    setup.blanking = reader->BlankingVertical();
    setup.cellSize = reader->CellSizeVertical();
    setup.velocityResolution = reader->VelocityScale();
    current_.SetProfileInfo(setup);
    const uint16_t salinityWord = conf.UserWord(files::userdefaults::kSalinity);
    // Salinity is stored in tenths, so 350 gives 35.0; a zero word falls back to 35.0, and sound
    // speed starts at 1500.0.
    sensor_.SetSensorInfo(setup.fileKind, 0, 0, 0, 1500.0, salinityWord != 0 ? salinityWord * 0.1 : 35.0);
    current_.setAveraging(false);
    sensor_.setAveraging(false);

    serialNumber_ = conf.SerialNumber();
    info_ = InfoSentenceFields{};
    info_.instrumentType = kInstrumentTypeKelpa;
    // info_ views serialNumber_, so both members must be set together and serialNumber_ must
    // outlive any use of info_.
    info_.serialNumber = serialNumber_;
    info_.beams = static_cast<unsigned>(std::max(0, reader->Beams()));
    info_.cells = conf.Cells();
    const double slant = conf.SlantAngleDeg() * std::numbers::pi / 180.0;
    // Vertical blanking from the along-beam distance: 50 cm at a 25 degree slant gives 0.5 × cos
    // 25° ≈ 0.4532, rounded to 0.453 m.
    info_.blanking = roundTo(conf.BlankingAlongBeamCm() / 100.0 * std::cos(slant), 0.001);
    info_.cellSize = roundTo(conf.CellSizeVertical(), 0.01);
    info_.coordinateSystem = static_cast<int>(conf.CoordinateSystem());
    header.beams = current_.numberOfBeams();
    header.dataBeams = reader->Beams();
    header.choice = ConfigurationChoiceOf(conf);
    // Without a given extension, the title uses the processed file's own extension.
    header.titleExtension = options_.titleExtension.empty() ? options_.processedPath.extension().string()
                                                            : options_.titleExtension;
    reader->Close();
    return true;
}

bool CProcessedExport::mapProcessedFile(files::CMemMapFile& map, ProcessedExportResult& result) {
    // Mapping failure and lock failure are handled alike: the map is closed and the files opened
    // earlier are discarded.
    if (!map.MapFile(options_.processedPath, true, files::CMemMapFile::kShareRead | files::CMemMapFile::kShareWrite) ||
        (view_ = map.Lock(files::CMemMapFile::kInfinite)) == nullptr) {
        if (map.GetLastError() == std::errc::not_enough_memory) {
            result.outOfMemory = true;
            showMemoryMessage();
        }
        map.Close();
        files_->DiscardAll();
        return false;
    }
    viewSize_ = map.GetViewSize();
    cursor_ = 0;
    // No record has closed an ensemble yet in this view.
    closedAt_ = SIZE_MAX;
    return true;
}

bool CProcessedExport::writeProfiles(ProcessedExportResult& result) {
    const uint32_t sel = options_.selection;
    const bool averaging = current_.averaging();
    // The burst and ensemble counters of the line, for single pings only.
    const auto writeProfile = [&] {
        const bool counters = options_.rawPings;
        ++result.measurements;
        WriteProcessedProfile(sel, counters ? current_.burstCounter() : -1,
                              counters ? current_.ensembleCounter() : -1LL);
    };

    int lastProgress = 0;
    while (NextProcessedProfile()) {
        // While averaging, only a closed ensemble (ping count back to zero) is written; pings
        // still being gathered are skipped.
        if (averaging && current_.pingCount() > 0) continue;
        writeProfile();
        // The first file error stops the scan, and Run then discards the outputs.
        if (files_->FirstError() != 0) return false;
        if (options_.progress && viewSize_ > 0) {
            // The percentage follows the cursor: 500000 of 2000000 bytes gives 25. It is computed
            // in 64 bits so cursor_ × 100 cannot overflow, and reported only when it rises.
            const int pct = static_cast<int>(static_cast<uint64_t>(cursor_) * 100 / viewSize_);
            if (pct > lastProgress) {
                lastProgress = pct;
                options_.progress(pct);
            }
        }
    }
    // An ensemble left open when the records run out is finished and written as a last profile.
    if (averaging && current_.pingCount() > 0) {
        current_.FinishAverage(true);
        sensor_.FinishAverage();
        writeProfile();
    }
    return true;
}

void CProcessedExport::writeHeaderFile(const FileHeader& header, ProcessedExportTimes& times,
                                       ProcessedExportResult& result) {
    // When no record fell inside the span, the requested span bounds stand in for the first and
    // last times.
    if (times.first.IsNull()) times.first = options_.spanStart;
    if (times.last.IsNull()) times.last = options_.spanEnd;
    HeaderStatistics stats;
    stats.selection = options_.selection;
    stats.measurements = result.measurements;
    // Records that fail the checksum are passed over by the scan and never counted, so zero is
    // written.
    stats.checksumErrors = 0;
    stats.firstTime = times.first;
    stats.lastTime = times.last;
    std::string text;
    HeaderText(text, result.outputBase + header.titleExtension, stats, header.config, header.choice);
    QualityControlText(text, header.conf, header.setup.kelpa);
    DeploymentText(text, options_.processedPath.string());
    DataFormatText(text, result.outputBase, options_.selection, options_.rawPings, header.beams, false,
                   DataFileNaming::Processed);
    AppendWithCrLf(files_->header.buffer(), text);
    result.headerWritten = true;
}

bool ExportProcessedCurrent(const ProcessedExportOptions& options, ProcessedExportTimes& times,
                            ProcessedExportResult* result) {
    ProcessedExportResult local;
    // The result is optional; a local one absorbs the outcome when the caller passes null.
    ProcessedExportResult& res = result ? *result : local;
    try {
        auto run = std::make_unique<CProcessedExport>();
        return run->Run(options, times, res);
    } catch (const std::bad_alloc&) {
        res.outOfMemory = true;
        showMemoryMessage();
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace exporting
