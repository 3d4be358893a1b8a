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

    static PickleValuePtr read(std::string_view data);
};

} // namespace vela::neural
