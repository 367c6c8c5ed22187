#pragma once

#include <QLabel>
#include <QString>

class QPaintEvent;

namespace widgets {

// A label two lines high that never widens its window: it asks for no width of its own, and
// its text is wrapped at its blanks into the two lines (inside a word only where the word
// alone is wider than a line), so a figure in it is never cut. Only a text that needs more than
// two lines ends in " …" after the last whole word that leaves room for it.
class WrappedLabel : public QLabel {
    Q_OBJECT
  public:
    static constexpr int kLines = 2;

    explicit WrappedLabel(QWidget* parent = nullptr);

    // The text as drawn, its lines joined by line feeds.
    QString shown_text() const;

    // Always kLines high, so that a longer text moves nothing.
    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace widgets
