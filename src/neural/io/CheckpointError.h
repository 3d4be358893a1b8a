// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>

namespace vela::neural {

/// A model file that cannot be used. The message is user-facing English that names the
/// file and the problem ("… is truncated", "… is not a model file", …).
class CheckpointError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace vela::neural
