#pragma once

// What the system says of serial ports coming and going: a node (or a link) appearing in a
// folder of devices or leaving it, as the system reports it, at once. On Linux the folder is
// watched with inotify, on macOS and the BSDs with kqueue; on Windows, where ports have no
// folder, the COM ports the system has are watched through its device notifications.
//
// A notice only says that something may have changed: the detection passes still find every
// port, and a watch the system cannot give (a folder that does not exist, no notices on this
// system) reports nothing, which is not an error. Names are reported as the folder lists them
// (the bare entry name), or as COM names on Windows. Notices are delivered on the thread the
// watch lives on, by its event loop.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <utility>

namespace tavelin {

class PortWatch : public QObject {
    Q_OBJECT
public:
    // Watches `folder` (on Windows: the COM ports; `folder` is not used).
    explicit PortWatch(const QString& folder, QObject* parent = nullptr);
    ~PortWatch() override;

    // Whether the system gives notices for it.
    bool active() const;

    // The folder a port's node is in, to watch for it (on Windows: none), and its name there,
    // as appeared() and gone() report it.
    static QString folderOf(const QString& location);
    static QString nameOf(const QString& location);
    // Whether `name`, as reported, names the port at `location`.
    static bool names(const QString& name, const QString& location);

signals:
    void appeared(const QString& name);
    void gone(const QString& name);

private:
    struct System;
    // Where the system gives only "something changed": the names now present, compared with
    // the last ones, and what differs reported. The watch may be gone when it returns false.
    bool compare(const QSet<QString>& now);
    // Reports each of `changes` (true: appeared), in order; false once the watch is gone (a
    // receiver may delete it).
    bool report(const QList<std::pair<bool, QString>>& changes);

    QSet<QString> present_;
    std::unique_ptr<System> system_;
};

}  // namespace tavelin
