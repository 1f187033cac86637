#include "cli/run.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

#include "cli/port_argument.h"
#include "cli/texts.h"
#include "device/program_end.h"
#include "device/protocol.h"

namespace tavelin::cli {

namespace {
// The first sensor is in link and further ones in others: a link with two others makes 3, no link
// makes 0.
int sensors_in(const PortScanner::Pass& pass) {
    return pass.link ? 1 + int(pass.others.size()) : 0;
}
}  // namespace

Run::Run(Options options) : options_(std::move(options)) {
    nextPass_.setSingleShot(true);
    nextPass_.setTimerType(Qt::PreciseTimer);
    nextPass_.setInterval(PortScanner::kPassDelayMs);
    nextPass_.callOnTimeout(this, [this] { searchOnce(); });
}

Run::~Run() {
    // On main()'s early returns this is the only shutdown; after a full run it is the second, so
    // shutdown() must bear being called twice.
    shutdown();
    wipe(trame_);
}

bool Run::takePassword(QByteArray password) {
    trame_ = build_configuration_frame_utf8(options_.network, password, options_.period.toUtf8());
    wipe(password);
    if (trame_.size() <= kMaxFrameBytes) return true;
    // Read before the frame is wiped and cleared, as the message quotes it.
    const qsizetype size = trame_.size();
    wipe(trame_);
    trame_.clear();
    fail(QStringLiteral("frame_too_long"), kUsage,
         TXT_FRAME_TOO_LONG.arg(size).arg(kMaxFrameBytes));
    return false;
}

PortSearch Run::search(const QString& only) const {
    PortSearch search;
    // Qt's serial port takes a name without a "/" as one in /dev: a relative folder is made
    // absolute.
    search.folder = QFileInfo(options_.devFolder).absoluteFilePath();
    if (!only.isEmpty()) search.only = QStringList{only};
    return search;
}

void Run::findSensors(int wanted, bool every, Found found) {
    wanted_ = wanted;
    every_ = every;
    found_ = std::move(found);
    searching_.start();
    // --wait is a limit: a pass still under way when it runs out ends there (ports whose
    // probes hang may make one pass far longer than --wait) with the sensors it has found, its
    // probe left to its thread.
    waitLimit_.setSingleShot(true);
    waitLimit_.setTimerType(Qt::PreciseTimer);
    waitLimit_.callOnTimeout(this, [this] {
        waitOver_ = true;
        if (scanner_ && scanner_->passRunning()) return scanner_->endPassNow();
        nextPassOrGiveUp({});
    });
    waitLimit_.start(std::chrono::seconds(options_.waitSeconds));
    progress_.show(lookingFor(0));
    searchOnce();
}

QString Run::lookingFor(int answered) const {
    if (wanted_ <= 1) return TXT_LOOKING;
    return TXT_LOOKING_FOR.arg(wanted_) + QStringLiteral(" (%1/%2)").arg(answered).arg(wanted_);
}

void Run::searchOnce() {
    if (finished_) return;
    if (options_.port.isEmpty()) {
        if (!scanner_) makeScanner({});
    } else {
        // A port named by hand may be plugged in during the wait: looked for before each pass.
        const QString location = locate_port(options_.port, options_.devFolder, current_platform());
        if (location.isEmpty()) {
            QStringList present;
            const PortSearch everywhere = search({});
            for (const QString& port : candidate_ports(everywhere))
                present << port_location(everywhere, port);
            notice(missing_port(options_.port, options_.devFolder, present));
            return nextPassOrGiveUp({});
        }
        if (!scanner_ || location != scannerPort_) {
            makeScanner(location);
            scannerPort_ = location;
        }
    }
    const auto ended = [this](PortScanner::Pass pass) { passEnded(std::move(pass)); };
    if (every_)
        scanner_->scan_every_port(ended);
    else
        scanner_->scan_serial_ports(ended);
}

void Run::makeScanner(const QString& only) {
    scanner_ = std::make_unique<PortScanner>(search(only));
    connect(scanner_.get(), &PortScanner::portAppeared, this, [this] {
        if (!nextPass_.isActive()) return;
        nextPass_.stop();
        searchOnce();
    });
}

void Run::passEnded(PortScanner::Pass pass) {
    const int answered = sensors_in(pass);
    if (answered >= wanted_) {
        waitLimit_.stop();
        progress_.clear();
        return found_(std::move(pass));
    }
    remember(pass.ports);
    // --expect: the password is asked while the other sensors are awaited.
    if (answered > 0 && options_.command == Options::Command::Configure) askPassword();
    progress_.relabel(lookingFor(answered));
    // A pass cut short by the end of the wait saw part of the ports only: the wait's view.
    notice(waitOver_ ? situation_of(heard_, int(answeredDuringWait()), wanted_)
                     : situation_of(pass.ports, answered, wanted_));
    nextPassOrGiveUp(std::move(pass));
}

void Run::nextPassOrGiveUp(PortScanner::Pass pass) {
    release(pass);
    const qint64 left = qint64(options_.waitSeconds) * 1000 - searching_.elapsed();
    if (!waitOver_ && left > kLastPassLeadMs) {
        nextPass_.start(int(std::min<qint64>(PortScanner::kPassDelayMs, left - kLastPassLeadMs)));
        return;
    }
    // The last pass has run: the end of the wait gives up.
    if (!waitOver_) return;
    if (answeredDuringWait() > 0) return reportTooFew();
    JsonFields more{{QStringLiteral("situation"), json_string(situation_.kind)}};
    QStringList ports;
    for (const PortOutcome& port : heard_) ports << json_object(port_fields(port));
    more.push_back({QStringLiteral("ports"), json_array(ports)});
    fail(QStringLiteral("no_sensor"), kNoSensor, gave_up(situation_, options_.waitSeconds), more);
}

void Run::remember(const std::vector<PortOutcome>& ports) {
    for (const PortOutcome& port : ports) {
        const auto known = std::find_if(heard_.begin(), heard_.end(), [&](const PortOutcome& p) {
            return p.location == port.location;
        });
        if (known == heard_.end())
            heard_.push_back(port);
        else if (known->state != PortOutcome::State::Sensor)
            *known = port;
    }
}

qsizetype Run::answeredDuringWait() const {
    return std::count_if(heard_.begin(), heard_.end(), [](const PortOutcome& port) {
        return port.state == PortOutcome::State::Sensor && port.sameAs.isEmpty();
    });
}

void Run::notice(const Situation& situation) {
    // Kept even when nothing is said, because the final error is worded from it.
    situation_ = situation;
    // Not over the prompt: said once it is answered, if still so.
    if (prompt_ && prompt_->asking()) return;
    const QString text = situation.lines.join(QLatin1Char('\n'));
    if (text == said_) return;
    said_ = text;
    progress_.message(text);
}

void Run::release(PortScanner::Pass& pass) {
    if (pass.link) closer_.close(std::move(pass.link));
    for (auto& link : pass.others) closer_.close(std::move(link));
    pass.others.clear();
}

void Run::askPassword() {
    // prompt_ stays set once created, so later passes that come here do not ask again.
    if (options_.passwordFrom != Options::PasswordFrom::Prompt || prompt_ || !trame_.isEmpty())
        return;
    prompt_ = std::make_unique<PasswordPrompt>();
    progress_.hold(true);
    prompt_->ask([this](std::optional<QByteArray> password, const QString& error) {
        progress_.hold(false);
        if (!password) return fail(QStringLiteral("password"), kUsage, error);
        if (!takePassword(*std::move(password))) return;
        // If targets_ was filled while the password was being typed, sending starts from here.
        if (!targets_.empty()) sendConfigurations();
    });
}

void Run::fail(const QString& kind, int code, const QString& message, const JsonFields& more) {
    if (finished_) return;
    progress_.clear();
    if (prompt_) prompt_->cancel();
    report_error(options_.json, kind, code, message, more);
    finish(code);
}

void Run::finish(int code) {
    if (finished_) return;
    // From here on fail() and finish() return at once, so a late callback can neither print a
    // second error nor change the exit code.
    finished_ = true;
    progress_.clear();
    if (prompt_) prompt_->cancel();
    QCoreApplication::exit(code);
}

int Run::shutdown() {
    progress_.clear();
    if (prompt_) prompt_->cancel();
    // Sessions first: they hand their ports to the closer.
    session_.reset();
    for (Target& t : targets_) t.session.reset();
    return finish_port_work(scanner_.get(), closer_);
}

}  // namespace tavelin::cli
