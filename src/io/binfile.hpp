// Fixed-length binary records: no header, no markers, record n at byte (n-1)*L, little-endian
// IEEE values. A file is opened, one record written or read, and closed again.
#pragma once

#include <cstddef>
#include <string>

namespace tolvena {

// Writes record rec (1-based) of length len bytes, creating the file if needed and leaving
// the other records as they are. Ends the run with a message when the write fails.
void write_record(const std::string& file, long long rec, const void* bytes, std::size_t len);

// Reads record rec of length len; false when the file is missing or too short.
bool read_record(const std::string& file, long long rec, void* bytes, std::size_t len);

// Size of a file in bytes, or -1 when it does not exist.
long long file_size(const std::string& file);

// Replaces a file's whole contents through a temporary file and a rename, so that a crash
// never leaves it empty or half written. Ends the run with a message when the write fails.
void write_file_atomic(const std::string& file, const std::string& contents);

}  // namespace tolvena
