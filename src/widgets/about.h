#pragma once

#include <QGroupBox>
#include <QString>
#include <memory>

namespace Ui {
class About;
}

namespace widgets {

// The product name and the program's version.
class About : public QGroupBox {
    Q_OBJECT
  public:
    explicit About(QWidget* parent = nullptr);
    ~About() override;

    QString version() const;
    void set_version(const QString& version);

    std::unique_ptr<Ui::About> ui;
};

}  // namespace widgets
