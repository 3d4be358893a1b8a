// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela::neural {

/// Read-only access to the entries of a ZIP file (libzip). Errors are CheckpointError
/// with user-facing text that names the file.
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
    /// Reads a whole entry; throws when absent or damaged.
    std::string read(const std::string& name) const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_zip;
    std::string m_path;
};

} // namespace vela::neural
