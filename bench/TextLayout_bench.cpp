// Text layout: a 200-character chat line with 10 emoji placeholders and 2 links, laid out by the
// engine's generator (markup, breaks, directions, shaping, lines, quads and records), against
// HarfBuzz shaping the same visible text alone. Also counts the heap allocations of a warm
// layout: the generator reuses its buffers, so there should be none. And a chat window of 50
// lines, one text each, after a line is added: the texts keep their layouts, so only the new
// line is laid out; against laying out all 50 again.
#include <hb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Bench.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/text/FontFace.h"
#include "platform/engine/text/TextGenerator.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/Text.h"

// Every allocation in this process passes here (the C library's allocator underneath), so that a
// layout's allocations, the libraries' included, can be counted.
namespace {
thread_local long tAllocations = 0;
}
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" void* malloc(size_t size) {
    ++tAllocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size) {
    ++tAllocations;
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
    ++tAllocations;
    return __libc_realloc(p, size);
}
#endif

namespace {

std::string ChatLine() {
    // Words, with an emoji placeholder every ~18 characters and two stretches that are links.
    std::string line;
    const char* words[] = {"hello", "everyone", "tonight", "we", "sing", "together", "join", "the", "room", "now"};
    int emoji = 0;
    size_t visible = 0;
    for (int i = 0; visible < 200; ++i) {
        const std::string word = words[i % 10];
        line += word + " ";
        visible += word.size() + 1;
        if (i % 3 == 2 && emoji < 10) {
            line += "<quad size=24 width=1.58>";
            ++visible;
            ++emoji;
        }
    }
    line += " www.example.com/room/12 and www.example.com/song/7";
    return line;
}

}  // namespace

ZORV_BENCH(text_layout) {
    auto font = engine::text::FontFace::FromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!font) {
        bench::Note("Text layout", "skipped: " + font.error().message);
        return;
    }
    const std::string line = ChatLine();
    engine::text::TextGenerationSettings settings;
    settings.font = *font;
    settings.generationExtents = {600, 400};
    settings.fontSize = 24;
    engine::text::TextGenerator generator;

    generator.Populate(line, settings);
    const long before = tAllocations;
    generator.Populate(line, settings);
    const long warmAllocations = tAllocations - before;

    std::vector<double> samples;
    for (int i = 0; i < 2000; ++i) {
        const auto start = std::chrono::steady_clock::now();
        generator.Populate(line, settings);
        samples.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    const double median = samples[samples.size() / 2];

    // The visible text (placeholders as one object character each), shaped by HarfBuzz alone.
    std::string shown;
    for (size_t i = 0; i < line.size();) {
        if (line.compare(i, 5, "<quad") == 0) {
            shown += "\xEF\xBF\xBC";
            i = line.find('>', i) + 1;
        } else {
            shown += line[i++];
        }
    }
    hb_buffer_t* buffer = hb_buffer_create();
    const double shaping = bench::TimePerCall([&] {
        hb_buffer_reset(buffer);
        hb_buffer_add_utf8(buffer, shown.c_str(), static_cast<int>(shown.size()), 0, -1);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape((*font)->shaper(), buffer, nullptr, 0);
    }, 0.2, 5);
    hb_buffer_destroy(buffer);

    bench::Report("Text layout, 200 characters, 10 emoji, 2 links (median)", median * 1e6,
                  "HarfBuzz shaping the same text alone", shaping * 1e6, "us", bench::Kind::Cost);
    bench::Note("Text layout allocations", std::to_string(warmAllocations) + " heap allocations in a warm layout (aim 0); " +
                                               std::to_string(generator.lines().size()) + " lines, median " +
                                               std::to_string(median * 1e6) + " us (aim 100 us or less)");
}

namespace {

std::string ChatWindowLine(int i) {
    return "player" + std::to_string(i % 7) + ": line " + std::to_string(i) +
           " of the chat, <color=#ffcc00>with colour</color> and a <quad size=24 width=1.58> picture";
}

}  // namespace

ZORV_BENCH(chat_relayout) {
    if (!engine::text::DefaultFontFace()) {
        bench::Note("Chat window relayout", "skipped: no default font");
        return;
    }
    constexpr int kLines = 50;
    std::vector<std::shared_ptr<engine::SceneObject>> objects;
    std::vector<std::shared_ptr<engine::Text>> texts;
    auto addLine = [&](int i) {
        auto go = engine::SceneObject::Create("Line");
        auto text = go->AddComponent<engine::Text>();
        text->rectTransform()->SetSizeDelta({600, 40});
        text->text = ChatWindowLine(i);
        text->SetFontSize(20);
        objects.push_back(go);
        texts.push_back(text);
    };
    for (int i = 0; i < kLines; ++i) addLine(i);
    for (const auto& t : texts) t->cachedTextGenerator();
    addLine(kLines);
    const std::shared_ptr<engine::Text> added = texts.back();

    // Ours: the window draws every line again after one was added (each call gives a new text to
    // the newest line, so it is laid out every time); the others' layouts are kept.
    int next = kLines;
    const double relayout = bench::TimePerCall([&] {
        added->text = ChatWindowLine(++next);
        for (const auto& t : texts) t->cachedTextGenerator();
    }, 0.2, 5);
    // The anchor: all 50 lines laid out again.
    engine::text::TextGenerator generator;
    const engine::text::TextGenerationSettings settings = texts.front()->GetGenerationSettings({600, 40});
    const double full = bench::TimePerCall([&] {
        for (int i = 0; i < kLines; ++i) generator.Populate(ChatWindowLine(i), settings);
    }, 0.2, 5);
    bench::Report("Chat window of 50 lines, relayout after one line is added", relayout * 1e6,
                  "laying out all 50 lines", full * 1e6, "us", bench::Kind::Cost);
    for (const auto& go : objects) engine::Object::DestroyImmediate(go.get());
}
