// tavelin-bench: how fast the configurator answers, against floors measured in the same run.
//
//   tavelin-bench [--runs N] [--markdown] [--only MODE[,MODE...]]
//
// Every measurement runs in a fresh process (the benchmark starts itself again with --child,
// see measures.h), round after round, so that the floors and the figures share the machine's
// load of the moment and no run warms the next. Prints the table on its standard output,
// progress on its standard error.

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_ports.h"
#include "measures.h"

#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

namespace {

using bench::Clock;
using bench::median;
using Figures = QMap<QString, double>;

// One measurement of the plan in main(), with what its runs gave. run_once() adds each run either
// to `results` or to `failures`, and the table is worked out from them after the last round.
// main() fills this by position, so the order of the fields matters.
struct Job {
    QString name;  // as the table refers to it
    // The name split at its spaces: "plug 4" becomes "plug" and "4", which the child receives
    // after --child.
    QStringList args;
    // Counted from the first round: with 3 here and 5 rounds in all, the job sits out the last
    // two.
    int rounds = 0;    // rounds it runs in
    int perRound = 1;  // runs in each of them
    std::vector<Figures> results;
    int failures = 0;
    QString note;  // why it could not measure here, when it says so ("# ..." lines)
};

void progress(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// Reads the last line only, as key=value pairs parted by spaces: "worst_ms=3.2 p99_ms=1.1" gives
// two figures. Words without a key before an equals sign are passed over, and a value that is no
// number becomes 0. Empty output gives an empty map, which run_once() counts as a failure.
Figures parse(const QByteArray& out) {
    Figures figures;
    const QList<QByteArray> lines = out.trimmed().split('\n');
    for (const QByteArray& pair : lines.back().split(' ')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0) figures[QString::fromUtf8(pair.left(eq))] = pair.mid(eq + 1).toDouble();
    }
    return figures;
}

// Runs the job once in a child process and files the outcome in `job`. It returns only when the
// child has ended or has been killed, so no two measurements run at the same time.
void run_once(Job& job, const QProcessEnvironment& env) {
    QProcess child;
    child.setProcessEnvironment(env);
    QStringList args = QStringList{QStringLiteral("--child")} + job.args;
    // Start-up runs get the moment just before their launch, in nanoseconds of the steady clock,
    // as their last argument: the child cannot take that time itself.
    if (job.args.front().startsWith(QLatin1String("startup")))
        args << QString::number(std::chrono::nanoseconds(Clock::now().time_since_epoch()).count());
    const auto start = Clock::now();
    child.start(QCoreApplication::applicationFilePath(), args);
    const bool ended = child.waitForFinished(180000);
    // A child still running after 180 s is killed, then waited for again so that it is gone before
    // the next measurement starts. `ended` stays false, so the run counts as failed.
    if (!ended) child.kill(), child.waitForFinished();
    const QByteArray out = child.readAllStandardOutput();
    const Figures figures = parse(out);
    // Read whether or not the run succeeded. A later note replaces an earlier one, also one from a
    // previous run.
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith("# ")) job.note = QString::fromUtf8(line.mid(2));
    const QByteArray errors = child.readAllStandardError().trimmed();
    // All four are needed. A child that ends normally with status 0 but prints no figure has
    // failed too, so a run that could only say why it did not measure adds to the failures as well
    // as setting the note.
    const bool ok = ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                    !figures.isEmpty();
    progress(QStringLiteral("  %1: %2 (%3 s)")
                 .arg(job.args.join(QLatin1Char(' ')),
                      ok ? QStringLiteral("ok") : QStringLiteral("FAILED"))
                 .arg(bench::ms_between(start, Clock::now()) / 1000, 0, 'f', 1));
    if (!errors.isEmpty()) progress(QStringLiteral("    ") + QString::fromUtf8(errors));
    if (ok)
        job.results.push_back(figures);
    else
        ++job.failures;
}

// A run without the key is passed over, so the list can be shorter than the job's results.
std::vector<double> values(const Job& job, const QString& key) {
    std::vector<double> v;
    for (const Figures& f : job.results)
        if (f.contains(key)) v.push_back(f[key]);
    return v;
}

// The worst is the largest, as smaller is better for the figures in the table. NAN without any
// figure, which fmt() shows as n/a.
double worst(const std::vector<double>& v) {
    return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
}

QString fmt(double v, const QString& unit = {}) {
    if (std::isnan(v)) return QStringLiteral("n/a");
    const double a = std::fabs(v);
    // Fewer decimals as the number grows: 0.1234 gives 0.123, 3.14159 gives 3.14, 42.27 gives 42.3
    // and 512.6 gives 513. The choice comes before the rounding, so 9.996 shows as 10.00.
    const int decimals = a < 1 ? 3 : a < 10 ? 2 : a < 100 ? 1 : 0;
    return QString::number(v, 'f', decimals) + unit;
}

// How a row is judged, on the median run; the worst run is judged too and reported when it
// alone misses.
enum class Target { None, Under, AtMost, FloorPlus, RatioMax };

// One line of the table before it is turned into text. The `row` helper in main() fills it by
// position up to `note`, so a new field belongs after that one or has to be added there too.
struct Row {
    QString measure;
    std::vector<double> v;
    // What `v` is set against. NAN when there is none or it was not measured, and 0 for the pass
    // without candidates; cells() shows a dash for both.
    double floor = NAN;
    QString unit;
    Target target = Target::None;
    // In the row's unit, except for RatioMax, where it is a factor.
    double limit = 0;
    int failures = 0;
    QString note;
    // Where the worst run has a target of its own (else the median's).
    double worstLimit = NAN;
};

// Judges a single figure, so cells() can use it for the median and for the worst run. Comparisons
// with NAN are false: a target that rests on the floor is not met when the floor is unknown.
bool meets(const Row& r, double x) {
    switch (r.target) {
        case Target::Under:
            return x < r.limit;
        case Target::AtMost:
            return x <= r.limit;
        case Target::FloorPlus:
            // With a floor of 0.1 ms and a limit of 5, a figure of 5 ms meets the target and one
            // of 5.2 ms does not.
            return x - r.floor <= r.limit;
        case Target::RatioMax:
            // With a floor of 100 ms and a limit of 1.10, a figure of 109 ms meets the target and
            // one of 111 ms does not.
            return x / r.floor <= r.limit;
        case Target::None:
            return true;
    }
    return true;
}

// Turns a row into eight cells, in the order of the header in print_table(); a column added or
// moved must change in both places.
QStringList cells(const Row& r) {
    const double med = median(r.v);
    const double bad = worst(r.v);
    QString target;
    switch (r.target) {
        case Target::Under:
            target = QStringLiteral("< %1%2").arg(r.limit).arg(r.unit);
            break;
        case Target::AtMost:
            target = QStringLiteral("≤ %1%2").arg(r.limit).arg(r.unit);
            if (!std::isnan(r.worstLimit))
                target += QStringLiteral(", worst ≤ %1%2").arg(r.worstLimit).arg(r.unit);
            break;
        case Target::FloorPlus:
            target = QStringLiteral("≤ floor + %1 ms").arg(r.limit);
            break;
        case Target::RatioMax:
            target = QStringLiteral("≤ %1 × floor").arg(QString::number(r.limit, 'f', 2));
            break;
        case Target::None:
            target = QStringLiteral("—");
            break;
    }
    QString result = QStringLiteral("—");
    // The note takes the place of the verdict only when no run gave a figure. Where some did, the
    // row is judged on those and the note is not shown.
    if (r.v.empty() && !r.note.isEmpty()) {
        result = QStringLiteral("not run: ") + r.note;
    } else if (r.v.empty()) {
        result = QStringLiteral("no figure");
    } else if (r.target != Target::None) {
        result = meets(r, med) ? QStringLiteral("pass") : QStringLiteral("MISS");
        if (r.target == Target::FloorPlus)
            result += QStringLiteral(" (floor + %1)").arg(fmt(med - r.floor, r.unit));
        // With a limit of 50 and a worst limit of 150, a median of 40 and a worst run of 120 pass
        // in full, while a worst run of 160 adds the remark. When the median itself misses, the
        // remark is left out.
        const bool worstMeets = std::isnan(r.worstLimit) ? meets(r, bad) : bad <= r.worstLimit;
        if (meets(r, med) && !worstMeets) result += QStringLiteral(" (worst run misses)");
    }
    // Failed runs are told beside the verdict and do not change it: the verdict rests on the runs
    // that gave figures.
    if (r.failures) result += QStringLiteral(", %1 run(s) failed").arg(r.failures);
    // A floor of 0 has to be left out here as well, since the median is divided by it below.
    const bool hasFloor = !std::isnan(r.floor) && r.floor > 0;
    return {r.measure,
            QString::number(r.v.size()),
            fmt(med, r.unit),
            fmt(bad, r.unit),
            hasFloor ? fmt(r.floor, r.unit) : QStringLiteral("—"),
            hasFloor ? QString::number(med / r.floor, 'f', 2) + QStringLiteral("×")
                     : QStringLiteral("—"),
            target,
            result};
}

QString cpu_model() {
#if defined(__APPLE__)
    char name[256] = {};
    size_t size = sizeof name;
    if (sysctlbyname("machdep.cpu.brand_string", name, &size, nullptr, 0) == 0)
        return QString::fromUtf8(name);
#else
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        // The first processor's line stands for all of them. Where the system lists no such line,
        // the text at the end is used.
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
    }
#endif
    return QStringLiteral("unknown CPU");
}

QString load_average() {
    double load[3] = {};
    // getloadavg() returns how many of the averages it could give: those over 1, 5 and 15 minutes.
    if (getloadavg(load, 3) != 3) return QStringLiteral("n/a");
    return QStringLiteral("%1 %2 %3")
        .arg(load[0], 0, 'f', 2)
        .arg(load[1], 0, 'f', 2)
        .arg(load[2], 0, 'f', 2);
}

// Writes the table in one go, as markdown or as columns padded with blanks. The header goes
// through the same steps as the rows, so the widths take its texts into account.
void print_table(const QList<QStringList>& rows, bool markdown) {
    static const QStringList header = {QStringLiteral("Measure"), QStringLiteral("Runs"),
                                       QStringLiteral("Median"),  QStringLiteral("Worst run"),
                                       QStringLiteral("Floor"),   QStringLiteral("Median ÷ floor"),
                                       QStringLiteral("Target"),  QStringLiteral("Result")};
    QList<QStringList> all = {header};
    all += rows;
    QString out;
    if (markdown) {
        for (int i = 0; i < all.size(); ++i) {
            out +=
                QStringLiteral("| ") + all[i].join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
            // The dashes must follow the header directly for markdown to see a table. The colons
            // set the five columns of numbers to the right, as the plain form does.
            if (i == 0) out += QStringLiteral("|---|--:|--:|--:|--:|--:|---|---|\n");
        }
    } else {
        // Widths are counted in QString's characters, not in UTF-8 bytes, so that signs such as ≤,
        // × and — do not push the columns apart.
        std::vector<qsizetype> width(header.size(), 0);
        for (const QStringList& row : all)
            for (int c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
        for (const QStringList& row : all) {
            QString line;
            for (int c = 0; c < row.size(); ++c)
                line += (c == 0 || c >= 6 ? row[c].leftJustified(width[c])
                                          : row[c].rightJustified(width[c])) +
                        QStringLiteral("  ");
            // Takes off the padding after the last column. The first column starts at the left
            // edge, so nothing is lost there.
            out += line.trimmed() + QLatin1Char('\n');
        }
    }
    // The text goes in as an argument and not as the format, because the table itself holds
    // percent signs.
    std::printf("%s", out.toUtf8().constData());
}

// Returns the exit status for a wrong command line, so that main() can end with `return usage()`.
int usage() {
    std::fprintf(stderr,
                 "usage: tavelin-bench [--runs N] [--markdown] [--only MODE[,MODE...]]\n"
                 "  --runs N      rounds (default 5): one run of each measurement a round,\n"
                 "                three of start-up; the 32-candidate rows run in 3/5 of the\n"
                 "                rounds, the 256-candidate pass and the 1,000 passes in\n"
                 "                2/5 (at least one)\n"
                 "  --markdown    the table and the machine as markdown, for the README\n"
                 "  --only MODES  only these measurements (e.g. stall-list,stall-floor)\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Has to come before the application object below. A process can have only one, and a child
    // may first have to set up the environment that its own will read, as AccessibilityBus does.
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return bench::run_child(argc, argv);

    QCoreApplication app(argc, argv);
    int runs = 5;
    bool markdown = false;
    QStringList only;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--markdown")) {
            markdown = true;
        } else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            // toInt() gives 0 for text that is no number, so "--runs abc" ends in the usage text
            // like "--runs 0". A --runs without a value falls through to the last branch.
            runs = args[++i].toInt();
            if (runs < 1) return usage();
        } else if (args[i] == QLatin1String("--only") && i + 1 < args.size()) {
            only = args[++i].split(QLatin1Char(','));
        } else {
            return usage();
        }
    }
    // Whole-number division, then at least one: 5 rounds give 3 and 2, 4 give 2 and 1, and a
    // single round gives 1 and 1.
    const int fewer = std::max(1, runs * 3 / 5);
    const int fewest = std::max(1, runs * 2 / 5);

    // Window tests' settings: no display, and a private runtime folder Qt is content with.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The children get this environment; the benchmark's own stays as it is.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    // Interleaved so that each figure and its floor see the same moments of the machine.
    const struct {
        // Serves as the job's name too, and the table code below looks jobs up by exactly this
        // text, so a change here has to be made there as well. It is split at the spaces, so no
        // argument can hold one.
        const char* args;
        int rounds;
        int perRound;
    } plan[] = {
        {"stall-floor", runs, 1},
        {"stall-wait 0", runs, 1},
        {"stall-wait 4", runs, 1},
        {"stall-wait 32", fewer, 1},
        {"stall-list", runs, 1},
        {"stall-verdict", runs, 1},
        {"stall-a11y-floor", runs, 1},
        {"stall-a11y-wait 4", runs, 1},
        {"stall-a11y-verdict", runs, 1},
        {"cpu-floor", runs, 1},
        {"cpu-wait 4", runs, 1},
        {"cpu-wait 32", fewer, 1},
        {"cpu-wait-com", runs, 1},
        {"pty-rtt", runs, 1},
        {"screen-presence", runs, 1},
        {"screen-verdict", runs, 1},
        {"probe-floor", runs, 1},
        {"notice-floor", runs, 1},
        {"plug 0", runs, 3},
        {"plug 4", runs, 3},
        {"unplug", runs, 3},
        {"cli-all 1", runs, 1},
        {"cli-all 4", runs, 1},
        {"cli-all 16", runs, 1},
        {"pass 0", runs, 1},
        {"pass 4", runs, 1},
        {"pass 32", fewer, 1},
        {"pass 256", fewest, 1},
        {"memory-passes", fewest, 1},
        // Short and noisy: three of each a round, one after the other.
        {"startup-bare", runs, 3},
        {"startup-app", runs, 3},
    };
    std::vector<Job> jobs;
    for (const auto& p : plan) {
        const QString args = QString::fromLatin1(p.args);
        jobs.push_back({args, args.split(QLatin1Char(' ')), p.rounds, p.perRound, {}, 0, {}});
    }
    // Compares the first word only: "--only plug" keeps both "plug 0" and "plug 4", while "--only
    // 'plug 4'" keeps neither.
    if (!only.isEmpty())
        std::erase_if(jobs, [&](const Job& j) { return !only.contains(j.args.front()); });

    const QString loadBefore = load_average();
    const auto began = Clock::now();
    for (int round = 0; round < runs; ++round) {
        progress(QStringLiteral("round %1 of %2").arg(round + 1).arg(runs));
        // The first repetition runs every job due in the round once; the second and third run only
        // those with three runs a round. The two start-up jobs therefore take turns instead of
        // each running three times in a row. The 3 is the highest perRound in the plan and must
        // grow with it.
        for (int rep = 0; rep < 3; ++rep)
            for (Job& j : jobs)
                if (round < j.rounds && rep < j.perRound) run_once(j, env);
    }
    const double minutes = bench::ms_between(began, Clock::now()) / 60000;

    // Gives a pointer into `jobs`, which must not change from here on, or null for a job that
    // --only left out.
    const auto find = [&](const QString& name) -> const Job* {
        for (const Job& j : jobs)
            if (j.name == name) return &j;
        return nullptr;
    };
    // Collects one figure of one job over all its runs. A job that was left out gives a row
    // without figures, failures or note, which `add` then drops.
    const auto row = [&](const QString& measure, const QString& name, const QString& key,
                         double floor, const QString& unit, Target target, double limit) {
        const Job* j = find(name);
        Row r{measure, {}, floor, unit, target, limit, 0, {}};
        if (j) r.v = values(*j, key), r.failures = j->failures, r.note = j->note;
        return r;
    };
    // The median over the floor's own runs, or NAN when its job was left out or gave nothing. For
    // a row judged against its floor, --only therefore has to name the floor's job too.
    const auto floor_of = [&](const QString& name, const QString& key) {
        const Job* j = find(name);
        return j ? median(values(*j, key)) : NAN;
    };

    QList<QStringList> table;
    // Rows of measurements left out by --only are left out.
    const auto add = [&](const Row& r) {
        // A job whose runs all failed still gets its row, so that the failure shows in the table.
        if (!r.v.empty() || r.failures || !r.note.isEmpty()) table << cells(r);
    };
    const QString ms = QStringLiteral(" ms");
    const struct {
        const char* label;
        const char* job;
    } phases[] = {
        {"waiting, 0 candidates", "stall-wait 0"},
        {"waiting, 4 silent candidates", "stall-wait 4"},
        {"waiting, 32 silent candidates", "stall-wait 32"},
        {"1,000-network list arriving", "stall-list"},
        {"waiting for a verdict", "stall-verdict"},
    };
    // Each run gives one figure for each of the two keys; the table's median and worst run are
    // then taken over the runs. The floor is read with the same key, so worst stands against worst
    // and p99 against p99.
    for (const char* stat : {"worst", "p99"}) {
        const QString key = QString::fromLatin1(stat) + QStringLiteral("_ms");
        // Shown for comparison only: the target of these rows is a fixed 20 ms, whatever the
        // floor.
        const double floor = floor_of(QStringLiteral("stall-floor"), key);
        for (const auto& p : phases)
            add(row(QStringLiteral("Window stall (%1), %2")
                        .arg(QLatin1String(stat), QLatin1String(p.label)),
                    QLatin1String(p.job), key, floor, ms, Target::Under, 20));
    }
    // With accessibility on, as a screen reader's AT-SPI client sees it.
    for (const char* stat : {"worst", "p99"}) {
        // The keys are those of the line of figures that the AT-SPI client prints.
        const QString key = QStringLiteral("rtt_%1_ms").arg(QLatin1String(stat));
        const double floor = floor_of(QStringLiteral("stall-a11y-floor"), key);
        for (const auto& [label, job] :
             {std::pair{"waiting, 4 silent candidates", "stall-a11y-wait 4"},
              std::pair{"waiting for a verdict", "stall-a11y-verdict"}})
            add(row(QStringLiteral("Window stall with accessibility on (AT-SPI round trip, %1), %2")
                        .arg(QLatin1String(stat), QLatin1String(label)),
                    QLatin1String(job), key, floor, ms, Target::Under, 20));
    }
    // The share used by the idle case, shown beside the figures; the target stays a fixed 5 % of a
    // core.
    const double idle = floor_of(QStringLiteral("cpu-floor"), QStringLiteral("cpu_pct"));
    for (const auto& [label, job] : {std::pair{"4 silent candidates", "cpu-wait 4"},
                                     std::pair{"32 silent candidates", "cpu-wait 32"},
                                     std::pair{"the 256 Windows names", "cpu-wait-com"}})
        add(row(
            QStringLiteral("Processor while waiting (% of a core), %1").arg(QLatin1String(label)),
            QLatin1String(job), QStringLiteral("cpu_pct"), idle, QStringLiteral(" %"),
            Target::Under, 5));
    // What a single byte's way through a pseudo-terminal costs by itself. The target allows 5 ms
    // on top of it for everything the program does until the text is painted.
    const double rtt = floor_of(QStringLiteral("pty-rtt"), QStringLiteral("rtt_ms"));
    add(row(QStringLiteral("Byte to screen: 09 → revealed controls painted"),
            QStringLiteral("screen-presence"), QStringLiteral("screen_ms"), rtt, ms,
            Target::FloorPlus, 5));
    add(row(QStringLiteral("Byte to screen: 06 → success text painted"),
            QStringLiteral("screen-verdict"), QStringLiteral("screen_ms"), rtt, ms,
            Target::FloorPlus, 5));
    // Plug and unplug, against the system's notice of a bare link.
    const double made = floor_of(QStringLiteral("notice-floor"), QStringLiteral("plug_ms"));
    for (const auto& [what, key] :
         {std::pair{"first 08", "probe_ms"}, std::pair{"\"Appareil trouvé!\" painted", "found_ms"}})
        for (const auto& [label, job] :
             {std::pair{"no other port", "plug 0"}, std::pair{"4 silent candidates", "plug 4"}}) {
            Row r = row(QStringLiteral("Plug → %1, %2").arg(QString::fromUtf8(what), label),
                        QLatin1String(job), QLatin1String(key), made, ms, Target::AtMost, 50);
            // The 50 ms hold for the median run; a single slow run may take up to 150 ms before
            // the row says so.
            r.worstLimit = 150;
            add(r);
        }
    add(row(QStringLiteral("Unplug (node gone, line still up) → waiting text painted"),
            QStringLiteral("unplug"), QStringLiteral("unplug_ms"),
            floor_of(QStringLiteral("notice-floor"), QStringLiteral("unplug_ms")), ms, Target::None,
            0));
    // The floor of a pass is this time once for each candidate: at 101 ms apiece, 4 candidates
    // give 404 ms, and the factor of 1.10 allows about 444 ms. Without candidates the floor is 0
    // and there is nothing to judge against, so that row has no target.
    const double perCandidate = floor_of(QStringLiteral("probe-floor"), QStringLiteral("probe_ms"));
    for (int k : {0, 4, 32, 256})
        add(row(QStringLiteral("Detection pass, %1 silent candidates").arg(k),
                QStringLiteral("pass %1").arg(k), QStringLiteral("pass_ms"), k * perCandidate, ms,
                k ? Target::RatioMax : Target::None, 1.10));
    // The floor comes from the same job, as the memory noted early in the run, so the row shows
    // growth: from 60 MiB at first, 62 passes and 64 misses.
    add(row(QStringLiteral("Resident memory after 1,000 detection passes, 1 silent candidate"),
            QStringLiteral("memory-passes"), QStringLiteral("rss_mib"),
            floor_of(QStringLiteral("memory-passes"), QStringLiteral("rss_first_mib")),
            QStringLiteral(" MiB"), Target::RatioMax, 1.05));
    // One sensor's time is the floor for several. Each answers after 1 s, so four served one after
    // the other would take about four times as long; a factor of 1.3 can be met only when they are
    // served side by side. The row for one sensor is itself the floor and has no target.
    const double oneSensor = floor_of(QStringLiteral("cli-all 1"), QStringLiteral("total_ms"));
    for (int k : {1, 4, 16})
        add(row(QStringLiteral("tavelin-wifi configure --all, %1 sensor%2 answering after 1 s")
                    .arg(k)
                    .arg(k > 1 ? QStringLiteral("s") : QString()),
                QStringLiteral("cli-all %1").arg(k), QStringLiteral("total_ms"),
                k > 1 ? oneSensor : NAN, ms, k > 1 ? Target::RatioMax : Target::None, 1.3));
    // Compared with the bare start-up job, so the factor of 1.2 limits what the program adds to
    // it.
    add(row(QStringLiteral("Start-up to first paint"), QStringLiteral("startup-app"),
            QStringLiteral("startup_ms"),
            floor_of(QStringLiteral("startup-bare"), QStringLiteral("startup_ms")), ms,
            Target::RatioMax, 1.2));
    add(row(QStringLiteral("Resident memory, waiting (1 s after first paint)"),
            QStringLiteral("startup-app"), QStringLiteral("rss_mib"),
            floor_of(QStringLiteral("startup-bare"), QStringLiteral("rss_mib")),
            QStringLiteral(" MiB"), Target::RatioMax, 1.2));

    // The machine and the run.
    const QString machine = QStringLiteral("%1, %2 cores, %3 (%4 %5), Qt %6")
                                .arg(cpu_model())
                                .arg(QThread::idealThreadCount())
                                .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                     QSysInfo::kernelVersion(), QString::fromLatin1(qVersion()));
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    QStringList notes;
    // Must stay the first note: the markdown form takes it off the list and prints it above the
    // table.
    notes << QStringLiteral(
                 "Machine: %1. Run on %2, rounds: %3, in %4 min; load average %5 "
                 "before, %6 after.")
                 .arg(machine, when)
                 .arg(runs)
                 .arg(minutes, 0, 'f', 1)
                 .arg(loadBefore, load_average());
    if (const Job* list = find(QStringLiteral("stall-list")); list && !list->results.empty())
        notes << QStringLiteral(
                     "The list: %1 bytes sent in a median %2 ms (115200 baud is %3 "
                     "bytes a ms); its last byte to its 1,000 rows shown: median %4 "
                     "ms.")
                     .arg(median(values(*list, QStringLiteral("bytes"))))
                     .arg(fmt(median(values(*list, QStringLiteral("send_ms")))))
                     .arg(bench::kBytesPerMs)
                     .arg(fmt(median(values(*list, QStringLiteral("last_byte_to_rows_ms")))));
    {
        // The machine's own pauses while the accessibility rows ran (machine_pauses.h).
        std::vector<double> paused;
        // Puts the runs of all three jobs together, so the note gives one worst pause and one
        // median for the accessibility rows as a whole. A stall no longer than these pauses may
        // come from the machine and not from the window.
        for (const char* name : {"stall-a11y-floor", "stall-a11y-wait 4", "stall-a11y-verdict"})
            if (const Job* j = find(QLatin1String(name)))
                for (double v : values(*j, QStringLiteral("machine_pause_ms"))) paused.push_back(v);
        if (!paused.empty())
            notes << QStringLiteral(
                         "Accessibility rows: a thread on each processor, sleeping 1 ms at a time "
                         "(real-time where allowed), overslept by up to %1 ms (median of the "
                         "runs: %2 ms): the machine's own pauses, which stop the window's thread "
                         "alike.")
                         .arg(fmt(worst(paused)), fmt(median(paused)));
    }
    if (const Job* mem = find(QStringLiteral("memory-passes")); mem && !mem->results.empty())
        notes << QStringLiteral("The 1,000 detection passes took a median %1 s.")
                     .arg(fmt(median(values(*mem, QStringLiteral("total_s")))));
    for (const Job& j : jobs) {
        // The number after the mode, or 0 for a job without one, which then can never give a
        // warning.
        const int k = j.args.size() > 1 ? j.args[1].toInt() : 0;
        for (const Figures& f : j.results)
            if (f.contains(QStringLiteral("probed")) && f[QStringLiteral("probed")] < k) {
                notes << QStringLiteral(
                             "Warning: in a run of \"%1\" only %2 of %3 candidates "
                             "were probed.")
                             .arg(j.name)
                             .arg(f[QStringLiteral("probed")])
                             .arg(k);
                // One warning for each job is enough, however many of its runs fell short.
                break;
            }
    }

    if (markdown) {
        // The machine first, the table, then the rest; blank lines around, for the README.
        std::printf("\n%s\n\n", notes.takeFirst().toUtf8().constData());
        print_table(table, true);
        for (const QString& n : notes) std::printf("\n%s\n", n.toUtf8().constData());
        std::printf("\n");
    } else {
        print_table(table, false);
        std::printf("\n");
        for (const QString& n : notes) std::printf("%s\n", n.toUtf8().constData());
    }
    // Missed targets and failed runs do not change the exit status; they show only in the table
    // and the notes.
    return 0;
}
