// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/io/PickleValue.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace vela::neural {

/// Reads the subset of Python's pickle format that model files use (protocols 2 to 4: containers,
/// numbers, texts, globals, calls, persistent ids, the memo). Builds a symbolic value graph and
/// never runs anything. Throws PickleReader::Error on malformed data or an instruction outside that set.
class PickleReader
{
public:
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    /// How much an unpickled graph may hold: values made, items and entries put into
    /// containers, and memo entries, together.
    struct Limits
    {
        size_t maxValues = size_t(1) << 22;

        /// Generous for any model file of `bytes` (tens of thousands of values for a large
        /// model), yet a small hostile file cannot make the reader allocate gigabytes.
        static Limits forFileSize(uint64_t bytes);
    };

    /// Reads with the default limits.
    static PickleValuePtr read(std::string_view data);
    static PickleValuePtr read(std::string_view data, const Limits& limits);
};

} // namespace vela::neural
