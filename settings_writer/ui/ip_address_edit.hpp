// Entry of an IPv4 address in four fields of 0 to 255. It works on the packed form: the first octet
// is the most significant byte. A blank field counts as 0.
#pragma once

#include <QFrame>

#include <array>
#include <cstdint>

class QLineEdit;

namespace zirkconf::ui {

class IpAddressEdit : public QFrame {
    Q_OBJECT

public:
    explicit IpAddressEdit(QWidget* parent = nullptr);

    void SetAddress(std::uint32_t packed);
    void ClearAddress();
    std::uint32_t GetAddress() const;
    bool IsBlank() const;

    // Text of the four fields joined by dots, blanks kept ("10..0.5"); for tests and accessibility.
    QString FieldsText() const;
    // Names the control and its four fields ("<label> 1" to "<label> 4") for assistive technology.
    void SetAccessibleLabel(const QString& label);

    QLineEdit* Field(int index) const { return fields_.at(static_cast<std::size_t>(index)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnFieldEdited(int index);

    std::array<QLineEdit*, 4> fields_{};
    // The field the focus moved on to by itself after three digits, until the next key or click: a dot typed
    // there at once belongs to the digits before and is swallowed, as the platform's own control does.
    int advancedTo_ = -1;
};

}  // namespace zirkconf::ui
