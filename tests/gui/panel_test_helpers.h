#pragma once

// Helpers shared by the panel tests (header only; included by the *_test.cpp programs).

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace panel_test {

// The object name of the widget in `names` that is `w` or its nearest ancestor below `root`.
inline QString owner_name(QWidget* w, QWidget* root, const QStringList& names) {
    for (; w && w != root; w = w->parentWidget())
        if (names.contains(w->objectName())) return w->objectName();
    return QString();
}

// Shows `root` as a window, focuses `first` and presses Tab until the focus comes back to the
// start; gives the names (from `names`) of the widgets the focus passed, in order, without
// repeats of a compound widget's inner parts.
inline QStringList tab_walk(QWidget* root, QWidget* first, const QStringList& names) {
    root->show();
    QApplication::setActiveWindow(root);
    if (!QTest::qWaitForWindowActive(root)) return {QStringLiteral("<window not active>")};
    first->setFocus(Qt::TabFocusReason);
    QStringList walk;
    for (int step = 0; step < 4 * names.size() + 8; ++step) {
        QWidget* focus = QApplication::focusWidget();
        const QString name = owner_name(focus, root, names);
        if (!name.isEmpty() && (walk.isEmpty() || walk.back() != name)) {
            if (walk.contains(name)) break;  // round trip complete
            walk << name;
        }
        QTest::keyClick(focus ? focus : root, Qt::Key_Tab);
    }
    return walk;
}

// Names (from `names`) of the children of `root` that are enabled.
inline QStringList enabled_names(QWidget* root, const QStringList& names) {
    QStringList out;
    for (const QString& name : names) {
        auto* w = root->findChild<QWidget*>(name);
        if (w && w->isEnabled()) out << name;
    }
    return out;
}

}  // namespace panel_test
