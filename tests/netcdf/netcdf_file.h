#pragma once
// What the NetCDF tests share: a written file opened read-only with the netCDF C library and
// asked for its dimensions, variables and attributes; the load dialog's choice of the averaged
// plan file.
#include <netcdf.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"

namespace nctest {

class NcFile {
public:
    explicit NcFile(const std::filesystem::path& p) { status = nc_open(p.c_str(), NC_NOWRITE, &id); }
    ~NcFile() {
        if (status == NC_NOERR) nc_close(id);
    }
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;

    // -1 when there is no such variable.
    int var(const char* name) const {
        int v = -1;
        return nc_inq_varid(id, name, &v) == NC_NOERR ? v : -1;
    }
    // SIZE_MAX when there is no such dimension.
    size_t dim(const char* name) const {
        int d = -1;
        size_t len = 0;
        if (nc_inq_dimid(id, name, &d) != NC_NOERR || nc_inq_dimlen(id, d, &len) != NC_NOERR) return SIZE_MAX;
        return len;
    }
    std::vector<std::string> dims(int v) const {
        int nd = 0, ids[NC_MAX_VAR_DIMS];
        nc_inq_varndims(id, v, &nd);
        nc_inq_vardimid(id, v, ids);
        std::vector<std::string> out;
        for (int i = 0; i < nd; ++i) {
            char name[NC_MAX_NAME + 1] = {};
            nc_inq_dimname(id, ids[i], name);
            out.push_back(name);
        }
        return out;
    }
    nc_type varType(int v) const {
        nc_type t = NC_NAT;
        nc_inq_vartype(id, v, &t);
        return t;
    }
    nc_type attType(int v, const char* name) const {
        nc_type t = NC_NAT;
        return nc_inq_atttype(id, v, name, &t) == NC_NOERR ? t : NC_NAT;
    }
    bool has(int v, const char* name) const {
        int a = -1;
        return nc_inq_attid(id, v, name, &a) == NC_NOERR;
    }
    // A text attribute; "<none>" when there is none.
    std::string text(int v, const char* name) const {
        size_t len = 0;
        if (nc_inq_attlen(id, v, name, &len) != NC_NOERR) return "<none>";
        std::string s(len, '\0');
        nc_get_att_text(id, v, name, s.data());
        return s;
    }
    // A numeric attribute; NaN when there is none.
    double real(int v, const char* name) const {
        double d = NAN;
        nc_get_att_double(id, v, name, &d);
        return d;
    }
    // Every value of a variable.
    std::vector<float> floats(int v) const {
        std::vector<float> out(values(v));
        nc_get_var_float(id, v, out.data());
        return out;
    }
    // A character variable's text, up to its first NUL.
    std::string chars(int v) const {
        std::string s(values(v), '\0');
        nc_get_var_text(id, v, s.data());
        return s.substr(0, s.find('\0'));
    }

    int id = -1;
    int status = -1;

private:
    size_t values(int v) const {
        size_t n = 1;
        for (const auto& d : dims(v)) n *= dim(d.c_str());
        return n;
    }
};

// The load dialog with the averaged plan file chosen.
class AveragedPlanChooser : public app::ILoadChooser {
public:
    std::optional<app::LoadChoice> ChooseLoad(const files::CDataFileList& list, const std::string&) override {
        for (const auto& entry : list)
            if (entry.path.ends_with("_A0.prf")) return app::PreselectLoadChooser().ChooseLoad(list, entry.path);
        return std::nullopt;
    }
};

} // namespace nctest
