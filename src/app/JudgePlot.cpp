/*
 * Turns one judged take into an SVG string. FrameFor first runs over the notes, the placed phrase
 * and the voiced records to find their span in time and pitch, and the Frame it returns then
 * converts times and semitones to pixels while JudgePlotSvg appends the shapes. Both passes work
 * out the placed phrase with the same formula, so a change to one needs the same change in the
 * other. SVG paints in document order, so later shapes lie over earlier ones.
 */
#include "app/JudgePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rooms/judge/SungNoteAnalysis.h"

namespace {

constexpr double kWidth = 1200, kHeight = 500, kMargin = 40;

// Linear mapping inside the margins; both spans must be non-zero because X and Y divide by them.
// With the default 48 to 72, Y(60) is 500 - 40 - 0.5 * 420 = 250.
struct Frame {
    double t0 = 0, t1 = 1, low = 48, high = 72;
    double X(double t) const { return kMargin + (t - t0) / (t1 - t0) * (kWidth - 2 * kMargin); }
    double Y(double semitone) const { return kHeight - kMargin - (semitone - low) / (high - low) * (kHeight - 2 * kMargin); }
};

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::string Bar(const Frame& f, double start, double end, double level, const char* style) {
    // Y shrinks as pitch rises, so level + 0.4 gives the top edge. Very short notes are widened to
    // 1 pixel so that they stay visible.
    return "<rect x=\"" + Number(f.X(start)) + "\" y=\"" + Number(f.Y(level + 0.4)) + "\" width=\"" +
           Number(std::max(1.0, f.X(end) - f.X(start))) + "\" height=\"" + Number(f.Y(level - 0.4) - f.Y(level + 0.4)) +
           "\" " + style + "/>\n";
}

// The span of everything drawn, with a semitone of room above and below.
Frame FrameFor(const JudgePlotData& d) {
    // The limits start inverted, so the first take() replaces all four, and t0 > t1 afterwards
    // means that nothing was taken.
    double t0 = 1e300, t1 = -1e300, low = 1e300, high = -1e300;
    auto take = [&](double a, double b, double level) {
        t0 = std::min(t0, a);
        t1 = std::max(t1, b);
        low = std::min(low, level);
        high = std::max(high, level);
    };
    for (const SingPhrase& p : d.phrases)
        for (const SingNote& n : p) take(n.startTime, n.endTime, n.level);
    for (const SingNote& n : d.sung) take(n.startTime, n.endTime, n.level);
    for (size_t i = 0; i < d.records.size(); ++i)
        if (d.records[i].Voiced()) take(RecordTime(i), RecordTime(i + 1), d.records[i].Semitones());
    // A negative phrase index means no phrase was placed. Times count from the phrase's first
    // note: with offset 2 and scale 1.1, a note 1 after that start lands at 3.1.
    if (d.placement.phrase >= 0) {
        const SingPhrase& p = d.phrases[static_cast<size_t>(d.placement.phrase)];
        for (const SingNote& n : p)
            take(d.placement.offset + d.placement.scale * (n.startTime - p.front().startTime),
                 d.placement.offset + d.placement.scale * (n.endTime - p.front().startTime), n.level + d.placement.interval);
    }
    Frame f;
    if (t0 > t1) return f;
    f.t0 = t0;
    // A span of no length is stretched to 1 so that X does not divide by zero.
    f.t1 = t1 > t0 ? t1 : t0 + 1;
    // Levels from 60.3 to 64.7 give 59 to 66. Even a single level leaves a span of at least 2, so
    // Y has no zero divisor.
    f.low = std::floor(low) - 1;
    f.high = std::ceil(high) + 1;
    return f;
}

}  // namespace

std::string JudgePlotSvg(const JudgePlotData& d) {
    const Frame f = FrameFor(d);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) + "\" height=\"" +
                      Number(kHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    // FrameFor leaves low and high whole, so the casts lose nothing and the grid lines fall on
    // whole semitones.
    for (int s = static_cast<int>(f.low); s <= static_cast<int>(f.high); ++s) {
        const std::string y = Number(f.Y(s));
        svg += "<line x1=\"" + Number(kMargin) + "\" x2=\"" + Number(kWidth - kMargin) + "\" y1=\"" + y + "\" y2=\"" + y +
               "\" stroke=\"" + (s % 12 == 0 ? "#999" : "#eee") + "\"/>\n";
        if (s % 12 == 0) svg += "<text x=\"4\" y=\"" + y + "\">" + std::to_string(s) + "</text>\n";
    }
    for (const SingPhrase& p : d.phrases)
        for (const SingNote& n : p) svg += Bar(f, n.startTime, n.endTime, n.level, "fill=\"#bbb\"");
    if (d.placement.phrase >= 0) {
        const SingPhrase& p = d.phrases[static_cast<size_t>(d.placement.phrase)];
        const double p0 = p.front().startTime;
        for (const SingNote& n : p)
            svg += Bar(f, d.placement.offset + d.placement.scale * (n.startTime - p0),
                       d.placement.offset + d.placement.scale * (n.endTime - p0), n.level + d.placement.interval,
                       "fill=\"none\" stroke=\"#d60\" stroke-width=\"2\"");
    }
    for (const SingNote& n : d.sung) svg += Bar(f, n.startTime, n.endTime, n.level, "fill=\"#36c\" fill-opacity=\"0.6\"");
    for (size_t i = 0; i < d.records.size(); ++i) {
        if (!d.records[i].Voiced()) continue;
        svg += "<circle cx=\"" + Number(f.X(RecordTime(i) + 0.01)) + "\" cy=\"" + Number(f.Y(d.records[i].Semitones())) +
               "\" r=\"1.2\" fill=\"#000\"/>\n";
    }
    svg += "<text x=\"" + Number(kMargin) + "\" y=\"20\">score: " + d.scoreText + " (grey: song, orange: best phrase as placed, blue: sung notes, dots: pitch records; time in record time)</text>\n";
    return svg + "</svg>\n";
}
