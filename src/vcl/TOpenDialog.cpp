#include "TOpenDialog.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QRegularExpression>
#include <QScreen>

TOpenDialog::TOpenDialog(QObject *parent)
    : QObject(parent)
{
}

void TOpenDialog::setFilter(const QString &filter)
{
    m_entries.clear();
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2)
        m_entries.append({parts.at(i), parts.at(i + 1)});
}

QStringList TOpenDialog::filterNames() const
{
    QStringList names;
    for (const Entry &entry : m_entries)
        names.append(entry.name);
    return names;
}

QStringList TOpenDialog::nameFilters() const
{
    // Qt reads the patterns from the parentheses and, with the details hidden, shows only the name.
    // "*.*" means every file, also one without an extension, which Qt spells "*".
    QStringList filters;
    for (const Entry &entry : m_entries) {
        QStringList patterns = entry.pattern.split(QLatin1Char(';'));
        patterns.replaceInStrings(QRegularExpression(QStringLiteral("^\\*\\.\\*$")), QStringLiteral("*"));
        filters.append(entry.name + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters;
}

bool TOpenDialog::execute()
{
    QWidget *owner = QApplication::activeWindow();
    QFileDialog dialog(owner);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    // No check that the typed name exists: whatever the user confirms goes to the caller.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QStringList filters = nameFilters();
    dialog.setNameFilters(filters);
    if (m_filterIndex >= 1 && m_filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(m_filterIndex - 1));
    if (!m_fileName.isEmpty())
        dialog.selectFile(m_fileName);
    dialog.installEventFilter(this);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    m_fileName = dialog.selectedFiles().constFirst();
    // With the details hidden, the dialog names the chosen entry by its shown name.
    m_filterIndex = filterNames().indexOf(dialog.selectedNameFilter()) + 1;
    return true;
}

bool TOpenDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Once built, the dialog sits centred across and a third of the way down the active monitor.
    if (event->type() == QEvent::Show) {
        auto *dialog = static_cast<QWidget *>(watched);
        QWidget *owner = dialog->parentWidget();
        QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        const QSize size = dialog->frameGeometry().size();
        dialog->move(area.x() + (area.width() - size.width()) / 2,
                     area.y() + (area.height() - size.height()) / 3);
    }
    return QObject::eventFilter(watched, event);
}
