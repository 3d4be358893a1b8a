// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/io/YamlConfig.h"
#include "neural/io/CheckpointError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using vela::neural::CheckpointError;
using vela::neural::YamlConfig;

namespace {

// The sample mixes the spellings the reader must accept: lowercase and capitalised booleans, an
// exponent float, a tagged tuple, a null value, a quoted numeral, and a block list written at the
// same indentation as its key.
const char* kConfig = R"(audio:
  chunk_size: 352800
  sample_rate: 44100
model:
  dim: 512
  stereo: true
  flash_attn: True
  attn_dropout: 0.1
  lr: 1.0e-05
  freqs_per_bands: !!python/tuple
    - 2
    - 4
  multi_stft_normalized: False
  window: null
  name: "128"
training:
  instruments:
  - vocals
  - other
  target_instrument: vocals
)";

} // namespace

TEST(YamlConfigTest, ReadsTheTrainersConfigsIntoTypedValues)
{
    const YamlConfig c = YamlConfig::parse(kConfig, "x.yaml");
    EXPECT_EQ(c.integer("audio.chunk_size"), 352800);
    EXPECT_TRUE(c.flag("model.stereo"));
    EXPECT_TRUE(c.flag("model.flash_attn"));
    EXPECT_FALSE(c.flag("model.multi_stft_normalized"));
    EXPECT_DOUBLE_EQ(c.number("model.attn_dropout"), 0.1);
    EXPECT_DOUBLE_EQ(c.number("model.lr"), 1e-5);
    // number() also takes a whole number, so dim 512 reads back as 512.0.
    EXPECT_DOUBLE_EQ(c.number("model.dim"), 512);
    // The python/tuple tag does not stop the value from reading as a plain list of whole numbers.
    EXPECT_EQ(c.integers("model.freqs_per_bands"), (std::vector<int64_t> {2, 4}));
    EXPECT_EQ(c.texts("training.instruments"), (std::vector<std::string> {"vocals", "other"}));
    EXPECT_EQ(c.text("model.name"), "128"); // quoted: text, not a number
    EXPECT_FALSE(c.has("model.window")); // null reads as absent
    // With a default, an absent key gives the default instead of an error. The next test covers
    // the same key without a default.
    EXPECT_EQ(c.integer("model.depth", 6), 6);
    // keys() gives the names of a section's entries, here in the order they appear in the file.
    EXPECT_EQ(c.keys("training"), (std::vector<std::string> {"instruments", "target_instrument"}));
}

// Every error is a CheckpointError whose message starts with the file name passed to parse or
// read. For field errors it goes on with the dotted path and the expected kind against the kind
// found.
TEST(YamlConfigTest, ErrorsNameTheFileAndTheField)
{
    const YamlConfig c = YamlConfig::parse(kConfig, "x.yaml");
    struct Case
    {
        std::function<void()> call;
        const char* message;
    };
    // Besides the typed accessors, these cases cover parse failures: unclosed flow syntax, a top
    // level that is a list instead of sections, and a self-referencing alias. Only each message's
    // prefix is fixed.
    const Case cases[] = {
        {[&] { c.integer("model.depth"); }, "x.yaml: model.depth is missing"},
        {[&] { c.integer("model.attn_dropout"); },
            "x.yaml: model.attn_dropout must be a whole number, not a number"},
        {[&] { c.flag("model.dim"); }, "x.yaml: model.dim must be true or false, not a whole number"},
        {[&] { c.integers("training.instruments"); },
            "x.yaml: training.instruments must be a list of whole numbers"},
        {[&] { c.text("model.freqs_per_bands"); }, "x.yaml: model.freqs_per_bands must be text, not a list"},
        {[] { YamlConfig::parse("model: [1, 2\n", "bad.yaml"); },
            "bad.yaml is not a usable model config: line"},
        {[] { YamlConfig::parse("- 1\n- 2\n", "list.yaml"); },
            "list.yaml is not a usable model config: it holds no sections"},
        {[] { YamlConfig::parse("a: &x [*x]\n", "alias.yaml"); }, "alias.yaml"},
        {[] { YamlConfig::read("/nonexistent/c.yaml"); },
            "The model config /nonexistent/c.yaml cannot be read"},
    };
    for (const Case& test : cases) {
        try {
            test.call();
            // Reaching this line means the call returned normally, which counts as a failure.
            ADD_FAILURE() << "no error for " << test.message;
        } catch (const CheckpointError& error) {
            // rfind with start position 0 is a starts-with test: it returns 0 only when the
            // expected message is a prefix of what(). The bad.yaml case, for example, goes on past
            // "line" with text that is not pinned here.
            EXPECT_EQ(std::string(error.what()).rfind(test.message, 0), 0u) << error.what();
        }
    }
}
