#pragma once
// Document of one plan file of current profiles: reads its 0x2B records, forms ensembles,
// places them on a regular time grid between the loaded start and stop, and keeps the
// averaged display points in a time-series store.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/graph_data.h"
#include "app/profile_data.h"
#include "app/view_settings.h"
#include "files/file_info.h"
#include "files/system_time.h"
#include "platform/progress.h"
#include "processing/prof_proc_param.h"

namespace app {

// Shown when memory runs out (mapping a file or allocating the store).
std::string NotEnoughMemoryText();

// Bytes of memory the system can still give; 0 when unknown.
uint64_t AvailableMemoryBytes();

class CContTSDoc : public CMyDocument {
public:
    static constexpr const char* kInvalidHeaderText = "Invalid data file header";
    static constexpr const char* kTimeSpanText =
        "Invalid data file - Time span check failed.\r\n\r\nThis may be due to an incomplete processed data "
        "file.\r\nPlease try reprocessing.";
    static constexpr const char* kUpdatingText = "Updating...  ";

    // Playback codes of SetPosition.
    enum PositionCode { First = -1, Previous = -2, Next = -6, Last = -7 };

    CContTSDoc();
    ~CContTSDoc() override;

    // The workspace's records this document reads and fills. Without them the document uses
    // its own file-information record and default processing parameters.
    void AttachFileInfo(files::CFileInfo* info) { fileInfo_ = info; }
    void AttachProcParam(const processing::CProfProcParam* param) { procParam_ = param; }
    virtual files::CFileInfo& FileInfo() { return fileInfo_ ? *fileInfo_ : ownFileInfo_; }
    const files::CFileInfo& FileInfo() const { return fileInfo_ ? *fileInfo_ : ownFileInfo_; }
    double CompassOffset() const { return procParam_ ? procParam_->compassOffset : 0.0; }

    // Progress pane of the main window (text shown while re-reading); optional.
    std::function<void(const std::string&)> onShowProgress;
    std::function<void()> onHideProgress;
    platform::ProgressFn onProgress;

    // Loads the plan file between start and stop (a null time means the first or last record;
    // the effective times are written back into a null `start` or `stop`). `first` and `last`
    // are the file's record-time bounds as the load dialog reported them.
    virtual bool Load(const std::string& path, const files::CSystemTime& first, const files::CSystemTime& last,
                      files::CSystemTime& start, files::CSystemTime& stop, const platform::ProgressFn& progress);
    // (Re)reads the file into the store with the current view settings; returns the points.
    // A store larger than the memory available is refused with the memory message.
    int ReadSeries(const platform::ProgressFn& progress);
    virtual void SetDocumentTitle();

    const files::CSystemTime& FirstTime() const { return start_; }
    const files::CSystemTime& LastTime() const { return stop_; }

    // Playback navigation; true when the requested position was at or past the end.
    bool SetPosition(int code);
    int Position() const { return position_; }

    // Fills the ping store with the pings of the ensemble at the current position.
    bool ReadRawPings();
    CGraphData& TimeSeries() { return series_; }
    const CGraphData& TimeSeries() const { return series_; }
    // Null when the raw pings could not be read.
    CGraphData* PingStore() { return pingsValid_ ? &pings_ : nullptr; }

    CViewSettings& ViewSettings() { return viewSettings_; }
    const CViewSettings& ViewSettings() const { return viewSettings_; }
    // "Show data gaps": toggles the gap display, re-reads and updates the views.
    void OnShowDataGaps();
    bool ShowDataGaps() const { return viewSettings_.showDataGaps != 0; }

    int PointCount() const { return pointCount_; }
    int AveragingInterval() const { return averagingInterval_; }
    int PingsPerEnsembleSeen() const { return pingsSeen_; }
    // Processed documents: per display point and cell (point * cells + cell), the pings the
    // screening kept and the pings the point's ensembles had of that cell. Empty for plan files.
    const std::vector<uint32_t>& KeptPings() const { return keptPings_; }
    const std::vector<uint32_t>& CellPings() const { return cellPings_; }
    int MeasurementInterval() const { return interval_; }
    const std::vector<int64_t>& RecordOffsets() const { return offsets_; }
    const std::string& DataPath() const { return dataPath_; }
    // True when records are single pings that the document groups into ensembles.
    bool PingAccumulation() const { return pingMode_; }
    // True for a document of a processed file (its records carry screening results).
    virtual bool IsProcessed() const { return false; }

    int rawPings = 0;
    double timeOffset = 0.0;   // days, added to display-point times by the graphs
    double scale = 1.0;

protected:
    virtual const char* TitleSuffix() const { return ":curr(raw)"; }

private:
    bool loadImpl(const std::string& path, const files::CSystemTime& first, const files::CSystemTime& last,
                  files::CSystemTime& start, files::CSystemTime& stop, const platform::ProgressFn& progress);
    int readSeriesImpl(const platform::ProgressFn& progress);
    // The steps of a read.
    struct SeriesGrid;
    struct RecordCounts;
    void clearStore();
    std::optional<SeriesGrid> seriesGrid() const;
    // Reserves the store and the per-slot tables of the grid; false (with the memory message)
    // when the machine cannot hold them.
    bool reserveStore(const SeriesGrid& grid);
    // Walks the mapped file's records and places their ensembles on the grid.
    RecordCounts placeRecords(const uint8_t* view, size_t size, const SeriesGrid& grid,
                              const platform::ProgressFn& progress);
    bool readRawPingsImpl();

    CViewSettings viewSettings_;
    int averagingInterval_ = 1;
    int pointCount_ = 0;
    int position_ = 0;
    CProfileData ensemble_;
    CGraphData series_;
    std::vector<int64_t> offsets_;     // per grid slot: file offset of the ensemble's first ping
    std::vector<int32_t> pointSlot_;   // per display point: first grid slot it holds
    int pingsSeen_ = 1;
    std::vector<uint32_t> keptPings_, cellPings_;   // processed documents: see KeptPings()
    CGraphData pings_;
    bool pingsValid_ = false;
    files::CSystemTime start_, stop_;

    std::string dataPath_;
    int interval_ = 1;                 // measurement interval, s
    bool pingMode_ = false;
    int configuredPings_ = 0;
    bool loaded_ = false;
    bool storeRefused_ = false;        // the last read could not have its store

    files::CFileInfo* fileInfo_ = nullptr;
    files::CFileInfo ownFileInfo_;
    const processing::CProfProcParam* procParam_ = nullptr;
};

} // namespace app
