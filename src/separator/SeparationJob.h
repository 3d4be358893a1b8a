// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemFormat.h"
#include "separator/ProtocolWriter.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class SourceModel;

/// One song from input file to stem files, reported on the protocol from "start" to
/// "complete" or "error": the model's sources asked for, "other" as the sum of the sources
/// not asked for, the vocal and drum sub-stems, every file written atomically. The model is
/// obtained through `ModelProvider` on first need and kept, so a batch loads it once.
/// Blocking; one thread.
class SeparationJob
{
public:
    /// Loads (downloading when needed) the model; reports on the writer as it goes. Throws
    /// std::exception with a user-facing message, or StopFlag::Stopped.
    using ModelProvider = std::function<std::shared_ptr<SourceModel>(ProtocolWriter&)>;

    /// A failure with the protocol's error code ("INPUT", "MODEL_DOWNLOAD", "MODEL_FILE", …).
    class Failure : public std::runtime_error
    {
    public:
        Failure(const std::string& message, std::string code)
            : std::runtime_error(message)
            , m_code(std::move(code))
        {
        }
        const std::string& code() const { return m_code; }

    private:
        std::string m_code;
    };

    /// Every song's stems and sub-stems are written in `format`.
    SeparationJob(ProtocolWriter& writer, std::string modelName, ModelProvider provider, StemFormat format);

    /// Separates one song. Returns true after "complete", false after "error". Throws
    /// StopFlag::Stopped when a stop was requested; files not finished are gone by then.
    bool run(const std::string& input, const std::string& outputDir, const std::vector<std::string>& stems);

private:
    void separate(
        const std::string& input, const std::string& outputDir, const std::vector<std::string>& stems);

    ProtocolWriter& m_writer;
    std::string m_modelName;
    ModelProvider m_provider;
    StemFormat m_format;
    std::shared_ptr<SourceModel> m_model;
    std::vector<std::pair<std::string, std::string>> m_results;
};
