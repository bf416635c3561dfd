// tessivane-phrase-table: runs the whole phrase table (or the cases that match the filters)
// through a built bundle and prints the figures of every case and a summary.
//
//   tessivane-phrase-table [--bundle PATH] [--jobs N] [--mode 0|1] [--profile 0|1|2]
//                          [--rate HZ] [--seconds 0.3|0.6] [--vowel a|e|i|o|u]
//                          [--sung] [--notes] [--trace]
//
// --sung also prints the figures of the uncorrected voice, --notes the median of every note,
// --trace every 1 ms the sung pitch and the reference's readings of the voice and the output
// (with the output's clarity), taken as the figures take them. The exit status is 1 when a case is outside its limits.

#include "phrase_table.h"

#include "testhost/module.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace morvaskelde::vudozizudiru::phrasetable;

namespace {

// A negative value or 0.0 means that filter is off; the bundle path defaults to the build-time
// TESSIVANE_BUNDLE.
struct Options {
    std::string bundle = TESSIVANE_BUNDLE;
    int jobs = 1;
    int mode = -1;
    int profile = -1;
    double rate = 0.0;
    double seconds = 0.0;
    int vowel = -1;
    bool sung = false;
    bool notes = false;
    bool trace = false;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument by advancing i; a flag given as the last argument exits with
        // status 2.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--bundle")
            o.bundle = value();
        else if (a == "--jobs")
            o.jobs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--mode")
            o.mode = std::atoi(value().c_str());
        else if (a == "--profile")
            o.profile = std::atoi(value().c_str());
        else if (a == "--rate")
            o.rate = std::atof(value().c_str());
        else if (a == "--seconds")
            o.seconds = std::atof(value().c_str());
        else if (a == "--vowel")
            o.vowel = static_cast<int>(std::string("aeiou").find(value()));
        else if (a == "--sung")
            o.sung = true;
        else if (a == "--notes")
            o.notes = true;
        else if (a == "--trace")
            o.trace = true;
        else {
            // Status 2 also marks a thrown error in main, distinct from 1, which means a case fell
            // outside its limits.
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            std::exit(2);
        }
    }
    return o;
}

// Every 2 ms: the sung pitch, and the readings of the voice and of the output (MIDI).
void traceCase(const PhraseVoice& voice, const std::vector<float>& sung, const std::vector<float>& out) {
    // One line per 1 ms reading, with the output's clarity in parentheses.
    for (const TraceReading& r : traceReadings(voice, sung, out))
        std::printf("%.3f note %2d sung %6.2f in %6.2f out %6.2f (%.2f)\n", r.seconds, r.note, r.sung, r.in, r.out,
                    r.outClarity);
}

bool selected(const Options& o, const PhraseCase& c) {
    // An unset filter passes every case. Seconds are compared with a tolerance, since the parsed
    // 0.3 may differ slightly from the table's literal; rates are compared exactly.
    return (o.mode < 0 || o.mode == c.mode) && (o.profile < 0 || o.profile == c.profile) &&
           (o.rate <= 0.0 || o.rate == c.sampleRate) &&
           (o.seconds <= 0.0 || std::abs(o.seconds - c.noteSeconds) < 1e-9) &&
           (o.vowel < 0 || o.vowel == static_cast<int>(c.vowel));
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::vector<PhraseCase> cases;
    for (const PhraseCase& c : wholeTable()) {
        if (selected(options, c))
            cases.push_back(c);
    }
    try {
        // The module is loaded once and shared by the workers; each renderCase call creates its
        // own plug-in instance from it.
        auto module = testhost::Module::load(options.bundle);
        // Sized in advance so that each worker writes only its own index, without locking.
        std::vector<PhraseFigures> figures(cases.size());
        std::atomic<std::size_t> next{0};
        std::mutex printing;
        const auto work = [&] {
            // The atomic post-increment hands each index to exactly one worker; a worker stops
            // once its index passes the last case.
            for (std::size_t i = next++; i < cases.size(); i = next++) {
                const PhraseVoice voice = phraseOf(cases[i]);
                const std::vector<float> sung = singPhrase(voice);
                const std::vector<float> out = renderCase(*module, cases[i], sung);
                figures[i] = measurePhrase(voice, out);
                if (options.trace) {
                    // The trace lock is released before the figures lock is taken, so another
                    // case's lines may fall between a trace and its figures.
                    std::lock_guard<std::mutex> lock(printing);
                    traceCase(voice, sung, out);
                }
                // The sung-voice figures are measured while the lock is held, holding back the
                // other workers' printing.
                std::lock_guard<std::mutex> lock(printing);
                if (options.sung)
                    std::printf("sung      %s\n", describe(cases[i], measurePhrase(voice, sung)).c_str());
                std::printf("%s\n", describe(cases[i], figures[i]).c_str());
                if (options.notes) {
                    for (const NoteFigure& n : figures[i].notes)
                        std::printf("    note %3d at %5.2f s: median %7.1f c\n", n.note, n.startSeconds, n.medianCents);
                }
                // Flushed so that each case appears as soon as it finishes, even when stdout is
                // not a terminal.
                std::fflush(stdout);
            }
        };
        std::vector<std::thread> workers;
        // jobs - 1 threads plus the calling thread run the same loop.
        for (int j = 1; j < options.jobs; ++j)
            workers.emplace_back(work);
        work();
        // All workers are joined before the summary reads figures.
        for (std::thread& t : workers)
            t.join();

        // Summary per character and profile: the worst of each figure and the cases outside.
        std::printf(
            "\n%-9s %-13s | worst median | worst off | mean rms | worst excursion | outside"
            " | worst off without step gaps\n",
            "", "");
        int outside = 0;
        // Each group reports the worst of each figure, except rms, which is averaged over the
        // group's cases.
        for (int mode : {1, 0}) {
            for (int profile : {0, 1, 2}) {
                double median = 0.0, offShare = 0.0, rms = 0.0, excursion = 0.0, offWithoutGaps = 0.0;
                int count = 0, bad = 0;
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    if (cases[i].mode != mode || cases[i].profile != profile)
                        continue;
                    const PhraseFigures& f = figures[i];
                    median = std::max(median, f.worstMedianCents);
                    offShare = std::max(offShare, f.offShare);
                    offWithoutGaps = std::max(offWithoutGaps, f.offShareStepsExcluded);
                    rms += f.rmsCents;
                    excursion = std::max(excursion, f.longestExcursionMs);
                    ++count;
                    bad += withinLimits(f, mode) ? 0 : 1;
                }
                // A group with no selected case prints no line.
                if (count == 0)
                    continue;
                outside += bad;
                std::printf("%-9s %-13s | %9.1f c  | %7.1f %% | %6.1f c | %12.0f ms | %2d of %d | %26.1f %%\n",
                            mode == 1 ? "SuperTune" : "Natural",
                            profile == 0 ? "Studio" : (profile == 1 ? "Live Standard" : "Live Safe"), median,
                            100.0 * offShare, rms / count, excursion, bad, count, 100.0 * offWithoutGaps);
            }
        }
        std::printf(
            "\nThe limits apply to \"off\". \"off without step gaps\" is not a limit: it leaves out the\n"
            "readings without a period where the reference's window straddles an instant step of\n"
            "the output from one scale note to another (a run no longer than the window and one\n"
            "period of the lower note, between readings on two different scale notes at most two\n"
            "semitones apart, each within two semitones of the pitch sung), which the reference\n"
            "cannot read even on a clean signal. Readings on another note count in both.\n");
        // 0 when every selected case is within its limits, 1 otherwise; exceptions return 2.
        return outside == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessivane-phrase-table: %s\n", e.what());
        return 2;
    }
}
