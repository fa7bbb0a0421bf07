// VTK XML files of the converter: structured grids (.vts), point and line sets (.vtp) and the
// time collections (.pvd) that list them, with binary appended data, little-endian, 64-bit
// block headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvena::vtk {

// One data array: its name, VTK type, components and raw little-endian bytes.
struct Array {
    std::string name;
    const char* type;  // "Float32", "Float64", "Int64"
    int components;
    std::string bytes;
};

Array float32_array(const std::string& name, int components, const std::vector<float>& values);
Array float64_array(const std::string& name, const std::vector<double>& values);
Array int64_array(const std::string& name, const std::vector<std::int64_t>& values);

// The arrays of one data set: points (3 components), point and cell data, field data.
struct DataSet {
    Array points;
    std::vector<Array> point_data;
    std::vector<Array> cell_data;
    std::vector<Array> field_data;
    std::string vectors;  // name of the point array to show as vectors, if any
};

// A structured grid of ni x nj points (i fastest).
std::string structured_grid(const DataSet& d, int ni, int nj);

// A point set: every point a vertex, or (as_line) one polyline through all points in order.
std::string poly_data(const DataSet& d, bool as_line);

// A time collection: each entry is the model time and the file name (relative to the .pvd).
std::string collection(const std::vector<std::pair<double, std::string>>& entries);

}  // namespace tolvena::vtk
