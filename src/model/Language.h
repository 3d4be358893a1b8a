// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

/// The main window's language. Declaration order is the order of the language picker.
enum class Language
{
    english,
    spanish,
    french,
    german
};

namespace Languages {
/// All four languages in picker order.
const QList<Language>& allCases();
/// "en", "es", "fr" or "de".
QString rawValue(Language language);
/// The language for a raw value, or nothing for any other string.
std::optional<Language> fromRawValue(const QString& raw);
/// The language's own name, as shown in the picker.
QString nativeName(Language language);
/// The language of the given locale (the system's by default); English when its code is not one of ours.
Language systemDefault(const QLocale& locale = QLocale::system());
} // namespace Languages
