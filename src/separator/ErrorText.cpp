// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/ErrorText.h"

#include <stdexcept>

namespace ErrorText {

std::string plain(const std::exception& error)
{
    // length_error and its kin carry the name of the function that refused the size.
    if (dynamic_cast<const std::length_error*>(&error) || dynamic_cast<const std::out_of_range*>(&error))
        return "a size in the data is out of range";
    std::string text = error.what();
    for (const char* frames : {"\nException raised from ", "\nframe #0", "Exception raised from "}) {
        if (const std::size_t at = text.find(frames); at != std::string::npos)
            text.erase(at);
    }
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text.empty() ? "an unknown error" : text;
}

} // namespace ErrorText
