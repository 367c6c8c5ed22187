#pragma once

#include <QProcess>
#include <QStringList>

// A process that ends with the test that started it, however the test ends: a test that
// crashes must not leave a server behind holding the test runner's output open.
class ChildProcess : public QProcess {
  protected:
    void setupChildProcess() override;
};

// Runs xmu-bench-sim for a test and reads the three ports it prints. Stops it on destruction.
class BenchSimProcess {
  public:
    // `arguments` are passed on (e.g. "--serial-no", "101021"); ports are chosen free.
    explicit BenchSimProcess(const QStringList& arguments = {});
    ~BenchSimProcess();
    BenchSimProcess(const BenchSimProcess&) = delete;
    BenchSimProcess& operator=(const BenchSimProcess&) = delete;

    int if_port() const { return if_port_; }
    int lo_port() const { return lo_port_; }
    int xmu_port() const { return xmu_port_; }
    // 0 unless started with --sensor-port.
    int sensor_port() const { return sensor_port_; }
    qint64 pid() const { return process_.processId(); }

  private:
    ChildProcess process_;
    int if_port_ = 0, lo_port_ = 0, xmu_port_ = 0, sensor_port_ = 0;
};

// Reads "xmu-bench-sim listening on 127.0.0.1: if=<port> lo=<port> xmu=<port>[ sensor=<port>]";
// false when the line is not one. `sensor_port` stays as it was without a sensor.
bool parse_bench_sim_ports(const QByteArray& line, int& if_port, int& lo_port, int& xmu_port,
                           int* sensor_port = nullptr);
