/*
 * Answers Qt's text requests from the loaded catalogue, with a second try in the button box's
 * context when a platform theme's request finds nothing.
 */
#include "QtSlovakTranslator.h"

#include <QLibraryInfo>

#include <cstring>

QtSlovakTranslator::QtSlovakTranslator(QObject *parent)
    : QTranslator(parent)
{
}

bool QtSlovakTranslator::loadFromQt()
{
    return load(QStringLiteral("qtbase_sk"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QString QtSlovakTranslator::translate(const char *context, const char *sourceText, const char *disambiguation,
                                      int n) const
{
    // The null test comes first because strcmp may not be given a null context; without a context
    // the request is an ordinary one.
    const bool standardButton =
        context && (std::strcmp(context, "QPlatformTheme") == 0 || std::strcmp(context, "QGnomeTheme") == 0);
    // The OK button of the program's boxes keeps the class library's English caption.
    if (standardButton && (std::strcmp(sourceText, "OK") == 0 || std::strcmp(sourceText, "&OK") == 0))
        return QString();
    const QString translated = QTranslator::translate(context, sourceText, disambiguation, n);
    if (translated.isEmpty() && standardButton)
        return QTranslator::translate("QDialogButtonBox", sourceText, disambiguation, n);
    return translated;
}
