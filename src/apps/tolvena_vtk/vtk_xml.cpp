// Writing the VTK XML formats: the XML head names every array with its offset into one block
// of appended raw data, where each array is preceded by its length in bytes as a UInt64.
#include "apps/tolvena_vtk/vtk_xml.hpp"

#include <bit>
#include <cstdio>
#include <cstring>

namespace tolvena::vtk {

// Builds whole VTK files as strings in memory and leaves writing them to the caller.
// structured_grid and poly_data each make one Appended, pass it through field_section and
// data_sections while the XML head grows, and end with vtk_close, which puts the collected bytes
// behind the head. An array's offset is the size of the block when the array is named, so all
// arrays of a file must go through the same Appended. collection is plain XML and needs no such
// block.
static_assert(std::endian::native == std::endian::little, "the appended data are written little-endian");

namespace {

template <typename T>
std::string raw(const std::vector<T>& v) {
    std::string s(v.size() * sizeof(T), '\0');
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!v.empty()) std::memcpy(s.data(), v.data(), s.size());
    return s;
}

// XML attribute text: the array names come from the program's own tables, but quote anyway.
std::string attr(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// 17 significant digits bring a double back exactly when read; the longest such text is 24
// characters, so the buffer is ample.
std::string number(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// Collects the appended block while the head is written.
struct Appended {
    std::string data;
    // Writes the tag and appends the bytes in one step. The offset is taken before appending: a
    // first array of 12 bytes gets offset 0 and fills 8 + 12 bytes, so the next one gets 20.
    std::string head_of(const Array& a, const std::string& indent) {
        std::string h = indent + "<DataArray type=\"" + std::string(a.type) + "\" Name=\"" + attr(a.name) + "\"";
        if (a.components != 1) h += " NumberOfComponents=\"" + std::to_string(a.components) + "\"";
        h += " format=\"appended\" offset=\"" + std::to_string(data.size()) + "\"/>\n";
        // The width of this length must match the header_type that vtk_open declares, or readers
        // would misplace the data.
        const std::uint64_t n = a.bytes.size();
        data.append(reinterpret_cast<const char*>(&n), sizeof n);
        data += a.bytes;
        return h;
    }
};

// Float64 and Int64 both take the 8-byte branch.
std::size_t type_size(const char* type) {
    return std::strcmp(type, "Float32") == 0 ? 4 : 8;
}

std::string vtk_open(const char* type) {
    return std::string("<?xml version=\"1.0\"?>\n<VTKFile type=\"") + type +
           "\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n";
}

// Empty point and cell sections are left out, while Points is written even for a set without
// points. The Vectors attribute names the array that readers take as the active vectors.
std::string data_sections(const DataSet& d, Appended& app) {
    std::string s;
    if (!d.point_data.empty()) {
        s += "      <PointData" + (d.vectors.empty() ? std::string() : " Vectors=\"" + attr(d.vectors) + "\"") + ">\n";
        for (const auto& a : d.point_data) s += app.head_of(a, "        ");
        s += "      </PointData>\n";
    }
    if (!d.cell_data.empty()) {
        s += "      <CellData>\n";
        for (const auto& a : d.cell_data) s += app.head_of(a, "        ");
        s += "      </CellData>\n";
    }
    s += "      <Points>\n" + app.head_of(d.points, "        ") + "      </Points>\n";
    return s;
}

std::string field_section(const DataSet& d, Appended& app) {
    if (d.field_data.empty()) return "";
    std::string s = "    <FieldData>\n";
    for (const auto& a : d.field_data) {
        std::string h = app.head_of(a, "      ");
        // A single TimeValue has 8 bytes: 8 / 8 / 1 = 1 tuple.
        const std::size_t n = a.bytes.size() / type_size(a.type) / static_cast<std::size_t>(a.components);
        // Relies on the text head_of writes: if " format=" were no longer found there, insert
        // would throw.
        h.insert(h.find(" format="), " NumberOfTuples=\"" + std::to_string(n) + "\"");
        s += h;
    }
    return s + "    </FieldData>\n";
}

// Offsets count from the character after the underscore, so nothing may come between it and the
// data.
std::string vtk_close(const Appended& app) {
    return "  <AppendedData encoding=\"raw\">\n   _" + app.data + "\n  </AppendedData>\n</VTKFile>\n";
}

}  // namespace

Array float32_array(const std::string& name, int components, const std::vector<float>& values) {
    return {name, "Float32", components, raw(values)};
}

Array float64_array(const std::string& name, const std::vector<double>& values) {
    return {name, "Float64", 1, raw(values)};
}

Array int64_array(const std::string& name, const std::vector<std::int64_t>& values) {
    return {name, "Int64", 1, raw(values)};
}

std::string structured_grid(const DataSet& d, int ni, int nj) {
    Appended app;
    // Extents are inclusive point indices: 201 x 101 points give "0 200 0 100 0 0", a flat grid of
    // 200 x 100 cells.
    const std::string extent = "0 " + std::to_string(ni - 1) + " 0 " + std::to_string(nj - 1) + " 0 0";
    std::string s = vtk_open("StructuredGrid");
    s += "  <StructuredGrid WholeExtent=\"" + extent + "\">\n";
    s += field_section(d, app);
    s += "    <Piece Extent=\"" + extent + "\">\n";
    s += data_sections(d, app);
    s += "    </Piece>\n  </StructuredGrid>\n";
    // Closing comes last, because vtk_close copies the block as it stands at that moment.
    return s + vtk_close(app);
}

std::string poly_data(const DataSet& d, bool as_line) {
    Appended app;
    // Assumes Float32 points with three components: 36 bytes are 3 points.
    const std::size_t np = d.points.bytes.size() / (3 * sizeof(float));
    std::vector<std::int64_t> conn(np), offsets;
    for (std::size_t k = 0; k < np; ++k) conn[k] = static_cast<std::int64_t>(k);
    if (as_line) {
        // An offset is the end of a cell in the connectivity list. Five points as a line give the
        // single offset 5, as vertices 1 to 5. With no points there is no line at all, rather than
        // an empty one.
        if (np > 0) offsets.push_back(static_cast<std::int64_t>(np));
    } else {
        offsets.resize(np);
        for (std::size_t k = 0; k < np; ++k) offsets[k] = static_cast<std::int64_t>(k + 1);
    }
    const std::string ncells = std::to_string(offsets.size());
    std::string s = vtk_open("PolyData");
    s += "  <PolyData>\n";
    s += field_section(d, app);
    s += "    <Piece NumberOfPoints=\"" + std::to_string(np) + "\" NumberOfVerts=\"" + (as_line ? "0" : ncells) +
         "\" NumberOfLines=\"" + (as_line ? ncells : "0") + "\" NumberOfStrips=\"0\" NumberOfPolys=\"0\">\n";
    s += data_sections(d, app);
    // Just one of the two sections is written; the piece head above gives the other kind a count
    // of 0.
    const char* cells = as_line ? "Lines" : "Verts";
    s += std::string("      <") + cells + ">\n";
    s += app.head_of(int64_array("connectivity", conn), "        ");
    s += app.head_of(int64_array("offsets", offsets), "        ");
    s += std::string("      </") + cells + ">\n";
    s += "    </Piece>\n  </PolyData>\n";
    return s + vtk_close(app);
}

std::string collection(const std::vector<std::pair<double, std::string>>& entries) {
    std::string s =
        "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"1.0\" byte_order=\"LittleEndian\">\n";
    s += "  <Collection>\n";
    // Entries keep the order they were given in; nothing is sorted here.
    for (const auto& [t, file] : entries)
        s += "    <DataSet timestep=\"" + number(t) + "\" group=\"\" part=\"0\" file=\"" + attr(file) + "\"/>\n";
    return s + "  </Collection>\n</VTKFile>\n";
}

}  // namespace tolvena::vtk
