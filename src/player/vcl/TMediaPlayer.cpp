/*
 * Draws a row of transport buttons, turns mouse, keyboard and programmatic clicks into commands
 * for one media device, and keeps the buttons' drawn state in step with it. User input passes
 * through runUserCommand(), which runs the command under the application's error guard and then
 * applies the table of automatic states. Device signals come back through deviceNotified() and
 * deviceLostFile(). Button indexes for layout, hit testing and screen readers are positions in
 * shownButtons(), so they hold only while the visible set is unchanged. Commands throw unless a
 * device has been set and opened.
 */
#include "TMediaPlayer.h"

#include "TApplication.h"
#include "EMCIDeviceError.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <qdrawutil.h>

namespace {
// The order here is the order on screen from left to right, because shownButtons() filters this
// list.
constexpr TMediaPlayer::TMPBtnType fixedOrder[] = {
    TMediaPlayer::btPlay, TMediaPlayer::btPause, TMediaPlayer::btStop,
    TMediaPlayer::btNext, TMediaPlayer::btPrev,  TMediaPlayer::btStep,
    TMediaPlayer::btBack, TMediaPlayer::btRecord, TMediaPlayer::btEject,
};
// Only the transport buttons have pictograms and commands; the others are never shown.
const TMediaPlayer::TButtonSet transportButtons =
    TMediaPlayer::TButtonSet(TMediaPlayer::btPlay) | TMediaPlayer::btPause | TMediaPlayer::btStop;

// The smallest button is 29 by 20 pixels: the 21 by 16 pictogram plus room for the frame.
const QSize minimumButton = TMediaPlayer::pictogramSize + QSize(8, 4);

enum class Change { Keep, Enable, Disable };

// The automatic state of the buttons after each command. An open, and a completion notice while
// the device is stopped, leave them as Stop does.
struct AutoState
{
    TMediaPlayer::TMPBtnType command;
    Change play, pause, stop;
};
// Pausing keeps the Pause button as it was, so that a second press can resume.
constexpr AutoState autoStates[] = {
    {TMediaPlayer::btPlay, Change::Disable, Change::Enable, Change::Enable},
    {TMediaPlayer::btPause, Change::Enable, Change::Keep, Change::Keep},
    {TMediaPlayer::btStop, Change::Enable, Change::Disable, Change::Disable},
};
} // namespace

TMediaPlayer::TMediaPlayer(QWidget *parent)
    : QWidget(parent)
{
    // A tab stop that a click does not focus: pressing a button leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The device is a child object that the QObject base deletes later; closing it here happens while
// this control's own members still exist.
TMediaPlayer::~TMediaPlayer()
{
    if (m_device)
        m_device->close();
}

// The device must not be null, nor the one already held: the old one is deleted before the new one
// is used.
void TMediaPlayer::setDevice(mci::MediaDevice *device)
{
    delete m_device;
    m_device = device;
    m_device->setParent(this);
    connect(m_device, &mci::MediaDevice::notified, this, &TMediaPlayer::deviceNotified);
    connect(m_device, &mci::MediaDevice::fileLost, this, &TMediaPlayer::deviceLostFile);
}

void TMediaPlayer::setVisibleButtons(TButtonSet buttons)
{
    m_visibleButtons = buttons & transportButtons;
    // The least width depends on the number of buttons: going from one button at 29 pixels to
    // three widens the control to 85.
    resize(sizeFor(size()));
    update();
}

QList<TMediaPlayer::TMPBtnType> TMediaPlayer::shownButtons() const
{
    QList<TMPBtnType> shown;
    for (TMPBtnType button : fixedOrder) {
        if (m_visibleButtons.testFlag(button))
            shown.append(button);
    }
    return shown;
}

// Rounds the width down so that all buttons are equally wide, the extra pixel being the last
// border. With three buttons, 90 gives 3 * 29 + 1 = 88, while anything below 85 is raised to 3 *
// 28 + 1 = 85. A size returned from here passes through again unchanged.
QSize TMediaPlayer::sizeFor(const QSize &requested) const
{
    const int count = shownButtons().size();
    if (count == 0)
        return requested;
    const int width = std::max(count * ((requested.width() - 1) / count),
                               count * (minimumButton.width() - 1)) + 1;
    return {width, std::max(requested.height(), minimumButton.height())};
}

QSize TMediaPlayer::sizeHint() const
{
    return sizeFor(QSize(85, 33));
}

int TMediaPlayer::buttonWidth() const
{
    const int count = std::max<int>(1, shownButtons().size());
    return (width() - 1) / count + 1;
}

QRect TMediaPlayer::buttonRect(int index) const
{
    // Neighbours share their one-pixel border.
    const int w = buttonWidth();
    return {index * (w - 1), 0, w, height()};
}

// On a shared border the left button wins, since the search stops at the first match: with buttons
// 29 wide, x = 28 belongs to index 0. Returns -1 outside the buttons.
int TMediaPlayer::buttonAt(const QPoint &point) const
{
    const int count = shownButtons().size();
    for (int i = 0; i < count; ++i) {
        if (buttonRect(i).contains(point))
            return i;
    }
    return -1;
}

void TMediaPlayer::resizeEvent(QResizeEvent *event)
{
    const QSize wanted = sizeFor(size());
    // The nested resize ends after one round because sizeFor() leaves its own result alone.
    if (wanted != size())
        resize(wanted);
    QWidget::resizeEvent(event);
}

void TMediaPlayer::checkOpen() const
{
    if (!m_device || !m_device->isOpen())
        throw EMCIDeviceError::noDeviceOpen();
}

void TMediaPlayer::prepare(const QString &fileName)
{
    if (m_device)
        m_device->prepare(fileName);
}

// The old file is closed and its buttons greyed before the new open, so if that throws, the
// control already shows that nothing is open.
void TMediaPlayer::open()
{
    if (m_device && m_device->isOpen()) {
        m_device->close();
        for (TMPBtnType button : fixedOrder)
            setDrawnEnabled(button, false);
        update();
    }
    if (!m_device)
        throw EMCIDeviceError::noDeviceOpen();
    m_device->open(m_fileName);
    // A device may already be playing once opened; in any other mode the buttons are set as after
    // Stop.
    if (m_autoEnable)
        applyAutoState(m_device->mode() == mci::Mode::Playing ? btPlay : btStop);
    update();
    Q_EMIT stateChanged();
}

void TMediaPlayer::play()
{
    checkOpen();
    // At the very end there is nothing left to play, so playback starts over from the beginning.
    if (m_autoRewind && m_device->position() == m_device->length())
        m_device->seekToStart();
    m_device->play();
}

// Works as a toggle: pauses while playing and continues while paused. In other modes it does
// nothing.
void TMediaPlayer::pause()
{
    checkOpen();
    switch (m_device->mode()) {
    case mci::Mode::Playing:
        m_device->pause();
        break;
    case mci::Mode::Paused:
        // A non-zero answer means that resuming failed, and play() is tried instead.
        if (m_device->resume() != 0)
            m_device->play();
        break;
    default:
        break;
    }
}

void TMediaPlayer::stop()
{
    checkOpen();
    m_device->stop();
}

void TMediaPlayer::runCommand(TMPBtnType button)
{
    switch (button) {
    case btPlay: play(); break;
    case btPause: pause(); break;
    case btStop: stop(); break;
    default: break;
    }
}

// Does not repaint, so callers call update() once after their last change. An unchanged state
// returns early and sends neither an accessibility event nor stateChanged().
void TMediaPlayer::setDrawnEnabled(TMPBtnType button, bool enabled)
{
    if (m_drawnEnabled.testFlag(button) == enabled)
        return;
    m_drawnEnabled.setFlag(button, enabled);
    QAccessible::State changed;
    // The event names the flags that changed, not their new values, so this is set for enabling as
    // well as disabling.
    changed.disabled = true;
    announceState(button, changed);
    Q_EMIT stateChanged();
}

// Moves the mark inside the control, not the window's keyboard focus. Screen readers are told only
// if the mark really moved while the control has the focus.
void TMediaPlayer::setFocusedButton(TMPBtnType button)
{
    const TMPBtnType previous = m_focusedButton;
    m_focusedButton = button;
    update();
    if (previous == button || !hasFocus())
        return;
    QAccessible::State changed;
    changed.focused = true;
    announceState(previous, changed);
    announceState(button, changed);
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(int(shownButtons().indexOf(button)));
    QAccessible::updateAccessibility(&focus);
}

void TMediaPlayer::announceState(TMPBtnType button, QAccessible::State changed)
{
    const int index = int(shownButtons().indexOf(button));
    // Hidden buttons have no child index to report.
    if (index < 0)
        return;
    QAccessibleStateChangeEvent event(this, changed);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

void TMediaPlayer::applyAutoState(TMPBtnType command)
{
    const bool canPlay = m_device && m_device->isOpen() && m_device->capabilities().canPlay;
    auto apply = [this](TMPBtnType button, Change change) {
        if (change != Change::Keep)
            setDrawnEnabled(button, change == Change::Enable);
    };
    for (const AutoState &state : autoStates) {
        if (state.command != command)
            continue;
        // Play is enabled only when the device can play; otherwise it stays as it was.
        if (state.play != Change::Enable || canPlay)
            apply(btPlay, state.play);
        apply(btPause, state.pause);
        apply(btStop, state.stop);
    }
    update();
}

// A notice that comes while the device is not stopped leaves the buttons alone, but listeners
// still hear of it.
void TMediaPlayer::deviceNotified()
{
    if (m_autoEnable && m_device->isOpen() && m_device->mode() == mci::Mode::Stopped)
        applyAutoState(btStop);
    Q_EMIT stateChanged();
}

// The media layer failed under the file: nothing is open, as after a failed open, and the user is told
// why unless the command that met the failure did so.
void TMediaPlayer::deviceLostFile(const QString &reason)
{
    for (TMPBtnType button : fixedOrder)
        setDrawnEnabled(button, false);
    update();
    if (!reason.isEmpty())
        TApplication::instance()->showException(reason);
}

void TMediaPlayer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const int index = buttonAt(event->position().toPoint());
    // A greyed button neither takes the mark nor starts a press.
    if (index < 0 || !isButtonDrawnEnabled(shownButtons().at(index)))
        return;
    setFocusedButton(shownButtons().at(index));
    m_pressedIndex = index;
    m_pressedLook = true;
    update();
}

void TMediaPlayer::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressedIndex < 0)
        return;
    // Dragging off the held button raises it and dragging back sinks it again; the press itself
    // lasts until the release.
    const bool inside = buttonRect(m_pressedIndex).contains(event->position().toPoint());
    if (inside != m_pressedLook) {
        m_pressedLook = inside;
        update();
    }
}

void TMediaPlayer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_pressedIndex < 0)
        return QWidget::mouseReleaseEvent(event);
    const TMPBtnType button = shownButtons().at(m_pressedIndex);
    const bool inside = buttonRect(m_pressedIndex).contains(event->position().toPoint());
    // The press is cleared before the command runs, so that a repaint or mouse event handled
    // during the command finds no button held.
    m_pressedIndex = -1;
    m_pressedLook = false;
    update();
    if (inside)
        runUserCommand(button, AutoEnableAfter::Success);
}

bool TMediaPlayer::canClick(TMPBtnType button) const
{
    return shownButtons().contains(button) && isButtonDrawnEnabled(button);
}

void TMediaPlayer::click(TMPBtnType button)
{
    if (!canClick(button))
        return;
    setFocusedButton(button);
    runUserCommand(button, AutoEnableAfter::Success);
}

// If the command throws, the rest of the guarded block is skipped, so the automatic state is not
// applied even for AnyResult. stateChanged() is emitted either way, because the guard catches the
// error.
void TMediaPlayer::runUserCommand(TMPBtnType button, AutoEnableAfter when)
{
    TApplication::instance()->runCommand([this, button, when] {
        runCommand(button);
        const bool deviceTookIt = m_device->isOpen() && m_device->lastError() == 0;
        if (m_autoEnable && (when == AutoEnableAfter::AnyResult || deviceTookIt))
            applyAutoState(button);
    });
    Q_EMIT stateChanged();
}

void TMediaPlayer::keyPressEvent(QKeyEvent *event)
{
    const QList<TMPBtnType> shown = shownButtons();
    const int index = shown.indexOf(m_focusedButton);
    switch (event->key()) {
    case Qt::Key_Left:
        if (index > 0)
            setFocusedButton(shown.at(index - 1));
        update();
        break;
    case Qt::Key_Right:
        // The mark stops at either end without wrapping. The index is -1 if the marked button is
        // hidden, and then neither arrow moves it.
        if (index >= 0 && index + 1 < shown.size())
            setFocusedButton(shown.at(index + 1));
        update();
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Taken without effect; handing them to QWidget would pass them on to the parent.
        break;
    case Qt::Key_Space:
        // Tests the enabled set, not the drawn state, so Space can run the command of a button
        // that is drawn grey.
        if (!m_enabledButtons.testFlag(m_focusedButton))
            break;
        runUserCommand(m_focusedButton, AutoEnableAfter::AnyResult);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TMediaPlayer::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
    QAccessible::State changed;
    changed.focused = true;
    announceState(m_focusedButton, changed);
}

void TMediaPlayer::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
    QAccessible::State changed;
    changed.focused = true;
    announceState(m_focusedButton, changed);
}

void TMediaPlayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole area must be filled, since WA_OpaquePaintEvent tells Qt not to clear it first.
    painter.fillRect(rect(), palette().button());
    const QList<TMPBtnType> shown = shownButtons();
    for (int i = 0; i < shown.size(); ++i) {
        const QRect area = buttonRect(i);
        const bool sunk = i == m_pressedIndex && m_pressedLook;
        qDrawWinButton(&painter, area, palette(), sunk);
        // The pictogram moves one pixel with the sunk button.
        const QRect glyph = area.translated(sunk ? QPoint(1, 1) : QPoint());
        drawPictogram(painter, shown.at(i), glyph, isButtonDrawnEnabled(shown.at(i)));
        if (hasFocus() && shown.at(i) == m_focusedButton) {
            painter.setPen(QPen(palette().buttonText().color(), 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            // drawRect() covers one pixel more than the rectangle's width and height, so -4 on the
            // far sides leaves the same 3-pixel margin as on the near ones.
            painter.drawRect(area.adjusted(3, 3, -4, -4));
        }
    }
}

// Shapes are laid out in a 21 by 16 box centred on the button. The pause bars, for example, span 5
// to 9 and 12 to 16 across it, each 4 wide with a gap of 3. Buttons without a pictogram draw
// nothing.
void TMediaPlayer::drawPictogram(QPainter &painter, TMPBtnType button, const QRect &area,
                                 bool enabled) const
{
    QRectF box{QPointF(0, 0), QSizeF(pictogramSize)};
    box.moveCenter(QRectF(area).center());

    QPainterPath shape;
    QColor colour;
    switch (button) {
    case btPlay: {
        const QRectF r = box.adjusted(6, 2, -5, -2);
        shape.moveTo(r.topLeft());
        shape.lineTo(r.right(), r.center().y());
        shape.lineTo(r.bottomLeft());
        shape.closeSubpath();
        colour = QColor(0x00, 0x80, 0x00);
        break;
    }
    case btPause:
        shape.addRect(box.adjusted(5, 2, -12, -2));
        shape.addRect(box.adjusted(12, 2, -5, -2));
        colour = QColor(0x00, 0x00, 0xC0);
        break;
    case btStop:
        shape.addRect(box.adjusted(5, 2, -5, -2));
        colour = QColor(0xC0, 0x00, 0x00);
        break;
    default:
        return;
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (enabled) {
        painter.setBrush(colour);
        painter.drawPath(shape);
    } else {
        // Greyed the way disabled pictograms are: a light shadow under a grey shape.
        painter.setBrush(palette().light());
        painter.drawPath(shape.translated(1, 1));
        painter.setBrush(palette().dark());
        painter.drawPath(shape);
    }
    painter.restore();
}
