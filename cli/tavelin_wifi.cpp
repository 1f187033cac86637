// tavelin-wifi: configures Tavelin sensors from a terminal or a script, one or every sensor
// plugged in, with the port search, session and protocol of the window program. No display
// needed: Qt Core and Serial Port only.

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdlib>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/password_input.h"
#include "cli/run.h"
#include "cli/stream_writer.h"
#include "cli/texts.h"
#include "device/core_dumps.h"
#include "device/end_signals.h"
#include "device/program_end.h"

using namespace tavelin;
using namespace tavelin::cli;

int main(int argc, char* argv[]) {
    // Before anything else: the password is to end up in no core dump.
    disable_core_dumps();
    remove_lock_files_at_exit();
#ifndef Q_OS_WIN
    // Output piped into a program that has ended (`| head -1`) fails to be written, rather than
    // killing the tool before it has closed its ports.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);

    const Parsed parsed = parse_options(QCoreApplication::arguments().mid(1));
    if (!parsed.error.isEmpty()) {
        report_error(parsed.json, QStringLiteral("usage"), kUsage, parsed.error);
        return kUsage;
    }
    const Options& options = parsed.options;
    switch (options.command) {
        case Options::Command::Help:
            write_text(stdout, help_text(options.helpAbout));
            return 0;
        case Options::Command::Version:
            print_line(TXT_VERSION.arg(QStringLiteral(TAVELIN_VERSION)));
            return 0;
        case Options::Command::Ports:
        case Options::Command::Scan:
        case Options::Command::Configure:
            break;
    }

    // Ctrl-C and the like end the run with every port closed and its lock file removed, and
    // the exit code shells give for the signal.
    quit_on_end_signals_with_their_codes(app);
    int code = 0;
    int stuck = 0;
    {
        Run run(options);
        if (options.command == Options::Command::Configure) {
            // A password from standard input or a file is read, and the frame made and checked,
            // before any port is opened: refused now, not one byte of it goes anywhere. One
            // typed at the terminal is asked once a sensor has answered.
            QString error;
            if (options.passwordFrom == Options::PasswordFrom::Prompt) {
                if (!PasswordPrompt::possible(&error)) {
                    report_error(options.json, QStringLiteral("password"), kUsage, error);
                    return kUsage;
                }
            } else {
                int endSignal = 0;
                std::optional<QByteArray> password = read_password(options, &error, &endSignal);
                if (endSignal != 0) {
                    report_error(options.json, QStringLiteral("interrupted"), 128 + endSignal,
                                 error);
                    return 128 + endSignal;
                }
                if (!password) {
                    report_error(options.json, QStringLiteral("password"), kUsage, error);
                    return kUsage;
                }
                if (!run.takePassword(*std::move(password))) return kUsage;
            }
        }
        QTimer::singleShot(0, &run, [&run, &options] {
            switch (options.command) {
                case Options::Command::Ports:
                    return run.ports();
                case Options::Command::Scan:
                    return run.scan();
                case Options::Command::Configure:
                    return run.configure();
                case Options::Command::Help:
                case Options::Command::Version:
                    return;
            }
        });
        code = app.exec();
        stuck = run.shutdown();
        if (code == kHungUp || code == kInterrupted || code == kTerminated)
            report_error(options.json, QStringLiteral("interrupted"), code, TXT_INTERRUPTED);
    }
    return end_process(code, stuck);
}
