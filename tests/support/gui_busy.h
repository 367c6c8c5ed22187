#pragma once

#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>
#include <functional>

#include "widgets/mainwindow.h"

// Runs `action` (which returns when its slot does) and, from the window's own event loop, calls
// `when_busy` once the busy line shows. Gives the busy line's text as it first showed; empty
// when it never did.
inline QString while_busy(widgets::MainWindow& view, const std::function<void()>& action,
                          const std::function<void()>& when_busy) {
    bool seen = false;
    QString busy;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (seen || !view.is_busy_shown()) return;
        seen = true;
        busy = view.busy_text();
        when_busy();
    });
    poll.start();
    action();
    poll.stop();
    return busy;
}

// What the operator does to break an action off: "rf off" (the button), "rf off shortcut",
// "cancel", or "close" (the window).
inline void press(widgets::MainWindow& view, const QString& what) {
    if (what == QStringLiteral("rf off"))
        QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("rfOffButton")),
                          Qt::LeftButton);
    else if (what == QStringLiteral("rf off shortcut"))
        QTest::keyClick(&view, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    else if (what == QStringLiteral("cancel"))
        QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("cancelButton")),
                          Qt::LeftButton);
    else
        view.close();
}
