// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela::neural {

/// Read-only access to the entries of a ZIP file (libzip). Errors are CheckpointError
/// with user-facing text that names the file. An entry is read only when its declared size is
/// one the archive can hold: stored, its own length inside the file; compressed, no more than
/// the most a compressor can expand that length to.
class ZipArchive
{
public:
    explicit ZipArchive(const std::string& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    std::vector<std::string> names() const;
    /// The entry's uncompressed size, or nothing when absent.
    std::optional<uint64_t> size(const std::string& name) const;
    /// Reads a whole entry; throws when absent, damaged or larger than the archive can hold.
    std::string read(const std::string& name) const;
    /// The size of the file on disk, in bytes.
    uint64_t archiveSize() const { return m_archiveSize; }

private:
    struct Handle;
    std::unique_ptr<Handle> m_zip;
    std::string m_path;
    uint64_t m_archiveSize = 0;
};

} // namespace vela::neural
