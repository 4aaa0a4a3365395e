#pragma once

#include <QObject>
#include <QStringList>

class QWidget;

// The open dialog: one file, chosen from a filter list written as "name|pattern|name|pattern…".
// It remembers the entry and file of the last confirmed dialog and starts there the next time.
class TOpenDialog : public QObject
{
    Q_OBJECT

public:
    explicit TOpenDialog(QObject *parent = nullptr);

    void setFilter(const QString &filter);
    // The shown names of the filter entries, in order.
    QStringList filterNames() const;
    // 1-based, as the entries are counted in the filter.
    int filterIndex() const { return m_filterIndex; }
    QString fileName() const { return m_fileName; }

    // Runs the dialog modally over the whole program. Returns false when the user cancels.
    bool execute();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QString name;
        QString pattern;
    };
    QStringList nameFilters() const;

    QList<Entry> m_entries;
    int m_filterIndex = 1;
    QString m_fileName;
};
