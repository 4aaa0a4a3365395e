#pragma once

#include "MediaDevice.h"

#include <QAccessible>
#include <QFlags>
#include <QWidget>

// The transport bar: Play, Pause and Stop buttons over one media device. It opens the file it is
// given, runs the buttons' commands on the device and, with automatic enabling on, enables and
// disables its buttons from what the device reports.
class TMediaPlayer : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool autoEnable READ autoEnable WRITE setAutoEnable)
    Q_PROPERTY(bool autoOpen READ autoOpen WRITE setAutoOpen)
    Q_PROPERTY(bool autoRewind READ autoRewind WRITE setAutoRewind)

public:
    // The control's buttons, in its fixed order, each a bit of a button set. Only Play, Pause and
    // Stop are ever shown here.
    enum TMPBtnType {
        btPlay = 0x001, btPause = 0x002, btStop = 0x004, btNext = 0x008, btPrev = 0x010,
        btStep = 0x020, btBack = 0x040, btRecord = 0x080, btEject = 0x100,
    };
    Q_ENUM(TMPBtnType)
    Q_DECLARE_FLAGS(TButtonSet, TMPBtnType)

    // The media layer picks the device from the file itself.
    enum TMPDeviceTypes { dtAutoSelect };
    Q_ENUM(TMPDeviceTypes)

    explicit TMediaPlayer(QWidget *parent = nullptr);
    ~TMediaPlayer() override;

    // Takes ownership of the device that the control drives.
    void setDevice(mci::MediaDevice *device);
    mci::MediaDevice *device() const { return m_device; }

    bool autoEnable() const { return m_autoEnable; }
    void setAutoEnable(bool on) { m_autoEnable = on; }
    bool autoOpen() const { return m_autoOpen; }
    void setAutoOpen(bool on) { m_autoOpen = on; }
    bool autoRewind() const { return m_autoRewind; }
    void setAutoRewind(bool on) { m_autoRewind = on; }
    TMPDeviceTypes deviceType() const { return m_deviceType; }
    void setDeviceType(TMPDeviceTypes type) { m_deviceType = type; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &fileName) { m_fileName = fileName; }

    TButtonSet visibleButtons() const { return m_visibleButtons; }
    void setVisibleButtons(TButtonSet buttons);
    // The buttons whose commands the keyboard may run.
    TButtonSet enabledButtons() const { return m_enabledButtons; }
    void setEnabledButtons(TButtonSet buttons) { m_enabledButtons = buttons; }
    // Whether the button is drawn enabled, so that the mouse can press it (the keyboard goes by
    // enabledButtons() instead).
    bool isButtonDrawnEnabled(TMPBtnType button) const { return m_drawnEnabled.testFlag(button); }
    TMPBtnType focusedButton() const { return m_focusedButton; }
    // The visible buttons in the control's fixed order, and where the one at `index` is drawn.
    QList<TMPBtnType> shownButtons() const;
    QRect buttonRect(int index) const;

    // Whether a click on the button would run its command: it is shown and drawn enabled.
    bool canClick(TMPBtnType button) const;
    // What a click on a button drawn enabled does: the mark moves to it and its command runs.
    void click(TMPBtnType button);

    // Closes the open device, if any, and opens fileName. Throws EMCIDeviceError on failure.
    void open();
    // Lets the device start on a file that the user is still choosing (see MediaDevice::prepare()),
    // so that open() of it has less to wait for; nothing changes in the control.
    void prepare(const QString &fileName);
    void play();
    void pause();
    void stop();

    QSize sizeHint() const override;

    static constexpr QSize pictogramSize{21, 16};

Q_SIGNALS:
    // What the control shows may have changed: its buttons' states, the open file or the device's mode
    // (after an open, a command or a completion notice).
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int buttonWidth() const;
    int buttonAt(const QPoint &point) const;
    QSize sizeFor(const QSize &requested) const;

    void checkOpen() const;
    void runCommand(TMPBtnType button);
    // A click applies the automatic state only when the device took the command; the Space key
    // applies it whatever the device answered.
    enum class AutoEnableAfter { Success, AnyResult };
    void runUserCommand(TMPBtnType button, AutoEnableAfter when);
    // Enables and disables the buttons as they stand after `command`.
    void applyAutoState(TMPBtnType command);
    void setDrawnEnabled(TMPBtnType button, bool enabled);
    void setFocusedButton(TMPBtnType button);
    // Tells screen readers that a button's state changed.
    void announceState(TMPBtnType button, QAccessible::State changed);
    void deviceNotified();
    void deviceLostFile(const QString &reason);

    void drawPictogram(QPainter &painter, TMPBtnType button, const QRect &area, bool enabled) const;

    mci::MediaDevice *m_device = nullptr;
    bool m_autoEnable = true;
    bool m_autoOpen = false;
    bool m_autoRewind = true;
    TMPDeviceTypes m_deviceType = dtAutoSelect;
    QString m_fileName;

    TButtonSet m_visibleButtons = TButtonSet(btPlay) | btPause | btStop;
    TButtonSet m_enabledButtons = TButtonSet(btPlay) | btPause | btStop | btEject;
    TButtonSet m_drawnEnabled;
    TMPBtnType m_focusedButton = btPlay;

    // The button under a mouse press, and whether it is drawn pressed (the mouse is inside it).
    int m_pressedIndex = -1;
    bool m_pressedLook = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TMediaPlayer::TButtonSet)
