/*
 * Turns what the window and model hold into a BenchSetup and back. Two tables pair each instrument
 * address field with its set-up member and the model's port, and each cable slot with its set-up
 * member and the model's getter, load and clear methods. current(), the connected-address check
 * and the restore all walk these same lists. current() gathers addresses, absolute correction
 * paths, the output request and the sweep fields for save. open reads and checks the whole file
 * first and refuses other addresses while connected. It then loads or clears each correction,
 * passes the output request to the controller and fills the sweep panel; the folder of the last
 * successful save or open seeds the next dialog.
 */
#include "controller/setup.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <functional>

#include "controller/controller.h"
#include "controller/corrections.h"
#include "controller/file_dialog.h"
#include "controller/guarded.h"
#include "controller/trace.h"
#include "controller/wait_cursor.h"
#include "gain_states.h"
#include "host_address.h"
#include "model.h"
#include "widgets/mainwindow.h"
#include "widgets/sweep.h"

namespace controller {

namespace {

const QString kFilter = QStringLiteral("Set-ups (*.yaml *.yml);;All files (*)");

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// One address of the window: its field and the set-up's member.
// One address of the window: its field, the set-up's member and the port the model reaches an
// address without one on.
struct AddressField {
    std::optional<std::string> BenchSetup::*address;
    QString (widgets::MainWindow::*get)() const;
    void (widgets::MainWindow::*set)(const QString&);
    int (Model::*port)() const;
};

// The order here is the order in which differing addresses are listed when opening is refused.
const AddressField address_fields[] = {
    {&BenchSetup::if_address, &widgets::MainWindow::if_ip_address,
     &widgets::MainWindow::set_if_ip_address, &Model::default_if_port},
    {&BenchSetup::lo_address, &widgets::MainWindow::lo_ip_address,
     &widgets::MainWindow::set_lo_ip_address, &Model::default_lo_port},
    {&BenchSetup::xmu_address, &widgets::MainWindow::xmu_ip_address,
     &widgets::MainWindow::set_xmu_ip_address, &Model::default_xmu_port},
    {&BenchSetup::sensor_address, &widgets::MainWindow::sensor_ip_address,
     &widgets::MainWindow::set_sensor_ip_address, &Model::sensor_port},
};

// One cable correction of the model and the set-up's member.
struct CableSlot {
    std::optional<std::string> BenchSetup::*file;
    const TouchstoneFile* (Model::*correction)() const;
    bool (Model::*load)(const std::string&);
    void (Model::*clear)();
};

// The order here is the order of the cable errors in the message of a partly opened set-up.
const CableSlot cable_slots[] = {
    {&BenchSetup::if_cable, &Model::if_in_corrections, &Model::load_if_in_corrections,
     &Model::clear_if_in_corrections},
    {&BenchSetup::lo_cable, &Model::lo_in_corrections, &Model::load_lo_in_corrections,
     &Model::clear_lo_in_corrections},
    {&BenchSetup::out_cable, &Model::xmu_out_corrections, &Model::load_xmu_out_corrections,
     &Model::clear_xmu_out_corrections},
};

// A selector's text as a set-up keeps it: its own default where the selector shows nothing.
std::string choice(const QString& shown, const char* otherwise) {
    // For example, a band selector showing nothing is saved as "Auto".
    return shown.isEmpty() ? std::string(otherwise) : shown.toStdString();
}

// A text that matches no gain state is saved as "Low" instead of being refused; a match is saved
// under the state's own name.
std::string gain_state_of(const QString& shown) {
    const GainState* state = find_gain_state(shown.toStdString());
    return state ? state->name : std::string("Low");
}

// The reader's text with the file's path replaced by its name, which the window has room for.
QString shown_error(const std::string& what, const QString& path) {
    QString message = text(what);
    // Only a leading path is replaced: "/data/bench/a.yaml:3: bad value" becomes "a.yaml:3: bad
    // value", and a message that names the path elsewhere is kept whole.
    if (message.startsWith(path)) message.replace(0, path.size(), QFileInfo(path).fileName());
    return message;
}

}  // namespace

void Setups::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::save_setup_clicked, this, &Setups::save_setup,
                    "controller.save_setup()");
    connect_guarded(view_, &widgets::MainWindow::open_setup_clicked, this, &Setups::open_setup,
                    "controller.open_setup()");
}

BenchSetup Setups::current() const {
    BenchSetup setup;
    for (const AddressField& field : address_fields) {
        // A blank field leaves the member unset, so the set-up names no address for that
        // instrument.
        const QString address = std::invoke(field.get, *view_).trimmed();
        if (!address.isEmpty())
            setup.*field.address =
                address_with_port_in_use(address.toStdString(), std::invoke(field.port, *model_));
    }
    for (const CableSlot& slot : cable_slots) {
        const TouchstoneFile* correction = std::invoke(slot.correction, *model_);
        // Only a correction read from a file is saved. A relative name is made absolute against
        // the current directory, so the set-up names the same file wherever it is opened from.
        if (correction && correction->filename())
            setup.*slot.file =
                QFileInfo(text(*correction->filename())).absoluteFilePath().toStdString();
    }
    const OutputCorrection* correction = model_->output_correction();
    if (correction && !correction->filename().empty())
        setup.output_correction =
            QFileInfo(text(correction->filename())).absoluteFilePath().toStdString();
    // The request Output Control holds; without one (not connected), the one the last set-up
    // brought.
    const auto frequency_Hz = view_->output_frequency_Hz();
    const auto level_dBm = view_->output_power_dBm();
    // Both fields must hold a number; a single empty one falls back to the controller's default
    // request, as when not connected.
    if (view_->is_connected() && frequency_Hz && level_dBm) {
        SetupOutput output;
        output.frequency_Hz = *frequency_Hz;
        output.level_dBm = *level_dBm;
        output.band = choice(view_->band(), "Auto");
        output.gain_state = gain_state_of(view_->gain_state());
        output.iq_swap = choice(view_->output_iq_swap(), "Auto");
        output.mod = view_->output_mod();
        setup.output = output;
    } else {
        setup.output = controller()->default_output_request();
    }
    // The sweep fields are saved in every case, connected or not.
    const widgets::Sweep& panel = *view_->sweep_panel();
    SetupSweep sweep;
    sweep.start_Hz = panel.start_Hz();
    sweep.stop_Hz = panel.stop_Hz();
    sweep.by_step = panel.by_step();
    sweep.step_Hz = panel.step_Hz();
    sweep.points = panel.points();
    sweep.level_dBm = panel.power_dBm();
    sweep.dwell_ms = panel.dwell_ms();
    sweep.band = choice(panel.band(), "Auto");
    sweep.gain_state = gain_state_of(panel.gain_state());
    sweep.iq_swap = choice(panel.iq_swap(), "Auto");
    sweep.mod = panel.mod();
    sweep.rf_off_at_end = panel.rf_off_at_end();
    setup.sweep = sweep;
    return setup;
}

void Setups::save_setup() {
    trace("controller.save_setup()");
    view_->clear_error();
    const auto chosen = get_save_file_name(
        view_, QStringLiteral("Save set-up"),
        path_in_folder(last_folder_, QStringLiteral("bench-setup.yaml")), kFilter);
    if (chosen) save(*chosen);
}

void Setups::open_setup() {
    trace("controller.open_setup()");
    view_->clear_error();
    const auto chosen =
        get_open_file_name(view_, QStringLiteral("Open set-up"), last_folder_, kFilter);
    if (chosen) open(*chosen);
}

// On failure nothing changes: last_folder_ moves only after a successful write.
bool Setups::save(const QString& path) {
    try {
        write_setup_file(path.toStdString(), current());
    } catch (const SetupFileError& e) {
        view_->show_error(QStringLiteral("*Set-up not saved: ") + shown_error(e.what(), path));
        return false;
    }
    last_folder_ = QFileInfo(path).absolutePath();
    view_->show_success(QStringLiteral("Set-up saved to '%1'").arg(QFileInfo(path).fileName()));
    return true;
}

bool Setups::open(const QString& path) {
    // Everything is read and checked before anything changes.
    BenchSetup setup;
    {
        // The wait cursor covers only the reading and ends with this block, before anything is
        // changed.
        WaitCursor wait;
        try {
            setup = read_setup_file(path.toStdString());
        } catch (const SetupFileError& e) {
            view_->show_error(QStringLiteral("*Set-up not opened: ") + shown_error(e.what(), path));
            return false;
        }
    }
    const QString name = QFileInfo(path).fileName();
    // The links in use stay as they are: a set-up for another bench waits for a disconnect.
    if (view_->is_connected()) {
        QStringList other;
        for (const AddressField& field : address_fields) {
            const auto& address = setup.*field.address;
            // The comparison is of plain text against the trimmed field, so two spellings of one
            // address count as different.
            if (address && text(*address) != std::invoke(field.get, *view_).trimmed())
                other << text(*address);
        }
        if (!other.isEmpty()) {
            view_->show_error(QStringLiteral("*Set-up '%1' not opened: it names other addresses "
                                             "(%2); disconnect first")
                                  .arg(name, other.join(QStringLiteral(", "))));
            return false;
        }
    }

    // An address the set-up leaves out keeps the field's current text.
    for (const AddressField& field : address_fields)
        if (const auto& address = setup.*field.address)
            std::invoke(field.set, *view_, text(*address));
    // A set-up names the cables in force: one it leaves out is cleared. Each file loaded when
    // the set-up was read.
    QStringList not_loaded;
    for (const CableSlot& slot : cable_slots) {
        if (const auto& file = setup.*slot.file) {
            // The message prefers the model's own error and falls back to the file's path.
            if (!std::invoke(slot.load, *model_, *file))
                not_loaded << text(model_->last_correction_error().value_or(*file));
        } else {
            std::invoke(slot.clear, *model_);
        }
    }
    // The output correction likewise: measured on this bench, it goes with its set-up.
    if (const auto& file = setup.output_correction) {
        if (!model_->load_output_correction(*file))
            not_loaded << text(model_->last_correction_error().value_or(*file));
    } else {
        model_->clear_output_correction();
    }
    // Called once, after every slot has been loaded or cleared.
    remember_cables(*model_);
    if (setup.output) {
        // The request is always stored; only while connected does the controller also switch to
        // using it.
        controller()->set_default_output_request(setup.output);
        if (view_->is_connected()) controller()->set_use_default_output_settings(true);
    }
    // Without a sweep section the panel keeps its current values.
    if (const auto& sweep = setup.sweep) {
        widgets::Sweep& panel = *view_->sweep_panel();
        panel.set_start_Hz(sweep->start_Hz);
        panel.set_stop_Hz(sweep->stop_Hz);
        panel.set_by_step(sweep->by_step);
        panel.set_step_Hz(sweep->step_Hz);
        panel.set_points(sweep->points);
        panel.set_power_dBm(sweep->level_dBm);
        panel.set_dwell_ms(sweep->dwell_ms);
        panel.set_band(text(sweep->band));
        panel.set_gain_state(text(sweep->gain_state));
        panel.set_iq_swap(text(sweep->iq_swap));
        panel.set_mod(sweep->mod);
        panel.set_rf_off_at_end(sweep->rf_off_at_end);
    }
    last_folder_ = QFileInfo(path).absolutePath();
    // The panels are refreshed before any message, so they show the loaded state.
    update_view_from_model();
    if (!not_loaded.isEmpty()) {
        // Changed between the check and the load: the correction stays out, and says so.
        view_->show_error(QStringLiteral("*Set-up '%1' opened, but a cable file did not load: %2")
                              .arg(name, not_loaded.join(QStringLiteral("; "))));
        // False even though the addresses, the sweep and the other corrections were applied.
        return false;
    }
    // SubController's show_success, which stays silent when the update just run reported problems,
    // so that message is not overwritten.
    show_success(QStringLiteral("Set-up '%1' opened").arg(name));
    return true;
}

}  // namespace controller
