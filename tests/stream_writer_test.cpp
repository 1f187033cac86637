// The tool's text on its way out: a console gets it as UTF-16 characters, in pieces it can
// take, and nothing else does; a file or a pipe gets the UTF-8 bytes.

#include "cli/stream_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>

using tavelin::cli::Console;
using tavelin::cli::write_text;

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

const QString kAccents = QStringLiteral("capteur configuré, réseau « Café » 🌡\n");

// A console that is exactly one stream and takes at most `take` units a call (0: none, -1: the
// call fails); it keeps what each call offered and what it took.
struct FakeConsole {
    std::FILE* stream = nullptr;
    qsizetype take = 1 << 20;
    QStringList offered;
    QString received;
    Console console() {
        return {[this](std::FILE* s) { return s == stream; },
                [this](std::FILE*, const char16_t* units, qsizetype count) -> qsizetype {
                    offered << QString(reinterpret_cast<const QChar*>(units), count);
                    if (take <= 0) return take < 0 ? -1 : 0;
                    const qsizetype n = std::min(count, take);
                    received += offered.last().left(n);
                    return n;
                }};
    }
};
}  // namespace

class StreamWriterTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    File open(const QString& name, QString* path) {
        *path = dir.filePath(name);
        return File(std::fopen(QFile::encodeName(*path).constData(), "wb"));
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // On this system a file is no console: it gets the bytes, as a pipe does.
    void aFileGetsUtf8Bytes() {
        QString path;
        const File file = open(QStringLiteral("out"), &path);
        QVERIFY(file);
        write_text(file.get(), kAccents);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), kAccents.toUtf8());
    }

    // The writer is chosen for each stream by what it is: the console's text goes to the
    // console alone, after whatever the C library still held for that stream.
    void theConsoleAloneGetsCharacters() {
        QString consolePath, filePath;
        const File consoleFile = open(QStringLiteral("console"), &consolePath);
        const File file = open(QStringLiteral("file"), &filePath);
        QVERIFY(consoleFile && file);
        std::fputs("held ", consoleFile.get());
        FakeConsole fake{consoleFile.get()};
        write_text(consoleFile.get(), kAccents, fake.console());
        write_text(file.get(), QStringLiteral("fichier é"), fake.console());
        QCOMPARE(fake.received, kAccents);
        QFile held(consolePath), bytes(filePath);
        QVERIFY(held.open(QIODevice::ReadOnly) && bytes.open(QIODevice::ReadOnly));
        QCOMPARE(held.readAll(), QByteArray("held "));
        QCOMPARE(bytes.readAll(), QStringLiteral("fichier é").toUtf8());
    }

    void consoleWrites_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("take");  // units the console takes a call; 0 none, -1 fails
        QTest::addColumn<QString>("received");
        QTest::addColumn<int>("calls");
        QTest::newRow("all at once") << kAccents << qsizetype(1 << 20) << kAccents << 1;
        QTest::newRow("a few units a call")
            << kAccents << qsizetype(3) << kAccents << int((kAccents.size() + 2) / 3);
        // 8191 units, then a character of two: the first piece stops before it.
        const QString boundary = QString(8191, QLatin1Char('a')) + QStringLiteral("🌡b");
        QTest::newRow("a pair at a piece's end") << boundary << qsizetype(1 << 20) << boundary << 2;
        const QString large = QString(100000, QChar(0xE9));
        QTest::newRow("larger than a piece") << large << qsizetype(1 << 20) << large << 13;
        QTest::newRow("a console that fails") << kAccents << qsizetype(-1) << QString() << 1;
        QTest::newRow("a console that takes nothing") << kAccents << qsizetype(0) << QString() << 1;
    }
    void consoleWrites() {
        QFETCH(QString, text);
        QFETCH(qsizetype, take);
        QFETCH(QString, received);
        QFETCH(int, calls);
        QString path;
        const File file = open(QStringLiteral("console"), &path);
        QVERIFY(file);
        FakeConsole fake{file.get(), take};
        write_text(file.get(), text, fake.console());
        QCOMPARE(fake.received, received);
        QCOMPARE(fake.offered.size(), calls);
        // A piece never ends inside a character of two units.
        for (const QString& piece : fake.offered) QVERIFY(!piece.back().isHighSurrogate());
    }
};

QTEST_GUILESS_MAIN(StreamWriterTest)
#include "stream_writer_test.moc"
