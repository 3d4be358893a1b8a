// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChunkedApplyCheck.h"
#include "NeuralFixtures.h"

#include "neural/ModelLoader.h"
#include "neural/io/CheckpointError.h"
#include "neural/roformer/Attention.h"
#include "neural/roformer/FeedForward.h"
#include "neural/roformer/MelBands.h"
#include "neural/roformer/RoformerModel.h"

#include <gtest/gtest.h>
#include <torch/torch.h>

#include <cstring>
#include <fstream>

using namespace vela::neural;
using vela::neural::test::applyInOddPieces;
using vela::neural::test::fixture;
using vela::neural::test::readBytes;
using vela::neural::test::readFloats;
using vela::neural::test::sdr;
using vela::neural::test::writeEditedConfig;

namespace {

// 5120 frames. The bare forward test feeds exactly this many frames of the mix and expects the
// same length back in every output plane.
constexpr int64_t kChunk = 32 * 160; // the fixtures' chunk_size

// Resolves a file in the roformer subfolder of the fixtures. For example, "bs1.ckpt" becomes the
// fixtures folder plus "/roformer/bs1.ckpt".
std::string roformer(const std::string& name)
{
    return fixture("roformer/" + name);
}

// One fixture model. stems is how many planes per channel the bare forward returns. gates is what
// hasGates() must report.
struct ModelCase
{
    const char* name;
    RoformerOptions::Family family;
    int64_t stems;
    bool gates;
};

// Every model of the generator: both types, with and without gates, 1 and 2 stems, float32
// and float16 files, linear attention and skip connections in the 2-stem ones.
const ModelCase kModels[] = {
    {"bs1", RoformerOptions::Family::BandSplit, 1, true},
    {"bs2", RoformerOptions::Family::BandSplit, 2, false},
    {"mel1", RoformerOptions::Family::MelBand, 1, true},
    {"mel2", RoformerOptions::Family::MelBand, 2, false},
};

// Pairs the checkpoint and config that share the case's name, so "mel2" loads mel2.ckpt with
// mel2.yaml. The family is passed explicitly rather than read from the config.
std::shared_ptr<RoformerModel> load(const ModelCase& c)
{
    return RoformerModel::load(
        roformer(std::string(c.name) + ".ckpt"), roformer(std::string(c.name) + ".yaml"), c.family);
}

// planarMix holds the left plane followed by the right plane. The reference file holds stems × 2
// planes of `frames` floats each, source-major, and every plane must reach 60 dB SDR against it.
void expectApplyMatches(const SeparationModel& model, const std::vector<float>& planarMix, int64_t stems,
    const std::string& reference)
{
    // Assumes stereo: half of the planar mix is one channel.
    const int64_t frames = static_cast<int64_t>(planarMix.size()) / 2;
    const std::vector<float> expected = readFloats(reference);
    ASSERT_EQ(static_cast<int64_t>(expected.size()), stems * 2 * frames) << reference;
    // Output planes are indexed source × 2 + channel, the same order as the reference file.
    const auto out = applyInOddPieces(model, planarMix);
    for (int64_t k = 0; k < stems * 2; ++k) {
        ASSERT_EQ(static_cast<int64_t>(out[k].size()), frames);
        EXPECT_GE(sdr(expected.data() + k * frames, out[k].data(), frames), 60.0)
            << reference << " plane " << k;
    }
    // The complement is built from the reference's first source rather than from the model's
    // output. An error in either returned source therefore shows up as a lower SDR in one of the
    // two checks.
    if (stems == 1) {
        // The second source is the rest of the mix.
        ASSERT_EQ(out.size(), 4u);
        for (int64_t c = 0; c < 2; ++c) {
            std::vector<float> rest(frames);
            for (int64_t f = 0; f < frames; ++f)
                rest[f] = planarMix[c * frames + f] - expected[c * frames + f];
            EXPECT_GE(sdr(rest.data(), out[2 + c].data(), frames), 60.0) << reference << " complement " << c;
        }
    }
}

} // namespace

// Takes the first kChunk frames of both channels as a [1, 2, 5120] tensor. from_blob wraps mix's
// memory, so mix must outlive chunk, which it does for the whole test.
TEST(RoformerTest, BareForwardMatchesTheReference)
{
    const std::vector<float> mix = readFloats(roformer("mix.f32"));
    const int64_t frames = static_cast<int64_t>(mix.size()) / 2;
    const torch::Tensor chunk = torch::from_blob(const_cast<float*>(mix.data()), {2, frames})
                                    .slice(1, 0, kChunk)
                                    .unsqueeze(0)
                                    .contiguous();
    for (const ModelCase& c : kModels) {
        const auto model = load(c);
        // Each fixture model must report the gates it was built with: bs1 and mel1 have them, bs2
        // and mel2 do not.
        EXPECT_EQ(model->hasGates(), c.gates) << c.name;
        // --precision auto takes bfloat16 only for the family measured accurate and faster in it.
        EXPECT_EQ(model->bfloat16Accurate(), c.family == RoformerOptions::Family::MelBand) << c.name;
        // Output is [batch 1, stems, 2 channels, kChunk]. Since it is made contiguous, plane k
        // starts at k × kChunk, matching the reference file's layout.
        const torch::Tensor out = model->forward(chunk).contiguous();
        ASSERT_EQ(out.sizes(), (std::vector<int64_t> {1, c.stems, 2, kChunk})) << c.name;
        const std::vector<float> expected = readFloats(roformer(std::string(c.name) + "_forward.f32"));
        ASSERT_EQ(static_cast<int64_t>(expected.size()), out.numel()) << c.name;
        for (int64_t k = 0; k < c.stems * 2; ++k)
            EXPECT_GE(sdr(expected.data() + k * kChunk, out.data_ptr<float>() + k * kChunk, kChunk), 60.0)
                << c.name << " plane " << k;
    }
}

// Runs the streamed apply for every fixture model on the full mix, then on a mix shorter than one
// chunk.
TEST(RoformerTest, StreamedApplyMatchesTheReferenceDemix)
{
    const std::vector<float> mix = readFloats(roformer("mix.f32"));
    for (const ModelCase& c : kModels) {
        const auto model = load(c);
        // A one-stem model lists two sources, its stem and the complement; multi-stem models list
        // exactly their stems.
        EXPECT_EQ(static_cast<int64_t>(model->sources().size()), c.stems == 1 ? 2 : c.stems);
        expectApplyMatches(*model, mix, c.stems, roformer(std::string(c.name) + "_apply.f32"));
    }
    // Songs shorter than one chunk.
    const int64_t shortFrames = kChunk / 2 + 301;
    const int64_t frames = static_cast<int64_t>(mix.size()) / 2;
    std::vector<float> shortMix;
    // Keeps the planar layout: the first shortFrames of the left plane (offset 0), then the first
    // shortFrames of the right plane (offset frames).
    for (int64_t ch = 0; ch < 2; ++ch)
        shortMix.insert(shortMix.end(), mix.begin() + ch * frames, mix.begin() + ch * frames + shortFrames);
    // kModels[0] is bs1, a single stem, so the complement check also runs on the short song.
    // kModels[3] is mel2, with two stems.
    expectApplyMatches(*load(kModels[0]), shortMix, 1, roformer("bs1_short_apply.f32"));
    expectApplyMatches(*load(kModels[3]), shortMix, 2, roformer("mel2_short_apply.f32"));
}

// bs1 and mel1 are one-stem models, so their second name is the complement. bs2 lists its two
// stems directly. mel2 is not checked here.
TEST(RoformerTest, SourcesAreTheConfigsInstrumentsAndTheComplement)
{
    EXPECT_EQ(load(kModels[0])->sources(), (std::vector<std::string> {"vocals", "other"}));
    EXPECT_EQ(load(kModels[1])->sources(), (std::vector<std::string> {"vocals", "other"}));
    EXPECT_EQ(load(kModels[2])->sources(), (std::vector<std::string> {"dry", "reverb"}));
}

// Each frequency bin f of each band expands to rows 2f and 2f + 1, so bin 5 gives rows 10 and 11.
// The flattened sequence must equal the file's int32 rows exactly, in order.
TEST(RoformerTest, MelBandsMatchThePublishedModelsBands)
{
    const std::string bytes = readBytes(roformer("kim_mel_rows.i32"));
    std::vector<int32_t> expected(bytes.size() / 4);
    std::memcpy(expected.data(), bytes.data(), bytes.size());
    const MelBands bands = MelBands::compute(44100, 2048, 60);
    std::vector<int32_t> rows;
    for (const auto& band : bands.bins)
        for (const int64_t f : band)
            for (int32_t s = 0; s < 2; ++s)
                rows.push_back(static_cast<int32_t>(f * 2 + s));
    EXPECT_EQ(rows, expected);
}

// Each case edits tiny.yaml by replacing the first occurrence of a snippet, writes it to the
// test's temporary folder, and expects loadModel to throw a CheckpointError whose message contains
// the given text.
TEST(RoformerTest, FilesThatDoNotFitAreRefusedNamingTheFieldOrWeight)
{
    const std::string tinyYaml = readBytes(roformer("tiny.yaml"));
    const auto withConfig = [&](const std::string& name, const std::string& from, const std::string& to) {
        return writeEditedConfig(tinyYaml, name, from, to);
    };
    struct Case
    {
        std::string checkpoint, config, family, message;
    };
    const std::string tiny = roformer("tiny.ckpt");
    const std::string yaml = roformer("tiny.yaml");
    // Fields are checkpoint, config path, family and expected message fragment. mix.f32 as a
    // checkpoint must be refused with a message naming that file. An empty config path must ask
    // for the YAML config. The unedited bs config loaded as mel_band_roformer must reject its band
    // list.
    const Case cases[] = {
        {tiny, withConfig("unknown", "  depth: 1\n", "  depth: 1\n  use_shiny_attention: true\n"),
            "bs_roformer", "model.use_shiny_attention is not an option of this model type"},
        {tiny, withConfig("range", "  depth: 1\n", "  depth: 100000\n"), "bs_roformer",
            "model.depth is 100000; this separator supports 1 to 64"},
        {tiny, withConfig("type", "  depth: 1\n", "  depth: deep\n"), "bs_roformer",
            "model.depth must be a whole number, not text"},
        {tiny, withConfig("bands", "  - 33\n", "  - 34\n"), "bs_roformer",
            "model.freqs_per_bands adds up to 66 frequencies where the STFT gives 65"},
        {tiny, withConfig("stems", "  num_stems: 1\n", "  num_stems: 2\n"), "bs_roformer",
            "training.target_instrument names 1 stem(s) where model.num_stems is 2"},
        {tiny, withConfig("pope", "  depth: 1\n", "  depth: 1\n  use_pope: true\n"), "bs_roformer",
            "model.use_pope (polar position embeddings) is not supported"},
        {tiny, withConfig("overlap", "  num_overlap: 2\n", ""), "bs_roformer",
            "inference.num_overlap is missing"},
        {tiny, withConfig("yaml", "model:\n", "model: [\n"), "bs_roformer",
            "is not a usable model config: line"},
        {tiny, yaml, "mel_band_roformer", "model.freqs_per_bands is not an option of this model type"},
        {roformer("tiny_missing.ckpt"), yaml, "bs_roformer", "lacks the model weight final_norm.gamma"},
        {roformer("tiny_extra.ckpt"), yaml, "bs_roformer", "has the unexpected model weight extra.weight"},
        {roformer("tiny_shape.ckpt"), yaml, "bs_roformer",
            "has the model weight band_split.to_features.0.1.weight of shape [8, 3] where [8, 128] is "
            "expected"},
        {roformer("mix.f32"), yaml, "bs_roformer", "mix.f32"},
        {tiny, "", "bs_roformer", "needs its YAML config (--model-config)"},
        {tiny, yaml, "scnet_unheard_of", "The model family scnet_unheard_of is not supported"},
    };
    for (const Case& c : cases) {
        try {
            // Only CheckpointError is caught. Any other exception escapes the loop and fails the
            // test, as does a load that returns normally.
            loadModel({{c.checkpoint}, {}, c.config, c.family});
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const CheckpointError& error) {
            // Matches a substring, so the checks hold whatever path or context surrounds the named
            // field or weight.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // The trainers' wrappers around the weights, and the family told by the config.
    for (const char* wrapped : {"tiny_state_dict.ckpt", "tiny_model_state_dict.ckpt", "tiny_state.ckpt"})
        EXPECT_EQ(loadModel({{roformer(wrapped)}, {}, yaml, ""})->sources().size(), 2u) << wrapped;
}

// The fixed seed makes the random inputs repeatable. InferenceMode turns off autograd tracking,
// matching how the models run.
TEST(RoformerTest, LayersWorkingInBlocksGiveWhatTheyGiveWhole)
{
    torch::manual_seed(3);
    c10::InferenceMode inference;
    // Sequences of 1000 positions take one block each; 9000 rows take two feed-forward blocks.
    Attention attention(16, 8, 2, true);
    const torch::Tensor x = torch::randn({3, 1000, 16});
    // Each batch item run alone must match its slice of the whole-batch result within rtol 1e-5
    // and atol 1e-6.
    const torch::Tensor whole = attention->forward(x);
    for (int64_t b = 0; b < 3; ++b)
        EXPECT_TRUE(torch::allclose(whole[b], attention->forward(x.slice(0, b, b + 1))[0], 1e-5, 1e-6)) << b;
    FeedForward feedForward(16, 4);
    const torch::Tensor rows = torch::randn({9000, 16});
    // The 9000 rows go through as [3, 3000, 16]. They are then compared with two flat runs of 4000
    // and 5000 rows, so a block boundary falls inside the second sequence.
    const torch::Tensor all = feedForward->forward(rows.view({3, 3000, 16}));
    EXPECT_TRUE(torch::allclose(
        all.view({9000, 16}).slice(0, 0, 4000), feedForward->forward(rows.slice(0, 0, 4000))));
    EXPECT_TRUE(
        torch::allclose(all.view({9000, 16}).slice(0, 4000), feedForward->forward(rows.slice(0, 4000))));
}
