// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/Language.h"

namespace Languages {

// Maps the Language enum to its two-letter codes and native names, and picks a default from a
// locale. allCases builds the picker order once, in a function-local static. fromRawValue searches
// that list with rawValue, so a code handled by the switch but absent from the list is never
// matched.
const QList<Language>& allCases()
{
    static const QList<Language> cases {
        Language::english, Language::spanish, Language::french, Language::german};
    return cases;
}

QString rawValue(Language language)
{
    switch (language) {
    case Language::english:
        return QStringLiteral("en");
    case Language::spanish:
        return QStringLiteral("es");
    case Language::french:
        return QStringLiteral("fr");
    case Language::german:
        return QStringLiteral("de");
    }
    // Reached only with a value outside the four enumerators; the fallback is English's code.
    return QStringLiteral("en");
}

std::optional<Language> fromRawValue(const QString& raw)
{
    for (Language language : allCases()) {
        if (rawValue(language) == raw)
            return language;
    }
    return std::nullopt;
}

QString nativeName(Language language)
{
    switch (language) {
    case Language::english:
        return QStringLiteral("English");
    case Language::spanish:
        return QStringLiteral("Español");
    case Language::french:
        return QStringLiteral("Français");
    case Language::german:
        return QStringLiteral("Deutsch");
    }
    return QStringLiteral("English");
}

Language systemDefault(const QLocale& locale)
{
    // The C locale has no language code of its own; it counts as English.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return Language::english;
    const QString code = QLocale::languageToCode(locale.language());
    // Example: a French locale gives "fr" and so French; an Italian one gives "it", which
    // fromRawValue rejects, so English.
    return fromRawValue(code.isEmpty() ? QStringLiteral("en") : code).value_or(Language::english);
}

} // namespace Languages
