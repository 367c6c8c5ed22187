#pragma once

#include <QString>
#include <optional>

#include "controller/subcontroller.h"
#include "setup_file.h"

namespace controller {

// Bench set-ups: "Save set-up..." writes what the window holds (the addresses as typed, the
// cable corrections in force, the output request of Output Control and the sweep's fields) to
// a set-up file; "Open set-up..." reads one back. A set-up is read and checked whole (its YAML,
// every value, every cable file loading) before anything of the window changes, so a file that
// is missing or damaged is refused with its name, line and reason and nothing is lost. While
// connected, a set-up may not name other addresses than the ones in use.
class Setups : public SubController {
    Q_OBJECT
  public:
    using SubController::SubController;

    void connect_qt_signals_and_slots() override;

    // The buttons: ask for a file name, then save or open.
    void save_setup();
    void open_setup();
    // The same without the dialog; false when the file was not written or not opened (the
    // message says why).
    bool save(const QString& path);
    bool open(const QString& path);

    // What the window holds now, as save() writes it.
    BenchSetup current() const;

  private:
    QString last_folder_;
};

}  // namespace controller
