// XMU Control: start-up.
#include <QApplication>
#include <cstdio>
#include <exception>
#include <iostream>

#include "bands/bands.h"
#include "command_line.h"
#include "controller/controller.h"
#include "errors.h"
#include "factory_cal_file/orvel_bands_yaml.h"
#include "model.h"
#include "user_settings.h"
#include "widgets/application_identity.h"
#include "widgets/look.h"
#include "widgets/mainwindow.h"
#include "widgets/startup_trace.h"

int main(int argc, char** argv) {
    // Program load: settings, style sheet and shipped band tables. A missing shipped file stops
    // the program here, before the command line is read.
    startup_trace::mark("main");
    try {
        user_settings();
        startup_trace::mark("settings read");
        look::stylesheet();
        startup_trace::mark("style sheet read");
        default_definitions();
        old_definitions();
        default_bands_file_contents();
        old_bands_file_contents();
        startup_trace::mark("band tables read");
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
        if (settings.debug) {
            install_simulated_bench(settings);
            // The made-up addresses of the simulated bench go to a settings file of their own.
            use_settings_session(SettingsSession::debug);
        }

        stage = "creating the application";
        qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
        // The window draws with the raster engine only and needs no OpenGL. Without this, the
        // X11 platform picks every window's visual through GLX, which loads the GL driver
        // (a software one on many lab PCs and remote displays) before the first picture: about
        // half of the start-up time. An operator who sets the variable keeps their choice.
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
            qputenv("QT_XCB_GL_INTEGRATION", "none");
        QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
        QApplication app(argc, argv);
        startup_trace::mark("application");
        set_application_identity();
        look::add_application_fonts();
        startup_trace::mark("fonts");

        stage = "building the main window";
        widgets::MainWindow view;
        startup_trace::mark("main window");
        stage = "building the model";
        Model model(settings.if_port, settings.lo_port, settings.xmu_port);
        stage = "building the controller";
        controller::Controller controller(&view, &model);
        startup_trace::mark("model and controller");

        stage = "running the event loop";
        startup_trace::watch_first_paint(&view);
        view.show();
        startup_trace::mark("shown");
        return app.exec();
    } catch (const std::exception& e) {
        // A failure is never reported as success: the process ends with status 1.
        std::cerr << "ERROR An exception occurred in main()\n"
                  << failure_kind(e) << ": " << e.what() << "\n(while " << stage << ")"
                  << std::endl;
        return 1;
    }
}
