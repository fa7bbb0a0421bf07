// Fixed-length binary records and whole-file replacement.
#include "io/binfile.hpp"

#include <sys/stat.h>

#include <bit>
#include <cstdio>

#include "driver/log.hpp"

namespace tolvena {

static_assert(std::endian::native == std::endian::little, "binary files are written little-endian");

void write_record(const std::string& file, long long rec, const void* bytes, std::size_t len) {
    std::FILE* f = std::fopen(file.c_str(), "r+b");
    if (f == nullptr) f = std::fopen(file.c_str(), "w+b");
    if (f == nullptr) fatal("cannot open " + file + " for writing");
    const long long off = (rec - 1) * static_cast<long long>(len);
    bool ok = fseeko(f, static_cast<off_t>(off), SEEK_SET) == 0;
    ok = ok && std::fwrite(bytes, 1, len, f) == len;
    const bool closed = std::fclose(f) == 0;
    check_write(ok && closed, file);
}

bool read_record(const std::string& file, long long rec, void* bytes, std::size_t len) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return false;
    const long long off = (rec - 1) * static_cast<long long>(len);
    bool ok = fseeko(f, static_cast<off_t>(off), SEEK_SET) == 0;
    ok = ok && std::fread(bytes, 1, len, f) == len;
    std::fclose(f);
    return ok;
}

long long file_size(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

void write_file_atomic(const std::string& file, const std::string& contents) {
    const std::string tmp = file + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) fatal("cannot open " + tmp + " for writing");
    bool ok = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    ok = (std::fflush(f) == 0) && ok;
    const bool closed = std::fclose(f) == 0;
    check_write(ok && closed, tmp);
    if (std::rename(tmp.c_str(), file.c_str()) != 0) fatal("cannot rename " + tmp + " to " + file);
}

}  // namespace tolvena
