// The entry points of the NetCDF export: the file written under a temporary name beside the
// destination, defined, given its data chunks, synced and renamed; the user told of a failure.
#include "netcdf/netcdf_export.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "app/cont_ts_doc.h"
#include "files/temporary_file.h"
#include "netcdf/netcdf_internal.h"

namespace exporting {

using namespace netcdf_internal;

namespace {

// Points every descriptor of this process open on `path` at /dev/null.
void discardWrites(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) return;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code le;
        if (std::filesystem::read_symlink(e.path(), le) != target || le) continue;
        const int fd = std::atoi(e.path().filename().c_str());
        if (fd != null) ::dup3(null, fd, O_CLOEXEC);
    }
    ::close(null);
}

// Writes the file of an export: a temporary file beside the destination, defined by the netCDF
// library, the data chunks stored by `chunks` (made first, so that it can build them while the
// file is defined), synced and renamed.
bool writeExport(const app::CContTSDoc& doc, const std::filesystem::path& destination, platform::IPrompter& prompter,
                 const NetCdfExportOptions& options, bool processed, const std::function<ChunkWriter()>& chunks) {
    const auto fail = [&](const std::string& reason) {
        prompter.message(destination.string() + "\r" + reason, platform::MessageIcon::Error);
        return false;
    };
    if (doc.TimeSeries().Count() == 0) return fail("The document holds no data points.");
    // Never replace the file the data came from.
    std::error_code same;
    if (std::filesystem::equivalent(destination, doc.DataPath(), same))
        return fail("The destination is the data file itself.");

    // A temporary file beside the destination: the rename at the end is atomic on one file system.
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return fail(std::system_category().message(errno));
    ::close(fd);
    const std::string temp(name.data());

    int nc = -1;
    hid_t h5 = H5I_INVALID_HID;
    std::string reason;
    bool libraryFailed = false;
    errno = 0;
    try {
        // A file left open after a failed write (above) must not be closed by the storage
        // library at exit either: that crashes as well. Every good export closes its file.
        static const bool noCloseAtExit = (H5dont_atexit(), true);
        (void)noCloseAtExit;
        const ChunkWriter writeChunks = chunks();
        check(nc_create(temp.c_str(), NC_CLOBBER | NC_NETCDF4, &nc));
        defineDataset(nc, doc, processed, options);
        const int closed = nc_close(nc);
        nc = -1;
        check(closed);
        h5 = checkHdf(H5Fopen(temp.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        writeChunks(h5);
        const herr_t h5closed = H5Fclose(h5);
        h5 = H5I_INVALID_HID;
        checkHdf(h5closed);
    } catch (const WriteError& e) {
        reason = e.reason;
        libraryFailed = true;
    } catch (const std::bad_alloc&) {
        reason = app::NotEnoughMemoryText();
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // After a failed write the library crashes when it closes the half-flushed file, so the
    // handle stays open, with its descriptor pointed at /dev/null for the writes the library
    // still makes when it shuts down at exit. The temporary file is removed below.
    if ((nc >= 0 || h5 >= 0) && libraryFailed) {
        discardWrites(temp);
    } else {
        if (nc >= 0) nc_abort(nc);
        if (h5 >= 0) H5Fclose(h5);
    }
    if (reason.empty()) {
        // On the disk before it gets its name: a system crash must not leave a file cut short
        // under the final name, and a write error reported only by the sync is an error.
        if (const int err = files::SyncFile(temp)) reason = std::system_category().message(err);
    }
    if (reason.empty() && std::rename(temp.c_str(), destination.c_str()) != 0)
        reason = std::system_category().message(errno);
    if (!reason.empty()) {
        std::remove(temp.c_str());
        return fail(reason);
    }
    // mkstemp creates the file for the owner only; give the result the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::error_code ec;
    std::filesystem::permissions(destination, static_cast<std::filesystem::perms>(0666 & ~mask), ec);
    return true;
}

} // namespace

std::optional<double> TrueNorthRotation(const NetCdfExportOptions& options) {
    if (!options.trueNorth) return std::nullopt;
    return options.deployment.Number("magnetic_declination");
}

bool ExportNetCdf(const app::CContTSDoc& doc, const std::filesystem::path& destination,
                  const platform::ProgressFn& progress, platform::IPrompter& prompter,
                  const NetCdfExportOptions& options) {
    const bool processed = doc.IsProcessed();
    return writeExport(doc, destination, prompter, options, processed, [&] {
        // The data chunks are built while the netCDF library defines the file, then go
        // straight into it.
        return chunksOfStore(doc.TimeSeries(), processed, options.deflateLevel, TrueNorthRotation(options), progress);
    });
}

bool ExportNetCdf(const app::CContTSDoc& doc, const std::filesystem::path& destination, NetCdfStream& stream,
                  const platform::ProgressFn& progress, platform::IPrompter& prompter) {
    NetCdfStream::State& state = stream.state();
    return writeExport(doc, destination, prompter, streamOptions(state), streamProcessed(state),
                       [&] { return chunksOfStream(state, doc.TimeSeries().Count(), progress); });
}

} // namespace exporting
