#include "ui/main_window.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <initializer_list>
#include <numeric>

#include "device/exchange_router.h"
#include "device/port_advice.h"
#include "ui/fonts.h"
#include "ui/network_list_box.h"
#include "ui/network_row_delegate.h"
#include "ui/texts.h"
#include "ui/window_size.h"

namespace tavelin {

namespace {
constexpr int kButtonsX = 290;
constexpr int kGap = 6;

void set_text_colour(QWidget* w, const QColor& colour) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, colour);
    w->setPalette(palette);
}

// The design's black suits the light window it was chosen for; on a dark theme's window it
// would hardly show, and the theme's own text colour is taken instead.
QColor text_colour(const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    return palette.color(QPalette::Window).lightness() < text.lightness() ? text : QColor(black);
}

// Tab goes through `widgets` in this order.
void follow_screen_order(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

QLabel* make_caption(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAccessibleName(text);
    label->adjustSize();
    return label;
}

QPushButton* make_button(const QString& text, const QFont& font, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(font);
    button->adjustSize();
    button->setAccessibleName(text);
    return button;
}

// Why the waiting goes on: no serial port at all, or one that could not be tried. Empty when
// the pass tells nothing more than that no sensor answered.
QString hint_for(const PortScanner::Pass& pass) {
    if (!pass.problem)
        // A charge-only cable or a missing driver: the sensor's port never appears.
        return pass.candidates == 0 ? TXT_HINT_NO_PORT : QString();
    const OpenFailure& why = pass.problem->failure;
    const QString& location = pass.problem->location;
    if (why.cause == OpenFailure::Cause::InUse) return TXT_HINT_IN_USE.arg(location);
    if (why.cause == OpenFailure::Cause::StaleLock)
        return TXT_HINT_STALE_LOCK.arg(location, why.lockFile);
    return forbidden_port_advice(location, why.group);
}

// A list that filled the whole of what is kept of one was cut there: the sensor was still
// sending, and a real list is far shorter.
bool reached_cap(const std::vector<QByteArray>& names) {
    const qsizetype bytes =
        std::accumulate(names.begin(), names.end(), qsizetype(names.size()) - 1,
                        [](qsizetype sum, const QByteArray& name) { return sum + name.size(); });
    return bytes >= ExchangeRouter::kMaxListBody;
}
}  // namespace

MainWindow::MainWindow() {
    setObjectName(QStringLiteral("root"));
    setWindowTitle(TITLE);
    resize(700, 400);
    setAccessibleName(TITLE);

    font_label = make_label_font();
    font_list = make_list_font();

    labelInfo = new QLabel(this);
    labelInfo->setObjectName(QStringLiteral("labelInfo"));
    labelInfo->setFont(font_label);
    labelInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    txtvar.setObjectName(QStringLiteral("txtvar"));
    txtvar.setParent(this);
    txtvar.bind(labelInfo);
    labelInfo->move(10, 10);

    // Below the status line, while no sensor answers: that there is no serial port at all, or
    // why a port that was found could not be tried. Port names come from the system, shown as
    // plain text all the same.
    labelHint = new QLabel(this);
    labelHint->setObjectName(QStringLiteral("labelHint"));
    labelHint->setTextFormat(Qt::PlainText);
    labelHint->setWordWrap(true);
    labelHint->setFixedWidth(680);
    labelHint->move(10, 32);
    labelHint->hide();

    apply_colours();
    connect(this, &RootWindow::paletteChanged, this, &MainWindow::apply_colours);
    // No smaller than the waiting text with its dots.
    place_hint();
}

void MainWindow::make_controls() {
    // Made when the sensor is first found rather than at start: while the window waits, only
    // the status line is shown, and the rest would only weigh on start-up and memory.
    listbox = new NetworkListBox(this);
    listbox->setObjectName(QStringLiteral("listbox"));
    listbox->setFont(font_list);
    // The selected row in white on blue. The row with the keyboard focus gets a dotted outline
    // while the list has the focus, so that moving through the rows with the keyboard shows
    // where one is.
    listbox->setItemDelegate(new NetworkRowDelegate(QColor(white), QColor(blue), listbox));
    // 32 characters wide, with the margins the style leaves around a row's text and room for
    // the scrollbar of a long list beside them. The buttons stand at x = 290 where that leaves
    // room (the list fonts of the design), else just right of the list (a wide substitute).
    const QFontMetrics listMetrics(font_list);
    const int textMargin =
        listbox->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, listbox) + 1;
    const int listWidth = listMetrics.horizontalAdvance(QString(32, QLatin1Char('0'))) +
                          2 * textMargin + listbox->verticalScrollBar()->sizeHint().width() +
                          2 * listbox->frameWidth();
    listbox->resize(listWidth, listbox->sizeHint().height());
    buttonsX_ = std::max(kButtonsX, 10 + listWidth + kGap);
    listbox->setAccessibleName(TXT_SCAN_WIFI_NETWORKS);

    timerCombo = new QComboBox(this);
    timerCombo->setObjectName(QStringLiteral("timerCombo"));
    timerCombo->setEditable(true);
    // What is typed is sent as typed: no completion from the values ("12" would become
    // "120 min"), and Enter adds nothing to them.
    timerCombo->setCompleter(nullptr);
    timerCombo->setInsertPolicy(QComboBox::NoInsert);
    timerCombo->setFont(font_list);
    timerCombo->addItems(UPDATE_PERIODS);
    timerCombo->setCurrentIndex(0);
    timerCombo->adjustSize();
    timerCombo->setAccessibleName(TXT_SELECT_DATA_UPDATE_PERIOD);

    labelComboTitle = make_caption(TXT_SELECT_DATA_UPDATE_PERIOD, font_label, this);
    labelComboTitle->setObjectName(QStringLiteral("labelComboTitle"));
    labelScanWifi = make_caption(TXT_SCAN_WIFI_NETWORKS, font_label, this);
    labelScanWifi->setObjectName(QStringLiteral("labelScanWifi"));
    apply_colours();
    // Each caption names the control under it, for screen readers.
    labelComboTitle->setBuddy(timerCombo);
    labelScanWifi->setBuddy(listbox);

    connect(listbox, &QListWidget::itemSelectionChanged, this, &MainWindow::onselect);

    btnConnect = make_button(TXT_CONNECT, font_label, this);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    btnConnect->setEnabled(false);
    connect(btnConnect, &QPushButton::clicked, this, &MainWindow::connectRequested);

    btnScan = make_button(TXT_SCAN, font_label, this);
    btnScan->setObjectName(QStringLiteral("btnScan"));
    connect(btnScan, &QPushButton::clicked, this, &MainWindow::scanRequested);
}

void MainWindow::display_text(const QString& txt) {
    // It no longer forces a redraw: nothing blocks after this any more (passes run on worker
    // threads), so the label is redrawn by the event loop right away.
    txtvar.set(txt);
}

void MainWindow::deviceFound() {
    sensorThere_ = true;
    labelHint->hide();
    display_text(TXT_DEVICE_FOUND);
    apply_colours();
    deviceConnected();
    announce(TXT_DEVICE_FOUND);
}

void MainWindow::deviceConnected() {
    if (!listbox) make_controls();
    labelComboTitle->move(10, 55);
    labelComboTitle->show();
    timerCombo->move(10, 80);
    timerCombo->show();
    labelScanWifi->move(10, 120);
    labelScanWifi->show();
    // A sensor found again may see other networks: the last one's list goes.
    listbox->clear();
    listbox->move(10, 150);
    listbox->show();

    btnScan->setEnabled(true);
    btnScan->move(buttonsX_, 150);
    btnScan->show();

    disable({btnConnect});
    btnConnect->move(buttonsX_, 190);
    btnConnect->show();
    follow_screen_order({timerCombo, listbox, btnScan, btnConnect});
    place_hint();
}

void MainWindow::deviceLost() {
    sensorThere_ = false;
    // Its networks go with it, the selection too.
    listbox->clear();
    unsetCursor();
    disable({btnScan, btnConnect});
    labelHint->hide();
    apply_colours();
    display_text(TXT_WAITING_FOR_DEVICE);
    announce(TXT_WAITING_FOR_DEVICE);
    place_hint();
}

void MainWindow::scanStarted() {
    // The sensor takes a few seconds to scan its radio; the window stays usable meanwhile,
    // but no second request goes out before the answer.
    disable({btnScan});
    if (!labelHint->isHidden()) {
        labelHint->hide();
        place_hint();
    }
    setCursor(Qt::BusyCursor);
    announce(TXT_SCAN_STARTED);
}

void MainWindow::scanFinished(const std::optional<std::vector<QByteArray>>& list_wifi) {
    btnScan->setEnabled(true);
    unsetCursor();
    if (!list_wifi) return;
    // Replacing the rows also clears the selection.
    listbox->clear();
    for (const QByteArray& name : *list_wifi) {
        auto* row = new QListWidgetItem(display_name_in(font_list, name), listbox);
        row->setData(kNameBytesRole, name);
    }
    if (reached_cap(*list_wifi)) {
        // Its count would mean nothing; what to do does, before a network is chosen from it.
        labelHint->setText(TXT_SENSOR_KEEPS_SENDING);
        labelHint->show();
        place_hint();
        announce(TXT_SENSOR_KEEPS_SENDING);
        return;
    }
    const qsizetype count = list_wifi->size();
    announce(count == 0 ? TXT_NO_NETWORK : count == 1 ? TXT_ONE_NETWORK : TXT_NETWORKS.arg(count));
}

void MainWindow::onselect() {
    // While no sensor is there (it was unplugged), the list stays but nothing can be sent.
    if (sensorThere_ && !listbox->selectedItems().isEmpty()) btnConnect->setEnabled(true);
}

std::optional<QByteArray> MainWindow::selectedNetwork() const {
    if (!listbox) return std::nullopt;
    const QList<QListWidgetItem*> selected = listbox->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    return selected.front()->data(kNameBytesRole).toByteArray();
}

QString MainWindow::period() const { return timerCombo ? timerCombo->currentText() : QString(); }

void MainWindow::apply_colours() {
    // Blue while a sensor is there; the blue reads on a dark grey as well as on the light one.
    const QColor text = text_colour(palette());
    set_text_colour(labelInfo, sensorThere_ ? QColor(blue) : text);
    if (labelComboTitle) {
        set_text_colour(labelComboTitle, text);
        set_text_colour(labelScanWifi, text);
    }
}

void MainWindow::disable(std::initializer_list<QWidget*> controls) {
    // Qt hands the focus of a control it disables to the next one in the Tab order: the period
    // field, whose text it selects. It does so for the control this window will give the
    // keyboard to when it is active again, too (a pop-up has the keyboard now, and may be
    // closing): the next arrow key or letter typed would change the period, or a password's
    // rest would go there in clear. The list takes no text: arrow keys there only choose a
    // network. A screen reader says the move as the list takes the focus.
    for (QWidget* control : controls)
        if (control == focusWidget()) listbox->setFocus(Qt::OtherFocusReason);
    for (QWidget* control : controls) control->setEnabled(false);
}

void MainWindow::announce(const QString& text) {
    // Without a screen reader listening there is no one to tell, and nothing to make.
    if (!QAccessible::isActive()) return;
    if (!notice_) notice_ = new Notice(this);
    notice_->announce(text);
}

void MainWindow::show_hint(const PortScanner::Pass& pass, bool waitedLong) {
    const QString hint = waitedLong ? hint_for(pass) : QString();
    if (hint.isEmpty()) {
        if (!labelHint->isHidden()) {
            labelHint->hide();
            place_hint();
        }
        return;
    }
    // The same hint pass after pass: laid out and heard once.
    if (!labelHint->isHidden() && labelHint->text() == hint) return;
    labelHint->setText(hint);
    labelHint->show();
    place_hint();
    announce(hint);
}

void MainWindow::place_hint() {
    // Below everything else shown: the status line alone at first, the controls too once a
    // sensor has been found (they stay, disabled, after it is unplugged). Wrapped to two lines,
    // a long hint would otherwise run over them.
    if (!labelHint->isHidden()) {
        labelHint->move(10, content_size(this, 0, labelHint).height() + 4);
        labelHint->adjustSize();
    }
    // The window can be made no smaller than what it shows, the waiting text with its three
    // dots included.
    QSize needed = content_size(this);
    const QString widest = TXT_WAITING_FOR_DEVICE + QStringLiteral("...");
    needed.setWidth(std::max(
        needed.width(), labelInfo->x() + labelInfo->fontMetrics().horizontalAdvance(widest) + 10));
    keep_at_least(this, needed);
}

}  // namespace tavelin
