// The yardstick of the start-up benchmark: the smallest useful Qt Widgets window (a line edit,
// a button and a label), started and marked exactly as xmu-control is. Links Qt Widgets only.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "widgets/startup_trace.h"

int main(int argc, char** argv) {
    startup_trace::mark("main");
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    startup_trace::mark("application");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit);
    layout->addWidget(new QPushButton(QStringLiteral("Button")));
    layout->addWidget(new QLabel(QStringLiteral("Label")));
    startup_trace::watch_first_paint(&window);
    window.show();
    startup_trace::mark("shown");
    return app.exec();
}
