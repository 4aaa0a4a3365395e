#pragma once

#include <QPushButton>

// A push button with a pictogram of its kind. The OK kind is its window's default button;
// the close kind closes its window when pressed.
class TBitBtn : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(Kind kind READ kind WRITE setKind)

public:
    enum Kind { bkCustom, bkOK, bkClose };
    Q_ENUM(Kind)

    explicit TBitBtn(QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);

private:
    Kind m_kind = bkCustom;
};
