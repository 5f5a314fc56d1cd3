/*
 * Stores and restores a plan-file entry through an archive, using one field order in both
 * branches, and maps kind numbers to listing names. Times travel as OLE dates.
 */
#include "files/data_file.h"

namespace files {

namespace {
double toOle(const CSystemTime& t) {
    double d = 0.0;
    // A null time, or one that GetOleDate rejects, is written as 0.
    if (t.IsNull() || !t.GetOleDate(d)) return 0.0;
    return d;
}
CSystemTime fromOle(double d) {
    CSystemTime t;
    // A stored 0 leaves the time default-constructed and skips SetOleDate.
    if (d != 0.0) t.SetOleDate(d);
    return t;
}
} // namespace

bool CDataFile::Serialize(platform::CArchive& ar) {
    if (ar.IsStoring()) {
        ar.writeString(path);
        ar.writeInt32(kind);
        ar.writeInt32(plan);
        ar.writeDouble(toOle(firstTime));
        ar.writeDouble(toOle(lastTime));
        ar.writeInt32(beamCount);
        ar.writeInt32(samples);
        ar.writeByte(waveFlag ? 1 : 0);
        ar.writeInt32(extraCount);
        ar.writeInt32(interval);
    } else {
        path = ar.readString();
        kind = ar.readInt32();
        plan = ar.readInt32();
        firstTime = fromOle(ar.readDouble());
        lastTime = fromOle(ar.readDouble());
        beamCount = ar.readInt32();
        samples = ar.readInt32();
        // Any nonzero byte reads back as true.
        waveFlag = ar.readByte() != 0;
        extraCount = ar.readInt32();
        interval = ar.readInt32();
    }
    return ar.ok();
}

const char* DataFileKindName(int kind) {
    switch (kind) {
    case 0: return "averaged";
    case 1: return "burst";
    case 2: return "interleaved";
    // Any kind outside 0 to 2 is listed as "unknown".
    default: return "unknown";
    }
}

} // namespace files
