#pragma once

#include <QGroupBox>
#include <QString>
#include <memory>

namespace Ui {
class Connect;
}

namespace widgets {

// The three instrument addresses and the Connect/Disconnect button. While connected the
// address fields are locked and the button offers "Disconnect".
class Connect : public QGroupBox {
    Q_OBJECT
  public:
    explicit Connect(QWidget* parent = nullptr);
    ~Connect() override;

    bool is_connected() const { return is_connected_; }
    void set_is_connected(bool connected);

    QString if_ip_address() const;
    void set_if_ip_address(const QString& address);
    QString lo_ip_address() const;
    void set_lo_ip_address(const QString& address);
    QString xmu_ip_address() const;
    void set_xmu_ip_address(const QString& address);
    // The optional power sensor's address; empty: none.
    QString sensor_ip_address() const;
    void set_sensor_ip_address(const QString& address);

    bool has_acceptable_if_ip_address() const;
    bool has_acceptable_lo_ip_address() const;
    bool has_acceptable_xmu_ip_address() const;
    void focus_if_ip_address();
    void focus_lo_ip_address();
    void focus_xmu_ip_address();
    void select_if_ip_address();
    void select_lo_ip_address();
    void select_xmu_ip_address();

    std::unique_ptr<Ui::Connect> ui;

  signals:
    void button_clicked();

  private:
    bool is_connected_ = false;
};

}  // namespace widgets
