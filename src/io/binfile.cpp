// Fixed-length binary records and whole-file replacement.
#include "io/binfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>

#include "driver/log.hpp"

namespace tolvena {

// Writes and reads single records at computed offsets, and replaces whole files through a
// temporary copy. Both record writers go through put_record, which opens, seeks, writes,
// optionally cuts and syncs, then closes, so no file stays open between calls. Bytes are copied as
// they lie in memory, which is why the byte order is fixed at compile time. Writers end the run on
// failure, while read_record and file_size report it to the caller.
static_assert(std::endian::native == std::endian::little, "binary files are written little-endian");

namespace {

// Opens a record file for update, creating it when missing.
std::FILE* open_update(const std::string& file) {
    // The order matters: r+b keeps the existing records but needs the file to exist, while w+b
    // would empty it, so that mode is tried only second.
    std::FILE* f = std::fopen(file.c_str(), "r+b");
    if (f == nullptr) f = std::fopen(file.c_str(), "w+b");
    if (f == nullptr) fatal("cannot open " + file + " for writing (" + os_reason(errno) + ")");
    return f;
}

// Writes record rec into an open file; end > 0 cuts the file there after the write.
void put_record(const std::string& file, long long rec, const void* bytes, std::size_t len, long long end, Sync sync) {
    std::FILE* f = open_update(file);
    // Records count from 1: record 3 of length 100 starts at byte 200.
    const long long off = (rec - 1) * static_cast<long long>(len);
    bool ok = fseeko(f, static_cast<off_t>(off), SEEK_SET) == 0;
    ok = ok && std::fwrite(bytes, 1, len, f) == len;
    // The size check, cut and fsync below work on the descriptor, so bytes still in the stdio
    // buffer must be handed over first.
    ok = ok && std::fflush(f) == 0;
    if (ok && end > 0) {
        struct stat st {};
        ok = fstat(fileno(f), &st) == 0;
        if (ok && st.st_size > end) ok = ftruncate(fileno(f), static_cast<off_t>(end)) == 0;
    }
    if (ok && sync == Sync::yes) ok = fsync(fileno(f)) == 0;
    // Closed even after an earlier failure, and a failing close counts as a failed write.
    const bool closed = std::fclose(f) == 0;
    check_write(ok && closed, file);
}

// Makes a rename in the working directory durable.
void sync_directory(const std::string& file) {
    // A rename changes the directory entry, which an fsync of the file itself does not cover, so
    // the directory is synced too.
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) ok = close(fd) == 0 && ok;
    check_write(ok, "the directory of " + file);
}

}  // namespace

void write_record(const std::string& file, long long rec, const void* bytes, std::size_t len, Sync sync) {
    put_record(file, rec, bytes, len, 0, sync);
}

void write_last_record(const std::string& file, long long rec, const void* bytes, std::size_t len, Sync sync) {
    // The cut falls at the end of this record: record 3 of length 100 leaves 300 bytes.
    put_record(file, rec, bytes, len, rec * static_cast<long long>(len), sync);
}

bool read_record(const std::string& file, long long rec, void* bytes, std::size_t len) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return false;
    const long long off = (rec - 1) * static_cast<long long>(len);
    bool ok = fseeko(f, static_cast<off_t>(off), SEEK_SET) == 0;
    // A short read gives false, but the buffer may by then hold part of the record.
    ok = ok && std::fread(bytes, 1, len, f) == len;
    std::fclose(f);
    return ok;
}

long long file_size(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

void cut_file(const std::string& file, long long bytes) {
    // A missing file has size -1, so with a limit of zero or more nothing is done.
    if (file_size(file) > bytes) check_write(::truncate(file.c_str(), static_cast<off_t>(bytes)) == 0, file);
}

void write_file_atomic(const std::string& file, const std::string& contents, Sync sync) {
    // The temporary file sits beside the target, since a rename cannot cross file systems.
    const std::string tmp = file + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) fatal("cannot open " + tmp + " for writing (" + os_reason(errno) + ")");
    bool ok = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    ok = (std::fflush(f) == 0) && ok;
    if (ok && sync == Sync::yes) ok = fsync(fileno(f)) == 0;
    const bool closed = std::fclose(f) == 0;
    check_write(ok && closed, tmp);
    // Reached only once the temporary file is complete and closed; until then the old contents
    // stay under the real name.
    if (std::rename(tmp.c_str(), file.c_str()) != 0) fatal("cannot rename " + tmp + " to " + file);
    if (sync == Sync::yes) sync_directory(file);
}

}  // namespace tolvena
