// Reading the snapshot files of a run, through the fixed-record reader of the simulator.
#include "apps/tolvena_vtk/run_files.hpp"

#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "io/binfile.hpp"

namespace tolvena::vtk {

// Turns a run directory into a RunFiles description and then serves single records from it.
// open_run takes the small text files first, because the grid size and snapshot count they give
// fix how long the records of the grid files are and how many there must be, which check_records
// compares with the size on disk. read_values relies on that work: it takes the value count from
// the FieldFile it is handed and checks no sizes itself. Records are read straight into float
// memory, hence the demand on the host's byte order.
static_assert(std::endian::native == std::endian::little, "the records are read as little-endian values");

namespace {

struct TableRow {
    const char* name;
    Kind kind;
    // An empty unit makes the converter show the bare name, without a bracketed suffix.
    const char* unit;
};

// Every snapshot file the program writes, with the unit of its values.
constexpr TableRow table[] = {
    {"Nv", Kind::node2, "cm/yr"},
    {"Nf", Kind::node2, "N/m"},
    {"vx", Kind::element, "cm/yr"},
    {"vz", Kind::element, "cm/yr"},
    {"srII", Kind::element, "log10 1/s"},
    {"eII", Kind::element, ""},
    {"eI", Kind::element, ""},
    {"aps", Kind::element, ""},
    {"sII", Kind::element, "kbar"},
    {"sxx", Kind::element, "kbar"},
    {"szz", Kind::element, "kbar"},
    {"sxz", Kind::element, "kbar"},
    {"syy", Kind::element, "kbar"},
    {"pres", Kind::element, "kbar"},
    {"temp", Kind::element, "degC"},
    {"melt", Kind::element, ""},
    {"visc", Kind::element, "log10 Pa s"},
    {"phas", Kind::element, ""},
    {"mark", Kind::element, ""},
    {"src", Kind::element, "W/kg"},
    {"cond", Kind::element, "W/m/K"},
    {"density", Kind::element, "kg/m3"},
    {"diss", Kind::element, ""},
    {"hfl", Kind::surface, "mW/m2"},
    {"topo", Kind::surface, "km"},
    {"particles", Kind::points, "km"},
    {"tracer", Kind::points, "m"},
    {"surf", Kind::points, "m"},
};

std::string path_of(const std::string& dir, const std::string& name) {
    return dir + "/" + name;
}

// A missing file throws here, while an empty one comes back as an empty string and fails in the
// caller's own check.
std::string read_text(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw RunError(file + ": missing or unreadable");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Checks that a file holds whole records of reclen bytes and at least nrec of them.
void check_records(const std::string& file, long long reclen, int nrec, const std::string& why) {
    const long long size = file_size(file);
    if (size < 0) throw RunError(file + ": missing (the index " + why + ")");
    // The test for reclen comes first, since the remainder would otherwise divide by zero.
    if (reclen <= 0 || size % reclen != 0)
        throw RunError(file + ": " + std::to_string(size) + " bytes is not a whole number of records of " +
                       std::to_string(reclen) + " bytes");
    // Extra whole records are accepted. With 3 snapshots of 4 bytes, 12 or 16 bytes pass and 8
    // throw.
    if (size < reclen * nrec)
        throw RunError(file + ": " + std::to_string(nrec) + " records need " + std::to_string(reclen * nrec) +
                       " bytes, found " + std::to_string(size));
}

}  // namespace

RunFiles open_run(const std::string& dir) {
    RunFiles run;
    run.dir = dir;
    {
        const std::string f = path_of(dir, "platform.s");
        std::istringstream s(read_text(f));
        std::string order;
        s >> order;
        if (order != "ieee-le")
            throw RunError(f + ": byte order '" + order + "', expected 'ieee-le' (little-endian IEEE)");
    }
    {
        const std::string f = path_of(dir, "nxnz.0");
        std::istringstream s(read_text(f));
        long long ex = 0, ez = 0;
        // The upper limit keeps the node counts well inside an int.
        if (!(s >> ex >> ez) || ex < 1 || ez < 1 || ex > 100000 || ez > 100000)
            throw RunError(f + ": expected two positive element counts");
        // The file counts elements, the program counts nodes: 200 elements in a row have 201
        // nodes.
        run.nx = static_cast<int>(ex) + 1;
        run.nz = static_cast<int>(ez) + 1;
    }
    {
        const std::string f = path_of(dir, "_contents.0");
        std::istringstream s(read_text(f));
        long long n = 0;
        // At least one snapshot is required because the point files are divided by nsnap below and
        // the converter reads the first and last model time.
        if (!(s >> n) || n < 1 || n > 1000000) throw RunError(f + ": expected a snapshot number of 1 or more");
        run.nsnap = static_cast<int>(n);
    }
    const std::string why = "_contents.0 names " + std::to_string(run.nsnap) + " snapshots";
    // Widened before multiplying: the largest grid allowed has about 1e10 nodes, too many for a
    // 32-bit int.
    const long long nodes = static_cast<long long>(run.nx) * run.nz;
    const long long elems = static_cast<long long>(run.nx - 1) * (run.nz - 1);

    const std::string tfile = path_of(dir, "time.0");
    check_records(tfile, 4, run.nsnap, why);
    run.time_s.resize(static_cast<std::size_t>(run.nsnap));
    for (int n = 1; n <= run.nsnap; ++n) {
        // The record holds a 4-byte float, so it is read into one and widened to double when
        // stored. Records count from 1, the vector from 0.
        float t = 0;
        if (!read_record(tfile, n, &t, sizeof t)) throw RunError(tfile + ": cannot read record " + std::to_string(n));
        run.time_s[static_cast<std::size_t>(n - 1)] = t;
    }
    // The mesh must be present, unlike the files of the table. It has two 4-byte coordinates per
    // node, so 8 bytes a node, and stays out of run.files because the converter describes it
    // itself.
    check_records(path_of(dir, "mesh.0"), 8 * nodes, run.nsnap, why);

    for (const auto& row : table) {
        const std::string f = path_of(dir, std::string(row.name) + ".0");
        // An absent field file is no error; the run simply has no such field.
        if (file_size(f) < 0) continue;
        FieldFile ff{row.name, row.kind, row.unit, 0};
        switch (row.kind) {
            case Kind::node2:
                ff.values = 2 * nodes;
                break;
            case Kind::element:
                ff.values = elems;
                break;
            case Kind::surface:
                // One value per column of nodes.
                ff.values = run.nx;
                break;
            case Kind::points: {
                // the point count is not stored: every record of the file has the same length
                const long long size = file_size(f);
                if (size % (8LL * run.nsnap) != 0)
                    throw RunError(f + ": " + std::to_string(size) + " bytes is not " + std::to_string(run.nsnap) +
                                   " records of x, z pairs of 4-byte values");
                // Example: 2400 bytes and 3 snapshots give 2400 / 4 / 3 = 200 values a record,
                // which is 100 points with the x half first.
                ff.values = size / 4 / run.nsnap;
                break;
            }
        }
        // An empty point file gives 0 values. It skips the check, which rejects a record length of
        // 0, and stays in the list as a series without points.
        if (ff.values > 0) check_records(f, 4 * ff.values, run.nsnap, why);
        run.files.push_back(ff);
    }
    return run;
}

std::vector<float> read_values(const RunFiles& run, const FieldFile& f, int rec) {
    std::vector<float> v(static_cast<std::size_t>(f.values));
    const std::string file = path_of(run.dir, f.name + ".0");
    // A field with no values returns an empty vector without touching the file.
    if (!v.empty() && !read_record(file, rec, v.data(), v.size() * sizeof(float)))
        throw RunError(file + ": cannot read record " + std::to_string(rec));
    return v;
}

}  // namespace tolvena::vtk
