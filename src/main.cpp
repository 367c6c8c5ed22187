// XMU Control: start-up.
#include <QApplication>
#include <QFile>
#include <cstdio>
#include <exception>
#include <iostream>

#include "bands/bands.h"
#include "command_line.h"
#include "controller/controller.h"
#include "errors.h"
#include "factory_cal_file/orvel_bands_yaml.h"
#include "model.h"
#include "simulated/parameters.h"
#include "simulated/simulated_transport.h"
#include "user_settings.h"
#include "widgets/application_identity.h"
#include "widgets/look.h"
#include "widgets/mainwindow.h"

namespace {

QByteArray read_factory_cal_file(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open factory calibration file '" + path +
                                 "': " + file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read factory calibration file '" + path +
                                 "': " + file.errorString().toStdString());
    return bytes;
}

void install_simulated_bench(const CommandLineSettings& s) {
    simulated::replace_all();
    auto& p = simulated::xmu_parameters();
    p.serial_no = s.serial_no;
    p.input_temp_C = s.input_temp_c;
    p.output_temp_C = s.output_temp_c;
    p.ambient_temp_C = s.ambient_temp_c;
    if (s.no_factory_cal)
        p.factory_cal = QByteArray("");
    else if (s.factory_cal_file && !s.factory_cal_file->empty())
        p.factory_cal = read_factory_cal_file(*s.factory_cal_file);
}

}  // namespace

int main(int argc, char** argv) {
    // Program load: settings, style sheet and shipped band tables. A missing shipped file stops
    // the program here, before the command line is read.
    try {
        user_settings();
        look::stylesheet();
        default_definitions();
        old_definitions();
        default_bands_file_contents();
        old_bands_file_contents();
    } catch (const std::exception& e) {
        std::cerr << "ERROR cannot load the program's shipped files: " << e.what() << std::endl;
        return 1;
    }

    const char* stage = "reading the command line";
    try {
        QStringList arguments;
        for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
        const CommandLineOutcome outcome = parse_command_line(arguments);
        if (!outcome.settings) {
            (outcome.exit_status == 0 ? std::cout : std::cerr) << outcome.message << std::flush;
            return outcome.exit_status;
        }
        const CommandLineSettings& settings = *outcome.settings;

        stage = "installing the simulated instruments";
        if (settings.debug) install_simulated_bench(settings);

        stage = "creating the application";
        qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
        QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
        QApplication app(argc, argv);
        set_application_identity();
        look::add_application_fonts();

        stage = "building the main window";
        widgets::MainWindow view;
        stage = "building the model";
        Model model(settings.if_port, settings.lo_port, settings.xmu_port);
        stage = "building the controller";
        controller::Controller controller(&view, &model);

        stage = "running the event loop";
        view.show();
        return app.exec();
    } catch (const std::exception& e) {
        // A failure is never reported as success: the process ends with status 1.
        std::cerr << "ERROR An exception occurred in main()\n"
                  << failure_kind(e) << ": " << e.what() << "\n(while " << stage << ")"
                  << std::endl;
        return 1;
    }
}
