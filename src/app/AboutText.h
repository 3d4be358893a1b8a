// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// The program's name, version and licence, as `--version` and the About box show them.
namespace AboutText {

/// "VELA Divud 0.1.0", then the copyright and licence lines (plain text, several lines).
QString text();

} // namespace AboutText
