// The bytes spoken with the sensor, as pure functions: the network list taken apart, the
// configuration frame put together, the one-byte answers told apart.

#include "device/protocol.h"

#include <QTest>
#include <vector>

using namespace tavelin;
using Names = std::vector<QByteArray>;

// Lets a Names value travel in a QVariant, which is how the table's "names" column reaches QFETCH.
Q_DECLARE_METATYPE(Names)

class ProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void networkList_data() {
        QTest::addColumn<QByteArray>("body");  // what followed STX
        QTest::addColumn<Names>("names");
        QTest::newRow("two names, ETX on a line of its own")
            << QByteArray("Home\nBureau\n\x03") << Names{"Home", "Bureau"};
        QTest::newRow("empty names kept") << QByteArray("\n\nHome\n\x03") << Names{"", "", "Home"};
        // ETX ends the list only as a line of its own; here no newline precedes it, so 03 counts
        // as the last name's byte.
        QTest::newRow("ETX right after a name stays in it")
            << QByteArray("Home\nBureau\x03") << Names{"Home", "Bureau\x03"};
        QTest::newRow("cut short") << QByteArray("Home\nBur") << Names{"Home", "Bur"};
        // ETX at once gives no names, not one empty name.
        QTest::newRow("no name at all") << QByteArray("\x03") << Names{};
        QTest::newRow("Latin-1 and control bytes untouched")
            << QByteArray("Caf\xe9\n\x01\x1b[2J\n\x03") << Names{"Caf\xe9", "\x01\x1b[2J"};
    }
    void networkList() {
        QFETCH(QByteArray, body);
        QFETCH(Names, names);
        QCOMPARE(split_network_list(body), names);
    }

    void configurationFrame() {
        // The name's bytes as the sensor gave them; the password and the period in UTF-8.
        const QByteArray frame = build_configuration_frame(
            QByteArrayView("Caf\xe9\xff", 5), QStringLiteral("ma clé"), QStringLiteral("15 min"));
        // The literal is split after \x01 and \x04 because a hex escape takes every hex digit that
        // follows: "\x01Caf" would read C, a and f as part of the number. The é of the password
        // becomes c3 a9, while the name's e9 stays one byte.
        QCOMPARE(frame, QByteArray("\x01"
                                   "Caf\xe9\xff\x04ma cl\xc3\xa9\x04"
                                   "15 min\x03"));
        // An empty password keeps its separator, hence two 04 in a row.
        QCOMPARE(build_configuration_frame_utf8("Home", "", "1 min"), QByteArray("\x01Home\x04\x04"
                                                                                 "1 min\x03"));
    }

    void oneByteAnswers() {
        // All 256 values are tried, so 09 must also give no verdict, and 06 and 15 must not pass
        // as presence.
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            QCOMPARE(is_presence_answer(byte), b == 0x09);
            const Verdict want = b == 0x06   ? Verdict::Accepted
                                 : b == 0x15 ? Verdict::Refused
                                             : Verdict::None;
            QCOMPARE(verdict_of(byte), want);
        }
    }
};

QTEST_GUILESS_MAIN(ProtocolTest)
#include "protocol_test.moc"
