#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "ui/configurator.h"
#include "ui/fonts.h"
#include "ui/texts.h"

namespace tavelin {

void Configurator::scanForWifiNetworks() {
    if (!s || s->listRunning()) return;
    // The sensor takes a few seconds to scan its radio; the window stays usable meanwhile,
    // but no second request goes out before the answer.
    disable({btnScan});
    root->setCursor(Qt::BusyCursor);
    announce(TXT_SCAN_STARTED);
    s->requestNetworkList([this](auto list_wifi) { scanFinished(std::move(list_wifi)); });
}

void Configurator::scanFinished(std::optional<std::vector<QByteArray>> list_wifi) {
    btnScan->setEnabled(true);
    root->unsetCursor();
    if (!list_wifi) return;
    // Replacing the rows also clears the selection.
    listbox->clear();
    for (const QByteArray& name : *list_wifi) {
        auto* row = new QListWidgetItem(display_name_in(font_list, name), listbox);
        row->setData(kNameBytesRole, name);
    }
    const qsizetype count = list_wifi->size();
    announce(count == 0 ? TXT_NO_NETWORK : count == 1 ? TXT_ONE_NETWORK : TXT_NETWORKS.arg(count));
}

void Configurator::onselect() {
    // While no sensor is there (it was unplugged), the list stays but nothing can be sent.
    if (s && !listbox->selectedItems().isEmpty()) btnConnect->setEnabled(true);
}

}  // namespace tavelin
