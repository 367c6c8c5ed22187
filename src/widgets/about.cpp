/*
 * Backs the About panel with its generated form, which holds the version only as the text of its
 * version label.
 */
#include "widgets/about.h"

#include "ui_about.h"

namespace widgets {

About::About(QWidget* parent) : QGroupBox(parent), ui(std::make_unique<Ui::About>()) {
    ui->setupUi(this);
}

About::~About() = default;

QString About::version() const {
    return ui->version->text();
}
void About::set_version(const QString& version) {
    ui->version->setText(version);
}

}  // namespace widgets
