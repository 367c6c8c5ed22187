#pragma once

#include <QApplication>
#include <QCursor>

namespace controller {

// Shows the wait cursor while an action holds the GUI thread; restored on every path out,
// failures included.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace controller
