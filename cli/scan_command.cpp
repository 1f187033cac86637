#include "cli/run.h"
#include "cli/texts.h"
#include "device/network_name.h"

namespace tavelin::cli {

void Run::scan() {
    findSensors(false, [this](PortScanner::Pass pass) {
        session_ = std::make_unique<DeviceSession>(std::move(pass.link), closer_);
        progress_.show(TXT_AWAITING_LIST);
        session_->requestNetworkList([this](std::optional<std::vector<QByteArray>> names) {
            progress_.clear();
            const QString port = session_->location();
            if (!names) {
                const bool lost = session_->isLost();
                print_error((lost ? TXT_LIST_LOST : TXT_NO_LIST).arg(port));
                return finish(kNoSensor);
            }
            if (options_.json) {
                QStringList networks;
                for (const QByteArray& name : *names)
                    networks << json_object(
                        {{QStringLiteral("name"),
                          json_string(display_name(name, ControlSymbols::CodePoints))},
                         {QStringLiteral("hex"), json_string(hex_of(name))}});
                print_line(json_object(
                    {{QStringLiteral("port"), json_string(port)},
                     {QStringLiteral("networks"),
                      QLatin1Char('[') + networks.join(QStringLiteral(", ")) + QLatin1Char(']')}}));
            } else {
                for (const QByteArray& name : *names)
                    print_line(display_name(name, ControlSymbols::CodePoints));
            }
            finish(kAccepted);
        });
    });
}

}  // namespace tavelin::cli
