// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of model files (ZIP, pickle, tensors). An input starting like a ZIP is the whole
// file; any other input is the pickle of a checkpoint, put into a ZIP beside a few tensor storages,
// so that mutations reach the pickle and tensor code instead of failing the ZIP's checksums.
// A refusal is a CheckpointError; anything else escaping the reader is a finding.
#include "neural/io/Checkpoint.h"
#include "neural/io/CheckpointError.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <zip.h>

namespace {

// A folder of its own for the model file, removed when the run ends.
struct WorkFolder
{
    WorkFolder()
    {
        if (!::mkdtemp(folder.data()))
            std::abort();
        file = folder + "/model.th";
    }
    ~WorkFolder()
    {
        ::unlink(file.c_str());
        ::rmdir(folder.c_str());
    }
    std::string folder = "/tmp/vela-fuzz-checkpoint-XXXXXX";
    std::string file;
};

const std::string& filePath()
{
    static const WorkFolder work;
    return work.file;
}

void writeRaw(const std::uint8_t* data, std::size_t size)
{
    FILE* file = std::fopen(filePath().c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
}

void add(zip_t* zip, const char* name, const void* data, std::size_t size)
{
    zip_source_t* source = zip_source_buffer(zip, data, size, 0);
    const zip_int64_t index = source ? zip_file_add(zip, name, source, ZIP_FL_OVERWRITE) : -1;
    if (index < 0 || zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0)
        std::abort();
}

// The layout torch.save writes: the pickle and storages "0" (64 floats), "1" (4 floats) and
// "2" (4 halves) under one folder.
void writeCheckpoint(const std::uint8_t* pickle, std::size_t size)
{
    static const std::string storage0(256, '\x01');
    static const std::string storage1(16, '\x02');
    static const std::string storage2(8, '\x03');
    int error = 0;
    zip_t* zip = zip_open(filePath().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        std::abort();
    add(zip, "archive/data.pkl", pickle, size);
    add(zip, "archive/data/0", storage0.data(), storage0.size());
    add(zip, "archive/data/1", storage1.data(), storage1.size());
    add(zip, "archive/data/2", storage2.data(), storage2.size());
    add(zip, "archive/version", "3\n", 2);
    if (zip_close(zip) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0)
        writeRaw(data, size);
    else
        writeCheckpoint(data, size);
    try {
        const vela::neural::Checkpoint checkpoint = vela::neural::Checkpoint::read(filePath());
        for (const torch::Tensor& tensor : checkpoint.tensors) {
            if (tensor.scalar_type() != torch::kFloat || !tensor.is_contiguous())
                std::abort();
        }
    } catch (const vela::neural::CheckpointError&) {
    }
    return 0;
}
