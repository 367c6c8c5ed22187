#pragma once

#include <QLabel>
#include <QString>

class QPaintEvent;

namespace widgets {

// A one-line label that never widens its window: it asks for the width of its whole text but
// makes do with none, and a text wider than the width it is given is drawn elided in the middle.
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text as drawn: the whole text, elided to the label's width when it does not fit.
    QString shown_text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace widgets
