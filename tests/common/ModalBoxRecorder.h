#pragma once

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Answers every message box that comes up with OK and records its title and text, so that a test
// can see which error boxes a command showed.
class ModalBoxRecorder : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QString shown; // as a screen reader reads it: without the tags, where the text was taken for markup
        bool operator==(const Box &other) const { return title == other.title && text == other.text; }
    };

    ModalBoxRecorder()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            QAccessibleInterface *reader = label ? QAccessible::queryAccessibleInterface(label) : nullptr;
            m_boxes.append(Box{box->windowTitle(), box->text(), reader ? reader->text(QAccessible::Name) : QString()});
            box->accept();
        });
        m_poll.start(10);
    }

    QList<Box> boxes() const { return m_boxes; }
    QStringList texts() const
    {
        QStringList texts;
        for (const Box &box : m_boxes)
            texts.append(box.text);
        return texts;
    }

private:
    QTimer m_poll;
    QList<Box> m_boxes;
};
