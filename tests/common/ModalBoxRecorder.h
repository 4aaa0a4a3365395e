#pragma once

#include <QApplication>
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
        bool operator==(const Box &other) const { return title == other.title && text == other.text; }
    };

    ModalBoxRecorder()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            m_boxes.append(Box{box->windowTitle(), box->text()});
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
