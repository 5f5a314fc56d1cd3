#pragma once
// One plan file as listed by extraction or collection: path, kind, plan, time span and the
// few header values the load dialog shows.
#include <list>
#include <string>

#include "files/system_time.h"
#include "platform/archive.h"

namespace files {

class CDataFile {
public:
    CDataFile() = default;
    virtual ~CDataFile() = default;

    std::string path;
    int kind = 0;             // 0 averaged profiles, 1 bursts, 2 interleaved bursts
    int plan = 0;             // 0 main, 1 alternate
    CSystemTime firstTime;    // first measurement record
    CSystemTime lastTime;     // last measurement record
    bool waveFlag = false;
    int beamCount = 4;
    int samples = 512;        // samples per burst
    int extraCount = 1;
    int interval = 3600;      // measurement interval, s

    // Order: path, kind, plan, first and last time (OLE dates; a null time is stored as 0),
    // beam count, samples, wave flag (one byte), extra count, interval.
    // Returns the archive's state.
    bool Serialize(platform::CArchive& ar);
};

using CDataFileList = std::list<CDataFile>;

// Kind names for listings.
const char* DataFileKindName(int kind);

} // namespace files
