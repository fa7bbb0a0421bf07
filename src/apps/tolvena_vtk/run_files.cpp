// Reading the snapshot files of a run, through the fixed-record reader of the simulator.
#include "apps/tolvena_vtk/run_files.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "io/binfile.hpp"

namespace tolvena::vtk {

// Turns a run directory into a checked description of its binary files, from which records are
// later read one at a time. open_run first takes the byte order, grid and snapshot count from
// small text files, because the expected record lengths and counts follow from them. It then
// compares file sizes with these lengths, and uses the same sizes to tell how far a snapshot past
// the index got, which point_count needs to work out the points per record. Contradictions end in
// RunError, while a tolerated torn record becomes a line in notes. read_values relies on the value
// counts that open_run stored.
static_assert(std::endian::native == std::endian::little, "the records are read as little-endian values");

namespace {

struct TableRow {
    const char* name;
    Kind kind;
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

std::string read_text(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw RunError(file + ": missing or unreadable");
    std::ostringstream s;
    // An empty file gives an empty string here, not an error; the parsing in open_run then rejects
    // it.
    s << in.rdbuf();
    return s.str();
}

// Checks that a file holds the nrec records the index lists, whole; a torn record after them
// is left to the caller. Returns the file size.
long long check_records(const std::string& file, long long reclen, int nrec, const std::string& why) {
    const long long size = file_size(file);
    if (size < 0) throw RunError(file + ": missing (the index " + why + ")");
    // With records of 400 bytes and nrec 3, 1000 bytes fail here, 800 fail at the next test as two
    // whole records, and 1300 pass with 100 bytes left over.
    if (reclen <= 0 || (size % reclen != 0 && size < reclen * nrec))
        throw RunError(file + ": " + std::to_string(size) + " bytes is not a whole number of records of " +
                       std::to_string(reclen) + " bytes, and the index " + why);
    if (size < reclen * nrec)
        throw RunError(file + ": " + std::to_string(nrec) + " records need " + std::to_string(reclen * nrec) +
                       " bytes, found " + std::to_string(size));
    return size;
}

// A file of known record length, as the snapshots wrote it.
struct Written {
    std::string file;
    long long size;
    long long reclen;
};

}  // namespace

long long point_count(long long size, long long n, bool reached, bool passed) {
    const long long pair = 8;  // x and z, 4 bytes each
    // n must be at least 1, or this divides by zero; open_run rejects a smaller snapshot count.
    const bool whole_n = size % (pair * n) == 0;
    const bool whole_more = size % (pair * (n + 1)) == 0;
    if (!reached) return whole_n ? size / (pair * n) : -1;
    if (passed) return whole_more ? size / (pair * (n + 1)) : -1;
    if (whole_n || whole_more) {  // not begun, or whole; both fitting leaves it open
        // With n = 2, 48 bytes are either 2 records of 3 points or 3 records of 2 points, so the
        // result is -1. An empty file means no points under both readings.
        if (whole_n && whole_more) return size == 0 ? 0 : -1;
        return whole_n ? size / (pair * n) : size / (pair * (n + 1));
    }
    // a torn record: the one count c with n whole records and part of one more, if only one
    const long long lo = std::max(1LL, size / (pair * (n + 1)));
    // For n = 10 and 850 bytes, lo is 9 and hi is 10: 9 fails because 11 records would end at 792
    // bytes, and 10 fits because 800 < 850 < 880.
    const long long hi = size / (pair * n);
    long long found = -1;
    for (long long c = lo; c <= hi; ++c)
        if (pair * n * c < size && size < pair * (n + 1) * c) {
            // A second fitting count makes the size ambiguous: with n = 2, 100 bytes lie between
            // 80 and 120 for 5 points and between 96 and 144 for 6.
            if (found != -1) return -1;
            found = c;
        }
    return found;
}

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
        // The limits here and on the snapshot count keep record length times record count below
        // about 1e17, well within 64 bits, and let the counts be narrowed to int.
        if (!(s >> ex >> ez) || ex < 1 || ez < 1 || ex > 100000 || ez > 100000)
            throw RunError(f + ": expected two positive element counts");
        run.nx = static_cast<int>(ex) + 1;
        run.nz = static_cast<int>(ez) + 1;
    }
    {
        const std::string f = path_of(dir, "_contents.0");
        std::istringstream s(read_text(f));
        long long n = 0;
        if (!(s >> n) || n < 1 || n > 1000000) throw RunError(f + ": expected a snapshot number of 1 or more");
        run.nsnap = static_cast<int>(n);
    }
    const std::string why = "_contents.0 names " + std::to_string(run.nsnap) + " snapshots";
    const long long nodes = static_cast<long long>(run.nx) * run.nz;
    const long long elems = static_cast<long long>(run.nx - 1) * (run.nz - 1);

    // Files of known record length in the order a snapshot writes them ("time.0" last), and
    // the point files, whose length follows from where a snapshot cut short got to.
    std::vector<Written> written;
    const auto add = [&](const std::string& f, long long reclen) {
        written.push_back({f, check_records(f, reclen, run.nsnap, why), reclen});
    };
    const std::string tfile = path_of(dir, "time.0");
    // Checked early, but appended to written after the table loop, because the position in that
    // list stands for the order of writing.
    const long long tsize = check_records(tfile, 4, run.nsnap, why);
    add(path_of(dir, "mesh.0"), 8 * nodes);
    std::vector<std::size_t> point_files;  // indices into run.files
    std::vector<std::size_t> point_place;  // and how many files of known length came before
    // The order of the rows matters: a point file's place among the others decides which files
    // count as written before it and which after it.
    for (const auto& row : table) {
        const std::string f = path_of(dir, std::string(row.name) + ".0");
        // An absent field file is skipped, whereas a missing mesh.0 or time.0 throws.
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
                ff.values = run.nx;
                break;
            case Kind::points:
                // 0 marks a record length not known yet and sends the file to the point_files
                // branch below.
                ff.values = ff.name == "tracer" ? 2 : 0;  // the tracer is one point
                break;
        }
        if (ff.values > 0)
            add(f, 4 * ff.values);
        else {
            // An index stays valid while run.files grows; a pointer could dangle after a
            // reallocation.
            point_files.push_back(run.files.size());
            point_place.push_back(written.size());
        }
        run.files.push_back(ff);
    }
    written.push_back({tfile, tsize, 4});

    // A cut snapshot tears one file; torn records in several mean that the grid of nxnz.0 is
    // not the one the files were written with.
    std::vector<const Written*> torn;
    // The pointers kept in torn stay valid because written is not extended after this point.
    for (const auto& w : written)
        if (w.size % w.reclen != 0) torn.push_back(&w);
    if (torn.size() > 1)
        throw RunError(torn[0]->file + ": " + std::to_string(torn[0]->size) +
                       " bytes is not a whole number of records of " + std::to_string(torn[0]->reclen) +
                       " bytes, nor are " + std::to_string(torn.size() - 1) +
                       " more files: they were not written for the grid of nxnz.0 (" + std::to_string(run.nx - 1) +
                       " x " + std::to_string(run.nz - 1) + " elements)");
    for (const auto* w : torn)
        run.notes.push_back(w->file + ": " + std::to_string(w->size % w->reclen) +
                            " bytes of a torn record after record " + std::to_string(w->size / w->reclen) +
                            ", past the " + std::to_string(run.nsnap) +
                            " the index lists (a snapshot cut short); not read");

    // Asks for a whole record past the index, so a file with a torn one does not count: the
    // snapshot stopped there and never got to the point file.
    const auto more = [&](const Written& w) { return w.size >= (run.nsnap + 1LL) * w.reclen; };
    for (std::size_t k = 0; k < point_files.size(); ++k) {
        FieldFile& ff = run.files[point_files[k]];
        const std::string f = path_of(dir, ff.name + ".0");
        const long long size = file_size(f);
        const auto mid = written.begin() + static_cast<std::ptrdiff_t>(point_place[k]);
        const bool reached = std::all_of(written.begin(), mid, more);
        // Any byte past the index is enough here, since starting a later file means the point file
        // was already done. With 10 snapshots and records of 400 bytes, 4001 bytes count here,
        // while more asks for 4400. The range is never empty, as time.0 ends the list.
        const bool passed =
            std::any_of(mid, written.end(), [&](const Written& w) { return w.size > run.nsnap * w.reclen; });
        const long long count = point_count(size, run.nsnap, reached, passed);
        if (count < 0)
            throw RunError(f + ": " + std::to_string(size) +
                           " bytes do not tell the number of x, z pairs of 4-byte values in each of the " +
                           std::to_string(run.nsnap) + " records the index lists" +
                           (reached ? " (a snapshot past the index was cut short in or near this file)" : ""));
        ff.values = 2 * count;
        // A count of 0 must skip the remainder, which would divide by zero.
        if (count > 0 && size % (8 * count) != 0)
            run.notes.push_back(f + ": " + std::to_string(size % (8 * count)) +
                                " bytes of a torn record after record " + std::to_string(size / (8 * count)) +
                                ", past the " + std::to_string(run.nsnap) +
                                " the index lists (a snapshot cut short); not read");
    }

    run.time_s.resize(static_cast<std::size_t>(run.nsnap));
    for (int n = 1; n <= run.nsnap; ++n) {
        float t = 0;
        // Record numbers start at 1 and time_s at 0. The 4 bytes of t match the record length
        // time.0 was checked with.
        if (!read_record(tfile, n, &t, sizeof t)) throw RunError(tfile + ": cannot read record " + std::to_string(n));
        run.time_s[static_cast<std::size_t>(n - 1)] = t;
    }
    return run;
}

std::vector<float> read_values(const RunFiles& run, const FieldFile& f, int rec) {
    std::vector<float> v(static_cast<std::size_t>(f.values));
    const std::string file = path_of(run.dir, f.name + ".0");
    // A point file without points has records of no length, so the empty vector is returned
    // without touching the file.
    if (!v.empty() && !read_record(file, rec, v.data(), v.size() * sizeof(float)))
        throw RunError(file + ": cannot read record " + std::to_string(rec));
    return v;
}

}  // namespace tolvena::vtk
