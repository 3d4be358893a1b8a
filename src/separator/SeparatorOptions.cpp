// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/SeparatorOptions.h"

#include "separation/BuiltInSeparator.h"

#include <charconv>
#include <map>

namespace {

// How a named option stores its value. text overwrites a std::string, repeated appends to a
// std::vector<std::string>, and number parses a whole number into an int. The table below casts
// its void* back by this kind, so each entry's kind must match its target's real type.
enum class Kind
{
    text,
    repeated,
    number
};

} // namespace

// Each argument is either positional, the "--" marker, a help flag or a named option. A named
// option takes its value from "--name=value" or from the next argument. Errors throw UsageError at
// the first bad argument.
SeparatorOptions SeparatorOptions::parse(const std::vector<std::string>& arguments)
{
    SeparatorOptions options;
    std::string format = "wav16";
    std::vector<std::string> models;
    // Maps each long option to its kind and the variable it fills. The targets point into
    // `options` and into the locals `format` and `models`, so the table is only usable inside this
    // call. --format is kept as text here and checked after the loop. --model values are collected
    // and sorted into single or per-stem choices later.
    const std::map<std::string, std::pair<Kind, void*>> named {
        {"--output", {Kind::text, &options.output}},
        {"--backend", {Kind::text, &options.backend}},
        {"--model", {Kind::repeated, &models}},
        {"--quality", {Kind::text, &options.quality}},
        {"--stems", {Kind::text, &options.stems}},
        {"--format", {Kind::text, &format}},
        {"--model-file", {Kind::repeated, &options.modelFiles}},
        {"--model-config", {Kind::text, &options.modelConfig}},
        {"--model-type", {Kind::text, &options.modelType}},
        {"--models", {Kind::text, &options.modelsDirectory}},
        {"--model-url", {Kind::text, &options.modelUrl}},
        {"--threads", {Kind::number, &options.threads}},
        {"--batch", {Kind::text, &options.batchList}},
        {"--precision", {Kind::text, &options.precision}},
    };
    std::vector<std::string> positional;
    bool onlyPositional = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and anything not starting with '-' counts as positional, and so does
        // everything after "--". That way an input named "-x" can still be given as "-- -x".
        if (onlyPositional || argument.size() < 2 || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyPositional = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            continue;
        }
        // Without '=', `equals` is npos and substr keeps the whole argument as the name. For
        // example, "--threads=4" gives name "--threads" and value "4". Any unknown name throws,
        // including short options other than -h.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto found = named.find(name);
        if (found == named.end())
            throw UsageError("unrecognized argument: " + argument);
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else {
            // A named option that is the last argument has no value, so it throws instead of
            // reading past the end. Otherwise `i` is advanced so the value is not read again as an
            // argument.
            if (i + 1 >= arguments.size())
                throw UsageError("argument " + name + ": expected one argument");
            value = arguments[++i];
        }
        auto [kind, target] = found->second;
        if (kind == Kind::text) {
            *static_cast<std::string*>(target) = value;
        } else if (kind == Kind::repeated) {
            static_cast<std::vector<std::string>*>(target)->push_back(value);
        } else {
            // The whole value must parse and be ≥ 0. "4" gives 4. "4x" fails because ptr stops at
            // 'x'. "-1" parses but fails the sign check. A value too large for int sets ec.
            int number = -1;
            const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
            if (result.ec != std::errc() || result.ptr != value.data() + value.size() || number < 0)
                throw UsageError("argument " + name + ": not a whole number ≥ 0: " + value);
            *static_cast<int*>(target) = number;
        }
    }
    // Help returns before any validation, so "--help --format bogus" still yields the help text
    // rather than an error.
    if (options.help)
        return options;
    // A value with '=' is a STEM=NAME choice, kept as text for recipeChoice to parse. A value
    // without '=' names the single model, and the last one wins: "--model a --model b" leaves "b".
    for (const std::string& model : models) {
        if (model.find('=') == std::string::npos) {
            options.model = model;
            options.modelGiven = true;
        } else
            options.stemModels.push_back(model);
    }
    // Called only for its checks (bad --quality, malformed STEM=NAME). The RecipeChoice it returns
    // is discarded here.
    options.recipeChoice();
    const auto stemFormat = StemFormats::fromRawValue(QString::fromStdString(format));
    if (!stemFormat)
        throw UsageError(
            "argument --format: invalid choice: '" + format + "' (choose from 'flac', 'wav16', 'wav24')");
    options.format = *stemFormat;
    if (options.precision != "auto" && options.precision != "float32" && options.precision != "bfloat16")
        throw UsageError("argument --precision: invalid choice: '" + options.precision
            + "' (choose from 'auto', 'float32', 'bfloat16')");
    // --model-config and --model-type are refused unless at least one --model-file was given.
    if ((!options.modelConfig.empty() || !options.modelType.empty()) && options.modelFiles.empty())
        throw UsageError("--model-config and --model-type describe a --model-file");
    // A batch list supplies each song's input and output folder, so neither may also be given
    // here. The single-song checks below are skipped for batches.
    if (!options.batchList.empty()) {
        if (!positional.empty() || !options.output.empty())
            throw UsageError("--batch takes the inputs and output folders from its list");
        return options;
    }
    // Only one input is accepted; the first surplus positional argument is named in the error.
    if (positional.size() > 1)
        throw UsageError("unrecognized arguments: " + positional[1]);
    if (positional.empty())
        throw UsageError("the following arguments are required: input");
    if (options.output.empty())
        throw UsageError("the following arguments are required: --output");
    options.input = positional.front();
    return options;
}

// Builds the recipe choice from the quality text, the single --model and the STEM=NAME entries.
// Anything malformed throws UsageError.
RecipeChoice SeparatorOptions::recipeChoice() const
{
    RecipeChoice choice;
    const auto quality = BuiltInSeparator::parseQuality(QString::fromStdString(this->quality));
    if (!quality)
        throw UsageError("argument --quality: invalid choice: '" + this->quality
            + "' (choose from 'standard', 'high', 'best')");
    choice.quality = *quality;
    // The one-model qualities take a named model at its word; otherwise the table chooses.
    if (modelGiven && choice.quality != SeparationQuality::best)
        choice.singleModel = QString::fromStdString(model);
    // Each STEM=NAME entry is parsed in command-line order and added to perStem under the parsed
    // stem. The parser's error text becomes the usage message.
    for (const std::string& text : stemModels) {
        QString error;
        const auto stemModel = RecipeChoice::parseStemModel(QString::fromStdString(text), &error);
        if (!stemModel)
            throw UsageError("argument --model: " + error.toStdString());
        choice.perStem.insert(stemModel->first, stemModel->second);
    }
    return choice;
}

// Splits `stems` at commas and drops empty pieces. "vocals,,drums," gives vocals and drums, and an
// empty string gives an empty list.
std::vector<std::string> SeparatorOptions::stemList() const
{
    std::vector<std::string> list;
    std::size_t from = 0;
    // `<=` lets the piece after the last comma be visited. Setting `from` to size + 1 ends the
    // loop.
    while (from <= stems.size()) {
        std::size_t comma = stems.find(',', from);
        if (comma == std::string::npos)
            comma = stems.size();
        if (comma > from)
            list.push_back(stems.substr(from, comma - from));
        from = comma + 1;
    }
    return list;
}

// Returned as one raw string literal, so its line breaks and indentation are printed exactly as
// written.
std::string SeparatorOptions::helpText()
{
    return R"(Usage: vela-divud-separate INPUT --output DIR [options]
       vela-divud-separate --batch LIST [options]

Separates a song into stems with the built-in engine (no Python needed) and reports on
standard output, one JSON object per line.

  INPUT                 audio file to separate (anything VELA Divud can open)
  --output DIR          folder for the stem files (at 44.1 kHz)
  --backend NAME        "demucs" (the only one built in)
  --model NAME          htdemucs (default), htdemucs_6s (adds guitar and piano) or
                        htdemucs_ft (four models, about four times slower)
  --quality NAME        standard (default: one model), high (htdemucs_ft) or best (every
                        stem from the model made for it, chained: slow)
  --model STEM=NAME[+NAME...]
                        make STEM with this catalogue model, or with the weighted average
                        of several (NAME:WEIGHT); repeat for other stems
  --stems ID,...        stems to write (default: vocals,other)
  --format NAME         the stem files' format: wav16 (16-bit WAV, the default), wav24
                        (24-bit WAV) or flac (24-bit FLAC)
  --model-file PATH     use this checkpoint as it is (repeat for a bag of models)
  --model-config PATH   the YAML config of a --model-file that has one (RoFormer, MDX23C,
                        SCNet, HDemucs)
  --model-type NAME     the family of a --model-file: htdemucs, bs_roformer,
                        mel_band_roformer, mdx23c, scnet or hdemucs (default: from
                        the files)
  --models DIR          where models are kept and downloaded
                        (default: $XDG_CACHE_HOME/vela-divud/models)
  --model-url URL       where models are downloaded from (default: VELA_MODEL_URL, else
                        the public address of the Demucs models)
  --threads N           compute threads (default 0: all cores)
  --precision NAME      number format of the model's matrix work: auto (the default:
                        bfloat16 where the CPU has it and the model stays accurate in it),
                        float32 or bfloat16 (faster on CPUs with AVX512-BF16 or AMX, results
                        differ slightly)
  --batch LIST          separate every "INPUT<TAB>OUTPUT_DIR" line of LIST in order,
                        loading the model once; LIST "-" reads the lines from standard
                        input as they come, until it ends. Each song opens with "start"
                        and ends with "complete" or "error"
  -h, --help            show this text

The first separation with a model downloads it once: about 80 MB per model (htdemucs_ft:
four models, about 320 MB). Models from an earlier Demucs installation in the torch hub
cache are used in place.
)";
}
