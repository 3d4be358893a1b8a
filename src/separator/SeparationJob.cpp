// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/SeparationJob.h"

#include "separation/RunMarker.h"
#include "separator/ErrorText.h"
#include "separator/InputAudio.h"
#include "separator/ModelProgress.h"
#include "separator/OutputLeftovers.h"
#include "separator/SourceModel.h"
#include "separator/StemWriter.h"
#include "separator/StopFlag.h"
#include "separator/SubStems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <set>
#include <unistd.h>

namespace {

const std::set<std::string>& subStemIds()
{
    static const std::set<std::string> ids = [] {
        std::set<std::string> all(SubStems::vocalIds().begin(), SubStems::vocalIds().end());
        all.insert(SubStems::drumIds().begin(), SubStems::drumIds().end());
        return all;
    }();
    return ids;
}

std::string joined(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A stem kept only as the source of its sub-stems; removed however the run ends.
struct ScratchFile
{
    std::string path;
    ~ScratchFile()
    {
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

// One output file fed from the model's planar output: a single source, or a sum of several.
struct Output
{
    std::vector<std::size_t> sources;
    std::unique_ptr<StemWriter> writer;
};

} // namespace

SeparationJob::SeparationJob(
    ProtocolWriter& writer, std::string modelName, ModelProvider provider, StemFormat format)
    : m_writer(writer)
    , m_modelName(std::move(modelName))
    , m_provider(std::move(provider))
    , m_format(format)
{
}

bool SeparationJob::run(
    const std::string& input, const std::string& outputDir, const std::vector<std::string>& stems)
{
    m_results.clear();
    const std::string absoluteOutput
        = QFile::encodeName(QFileInfo(QFile::decodeName(outputDir.c_str())).absoluteFilePath()).toStdString();
    try {
        // Every song opens with "start", so a reader of a batch can tell its songs apart; an
        // output folder that cannot be made is reported like any failure.
        m_writer.start(input, stems);
        if (!QDir().mkpath(QFile::decodeName(absoluteOutput.c_str())))
            throw Failure("Could not create the output folder " + absoluteOutput, "EXCEPTION");
        OutputLeftovers::remove(absoluteOutput);
        // Held until the song is done, however it ends: `mix` refuses stems still being written.
        const RunMarker marker(QFile::decodeName(absoluteOutput.c_str()));
        separate(input, absoluteOutput, stems);
        m_writer.complete(m_results, absoluteOutput);
        return true;
    } catch (const StopFlag::Stopped&) {
        throw;
    } catch (const Failure& failure) {
        m_writer.error(failure.what(), failure.code());
    } catch (const InputAudio::Error& error) {
        m_writer.error(error.what(), "INPUT");
    } catch (const std::bad_alloc&) {
        m_writer.error("Not enough memory to separate " + baseName(input), "EXCEPTION");
    } catch (const std::exception& error) {
        m_writer.error("Could not separate " + baseName(input) + ": " + ErrorText::plain(error), "EXCEPTION");
    }
    return false;
}

void SeparationJob::separate(
    const std::string& input, const std::string& outputDir, const std::vector<std::string>& stems)
{
    const std::set<std::string> wanted(stems.begin(), stems.end());
    std::set<std::string> vocalSubs;
    std::set<std::string> drumSubs;
    for (const std::string& id : SubStems::vocalIds())
        if (wanted.count(id))
            vocalSubs.insert(id);
    for (const std::string& id : SubStems::drumIds())
        if (wanted.count(id))
            drumSubs.insert(id);
    std::set<std::string> direct;
    for (const std::string& id : wanted)
        if (!subStemIds().count(id) && id != "other")
            direct.insert(id);
    if (!vocalSubs.empty())
        direct.insert("vocals");
    if (!drumSubs.empty())
        direct.insert("drums");
    const bool vocalsFinal = wanted.count("vocals") > 0;
    const bool drumsFinal = wanted.count("drums") > 0;

    m_writer.stage("Loading Demucs", m_modelName);
    m_writer.log("[demucs-api] Loading model (downloads on first run)...");
    if (!m_model)
        m_model = m_provider(m_writer);
    StopFlag::check();
    m_writer.progress(0.15);

    m_writer.log("[demucs-api] Reading: " + baseName(input));
    InputAudio audio(input, outputDir, [this](const std::string& text) { m_writer.log(text); });
    if (audio.frames() <= 0)
        throw InputAudio::Error("Could not read " + baseName(input) + ": it holds no audio");
    m_writer.progress(0.28);
    m_writer.stage("Separating audio — may take several minutes");
    m_writer.progress(0.30);

    const std::vector<std::string>& names = m_model->sources();
    const int rate = m_model->sampleRate();
    std::vector<Output> outputs;
    std::vector<bool> finalOutput;
    ScratchFile vocalsScratch;
    ScratchFile drumsScratch;
    std::string vocalsFile;
    std::string drumsFile;
    const std::string extension = StemFormats::fileExtension(m_format).toStdString();
    // A stem kept only for its sub-stems is a WAV file of the stems' resolution, quick to read.
    const StemFormat scratchFormat
        = StemFormats::bitDepth(m_format) > 16 ? StemFormat::wav24 : StemFormat::wav16;
    for (std::size_t source = 0; source < names.size(); ++source) {
        const std::string& name = names[source];
        if (!direct.count(name))
            continue;
        std::string path = outputDir + "/" + name + extension;
        StemFormat format = m_format;
        bool final = true;
        if (name == "vocals" && !vocalSubs.empty() && !vocalsFinal) {
            path = outputDir + "/.vela-vocals-" + std::to_string(::getpid()) + ".wav";
            vocalsScratch.path = path;
            format = scratchFormat;
            final = false;
        } else if (name == "drums" && !drumSubs.empty() && !drumsFinal) {
            path = outputDir + "/.vela-drums-" + std::to_string(::getpid()) + ".wav";
            drumsScratch.path = path;
            format = scratchFormat;
            final = false;
        }
        if (name == "vocals" && !vocalSubs.empty())
            vocalsFile = path;
        if (name == "drums" && !drumSubs.empty())
            drumsFile = path;
        outputs.push_back({{source}, std::make_unique<StemWriter>(path, 2, rate, format)});
        if (final)
            outputs.back().writer->announceTo(m_writer, name, audio.frames());
        finalOutput.push_back(final);
    }
    std::vector<std::size_t> complement;
    for (std::size_t source = 0; source < names.size(); ++source)
        if (!direct.count(names[source]))
            complement.push_back(source);
    const bool writeOther = wanted.count("other") && !complement.empty();
    if (writeOther) {
        outputs.push_back(
            {complement, std::make_unique<StemWriter>(outputDir + "/other" + extension, 2, rate, m_format)});
        outputs.back().writer->announceTo(m_writer, "other", audio.frames());
        finalOutput.push_back(true);
    }

    std::vector<float> interleaved;
    const auto sink = [&](const float* const* out, std::int64_t frames) {
        interleaved.resize(std::size_t(frames) * 2);
        for (Output& output : outputs) {
            for (int channel = 0; channel < 2; ++channel) {
                for (std::int64_t i = 0; i < frames; ++i) {
                    float sum = out[output.sources.front() * 2 + std::size_t(channel)][i];
                    for (std::size_t k = 1; k < output.sources.size(); ++k)
                        sum += out[output.sources[k] * 2 + std::size_t(channel)][i];
                    // Damaged weights or an input of NaNs give no audio at all: fail rather
                    // than write stems that play as silence.
                    if (!std::isfinite(sum))
                        throw Failure("The model gave samples that are not numbers (NaN or infinite): "
                                      "its file may be damaged, or the input holds such samples",
                            "EXCEPTION");
                    interleaved[std::size_t(2 * i + channel)] = sum;
                }
            }
            output.writer->write(interleaved.data(), frames);
        }
    };
    ModelProgress progress([this](double value) { m_writer.progress(value); });
    const bool finished = m_model->separate(audio, sink, [&progress](std::int64_t done, std::int64_t total) {
        progress.update(done, total);
        return !StopFlag::isRequested();
    });
    StopFlag::check();
    if (!finished)
        throw Failure("The model stopped before the end of the song", "EXCEPTION");
    m_writer.progress(0.82);

    m_writer.stage("Saving stems");
    std::size_t next = 0;
    for (std::size_t source = 0; source < names.size(); ++source) {
        if (direct.count(names[source])) {
            outputs[next].writer->commit();
            if (finalOutput[next]) {
                m_results.emplace_back(names[source], outputs[next].writer->path());
                m_writer.stemDone(names[source], outputs[next].writer->path());
            }
            ++next;
        }
        const double value = 0.82 + 0.10 * double(source + 1) / double(names.size());
        m_writer.progress(std::round(value * 1e6) / 1e6);
    }
    if (writeOther) {
        outputs[next].writer->commit();
        m_results.emplace_back("other", outputs[next].writer->path());
        m_writer.stemDone("other", outputs[next].writer->path());
    }
    m_writer.progress(0.93);

    const auto announce = [this](const std::string& id, const std::string& path) {
        m_results.emplace_back(id, path);
        m_writer.stemDone(id, path);
    };
    if (!vocalSubs.empty() && !vocalsFile.empty()) {
        m_writer.log("[vocal-split] Processing: " + joined(vocalSubs));
        // A failed split costs only its sub-stems, never the stems already written.
        try {
            m_writer.log("[vocal-split] Mid/Side processing...");
            const int made = SubStems::splitVocals(vocalsFile, vocalSubs, outputDir, m_format, announce);
            m_writer.log("[vocal-split] Done: " + std::to_string(made) + " sub-stem(s)");
        } catch (const std::exception& error) {
            m_writer.log(std::string("[vocal-split] Failed: ") + error.what());
        }
    }
    if (!drumSubs.empty() && !drumsFile.empty()) {
        m_writer.log("[drum-split] Processing: " + joined(drumSubs));
        try {
            m_writer.log("[drum-split] Frequency-band DSP separation...");
            const int made = SubStems::splitDrums(drumsFile, drumSubs, outputDir, m_format, announce);
            m_writer.log("[drum-split] DSP done: " + std::to_string(made) + " sub-stem(s)");
        } catch (const std::bad_alloc&) {
            m_writer.log("[drum-split] DSP failed: not enough memory for the whole drum stem");
        } catch (const std::exception& error) {
            m_writer.log(std::string("[drum-split] DSP failed: ") + error.what());
        }
    }
    m_writer.progress(0.97);
    m_writer.log("[demucs-api] Done: " + std::to_string(m_results.size()) + " stem(s)");
}
