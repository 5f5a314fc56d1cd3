#pragma once
// Sequential walk over a raw instrument file: finds each record by its sync byte, checks the
// header and data checksums, resynchronises byte by byte after damage and ends at the end of
// the file or at a record cut short by it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/progress.h"

namespace files {

// What a consumer did with a record.
enum class RawWalkAction {
    Continue, // go on
    Written,  // go on; the record was written out (advances the progress)
    Stop,     // end the walk now
};

class IRawRecordConsumer {
public:
    virtual ~IRawRecordConsumer() = default;
    // A valid text record: the whole record (header included), its text identifier and text.
    virtual RawWalkAction OnTextRecord(const uint8_t* record, size_t recordBytes, uint8_t textId,
                                       const std::string& text) = 0;
    // Any other valid record, header included. The bytes stay valid only during the call.
    virtual RawWalkAction OnRecord(const uint8_t* record, size_t recordBytes) = 0;
};

enum class RawWalkResult {
    Completed,  // walked to the end of the file
    OpenFailed, // the file could not be opened (the user has been told)
    Stopped,    // a consumer asked to stop
};

// Walks the raw file. Progress: 0 first, the file percentage of the records written out as it
// grows, 100 after a completed walk. An unopenable file shows "<path>\r<system error text>".
RawWalkResult WalkRawFile(const std::filesystem::path& path, const platform::ProgressFn& progress,
                          IRawRecordConsumer& consumer);

} // namespace files
