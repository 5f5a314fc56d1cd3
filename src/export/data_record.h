#pragma once
// Base of the program's record writers. The current and sensor accumulators only keep its
// interface: they write no record of their own, so the size of the last record is always 0.
#include <cstddef>

namespace exporting {

class CDataRecord {
public:
    virtual ~CDataRecord() = default;
    // Size in bytes of the record last written.
    virtual size_t LastRecordSize() const { return 0; }
};

} // namespace exporting
