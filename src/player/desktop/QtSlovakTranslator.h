#pragma once

#include <QTranslator>

// Qt's own Slovak translation, so that the open dialog and the buttons Qt supplies speak Slovak
// like the rest of the program. The translation files of Qt 6 still keep the standard buttons'
// texts under the button box, where Qt 5 looked them up; Qt 6 asks for them under its platform
// themes, so those requests are answered from the button box's texts. The OK button keeps its
// English caption, as the class library's boxes show it.
class QtSlovakTranslator : public QTranslator
{
    Q_OBJECT

public:
    explicit QtSlovakTranslator(QObject *parent = nullptr);

    // Loads qtbase_sk from Qt's translations folder; false when the translation is not installed.
    bool loadFromQt();

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
};
