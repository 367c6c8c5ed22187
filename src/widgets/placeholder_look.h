#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>

class QLineEdit;

namespace widgets {

// The placeholder texts of the entry fields it watches: in a dimmed colour of their own, so an
// empty field never looks filled, and always wide enough to be read whole.
//
// A Qt 5 style sheet that colours a line edit's text gives its placeholder text that colour
// too, each time it polishes the field (at start, and again whenever a state such as
// "acceptable" changes). So the colour is put back after every such change.
class PlaceholderLook : public QObject {
  public:
    explicit PlaceholderLook(QObject* parent = nullptr);

    QColor color() const { return color_; }
    // Applies at once to every watched field; an invalid colour leaves them to the style.
    void set_color(const QColor& color);

    // Watches `field` from now on; its minimum width takes in its placeholder text.
    void watch(QLineEdit* field);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply(QLineEdit* field) const;
    void apply_color(QLineEdit* field) const;

    QColor color_;
    QList<QPointer<QLineEdit>> fields_;
};

}  // namespace widgets
