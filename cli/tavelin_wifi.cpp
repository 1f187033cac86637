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
#include "cli/texts.h"
#include "device/core_dumps.h"
#include "device/end_signals.h"
#include "device/program_end.h"
#include "device/protocol.h"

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
        print_error(parsed.error);
        return kUsage;
    }
    const Options& options = parsed.options;
    if (options.command == Options::Command::Help) {
        std::fputs(TXT_HELP.toUtf8().constData(), stdout);
        return 0;
    }

    // The frame is made and checked before any port is opened: refused now, not one byte of it
    // goes anywhere.
    QByteArray trame;
    if (options.command == Options::Command::Configure) {
        QString error;
        std::optional<QByteArray> password = read_password(options, &error);
        if (!password) {
            print_error(error);
            return kUsage;
        }
        trame = build_configuration_frame_utf8(options.network, *password, options.period.toUtf8());
        wipe(*password);
        if (trame.size() > kMaxFrameBytes) {
            print_error(TXT_FRAME_TOO_LONG.arg(trame.size()).arg(kMaxFrameBytes));
            wipe(trame);
            return kUsage;
        }
    }

    // Ctrl-C and the like end the run with every port closed and its lock file removed.
    quit_on_end_signals(app, kInterrupted);
    int code = 0;
    int stuck = 0;
    {
        Run run(options, std::move(trame));
        QTimer::singleShot(0, &run, [&run, &options] {
            switch (options.command) {
                case Options::Command::Ports:
                    return run.ports();
                case Options::Command::Scan:
                    return run.scan();
                case Options::Command::Configure:
                    return run.configure();
                case Options::Command::Help:
                    return;
            }
        });
        code = app.exec();
        if (code == kInterrupted) print_error(TXT_INTERRUPTED);
        stuck = run.shutdown();
    }
    return end_process(code, stuck);
}
