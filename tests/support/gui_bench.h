#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulated/recording_transport.h"
#include "support/overriding_transport.h"
#include "support/temp_home.h"

class Model;
class QWidget;
namespace widgets {
class MainWindow;
}
namespace controller {
class Controller;
}

// The real window, model and controller on the simulated bench (a sensor included), every link
// recorded, in a data folder of their own (settings and logs never touch the operator's). Gui
// test programs only: needs a QApplication.
class GuiBench {
  public:
    GuiBench();
    ~GuiBench();
    GuiBench(const GuiBench&) = delete;
    GuiBench& operator=(const GuiBench&) = delete;

    // The instrument at `address` answers `message` with `answer` (no value: never). Holds at
    // once, on a link already open too.
    void override(const std::string& address, const std::string& message,
                  std::optional<QByteArray> answer);
    // The instrument at `address` leaves its next `count` answers to `message` unsent, and the
    // read waits for them as for a silent instrument: its time-out, or until broken off.
    void stall(const std::string& address, const std::string& message, int count = 1);
    // The instrument at `address` refuses connections. Holds for links opened afterwards.
    void refuse(const std::string& address);
    // The instrument at `address` goes away when it is sent a message with this header
    // ("SOUR1:FREQ:CW"), or at the `count`-th such message. Holds for links opened afterwards.
    void close_link_at(const std::string& address, const std::string& header, int count = 1);

    // Builds view, model and controller, as start-up does (the settings are read again first,
    // so a settings file written before counts), then runs the event loop until the start-up
    // connection to remembered addresses has been tried (false: it was not within a minute).
    bool start();
    // The ports start() gives the model for addresses that name none (the window's --if-port,
    // --lo-port and --xmu-port); 5025 each unless set before start().
    void set_default_ports(int if_port, int lo_port, int xmu_port) {
        default_ports_ = {if_port, lo_port, xmu_port};
    }
    // start(), then shows the window, waits until it is on screen (so focus can be checked)
    // and connects to the three simulated instruments. True when all of that worked.
    bool start_connected();
    // Types the three addresses and presses "Connect".
    void connect_bench(const QString& if_address = QStringLiteral("if-host"),
                       const QString& lo_address = QStringLiteral("lo-host"),
                       const QString& xmu_address = QStringLiteral("xmu-host"));

    // The settings file of this bench and a way to write it before start().
    QString settings_path() const;
    void write_settings(const QByteArray& content) const;

    QString message() const;
    QString message_color() const;
    // The object name of the widget that has the keyboard focus (empty when none).
    QString focused() const;
    // The messages sent since the last clear, "<link>: <message>", links named by address.
    std::vector<std::string> sent() const { return record_->sent_messages(); }
    void clear_record() { record_->clear(); }
    LinkRecord& record() { return *record_; }

    widgets::MainWindow& view() { return *view_; }
    Model& model() { return *model_; }
    controller::Controller& controller() { return *controller_; }

  private:
    TempHome home_;
    std::shared_ptr<LinkRecord> record_;
    // By address; every link shares its address's, so a later override reaches it.
    std::map<std::string, std::shared_ptr<std::map<std::string, std::optional<QByteArray>>>>
        overrides_;
    std::shared_ptr<std::map<std::string, std::optional<QByteArray>>> overrides_of(
        const std::string& address);
    // Guards what the factory reads: links are made on the instruments' threads.
    std::mutex mutex_;
    std::map<std::string, bool> refused_;
    std::map<std::string, std::shared_ptr<OverridingTransport::Stalls>> stalls_;
    std::shared_ptr<OverridingTransport::Stalls> stalls_of(const std::string& address);
    std::map<std::string, std::pair<std::string, int>> closes_at_;
    // One simulated bench: its sensor reads what its generators and converter make.
    TransportFactory simulated_;
    ScopedTransportFactory factory_;
    std::array<int, 3> default_ports_{5025, 5025, 5025};
    std::unique_ptr<widgets::MainWindow> view_;
    std::unique_ptr<Model> model_;
    std::unique_ptr<controller::Controller> controller_;
};
