// Systems that give no notice of devices coming and going: the detection passes alone find
// them.
#include <QtGlobal>
#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN) && !defined(Q_OS_DARWIN) && \
    !defined(Q_OS_FREEBSD) && !defined(Q_OS_NETBSD) && !defined(Q_OS_OPENBSD)

#include "device/port_watch.h"

namespace tavelin {

struct PortWatch::System {};

PortWatch::PortWatch(const QString& folder, QObject* parent)
    : QObject(parent), system_(std::make_unique<System>()) {
    Q_UNUSED(folder);
}

PortWatch::~PortWatch() = default;

bool PortWatch::active() const { return false; }

}  // namespace tavelin

#endif
