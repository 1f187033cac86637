#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "ui/configurator.h"
#include "ui/network_name.h"

namespace tavelin {

void Configurator::scanForWifiNetworks() {
    if (!s || listExchange_.running()) return;
    // The sensor takes a few seconds to scan its radio; the window stays usable meanwhile,
    // but no second request goes out before the answer.
    btnScan->setEnabled(false);
    root->setCursor(Qt::BusyCursor);
    listExchange_.start(*s, [this](auto list_wifi) { scanFinished(std::move(list_wifi)); });
}

void Configurator::scanFinished(std::optional<std::vector<QByteArray>> list_wifi) {
    btnScan->setEnabled(true);
    root->unsetCursor();
    if (list_wifi) {
        // Replacing the rows also clears the selection.
        listbox->clear();
        for (const QByteArray& name : *list_wifi) {
            auto* row = new QListWidgetItem(display_name(name), listbox);
            row->setData(kNameBytesRole, name);
        }
    }
    // Frames and result polls held back during the exchange go on now.
    for (QByteArray& trame : std::exchange(pendingFrames_, {})) send_frame(std::move(trame));
    for (; deferredPolls_ > 0; --deferredPolls_)
        QTimer::singleShot(kPollDelayMs, this, [this] { connection_waiting_loop(); });
}

void Configurator::onselect() {
    if (!listbox->selectedItems().isEmpty()) btnConnect->setEnabled(true);
}

}  // namespace tavelin
