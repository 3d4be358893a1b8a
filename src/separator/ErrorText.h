// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <string>

/// The text of an unexpected exception as a user can read it. Library texts are written for
/// their own developers: the tensor library appends the C++ frames it was raised from, and the
/// standard library names its internals ("basic_string::_M_replace_aux") when a size is out of
/// range. Any thread.
namespace ErrorText {

/// `error`'s text without frames; a size error of the standard library as "a size in the data is
/// out of range"; "an unknown error" when nothing is left.
std::string plain(const std::exception& error);

} // namespace ErrorText
