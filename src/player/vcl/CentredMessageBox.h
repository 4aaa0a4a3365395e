#pragma once

#include <QMessageBox>

// A message box whose whole window, frame included, is centred on the screen, as the class
// library places its own boxes. Qt's own placement centres on a guess made before the box has
// its final size, which leaves it off centre.
class CentredMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    CentredMessageBox(Icon icon, const QString &title, const QString &text, StandardButtons buttons);

protected:
    void showEvent(QShowEvent *event) override;
};
