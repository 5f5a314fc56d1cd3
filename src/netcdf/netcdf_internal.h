#pragma once
// What the files of the NetCDF export share (private to src/netcdf): the variable table, chunk
// shapes, the errors of the netCDF and storage libraries, and what each file offers the others.
// netcdf_define.cpp defines the file, netcdf_chunks.cpp builds and stores the data chunks,
// netcdf_stream.cpp builds them while a document loads, netcdf_export.cpp holds the entry points.
#include <hdf5.h>
#include <isa-l/igzip_lib.h>
#include <netcdf.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/cont_ts_doc.h"
#include "app/graph_data.h"
#include "netcdf/netcdf_export.h"
#include "platform/progress.h"
#include "processing/processed_record.h"

namespace exporting::netcdf_internal {

using V = NetCdfVariable;

// The variable table (every variable but time and quality), in file order.
std::span<const V> variableTable();

// Quality codes of a processed document, per point and cell.
constexpr signed char kQualityFill = 0;     // the point holds no ensemble
constexpr signed char kQualityFlagged = static_cast<signed char>(processing::kQualityFlagged);
constexpr signed char kQualityGood = static_cast<signed char>(processing::kQualityGood);

constexpr float kFill = app::kMissingValue;

constexpr int64_t kUnixEpochStoreMs = 25569LL * 86400000LL;   // 1970-01-01 in store milliseconds

// Thrown inside the writer only; turned into the user's message at the entry point.
struct WriteError {
    std::string reason;
};

// The library's own text, with the system's error when a write to the disk failed (the
// library only says "HDF error" for a full disk or a file-size limit).
[[noreturn]] void fail(int status);
inline void check(int status) {
    if (status != NC_NOERR) fail(status);
}
// A call of the storage library itself: the same text as when it fails under the netCDF library.
template <class T>
T checkHdf(T result) {
    if (result < 0) fail(NC_EHDFERR);
    return result;
}

struct Dims {
    int time = -1, beam = -1, cell = -1;
    size_t points = 0, beams = 0, cells = 0;
};

Dims dimsOf(const app::CGraphData& store);

// Points per chunk: about 1 MiB of floats per chunk whatever the shape (every chunk costs the
// compressor a fresh start; a time slice still reads one chunk per variable). The data are
// written chunk by chunk, so every chunk is written whole, once.
size_t chunkLength(NetCdfVariable::Shape shape, const Dims& d);

// Defines the whole file in the open dataset `nc` and writes the coordinates of the cells and
// beams; every other variable is left to the chunks.
void defineDataset(int nc, const app::CContTSDoc& doc, bool processed, const NetCdfExportOptions& options);

// The storage library's shuffle filter: byte k of every value goes to the k-th part of the output.
void shuffleBytes(const uint8_t* in, uint8_t* out, size_t bytes, size_t size);

// Working storage of one chunk builder.
struct ChunkScratch {
    explicit ChunkScratch(int level);
    const int compression;   // the compressor's level
    std::vector<uint8_t> raw, shuffled, packed, levelBuffer;
    std::unique_ptr<isal_zstream> stream = std::make_unique<isal_zstream>();
};

// Deflates `bytes` bytes in zlib format (as the deflate filter stores them); data that do not
// compress take little more room than they do. Returns the size written to scratch.packed.
size_t deflateZlib(const uint8_t* in, size_t bytes, ChunkScratch& scratch);

// One built chunk on its way into the file.
struct StoredChunk {
    size_t var;          // index into the variables' names
    size_t firstPoint;   // its first time point
    const uint8_t* data;
    size_t size;
};

// Stores `count` built chunks in the open file, in file order (variable by variable, each one's
// chunks in order): next(j) gives chunk j, waiting for it while it is being built; stored(j), if
// given, is told when chunk j is in the file. Progress from 1 to 100. On a failure of the
// storage library the file stays as it is (see writeExport).
void storeChunks(hid_t file, const std::vector<const char*>& names, size_t count,
                 const std::function<StoredChunk(size_t j)>& next, const std::function<void(size_t j)>& stored,
                 const platform::ProgressFn& progress);

// Stores the data chunks of an export in its file; made before the file is defined, so that the
// chunks can be built meanwhile.
using ChunkWriter = std::function<void(hid_t file)>;

// The chunks of a loaded document's store, built on every core from now on; with `rotation`,
// east, north and direction turned to true north by that declination.
ChunkWriter chunksOfStore(const app::CGraphData& store, bool processed, int level, std::optional<double> rotation,
                          const platform::ProgressFn& progress);

// The chunks a stream built while the document of `count` points loaded; the last ones go to
// the builders now, the writer waits for them.
ChunkWriter chunksOfStream(NetCdfStream::State& state, size_t count, const platform::ProgressFn& progress);
bool streamProcessed(const NetCdfStream::State& state);
const NetCdfExportOptions& streamOptions(const NetCdfStream::State& state);

} // namespace exporting::netcdf_internal
