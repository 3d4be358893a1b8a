// SPDX-License-Identifier: GPL-3.0-or-later
#include "NeuralFixtures.h"

#include "neural/demucs/ModelBag.h"
#include "neural/io/CheckpointError.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <list>
#include <unistd.h>

namespace vela::neural::test {
namespace {

namespace fs = std::filesystem;

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class CheckpointReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test process gets its own directory under the system temp path, keyed by its pid;
        // every test in the process reuses that name, since SetUp creates it and TearDown removes
        // it with everything the test wrote.
        m_dir = fs::temp_directory_path() / ("vela-neural-test-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // Writes the bytes as given, with no newline translation, and returns the full path so a case
    // can refer to the file it just made.
    std::string writeFile(const std::string& name, const std::string& bytes) const
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before the path is returned.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

    /// A ZIP of the given entries (stored, as torch.save writes them).
    std::string writeZip(
        const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // Every entry in `entries` is added to one archive, created fresh (ZIP_TRUNCATE replaces
        // any earlier file of that name); failures are reported through EXPECT and do not stop the
        // test.
        int error = 0;
        zip_t* zip = zip_open(path(name).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(zip, nullptr);
        for (const auto& [entry, data] : entries) {
            // libzip reads a buffer source only when the archive is closed, so each entry's bytes
            // are copied into `m_keep` and must outlive zip_close. A std::list keeps earlier
            // elements in place as it grows, which a vector could not promise.
            m_keep.push_back(data);
            zip_source_t* src = zip_source_buffer(zip, m_keep.back().data(), m_keep.back().size(), 0);
            EXPECT_GE(zip_file_add(zip, entry.c_str(), src, ZIP_FL_OVERWRITE), 0);
        }
        EXPECT_EQ(zip_close(zip), 0);
        return path(name);
    }

    /// The fixture model with some entries removed or replaced.
    std::string editedModel(const std::string& name, const std::function<void(zip_t*)>& edit)
    {
        // Starts from a copy of the small4.th fixture, so the edit never touches the shared
        // fixture file; the archive is opened without ZIP_CREATE because the copy must already
        // exist.
        fs::copy_file(fixture("small4.th"), path(name), fs::copy_options::overwrite_existing);
        int error = 0;
        zip_t* zip = zip_open(path(name).c_str(), 0, &error);
        EXPECT_NE(zip, nullptr);
        edit(zip);
        // Changes made by `edit` are written to disk only here, when the archive is closed.
        EXPECT_EQ(zip_close(zip), 0);
        return path(name);
    }

    // Returns the CheckpointError message, or "(loaded)" when loading succeeds; that text holds
    // none of the expected phrases, so a file that wrongly loads fails the checks. Exceptions of
    // any other type are not caught and fail the test.
    static std::string loadError(const std::string& file)
    {
        try {
            ModelBag::load({file});
        } catch (const CheckpointError& e) {
            return e.what();
        }
        return "(loaded)";
    }

    fs::path m_dir;
    // Owns the entry data handed to libzip in writeZip for the life of the fixture.
    std::list<std::string> m_keep;
};

// Pickle protocol 2 of {'klass': demucs.htdemucs.HTDemucs, 'args': (), 'kwargs': {'sources': ['a']},
// 'state': {}}: a valid model file whose weights are all missing.
std::string pickleText(const std::string& s)
{
    // The length goes into the four bytes after 'X' exactly as the uint32_t sits in memory,
    // followed by the text itself.
    const auto n = static_cast<uint32_t>(s.size());
    return 'X' + std::string(reinterpret_cast<const char*>(&n), 4) + s;
}

// `settings`: more pickled kwargs entries (key, value, setitem).
std::string pickleWithoutWeights(const std::string& settings = {})
{
    // The weights land under "state", which is left empty here, so the file parses as a model but
    // holds no weight at all.
    std::string p = "\x80\x02}(";
    auto text = [&p](const std::string& s) { p += pickleText(s); };
    text("klass");
    p += "cdemucs.htdemucs\nHTDemucs\n";
    text("args");
    p += ")";
    text("kwargs");
    p += "}";
    text("sources");
    p += "]";
    text("a");
    p += "as"; // append, setitem
    // At this point the kwargs dict is still on top of the stack, so each settings entry becomes
    // another kwargs key; every entry has to end in its own setitem, as intSetting's do.
    p += settings;
    text("state");
    p += "}u.";
    return p;
}

// The value is written with 'M', which carries two bytes, so only values up to 65535 fit; 4096 and
// 60 in the cases below do.
std::string intSetting(const std::string& name, uint16_t value)
{
    return pickleText(name) + "M" + std::string(reinterpret_cast<const char*>(&value), 2) + "s";
}

// A tensor of `rows` x `columns` over a one-element storage, every value the same one.
std::string stretchedTensorPickle(uint16_t rows, uint16_t columns)
{
    using namespace std::string_literals;
    // Encodes each shape dimension the same way intSetting does, so rows and columns are limited
    // to 16 bits.
    const auto int2 = [](uint16_t v) { return "M"s + std::string(reinterpret_cast<const char*>(&v), 2); };
    std::string p = "\x80\x02"s + "ctorch._utils\n_rebuild_tensor_v2\n(";
    p += "(" + pickleText("storage") + "ctorch\nFloatStorage\n" + pickleText("0") + pickleText("cpu")
        + "K\x01tQ";
    p += "K\x00"s; // offset
    p += "(" + int2(rows) + int2(columns) + "t"; // shape
    // With both strides zero every index maps to the first value, so 30000 x 30000 gives
    // 900,000,000 values read from a storage whose data entry is only the 4 bytes of one float.
    p += "(K\x00K\x00t"s; // strides: every element is the first
    p += "\x89}tR."; // not requiring grad, no hooks
    return p;
}

// Both the half-precision and the float32 fixture must give the same sources, rate, channel count
// and segment.
TEST_F(CheckpointReaderTest, ReadsHalfAndFloatFilesAlike)
{
    for (const char* name : {"small4.th", "small4_f32.th"}) {
        SCOPED_TRACE(name);
        // ModelBag::load takes a list of checkpoint paths; one path gives a bag of one model.
        auto bag = ModelBag::load({fixture(name)});
        EXPECT_EQ(bag->sources(), (std::vector<std::string> {"drums", "bass", "other", "vocals"}));
        EXPECT_EQ(bag->sampleRate(), 44100);
        EXPECT_EQ(bag->audioChannels(), 2);
        EXPECT_DOUBLE_EQ(bag->segmentSeconds(), 0.25);
    }
}

TEST_F(CheckpointReaderTest, DamagedOrForeignFilesAreClearErrors)
{
    // The whole fixture is read so that the "truncated" case can write just its first half.
    const std::string model = readBytes(fixture("small4.th"));
    struct Case
    {
        const char* what;
        std::string file;
        const char* expected;
    };
    // Every file is built while this vector is filled, before any load; the "missing" case names a
    // path that is never written. Each expected text is a part of the message, not all of it.
    const std::vector<Case> cases = {
        {"missing", path("absent.th"), "does not exist"},
        {"truncated", writeFile("truncated.th", model.substr(0, model.size() / 2)),
            "is truncated or damaged"},
        {"not a ZIP", writeFile("text.th", "just some text, not a model\n"), "is not a model file"},
        {"empty", writeFile("empty.th", ""), "is not a model file"},
        {"ZIP without data.pkl", writeZip("nopkl.zip", {{"archive/version", "3\n"}}), "holds no data.pkl"},
        {"unknown pickle opcode",
            writeZip("opcode.th", {{"archive/data.pkl", std::string("\x80\x02\xfe", 3)}}),
            "unsupported pickle instruction 0xfe"},
        {"pickle cut short",
            writeZip("short.th",
                {{"archive/data.pkl",
                    std::string("\x80\x02}(X\xff\x00\x00\x00"
                                "ab",
                        11)}}),
            "ends early"},
        {"tensor data missing",
            editedModel(
                "nodata.th", [](zip_t* z) { zip_delete(z, zip_name_locate(z, "archive/data/7", 0)); }),
            "the data of a tensor (archive/data/7) is missing"},
        {"tensor data short",
            editedModel("shortdata.th",
                [this](zip_t* z) {
                    // The entry keeps its name but is swapped for an empty source, so the tensor
                    // it backs finds zero bytes where it needs its full size.
                    zip_file_replace(
                        z, zip_name_locate(z, "archive/data/7", 0), zip_source_buffer(z, nullptr, 0, 0), 0);
                }),
            "is shorter than its tensor"},
        {"weights missing", writeZip("noweights.th", {{"archive/data.pkl", pickleWithoutWeights()}}),
            "lacks the model weight "},
        {"settings beyond the published models",
            writeZip(
                "channels.th", {{"archive/data.pkl", pickleWithoutWeights(intSetting("channels", 4096))}}),
            "does not support (channels = 4096)"},
        {"segment beyond the published models",
            writeZip("segment.th", {{"archive/data.pkl", pickleWithoutWeights(intSetting("segment", 60))}}),
            "does not support (segment = 60"},
        {"widths the weights do not hold",
            writeZip("widths.th", {{"archive/data.pkl", pickleWithoutWeights(intSetting("channels", 128))}}),
            "lacks the model weight encoder.0.conv.weight"},
        {"one value stretched over a huge tensor",
            writeZip("stretched.th",
                {{"archive/data.pkl", stretchedTensorPickle(30000, 30000)},
                    {"archive/data/0", std::string(4, '\0')}}),
            "a tensor has more values than its data holds"},
        {"millions of appends",
            writeZip("appends.th", {{"archive/data.pkl", "\x80\x02]" + repeated("Na", 200000) + "."}}),
            "holds more values than a model file of its size can"},
        {"another model class",
            writeZip("klass.th",
                {{"archive/data.pkl", "\x80\x02}" + pickleText("klass") + "cdemucs.hdemucs\nHDemucs\ns."}}),
            "holds a model of another kind (demucs.hdemucs.HDemucs)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is named in the message as well as the fault, which the second check below
        // insists on for every case.
        const std::string message = loadError(c.file);
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_NE(message.find(c.file), std::string::npos) << "the message names the file: " << message;
    }
}

// An entry whose recorded size lies is refused before anything is allocated for it.
TEST_F(CheckpointReaderTest, EntrySizesAreBoundByTheArchive)
{
    // The same pickle is stored once uncompressed and once deflated, so the size check is tested
    // on both kinds of entry.
    const std::string pickle = pickleWithoutWeights();
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        const std::string file = path(compressed ? "deflated.th" : "stored.th");
        int error = 0;
        zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        const zip_int64_t index = zip_file_add(
            zip, "archive/data.pkl", zip_source_buffer(zip, pickle.data(), pickle.size(), 0), 0);
        // The method is set after the entry is added, using the index zip_file_add returned, and
        // takes effect when the archive is closed.
        zip_set_file_compression(
            zip, static_cast<zip_uint64_t>(index), compressed ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        ASSERT_EQ(zip_close(zip), 0);
        // The uncompressed size in both headers becomes 2 GB (compressed stays as it is).
        std::string bytes = readBytes(file);
        // Only the recorded uncompressed size is changed; the real data stays a few hundred bytes,
        // so a reader that trusted the header would try to allocate close to 2 GB.
        const uint32_t huge = 0x7ffffff0;
        // The uncompressed size sits 22 bytes into the local file header and 24 bytes into the
        // central directory record; there is a single entry, so the first match of each signature
        // is the one to patch.
        for (const auto& [signature, offset] : {std::pair("PK\x03\x04", 22), std::pair("PK\x01\x02", 24)}) {
            const size_t at = bytes.find(signature);
            ASSERT_NE(at, std::string::npos);
            bytes.replace(at + offset, 4, reinterpret_cast<const char*>(&huge), 4);
        }
        // The archive is written over itself with the patched bytes and loaded from the same path.
        writeFile(compressed ? "deflated.th" : "stored.th", bytes);
        const std::string message = loadError(file);
        EXPECT_NE(message.find(file), std::string::npos) << message;
        EXPECT_NE(message.find("claims a size the file cannot hold"), std::string::npos) << message;
    }
}

TEST_F(CheckpointReaderTest, DeeplyNestedPickleIsAnErrorNotACrash)
{
    // 200000 lists, each appended into the one before: a graph that recursion would overflow on.
    constexpr int kDepth = 200000;
    // Each ']' pushes an empty list and each of the kDepth - 1 'a' appends the top list into the
    // one below it, so one list of depth 200000 is left for the final '.' to return.
    const std::string p = "\x80\x02" + std::string(kDepth, ']') + std::string(kDepth - 1, 'a') + ".";
    const std::string message = loadError(writeZip("deep.th", {{"archive/data.pkl", p}}));
    // Only the file name is checked: any CheckpointError passes, as long as the load ends in an
    // error and not in a stack overflow.
    EXPECT_NE(message.find("deep.th"), std::string::npos) << message;
}

TEST_F(CheckpointReaderTest, ValueThatContainsItselfIsRefused)
{
    // Through the memo a list can be appended into itself, directly or via a dict inside it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"self.th",
            std::string("\x80\x02]q\x00h\x00"
                        "a.",
                9)},
        {"indirect.th", std::string("\x80\x02]q\x00}q\x01X\x01\x00\x00\x00kh\x00sa.", 19)},
    };
    // The case strings are built with an explicit length because they hold NUL bytes that a plain
    // C string would stop at.
    for (const auto& [file, pickle] : cases) {
        const std::string message = loadError(writeZip(file, {{"archive/data.pkl", pickle}}));
        EXPECT_NE(message.find(file), std::string::npos) << message;
        EXPECT_NE(message.find("contains itself"), std::string::npos) << message;
    }
}

TEST_F(CheckpointReaderTest, BagOfModelsChecksItsWeights)
{
    // Two models given one weight row.
    EXPECT_THROW(ModelBag::load({fixture("bag_a.th"), fixture("bag_b.th")}, {{1, 1, 1, 1}}), CheckpointError);
    // Two rows of different lengths, three and four weights.
    EXPECT_THROW(ModelBag::load({fixture("bag_a.th"), fixture("bag_b.th")}, {{1, 1, 1}, {1, 1, 1, 1}}),
        CheckpointError);
    // The second weight is zero in every row.
    EXPECT_THROW(ModelBag::load({fixture("bag_a.th"), fixture("bag_b.th")}, {{1, 0, 1, 1}, {1, 0, 1, 1}}),
        CheckpointError);
    // With default weights, these two checkpoints still cannot be loaded into one bag.
    EXPECT_THROW(ModelBag::load({fixture("small4.th"), fixture("small6.th")}), CheckpointError);
}

} // namespace
} // namespace vela::neural::test
