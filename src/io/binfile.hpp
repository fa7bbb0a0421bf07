// Fixed-length binary records: no header, no markers, record n at byte (n-1)*L, little-endian
// IEEE values. A file is opened, one record written or read, and closed again.
#pragma once

#include <cstddef>
#include <string>

namespace tolvena {

// Whether a write waits until its data are on disk (fsync): the saves must survive a power
// loss in the order they were written, the snapshots need not.
enum class Sync { no, yes };

// Writes record rec (1-based) of length len bytes, creating the file if needed and leaving
// the other records as they are. Ends the run with a message when the write fails.
void write_record(const std::string& file, long long rec, const void* bytes, std::size_t len, Sync sync = Sync::no);

// The same, and the file then ends after record rec: records beyond it are dropped.
void write_last_record(const std::string& file, long long rec, const void* bytes, std::size_t len, Sync sync);

// Reads record rec of length len; false when the file is missing or too short.
bool read_record(const std::string& file, long long rec, void* bytes, std::size_t len);

// Size of a file in bytes, or -1 when it does not exist.
long long file_size(const std::string& file);

// Cuts a file to its first bytes bytes when it is longer. Ends the run when that fails.
void cut_file(const std::string& file, long long bytes);

// Replaces a file's whole contents through a temporary file and a rename, so that a crash
// never leaves it empty or half written. With Sync::yes the new contents are on disk before
// the rename and the rename is on disk before the call returns. Ends the run with a message
// when the write fails.
void write_file_atomic(const std::string& file, const std::string& contents, Sync sync = Sync::no);

}  // namespace tolvena
