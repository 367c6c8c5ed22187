// xmu-ctl: the bench from a shell or a test script, with the window's rules.
#include <QCoreApplication>
#include <exception>
#include <iostream>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "errors.h"

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const cli::ParseOutcome outcome = cli::parse_arguments(arguments);
    if (!outcome.invocation) {
        (outcome.exit_status == 0 ? std::cout : std::cerr) << outcome.message << std::flush;
        return outcome.exit_status;
    }
    try {
        // The links' sockets need the application's event machinery.
        QCoreApplication app(argc, argv);
        return cli::run(*outcome.invocation, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "xmu-ctl: " << failure_kind(e) << ": " << e.what() << std::endl;
        return 1;
    }
}
