#pragma once
// The processing run: reads a plan file, configures the wave library, screens every profile
// of the selected time span with the quality-control library and writes the processed file
// (".wpb") next to the plan file.
//
// Profiles are screened in batches on worker threads and written in file order by the calling
// thread, which also reports the progress; the file is the same as with one thread.
//
// The processed file is written under a temporary name in the same folder and renamed over
// the processed file only when the run succeeds, so a failed run leaves an earlier processed
// file untouched.
//
// Profiles beyond the library's limits (more than 4 beams or more than 256 cells) are screened
// over their first 4 beams and 256 cells; their 0x6A record still covers every beam and cell
// of the profile, the rest marked rejected (velocity -9, SNR/speed/direction missing, quality
// code 1 for cells beyond 256). Plan files of fewer than 3 beams are refused.
#include <cstdint>
#include <filesystem>
#include <string>

#include "files/system_time.h"
#include "platform/progress.h"
#include "processing/prof_proc_param.h"
#include "processing/wave_proc_param.h"

namespace processing {

enum class ProcessingStatus {
    Ok,
    NoProcessedPath,    // no processed-file path is known
    MapFailed,          // the plan file cannot be mapped
    BadConfiguration,   // the configuration records at the start of the plan file are invalid
    TooFewBeams,        // fewer than 3 beams: the quality control cannot screen them
    CreateFailed,       // the processed file cannot be created
    WriteFailed,        // writing or renaming the processed file failed
    OutOfMemory,
    PlanTruncated,      // the plan file was cut short while it was read; nothing was written
};

struct ProcessingRunRequest {
    std::filesystem::path planPath;
    // Empty: the plan path with the extension ".wpb".
    std::filesystem::path processedPath;
    // Selected time span, both ends included; a null time leaves that end open.
    files::CSystemTime from;
    files::CSystemTime to;
    CProfProcParam profParam;
    CWaveProcParam waveParam;
    // Percentages 0..100: 0 before the first record, then whenever it increases, 100 at the end.
    platform::ProgressFn progress;
    // Threads that screen profiles: 0 one per core, 1 everything on the calling thread.
    unsigned workers = 0;
};

struct ProcessingRunResult {
    ProcessingStatus status = ProcessingStatus::NoProcessedPath;
    std::filesystem::path processedPath;
    uint64_t profilesWritten = 0;    // 0x2B records screened and written with their 0x6A record
    uint64_t outsideSpan = 0;        // profiles outside the selected time span
    uint64_t malformed = 0;          // valid records whose profile blocks do not fit the record
    uint64_t partlyScreened = 0;     // profiles with more than 4 beams or 256 cells
    int beams = 0;                   // beams of the plan file
    int waveCoordSystem = -1;        // coordinate system handed to the wave library
    std::string errorText;           // system error text of a failed file operation

    bool ok() const { return status == ProcessingStatus::Ok; }
};

// Runs the processing. Messages the user must see go through the prompter: the memory message
// and the refusal of plan files with fewer than 3 beams. Never throws.
ProcessingRunResult RunProcessing(const ProcessingRunRequest& request);

// The message shown when the plan file has fewer than three beams.
std::string TooFewBeamsText(int beams);

// "Not enough memory.\nConsider installing the 64-bit version of TidalisViewer."
std::string ProcessingOutOfMemoryText();

// Short description of a status for command-line reports.
const char* ProcessingStatusText(ProcessingStatus status);

} // namespace processing
