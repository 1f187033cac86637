#include "cli/run.h"
#include "cli/texts.h"
#include "device/network_name.h"

namespace tavelin::cli {

namespace {
// A name as people see it, and, when typing what they see would not give its bytes back (a
// name that is not UTF-8, or one with control characters), the --network-hex that does.
QString name_line(const QByteArray& name) {
    const QString shown = display_name(name, ControlSymbols::CodePoints);
    if (!is_utf8_name(name)) return shown + QStringLiteral("  ") + TXT_NOT_UTF8.arg(hex_of(name));
    if (shown.toUtf8() != name)
        return shown + QStringLiteral("  ") + TXT_CONTROL_CHARACTERS.arg(hex_of(name));
    return shown;
}
}  // namespace

void Run::scan() {
    findSensors(1, false, [this](PortScanner::Pass pass) {
        session_ = std::make_unique<DeviceSession>(std::move(pass.link), closer_);
        progress_.show(TXT_AWAITING_LIST);
        session_->requestNetworkList([this](std::optional<std::vector<QByteArray>> names) {
            progress_.clear();
            const QString port = session_->location();
            if (!names) {
                return session_->isLost()
                           ? fail(QStringLiteral("list_lost"), kLost, TXT_LIST_LOST.arg(port))
                           : fail(QStringLiteral("no_list"), kNoSensor, TXT_NO_LIST.arg(port));
            }
            if (options_.json) {
                QStringList networks;
                for (const QByteArray& name : *names)
                    networks << json_object(
                        {{QStringLiteral("name"),
                          json_string(display_name(name, ControlSymbols::CodePoints))},
                         {QStringLiteral("hex"), json_string(hex_of(name))}});
                JsonFields fields{{QStringLiteral("port"), json_string(port)}};
                const JsonFields identity = identity_fields(identity_);
                fields.insert(fields.end(), identity.begin(), identity.end());
                fields.push_back({QStringLiteral("networks"), json_array(networks)});
                print_line(json_object(fields));
            } else if (names->empty()) {
                // Nothing on standard output, where each line is a network; said for people.
                progress_.message(TXT_NO_NETWORK_SEEN.arg(port));
            } else {
                for (const QByteArray& name : *names) print_line(name_line(name));
            }
            finish(kAccepted);
        });
        // Which box it is, asked of the system (some 25 ms) while the list is on its way.
        if (session_) identity_ = port_identities({session_->location()}).front();
    });
}

}  // namespace tavelin::cli
