// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/io/Checkpoint.h"

#include "neural/io/CheckpointError.h"
#include "neural/io/PickleReader.h"
#include "neural/io/ZipArchive.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace vela::neural {

namespace {

using Kind = PickleValue::Kind;

// Bounds the recursion of resolve. Data nested deeper fails with a CheckpointError instead of
// running out of stack. A list that contains itself is not recorded until it is done, so it also
// ends here.
constexpr int kMaxDepth = 200;

struct StorageType
{
    const char* name;
    torch::ScalarType type;
};

// The storage classes a tensor may name, each with its element type. Any other class makes
// rebuildTensor refuse the file.
constexpr StorageType kStorageTypes[] = {
    {"HalfStorage", torch::kHalf},
    {"FloatStorage", torch::kFloat},
    {"DoubleStorage", torch::kDouble},
    {"BFloat16Storage", torch::kBFloat16},
    // A batch norm counts its training steps in a 64-bit integer buffer.
    {"LongStorage", torch::kLong},
};

// Walks the unpickled tree once and rewrites it in place. Tensor rebuild calls become Tensor
// values holding an index into the shared tensor list, and Fraction calls become exact Float
// values. Each node is memoised by address, so a node reached twice resolves to one result.
class Resolver
{
public:
    Resolver(const ZipArchive& zip, std::string prefix, std::string path, std::vector<torch::Tensor>& tensors)
        : m_zip(zip)
        , m_prefix(std::move(prefix))
        , m_path(std::move(path))
        , m_tensors(tensors)
    {
    }

    PickleValuePtr resolve(const PickleValuePtr& v, int depth)
    {
        if (!v)
            return v;
        if (depth > kMaxDepth)
            fail("its data nests too deeply");
        if (auto done = m_done.find(v.get()); done != m_done.end())
            return done->second;
        PickleValuePtr out = v;
        switch (v->kind) {
        // Lists, tuples and dict values are replaced element by element, so the caller's tree
        // itself changes.
        case Kind::List:
        case Kind::Tuple:
            for (auto& item : v->items)
                item = resolve(item, depth + 1);
            break;
        case Kind::Dict:
            for (auto& [key, value] : v->entries)
                value = resolve(value, depth + 1);
            break;
        // A Reduce holds the callable in items[0] and its argument tuple in items[1].
        case Kind::Reduce:
            out = resolveCall(v, depth);
            break;
        default:
            break;
        }
        m_done[v.get()] = out;
        return out;
    }

private:
    [[noreturn]] void fail(const std::string& why) const
    {
        throw CheckpointError(m_path + " is not a usable model file: " + why);
    }

    PickleValuePtr resolveCall(const PickleValuePtr& call, int depth)
    {
        const auto& callable = call->items[0];
        const auto& args = call->items[1];
        if (callable->isGlobal("torch._utils", "_rebuild_tensor_v2"))
            return rebuildTensor(args);
        if (callable->isGlobal("fractions", "Fraction"))
            return fraction(args);
        // Calls other than the two known ones keep their callable, with only their arguments
        // resolved.
        for (auto& item : args->items)
            item = resolve(item, depth + 1);
        return call;
    }

    static bool isInt(const PickleValuePtr& v) { return v && v->kind == Kind::Int; }

    std::vector<int64_t> ints(const PickleValuePtr& v, const char* what) const
    {
        if (!v || v->kind != Kind::Tuple)
            fail(std::string("a tensor's ") + what + " is not a tuple");
        std::vector<int64_t> out;
        for (const auto& item : v->items) {
            if (!isInt(item) || item->integer < 0)
                fail(std::string("a tensor's ") + what + " is not a list of sizes");
            out.push_back(item->integer);
        }
        return out;
    }

    // Takes either two integers or one string "n" or "n/d". For example, "3/4" gives integer 3,
    // denominator 4 and number 0.75, while "7" gives 7/1.
    PickleValuePtr fraction(const PickleValuePtr& args) const
    {
        int64_t num = 0;
        int64_t den = 1;
        if (args->items.size() == 2 && isInt(args->items[0]) && isInt(args->items[1])) {
            num = args->items[0]->integer;
            den = args->items[1]->integer;
        } else if (args->items.size() == 1 && args->items[0]->isString()) {
            const std::string& s = args->items[0]->text;
            try {
                size_t used = 0;
                num = std::stoll(s, &used);
                if (used < s.size() && s[used] == '/')
                    den = std::stoll(s.substr(used + 1));
                else if (used != s.size())
                    fail("a fraction is written as \"" + s + "\"");
            } catch (const std::logic_error&) {
                fail("a fraction is written as \"" + s + "\"");
            }
        } else {
            fail("a fraction has unexpected arguments");
        }
        if (den <= 0)
            fail("a fraction has a denominator of zero or less");
        auto f = PickleValue::make(Kind::Float);
        f->integer = num;
        f->denominator = den;
        f->number = static_cast<double>(num) / static_cast<double>(den);
        return f;
    }

    // The arguments are a persistent id, then offset, sizes and strides. Of the id tuple, fields
    // 0, 1, 2 and 4 are used: the tag "storage", the storage class, the archive key and the
    // element count.
    PickleValuePtr rebuildTensor(const PickleValuePtr& args)
    {
        if (args->items.size() < 4 || !args->items[0] || args->items[0]->kind != Kind::PersistentId)
            fail("a tensor has unexpected arguments");
        const auto& pid = args->items[0]->items.at(0);
        if (!pid || pid->kind != Kind::Tuple || pid->items.size() < 5 || !pid->items[0]->isString()
            || pid->items[0]->text != "storage" || pid->items[1]->kind != Kind::Global
            || !pid->items[2]->isString() || !isInt(pid->items[4]))
            fail("a tensor refers to its data in an unknown way");
        const auto& typeName = pid->items[1];
        const StorageType* storageType = nullptr;
        // A type matches only when its module is "torch" and its name is in kStorageTypes.
        for (const auto& t : kStorageTypes)
            if (typeName->text == "torch" && typeName->name == t.name)
                storageType = &t;
        if (!storageType)
            fail("a tensor is stored as " + typeName->describe() + ", which this reader does not know");
        const torch::Tensor storage
            = this->storage(pid->items[2]->text, storageType->type, pid->items[4]->integer);

        if (!isInt(args->items[1]))
            fail("a tensor's offset is not a number");
        const int64_t offset = args->items[1]->integer;
        const auto sizes = ints(args->items[2], "shape");
        const auto strides = ints(args->items[3], "strides");
        if (sizes.size() != strides.size() || offset < 0)
            fail("a tensor's shape does not match its strides");
        // The furthest element must lie inside the storage.
        const bool empty = std::find(sizes.begin(), sizes.end(), 0) != sizes.end();
        // last is offset plus each (size − 1) × stride, so ints() having refused negative strides
        // makes it the highest index reached. For sizes {2,3}, strides {3,1} and offset 0, last is
        // 5, so the storage needs at least 6 elements.
        int64_t last = offset;
        for (size_t i = 0; i < sizes.size() && !empty; ++i) {
            int64_t step = 0;
            if (__builtin_mul_overflow(sizes[i] - 1, strides[i], &step)
                || __builtin_add_overflow(last, step, &last))
                fail("a tensor's shape is impossibly large");
        }
        if (!empty && last >= storage.numel())
            fail("a tensor reaches beyond its data");
        // A weight never holds more values than its data: a small storage stretched by zero
        // strides into a huge tensor is refused before that tensor is made.
        int64_t count = 1;
        // Sizes {1000,1000} with strides {0,0} pass the reach test at last = offset, but their
        // count of 1,000,000 is refused here unless the storage holds that many.
        for (const int64_t size : sizes)
            if (__builtin_mul_overflow(count, size, &count))
                fail("a tensor's shape is impossibly large");
        if (count > storage.numel())
            fail("a tensor has more values than its data holds");
        // Every tensor, the 64-bit counters included, becomes a compact float32 copy. An empty
        // shape has no data to view, so zeros of that shape stand in.
        torch::Tensor t = empty ? torch::zeros(sizes, torch::kFloat)
                                : storage.as_strided(sizes, strides, offset).to(torch::kFloat).contiguous();
        auto v = PickleValue::make(Kind::Tensor);
        // The Tensor value holds only its position in the checkpoint's tensor list.
        v->integer = static_cast<int64_t>(m_tensors.size());
        m_tensors.push_back(std::move(t));
        return v;
    }

    // Storages are cached by key, so tensors sharing one storage read its entry once. Before the
    // read, the entry's byte size must hold numel elements.
    torch::Tensor storage(const std::string& key, torch::ScalarType type, int64_t numel)
    {
        if (auto it = m_storages.find(key); it != m_storages.end())
            return it->second;
        const std::string name = m_prefix + "data/" + key;
        const auto size = m_zip.size(name);
        if (!size)
            throw CheckpointError(m_path + " is damaged: the data of a tensor (" + name + ") is missing");
        const int64_t elementSize = static_cast<int64_t>(torch::elementSize(type));
        // The division rounds down: a 10-byte entry holds 2 floats, so a numel of 3 is refused.
        if (numel < 0 || static_cast<uint64_t>(numel) > *size / elementSize)
            throw CheckpointError(
                m_path + " is truncated or damaged: " + name + " is shorter than its tensor");
        std::string bytes = m_zip.read(name);
        // The file is little-endian, as is every machine we build for; copy out of the entry buffer.
        torch::Tensor t = torch::empty({numel}, torch::TensorOptions().dtype(type));
        if (numel > 0) // an empty tensor has no buffer to copy into
            std::memcpy(t.data_ptr(), bytes.data(), static_cast<size_t>(numel * elementSize));
        m_storages.emplace(key, t);
        return t;
    }

    const ZipArchive& m_zip;
    std::string m_prefix;
    std::string m_path;
    std::vector<torch::Tensor>& m_tensors;
    std::map<std::string, torch::Tensor> m_storages;
    std::unordered_map<const PickleValue*, PickleValuePtr> m_done;
};

} // namespace

// Finds the pickle, reads it under limits scaled to the archive's size, and resolves it. This
// yields a tree whose tensors live in checkpoint.tensors.
Checkpoint Checkpoint::read(const std::string& path)
{
    ZipArchive zip(path);
    // torch.save puts every entry under one folder named after the file it first wrote.
    std::string prefix;
    bool found = false;
    // The first matching name sets the prefix: "model/data.pkl" gives "model/", and a top-level
    // "data.pkl" gives an empty prefix.
    for (const auto& name : zip.names()) {
        const std::string suffix = "data.pkl";
        if (name.size() >= suffix.size()
            && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0
            && std::count(name.begin(), name.end(), '/') <= 1) {
            prefix = name.substr(0, name.size() - suffix.size());
            found = true;
            break;
        }
    }
    if (!found)
        throw CheckpointError(path + " is not a model file: it holds no data.pkl");

    Checkpoint checkpoint;
    checkpoint.path = path;
    PickleValuePtr raw;
    try {
        raw = PickleReader::read(
            zip.read(prefix + "data.pkl"), PickleReader::Limits::forFileSize(zip.archiveSize()));
    } catch (const PickleReader::Error& e) {
        throw CheckpointError(path + " is not a usable model file: " + e.what());
    }
    Resolver resolver(zip, prefix, path, checkpoint.tensors);
    // Depth starts at 0 and may reach kMaxDepth before the file is refused.
    checkpoint.root = resolver.resolve(raw, 0);
    return checkpoint;
}

} // namespace vela::neural
