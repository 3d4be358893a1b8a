// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/io/ZipArchive.h"

#include "neural/io/CheckpointError.h"

#include <fstream>
#include <sys/stat.h>
#include <zip.h>

namespace vela::neural {

// Owns the libzip handle; the destructor discards it, so nothing is written back to the file.
struct ZipArchive::Handle
{
    zip_t* zip = nullptr;
    ~Handle()
    {
        if (zip)
            zip_discard(zip);
    }
};

namespace {

bool startsLikeZip(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    // Compares the first four bytes with the signature a ZIP file starts with; a file shorter than
    // four bytes fails the read and counts as not ZIP.
    return in.read(magic, 4) && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
}

// Deflate expands at most about 1032 times; torch.save stores its entries uncompressed.
constexpr uint64_t kMaxExpansion = 1032;

} // namespace

ZipArchive::ZipArchive(const std::string& path)
    : m_zip(std::make_unique<Handle>())
    , m_path(path)
{
    int error = 0;
    // ZIP_CHECKCONS asks libzip for stricter consistency checks of the archive on open.
    m_zip->zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (m_zip->zip) {
        struct stat info
        {
        };
        // The on-disk size is taken once here and bounds every entry that read() will accept.
        if (::stat(path.c_str(), &info) != 0)
            throw CheckpointError(path + " cannot be read");
        m_archiveSize = static_cast<uint64_t>(info.st_size);
        return;
    }
    switch (error) {
    case ZIP_ER_NOENT:
        throw CheckpointError(path + " does not exist");
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
        throw CheckpointError(path + " cannot be read");
    case ZIP_ER_MEMORY:
        throw CheckpointError(path + " cannot be read: out of memory");
    // Any other libzip code is told apart by the file's first bytes: a ZIP signature gives the
    // damaged message, anything else the not-a-model message.
    default:
        // A model file cut short loses the directory at its end; its start still looks right.
        if (startsLikeZip(path))
            throw CheckpointError(path + " is truncated or damaged");
        throw CheckpointError(path + " is not a model file");
    }
}

ZipArchive::~ZipArchive() = default;

std::vector<std::string> ZipArchive::names() const
{
    std::vector<std::string> out;
    // A negative count leaves the loop empty; entries whose name cannot be read are skipped.
    const zip_int64_t n = zip_get_num_entries(m_zip->zip, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(m_zip->zip, i, 0))
            out.emplace_back(name);
    return out;
}

std::optional<uint64_t> ZipArchive::size(const std::string& name) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(m_zip->zip, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    return st.size;
}

std::string ZipArchive::read(const std::string& name) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(m_zip->zip, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw CheckpointError(m_path + " lacks " + name);
    const uint64_t length = st.size;
    // A declared size the file cannot hold is refused before anything is allocated for it.
    const bool known = (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_COMP_METHOD);
    const bool stored = known && st.comp_method == ZIP_CM_STORE;
    // Example: a compressed entry of 1,000 bytes may claim at most 1,032,000 bytes; a stored entry
    // must claim exactly its compressed size; a compressed size larger than the whole file is
    // refused.
    if (!known || st.comp_size > m_archiveSize || (stored && st.size != st.comp_size)
        || st.size > st.comp_size * kMaxExpansion)
        throw CheckpointError(m_path + " is damaged: " + name + " claims a size the file cannot hold");
    zip_file_t* file = zip_fopen(m_zip->zip, name.c_str(), 0);
    if (!file)
        throw CheckpointError(m_path + " is damaged: " + name + " cannot be opened");
    std::string data;
    try {
        // resize can still throw bad_alloc for a size that passed the checks; the open entry is
        // closed before the error.
        data.resize(length);
    } catch (const std::bad_alloc&) {
        zip_fclose(file);
        throw CheckpointError(m_path + " is damaged: " + name + " is impossibly large");
    }
    const zip_int64_t got = zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    // An error or a short read means the entry ended before its declared size.
    if (got < 0 || static_cast<uint64_t>(got) != length)
        throw CheckpointError(m_path + " is truncated or damaged: " + name + " cannot be read");
    return data;
}

} // namespace vela::neural
