#include "cli/run.h"

#include <QCoreApplication>

#include "cli/texts.h"
#include "device/program_end.h"
#include "device/protocol.h"

namespace tavelin::cli {

Run::Run(Options options, QByteArray trame)
    : options_(std::move(options)), trame_(std::move(trame)) {}

Run::~Run() {
    shutdown();
    wipe(trame_);
}

PortSearch Run::search() const {
    PortSearch search;
    search.folder = options_.devFolder;
    if (!options_.port.isEmpty()) search.only = QStringList{options_.port};
    return search;
}

void Run::findSensors(bool every, std::function<void(PortScanner::Pass)> found) {
    found_ = std::move(found);
    scanner_ = std::make_unique<PortScanner>(search());
    searching_.start();
    progress_.show(TXT_LOOKING);
    searchOnce(every);
}

void Run::searchOnce(bool every) {
    const auto passEnded = [this, every](PortScanner::Pass pass) {
        if (pass.link) {
            progress_.clear();
            return found_(std::move(pass));
        }
        if (searching_.elapsed() + PortScanner::kPassDelayMs >
            qint64(options_.waitSeconds) * 1000) {
            progress_.clear();
            print_error(TXT_NO_SENSOR.arg(options_.waitSeconds));
            return finish(kNoSensor);
        }
        QTimer::singleShot(PortScanner::kPassDelayMs, this, [this, every] { searchOnce(every); });
    };
    if (every)
        scanner_->scan_every_port(passEnded);
    else
        scanner_->scan_serial_ports(passEnded);
}

void Run::finish(int code) {
    if (finished_) return;
    finished_ = true;
    progress_.clear();
    QCoreApplication::exit(code);
}

int Run::shutdown() {
    progress_.clear();
    // Sessions first: they hand their ports to the closer.
    session_.reset();
    for (Target& t : targets_) t.session.reset();
    return finish_port_work(scanner_.get(), closer_);
}

}  // namespace tavelin::cli
