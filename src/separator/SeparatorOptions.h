// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemFormat.h"
#include "separation/RecipeChoice.h"

#include <stdexcept>
#include <string>
#include <vector>

/// The command line of vela-divud-separate: the separation script's arguments (input,
/// --output, --backend, --model, --stems, --format) plus the built-in engine's own. A plain value.
struct SeparatorOptions
{
    /// A command line that cannot be used; the message says why.
    class UsageError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    std::string input;
    std::string output;
    std::string backend = "demucs";
    /// The one model of a Standard or High run ("--model NAME").
    std::string model = "htdemucs";
    /// True when --model NAME was given; otherwise the recipe table picks the model.
    bool modelGiven = false;
    /// --quality standard (default), high or best: the recipe the stems are made by.
    std::string quality = "standard";
    /// "--model STEM=NAME[+NAME...]": per stem, the model or ensemble replacing the recipe's.
    std::vector<std::string> stemModels;
    std::string stems = "vocals,other";
    /// --format wav16 (default), wav24 or flac.
    StemFormat format = StemFormat::wav16;
    /// Checkpoints used as they are, in bag order: no look-up, no download, no checksum.
    std::vector<std::string> modelFiles;
    /// The YAML config of a --model-file whose family reads one (RoFormer, MDX23C, SCNet).
    std::string modelConfig;
    /// The family of a --model-file as its reference names it (bs_roformer, ...); empty =
    /// decided from the files.
    std::string modelType;
    /// Where checkpoints are looked up and downloaded; empty = the user's cache folder.
    std::string modelsDirectory;
    /// Root address of the checkpoints; empty = VELA_MODEL_URL, else the public one.
    std::string modelUrl;
    /// Compute threads; 0 = all cores.
    int threads = 0;
    /// Number format of the model's matrix work: "auto" (bfloat16 where this CPU multiplies it
    /// natively and the model was measured to stay accurate in it), "float32" or "bfloat16".
    std::string precision = "auto";
    /// A UTF-8 file of "INPUT<TAB>OUTPUT_DIR" lines, separated in order with one model load;
    /// "-" reads them from standard input as they come.
    std::string batchList;
    bool help = false;

    /// Reads `arguments` (without the program name). Throws UsageError.
    static SeparatorOptions parse(const std::vector<std::string>& arguments);
    /// The quality and model choices. Throws UsageError for a malformed one.
    RecipeChoice recipeChoice() const;
    /// The --stems list split at commas, empty entries dropped.
    std::vector<std::string> stemList() const;
    /// The text of --help.
    static std::string helpText();
};
