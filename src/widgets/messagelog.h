#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>

namespace widgets {

// Every message the window has shown, oldest first: the local time it was shown, then its whole
// text (every line of it) in the colour it was shown in. Read-only; its text can be selected
// and copied. Holds the last MAX_ENTRIES messages.
class MessageLog : public QPlainTextEdit {
    Q_OBJECT
  public:
    static constexpr int MAX_ENTRIES = 1000;

    explicit MessageLog(QWidget* parent = nullptr);

    // `color` as the message label takes it: a colour name, "#rrggbb" or "rgb(r, g, b)".
    void add(const QString& message, const QString& color);
    // Each entry as "hh:mm:ss  text", its lines joined by '\n'.
    QStringList entries() const;
    // The colour the text of entry `index` is written in.
    QColor entry_color(int index) const;
    int entry_count() const;

    // The local time of day an entry is stamped with; tests put in their own.
    void set_clock(std::function<QTime()> clock) { clock_ = std::move(clock); }

    // A colour as a style sheet writes it; an invalid QColor when it is none of the above.
    static QColor color_from_text(const QString& color);

  private:
    std::function<QTime()> clock_;
};

}  // namespace widgets
