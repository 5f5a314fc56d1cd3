#include "app/cont_ts_doc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "files/mem_map_file.h"
#include "files/memory_buffer.h"
#include "files/plan_record.h"
#include "files/record_checksum.h"
#include "files/record_time.h"
#include "platform/prompter.h"
#include "processing/processed_record.h"

namespace app {

namespace {

constexpr const char* kApplicationName = "TidalisViewer";
constexpr size_t kRawHeaderSize = 10;

int64_t floorToSecond(int64_t ms) {
    int64_t r = ms % 1000;
    if (r < 0) r += 1000;
    return ms - r;
}

// Walks the 0x2B records of a mapped plan or processed file in file order. It counts the
// well-framed candidates the cursor passes over because their checksum fails and, in a
// processed file, pairs each 0x2B record with the 0x6A record that follows it.
class RecordWalker {
public:
    struct Item {
        const uint8_t* rec = nullptr;
        size_t bytes = 0;
        int64_t offset = 0;
        bool wellFormed = false;
        std::optional<processing::ProcessedProfileView> processed;
    };

    RecordWalker(const uint8_t* block, size_t size, bool processed, size_t scanFrom)
        : b_(block), n_(size), processed_(processed), cursor_(block, size), scannedTo_(std::min(scanFrom, size)) {}

    // Starts at the record at `offset` instead of the first one.
    bool StartAt(size_t offset) {
        if (offset >= n_) return false;
        started_ = true;
        scannedTo_ = offset;
        cursor_.FirstRecord(files::kIdMeasurement);   // sets the filter
        return cursor_.setPosition(offset);
    }

    bool Next(Item& item) {
        const uint8_t* rec = started_ ? cursor_.NextRecord() : cursor_.FirstRecord(files::kIdMeasurement);
        started_ = true;
        if (!rec) {
            countBad(scannedTo_, n_);
            scannedTo_ = n_;
            return false;
        }
        const size_t pos = static_cast<size_t>(cursor_.CurrentRecordPosition());
        const size_t bytes = files::recordSizeBytes(rec);
        countBad(scannedTo_, pos);
        scannedTo_ = pos + bytes;
        item.rec = rec;
        item.bytes = bytes;
        item.offset = static_cast<int64_t>(pos);
        item.wellFormed = IsWellFormedMeasurement(rec, bytes);
        item.processed.reset();
        if (processed_) pairProcessed(item);
        return true;
    }

    size_t Position() const { return scannedTo_; }
    int BadCandidates() const { return bad_; }

private:
    // Size of a valid record of either kind at p (checksum included), or 0; `badChecksum` is
    // set for a well-framed candidate whose checksum fails.
    size_t candidateAt(size_t p, bool& badChecksum) const {
        badChecksum = false;
        if (p + 10 >= n_ || b_[p] != files::kSyncByte) return 0;
        const uint8_t id = b_[p + 1];
        if (id != files::kIdMeasurement && !(processed_ && id == files::kIdProcessedProfile)) return 0;
        const uint16_t words = files::readU16(b_ + p + 2);
        if (words == 0 || words == 0xFFFF) return 0;
        const size_t bytes = static_cast<size_t>(words) * 2;
        if (bytes > n_ - p) return 0;
        if (files::RecordChecksumWords(b_ + p, words - 1u) != files::readU16(b_ + p + bytes - 2)) {
            badChecksum = true;
            return 0;
        }
        return bytes;
    }

    void countBad(size_t from, size_t to) {
        to = std::min(to, n_);
        while (from < to) {
            const void* hit = std::memchr(b_ + from, files::kSyncByte, to - from);
            if (!hit) break;
            const size_t p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - b_);
            bool badChecksum;
            candidateAt(p, badChecksum);
            if (badChecksum) ++bad_;
            from = p + 1;
        }
    }

    // The processed record is the next valid record after the 0x2B record; a search never
    // passes another valid record.
    void pairProcessed(Item& item) {
        size_t p = scannedTo_;
        while (p < n_) {
            const void* hit = std::memchr(b_ + p, files::kSyncByte, n_ - p);
            if (!hit) return;
            p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - b_);
            bool badChecksum;
            const size_t bytes = candidateAt(p, badChecksum);
            if (bytes == 0) {
                ++p;
                continue;
            }
            if (b_[p + 1] != files::kIdProcessedProfile) return;   // the next record is a profile
            auto view = processing::ProcessedProfileView::parse(b_ + p, n_ - p);
            if (view && view->sameTimeAs(item.rec)) {
                countBad(scannedTo_, p);
                scannedTo_ = p + bytes;
                cursor_.setPosition(scannedTo_);
                item.processed = view;
            }
            return;
        }
    }

    const uint8_t* b_;
    size_t n_;
    bool processed_;
    files::CPdDataBuffer cursor_;
    size_t scannedTo_;
    bool started_ = false;
    int bad_ = 0;
};

// Runs a RecordWalker on a second thread, a few batches ahead of the caller: the checksums
// of the walk are a good part of a load, and the ensemble work need not wait for them. Each
// item carries what the caller needs of the walker at that point (its position and the
// damaged candidates passed so far) and the record's time. Without a thread the walk runs
// in the caller's Next().
class WalkAhead {
public:
    struct Item {
        RecordWalker::Item record;
        int64_t timeMs = 0;    // well-formed records only
        size_t position = 0;   // walker position after the record
        int badCandidates = 0; // damaged candidates passed so far
    };

    // A small file is walked in the caller's Next(): a thread would cost more than it saves.
    WalkAhead(RecordWalker& walker, bool useThread) : walker_(walker) {
        batches_[0].items.resize(kBatchItems);
        if (!useThread) return;
        for (auto& b : batches_) b.items.resize(kBatchItems);
        try {
            thread_ = std::thread([this] { produce(); });
        } catch (const std::system_error&) {
            // No second thread: walk in Next().
        }
    }
    static constexpr size_t kThreadMinBytes = size_t(4) << 20;
    ~WalkAhead() { Stop(); }
    // Ends the walk (before the mapping goes); no Next() after this.
    void Stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    WalkAhead(const WalkAhead&) = delete;
    WalkAhead& operator=(const WalkAhead&) = delete;

    // The next record, or null at the end of the file.
    const Item* Next() {
        while (cursor_ == current_->count) {
            if (current_->last || !advance()) return nullptr;
        }
        return &current_->items[cursor_++];
    }
    // Damaged candidates of the whole file; valid once Next() has returned null.
    int BadCandidates() const { return finalBad_; }

private:
    static constexpr size_t kBatchItems = 1024;
    static constexpr uint64_t kBatches = 4;
    struct Batch {
        std::vector<Item> items;
        size_t count = 0;
        bool last = false;
    };

    // Fills one batch; true when the walk has ended.
    bool fill(Batch& b) {
        b.count = 0;
        b.last = false;
        while (b.count < kBatchItems) {
            Item& it = b.items[b.count];
            if (!walker_.Next(it.record)) {
                b.last = true;
                finalBad_ = walker_.BadCandidates();
                return true;
            }
            if (it.record.wellFormed) it.timeMs = StoreTimeMs(files::RecordTime(it.record.rec, it.record.bytes));
            it.position = walker_.Position();
            it.badCandidates = walker_.BadCandidates();
            ++b.count;
        }
        return false;
    }

    void produce() {
        for (uint64_t n = 0;; ++n) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || n - consumed_ < kBatches; });
                if (stop_) return;
            }
            const bool end = fill(batches_[n % kBatches]);
            {
                std::lock_guard lock(mutex_);
                ++produced_;
            }
            changed_.notify_all();
            if (end) return;
        }
    }

    // Hands the current batch back and takes the next one, filled by the thread or here.
    bool advance() {
        cursor_ = 0;
        if (!thread_.joinable()) {
            current_ = &batches_[0];
            fill(*current_);
            return true;
        }
        {
            std::unique_lock lock(mutex_);
            if (taken_ > 0) ++consumed_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return produced_ > taken_; });
        }
        current_ = &batches_[taken_ % kBatches];
        ++taken_;
        return true;
    }

    RecordWalker& walker_;
    Batch batches_[kBatches];
    Batch empty_;
    Batch* current_ = &empty_;
    size_t cursor_ = 0;
    uint64_t taken_ = 0;     // batches the caller has taken
    int finalBad_ = 0;       // written by the walking thread before its last batch is published

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t produced_ = 0;  // batches filled
    uint64_t consumed_ = 0;  // batches handed back
    bool stop_ = false;
};

size_t recordsStart(const uint8_t* view, size_t size) {
    size_t p = files::kPlanHeaderSize;
    if (size >= p + kRawHeaderSize && view[p] == files::kSyncByte && view[p + 1] == kRawHeaderSize)
        p += kRawHeaderSize + files::readU16(view + p + 4);
    return std::min(p, size);
}

// Places the closed ensembles of a read on the store's time grid: the gap points up to each
// ensemble's time, then the ensemble; notes the grid slot of each point and the file offset of
// each ensemble.
class EnsemblePlacer {
public:
    struct Grid {
        int64_t startMs;
        int64_t intervalMs;
        int64_t slots;
    };

    // `kept` and `seen` (per point and cell; empty: not counted) sum the pings of each point.
    EnsemblePlacer(CGraphData& series, CProfileData& ensemble, std::vector<int64_t>& offsets,
                   std::vector<int32_t>& pointSlot, std::vector<uint32_t>& kept, std::vector<uint32_t>& seen,
                   int& pingsSeen, const Grid& grid, bool showGaps, double compass)
        : series_(series), ensemble_(ensemble), offsets_(offsets), pointSlot_(pointSlot), kept_(kept), seen_(seen),
          pingsSeen_(pingsSeen), grid_(grid), showGaps_(showGaps), compass_(compass), cells_(ensemble.Config().cells),
          nextMs_(grid.startMs) {
        if (!kept_.empty()) lastKept_.assign(cells_, 0), lastSeen_.assign(cells_, 0);
    }

    // Places the closed ensemble at its time, after the gap points before it; false once all
    // slots are used.
    bool Place() {
        pingsSeen_ = std::max<int>(pingsSeen_, static_cast<int>(ensemble_.Pings()));
        const int64_t t = ensemble_.TimeMs();
        while (t - nextMs_ >= 1000) {
            addGapPoint();
            if (slot_ >= grid_.slots) return false;
        }
        addEnsemble(t);
        return slot_ < grid_.slots;
    }

    bool Added() const { return added_; }
    int Gaps() const { return gaps_; }

private:
    // A point of the grid without an ensemble: a gap, or (gaps not shown) the ensemble placed
    // last, repeated exactly as it was placed.
    void addGapPoint() {
        if (showGaps_ || !placedAny_) {
            series_.Add(nextMs_, nullptr, nullptr, CGraphData::AddGapShown);
        } else {
            GraphEnsemble g{cells_, last_.data(), lastFlags_.data()};
            series_.Add(nextMs_, &g, &lastSensors_, CGraphData::AddGapRepeat);
            addPings(lastKept_, lastSeen_);
        }
        added_ = true;
        notePoint();
        ++gaps_;
        ++slot_;
        nextMs_ = grid_.startMs + slot_ * grid_.intervalMs;
    }

    // The closed ensemble at its own time.
    void addEnsemble(int64_t t) {
        // The store's direction comes from the mean East and North of each point.
        ensemble_.Close(compass_, cur_, curFlags_, curSensors_, false);
        GraphEnsemble g{cells_, cur_.data(), curFlags_.data()};
        series_.Add(t, &g, &curSensors_, CGraphData::AddEnsemble);
        if (!kept_.empty()) {
            for (unsigned c = 0; c < cells_; ++c) {
                lastKept_[c] = ensemble_.KeptPings(c);
                lastSeen_[c] = ensemble_.CellPings(c);
            }
            addPings(lastKept_, lastSeen_);
        }
        added_ = true;
        notePoint();
        offsets_[slot_] = ensemble_.FirstOffset();
        nextMs_ = t + grid_.intervalMs;
        ++slot_;
        cur_.swap(last_);
        curFlags_.swap(lastFlags_);
        lastSensors_ = curSensors_;
        placedAny_ = true;
        ensemble_.Reset();
    }

    // Adds an ensemble's ping counts to the store's point being filled (a repeat adds the last ones).
    void addPings(const std::vector<uint32_t>& kept, const std::vector<uint32_t>& seen) {
        const size_t base = series_.Count() * cells_;
        if (kept_.empty() || base + cells_ > kept_.size()) return;
        for (unsigned c = 0; c < cells_; ++c) {
            kept_[base + c] += kept[c];
            seen_[base + c] += seen[c];
        }
    }

    // The first slot of the store's point being filled.
    void notePoint() {
        const size_t idx = series_.Count();
        if (idx < pointSlot_.size() && pointSlot_[idx] < 0) pointSlot_[idx] = static_cast<int32_t>(slot_);
    }

    CGraphData& series_;
    CProfileData& ensemble_;
    std::vector<int64_t>& offsets_;
    std::vector<int32_t>& pointSlot_;
    std::vector<uint32_t>& kept_;
    std::vector<uint32_t>& seen_;
    std::vector<uint32_t> lastKept_, lastSeen_;
    int& pingsSeen_;
    const Grid grid_;
    const bool showGaps_;
    const double compass_;
    const unsigned cells_;
    int64_t slot_ = 0;     // the next slot of the grid
    int64_t nextMs_;       // its time
    bool placedAny_ = false;
    bool added_ = false;
    int gaps_ = 0;
    std::vector<float> cur_, last_;
    std::vector<uint8_t> curFlags_, lastFlags_;
    GraphSensors curSensors_, lastSensors_;
};

// Progress of a read: the share of the file walked, scaled up by the share of the file's span
// loaded, from 0 to 99 (the read reports 100 when done).
class ReadProgress {
public:
    ReadProgress(const platform::ProgressFn& progress, size_t size, int64_t loadedSpanMs, int64_t fileSpanMs)
        : progress_(progress), size_(size) {
        if (fileSpanMs > 0) share_ = std::clamp(static_cast<double>(loadedSpanMs) / fileSpanMs, 0.01, 1.0);
        if (progress_) progress_(0);
    }
    void Walked(size_t position) {
        if (!progress_) return;
        const int pct = static_cast<int>(
            std::min(99.0, static_cast<double>(position) * 100.0 / static_cast<double>(size_) / share_));
        if (pct > last_) {
            last_ = pct;
            progress_(pct);
        }
    }

private:
    const platform::ProgressFn& progress_;
    const size_t size_;
    double share_ = 1.0;
    int last_ = 0;
};

} // namespace

std::string NotEnoughMemoryText() {
    return std::string("Not enough memory.\nConsider installing the 64-bit version of ") + kApplicationName + ".";
}

uint64_t AvailableMemoryBytes() {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A fuzzed header or time stamp can announce a store of gigabytes; filling one per input would
    // spend the whole run clearing memory. The refusal path is the same one a real machine takes.
    return uint64_t(2) << 20;
#endif
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(f);
        if (found) return static_cast<uint64_t>(kb) * 1024u;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    return 0;
}

CContTSDoc::CContTSDoc() = default;
CContTSDoc::~CContTSDoc() = default;

void CContTSDoc::SetDocumentTitle() {
    SetTitle(std::filesystem::path(dataPath_).filename().string() + TitleSuffix());
}

bool CContTSDoc::Load(const std::string& path, const files::CSystemTime& first, const files::CSystemTime& last,
                      files::CSystemTime& start, files::CSystemTime& stop, const platform::ProgressFn& progress) {
    try {
        return loadImpl(path, first, last, start, stop, progress);
    } catch (const std::bad_alloc&) {
        series_.Clear();
        std::vector<int64_t>().swap(offsets_);
        std::vector<int32_t>().swap(pointSlot_);
        pointCount_ = 0;
        platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        return false;
    }
}

bool CContTSDoc::loadImpl(const std::string& path, const files::CSystemTime& first, const files::CSystemTime& last,
                          files::CSystemTime& start, files::CSystemTime& stop, const platform::ProgressFn& progress) {
    if (path.empty()) return false;
    // A failed load leaves nothing of an earlier one behind.
    loaded_ = false;
    series_.Clear();
    pings_.Clear();
    pingsValid_ = false;
    pointCount_ = 0;
    files::CMemMapFile map;
    if (!map.MapFile(path)) {
        if (map.GetLastError() == std::errc::not_enough_memory)
            platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        return false;
    }
    const uint8_t* view = map.Lock();
    const size_t size = map.GetViewSize();
    if (!view) return false;

    files::CFileInfo& info = FileInfo();
    info.path = path;
    if (!info.ReadPlanHeader(view, size)) {
        map.Close();
        platform::prompter().message(kInvalidHeaderText, platform::MessageIcon::Error);
        return false;
    }

    files::CPdDataBuffer cursor(view, size);
    const files::CSystemTime fileFirst = cursor.FirstRecordTime(files::kIdMeasurement);
    const files::CSystemTime fileLast = cursor.LastRecordTime(files::kIdMeasurement);
    const files::CSystemTime s = start.IsNull() ? fileFirst : start;
    const files::CSystemTime e = stop.IsNull() ? fileLast : stop;
    info.profileInfo.fileFirstTime = first.IsNull() ? fileFirst : first;
    info.profileInfo.fileLastTime = last.IsNull() ? fileLast : last;

    if (map.Truncated()) {
        map.Close();
        platform::prompter().message(files::TruncatedWhileReadText(path), platform::MessageIcon::Error);
        return false;
    }
    if (s.IsNull() || e.IsNull() || files::SpanSeconds(s, e) < 1) {
        map.Close();
        platform::prompter().message(kTimeSpanText, platform::MessageIcon::Error);
        return false;
    }

    dataPath_ = path;
    SetPathName(path);
    SetDocumentTitle();

    const files::CPdConf& conf = info.conf;
    ProfileSetup setup;
    setup.beams = conf.Beams();
    setup.cells = std::min<unsigned>(conf.Cells(), files::kMaxCells);
    setup.coordSystem = static_cast<int>(conf.CoordinateSystem());
    setup.matrix = conf.MatrixQ12();
    setup.velocityScale = conf.VelocityScale();
    ensemble_.Setup(setup);
    interval_ = std::max<int>(1, static_cast<int>(conf.MeasurementInterval()));
    // Records hold complete ensembles when the instrument name's marker says so; otherwise
    // each record is one ping.
    pingMode_ = conf.ConfigMarker() != 'A';
    configuredPings_ = static_cast<int>(conf.Pings());

    if (start.IsNull()) start = s;
    if (stop.IsNull()) stop = e;
    start_ = s;
    stop_ = e;
    info.profileInfo.SetLoadedSpan(s, e);

    if (viewSettings_.mountingDepth < 0.0)
        viewSettings_.mountingDepth =
            std::ceil(setup.cells * conf.CellSizeVertical() + conf.BlankingVertical());

    map.Close();
    loaded_ = true;
    readSeriesImpl(progress);
    UpdateAllViews(nullptr, 1);
    return !storeRefused_ && loaded_;
}

int CContTSDoc::ReadSeries(const platform::ProgressFn& progress) {
    try {
        return readSeriesImpl(progress);
    } catch (const std::bad_alloc&) {
        series_.Clear();
        std::vector<int64_t>().swap(offsets_);
        std::vector<int32_t>().swap(pointSlot_);
        pointCount_ = 0;
        storeRefused_ = true;
        platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        return 0;
    }
}

// The time grid of a read: the loaded span, one slot per measurement interval.
struct CContTSDoc::SeriesGrid {
    int64_t startMs = 0, stopMs = 0;
    // Records are selected by whole seconds, so the span counts whole seconds too: the records
    // at its start and stop belong to it whatever their milliseconds.
    int64_t startSecondMs = 0, stopSecondMs = 0;
    int64_t intervalSeconds = 1;
    uint64_t slots = 0;
};

// What a walk over the records placed.
struct CContTSDoc::RecordCounts {
    bool added = false;   // any point
    int bad = 0;          // records refused as damaged
    int gaps = 0;         // points without an ensemble
};

int CContTSDoc::readSeriesImpl(const platform::ProgressFn& progress) {
    clearStore();
    pingsValid_ = false;
    storeRefused_ = false;
    if (!loaded_) return 0;
    const std::optional<SeriesGrid> grid = seriesGrid();
    if (!grid || !reserveStore(*grid)) return 0;

    files::CMemMapFile map;
    if (!map.MapFile(dataPath_)) {
        if (map.GetLastError() == std::errc::not_enough_memory)
            platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        series_.Clear();
        return 0;
    }
    const uint8_t* view = map.Lock();
    const size_t size = map.GetViewSize();
    if (!view || size == 0) {
        series_.Clear();
        return 0;
    }

    const RecordCounts counts = placeRecords(view, size, *grid, progress);
    if (counts.added) {
        pointCount_ = static_cast<int>(series_.Finish());
        files::CDataInfo& profileInfo = FileInfo().profileInfo;
        profileInfo.ClearCounts();
        profileInfo.UpdateCounts(pointCount_, counts.bad, -1, -1, -1, counts.gaps);
    }
    if (map.Truncated()) {
        // Records past the cut read as zeros: a shorter series is not shown as the file's.
        map.Close();
        clearStore();
        position_ = 0;
        loaded_ = false;
        platform::prompter().message(files::TruncatedWhileReadText(dataPath_), platform::MessageIcon::Error);
        return 0;
    }
    position_ = std::clamp(position_, 0, std::max(pointCount_ - 1, 0));
    map.Close();
    return pointCount_;
}

void CContTSDoc::clearStore() {
    series_.Clear();
    std::vector<int64_t>().swap(offsets_);
    std::vector<int32_t>().swap(pointSlot_);
    std::vector<uint32_t>().swap(keptPings_);
    std::vector<uint32_t>().swap(cellPings_);
    pointCount_ = 0;
}

std::optional<CContTSDoc::SeriesGrid> CContTSDoc::seriesGrid() const {
    SeriesGrid grid;
    grid.startMs = StoreTimeMs(start_);
    grid.stopMs = StoreTimeMs(stop_);
    grid.startSecondMs = floorToSecond(grid.startMs);
    grid.stopSecondMs = floorToSecond(grid.stopMs);
    grid.intervalSeconds = std::max(interval_, 1);
    const int64_t spanSeconds = (grid.stopSecondMs - grid.startSecondMs) / 1000;
    if (spanSeconds < 0) return std::nullopt;
    grid.slots = static_cast<uint64_t>(spanSeconds / grid.intervalSeconds) + 1;
    return grid;
}

bool CContTSDoc::reserveStore(const SeriesGrid& grid) {
    const unsigned cells = ensemble_.Config().cells;
    const unsigned beams = ensemble_.Config().beams;
    const uint64_t n = grid.slots;
    // Refuse a store the machine cannot hold before touching any memory.
    size_t need = CGraphData::RequiredBytes(cells, n);
    const uint64_t avail = AvailableMemoryBytes();
    const uint64_t pingCounts = IsProcessed() ? n * cells : 0;
    if (n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        need == std::numeric_limits<size_t>::max() ||
        __builtin_add_overflow(need, n * (sizeof(int64_t) + sizeof(int32_t)), &need) ||
        __builtin_add_overflow(need, pingCounts * 2 * sizeof(uint32_t), &need) || (avail && need > avail)) {
        storeRefused_ = true;
        platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        return false;
    }
    offsets_.assign(n, 0);
    pointSlot_.assign(n, -1);
    keptPings_.assign(pingCounts, 0);
    cellPings_.assign(pingCounts, 0);

    averagingInterval_ = viewSettings_.AveragingInterval(static_cast<int32_t>(grid.intervalSeconds));
    if (!series_.Allocate(cells, beams, n, averagingInterval_)) {
        storeRefused_ = true;
        std::vector<int64_t>().swap(offsets_);
        std::vector<int32_t>().swap(pointSlot_);
        std::vector<uint32_t>().swap(keptPings_);
        std::vector<uint32_t>().swap(cellPings_);
        platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        return false;
    }
    const files::CPdConf& conf = FileInfo().conf;
    series_.SetGeometry(conf.BlankingVertical(), conf.CellSizeVertical(), viewSettings_.mountingDepth, false,
                        viewSettings_.downLooking != 0, viewSettings_.depthAxis != 0);
    series_.SetAnalogScale(viewSettings_.analogScale1, viewSettings_.analogScale2);
    return true;
}

CContTSDoc::RecordCounts CContTSDoc::placeRecords(const uint8_t* view, size_t size, const SeriesGrid& grid,
                                                  const platform::ProgressFn& progress) {
    const files::CDataInfo& profileInfo = FileInfo().profileInfo;
    ReadProgress shown(progress, size, grid.stopMs - grid.startMs,
                       StoreTimeMs(profileInfo.fileLastTime) - StoreTimeMs(profileInfo.fileFirstTime));
    RecordWalker walker(view, size, IsProcessed(), recordsStart(view, size));
    ensemble_.Reset();
    pingsSeen_ = 1;
    EnsemblePlacer placer(series_, ensemble_, offsets_, pointSlot_, keptPings_, cellPings_, pingsSeen_,
                          {grid.startMs, grid.intervalSeconds * 1000, static_cast<int64_t>(grid.slots)},
                          viewSettings_.showDataGaps != 0, CompassOffset());

    WalkAhead ahead(walker, size >= WalkAhead::kThreadMinBytes);
    bool full = false;
    int bad = 0, badCandidates = 0;
    while (!full) {
        const WalkAhead::Item* next = ahead.Next();
        if (!next) {
            badCandidates = ahead.BadCandidates();
            break;
        }
        const RecordWalker::Item& item = next->record;
        badCandidates = next->badCandidates;
        if (!item.wellFormed) {
            ++bad;
            continue;
        }
        const int64_t t = next->timeMs;
        const int64_t whole = floorToSecond(t);
        if (whole >= grid.startSecondMs && whole <= grid.stopSecondMs) {
            const processing::ProcessedProfileView* proc = item.processed ? &*item.processed : nullptr;
            // In ping mode a counter of 1 closes the open ensemble; the record then starts the next one.
            if (pingMode_ && !ensemble_.Empty() && files::MeasurementView{item.rec}.ensembleCounter() == 1 &&
                !placer.Place()) {
                full = true;
                break;
            }
            ensemble_.AddPing(item.rec, t, item.offset, IsProcessed(), proc);
            if (!pingMode_ && !placer.Place()) full = true;
        }
        shown.Walked(next->position);
    }
    ahead.Stop();
    if (!full && pingMode_ && !ensemble_.Empty()) placer.Place();
    ensemble_.Reset();
    if (progress) progress(100);
    return {placer.Added(), bad + badCandidates, placer.Gaps()};
}

bool CContTSDoc::SetPosition(int code) {
    const int count = pointCount_;
    int64_t p = position_;
    switch (code) {
    case First: p = 0; break;
    case Previous: p = static_cast<int64_t>(position_) - viewSettings_.playbackInterval; break;
    case Next: p = static_cast<int64_t>(position_) + viewSettings_.playbackInterval; break;
    case Last: p = static_cast<int64_t>(count) - 1; break;
    case -3:
    case -4:
    case -5: break;
    default: p = code; break;
    }
    const bool atEnd = p >= count;
    position_ = static_cast<int>(std::clamp<int64_t>(p, 0, std::max(count - 1, 0)));
    return atEnd;
}

bool CContTSDoc::ReadRawPings() {
    if (onShowProgress) onShowProgress(kUpdatingText);
    bool ok = false;
    try {
        ok = readRawPingsImpl();
    } catch (const std::bad_alloc&) {
        pings_.Clear();
        platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        ok = false;
    }
    pingsValid_ = ok;
    if (onHideProgress) onHideProgress();
    return ok;
}

bool CContTSDoc::readRawPingsImpl() {
    pingsValid_ = false;
    if (!loaded_ || pointCount_ <= 0 || position_ >= pointCount_ || offsets_.empty()) return false;
    // The first slot of the display point, or the nearest earlier slot with an ensemble.
    int64_t slot = position_;
    if (static_cast<size_t>(position_) < pointSlot_.size() && pointSlot_[position_] >= 0) slot = pointSlot_[position_];
    slot = std::min<int64_t>(slot, static_cast<int64_t>(offsets_.size()) - 1);
    while (slot >= 0 && offsets_[slot] == 0) --slot;
    if (slot < 0) return false;

    int count = 1;
    if (pingMode_) count = configuredPings_ > 0 ? configuredPings_ : pingsSeen_;
    count = std::max(count, 1);

    files::CMemMapFile map;
    if (!map.MapFile(dataPath_)) {
        if (map.GetLastError() == std::errc::not_enough_memory)
            platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        return false;
    }
    const uint8_t* view = map.Lock();
    const size_t size = map.GetViewSize();
    if (!view) return false;
    if (static_cast<uint64_t>(offsets_[slot]) >= size) {
        // The file has been cut short since it was loaded.
        map.Close();
        platform::prompter().message(files::TruncatedWhileReadText(dataPath_), platform::MessageIcon::Error);
        return false;
    }

    const ProfileSetup& setup = ensemble_.Config();
    if (!pings_.Allocate(setup.cells, setup.beams, static_cast<size_t>(count), 0)) {
        platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        return false;
    }
    pings_.SetGeometry(series_.Blanking(), series_.CellSize(), series_.MountingDepth(), series_.FirstCellAtBlanking(),
                       series_.DownLooking(), series_.DepthAxis());
    pings_.SetAnalogScale(viewSettings_.analogScale1, viewSettings_.analogScale2);

    CProfileData ping;
    ping.Setup(setup);
    std::vector<float> values;
    std::vector<uint8_t> flags;
    GraphSensors sensors;
    RecordWalker walker(view, size, IsProcessed(), static_cast<size_t>(offsets_[slot]));
    if (!walker.StartAt(static_cast<size_t>(offsets_[slot]))) return false;
    RecordWalker::Item item;
    int read = 0;
    while (read < count && walker.Next(item)) {
        if (!item.wellFormed) continue;
        // A counter that does not follow on from the pings read belongs to the next ensemble.
        if (read > 0 && files::MeasurementView{item.rec}.ensembleCounter() <= static_cast<uint32_t>(read)) break;
        const int64_t t = StoreTimeMs(files::RecordTime(item.rec, item.bytes));
        ping.Reset();
        ping.AddPing(item.rec, t, item.offset, IsProcessed(), item.processed ? &*item.processed : nullptr);
        ping.Close(CompassOffset(), values, flags, sensors, false);  // the store derives the direction
        GraphEnsemble g{setup.cells, values.data(), flags.data()};
        pings_.Add(t, &g, &sensors, CGraphData::AddEnsemble);
        ++read;
    }
    pings_.Finish();
    if (map.Truncated()) {
        map.Close();
        pings_.Clear();
        platform::prompter().message(files::TruncatedWhileReadText(dataPath_), platform::MessageIcon::Error);
        return false;
    }
    map.Close();
    return read > 0;
}

void CContTSDoc::OnShowDataGaps() {
    viewSettings_.showDataGaps = viewSettings_.showDataGaps ? 0 : 1;
    if (onShowProgress) onShowProgress(kUpdatingText);
    ReadSeries(onProgress);
    UpdateAllViews(nullptr, 1);
    if (onHideProgress) onHideProgress();
}

} // namespace app
