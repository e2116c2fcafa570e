// The underline and link passes restart their search at the text's start after every removal.
// Done literally that is quadratic; here the text is a linked list of characters, and a search
// resumes where it stopped: a removal changes what follows only the character before each removed
// pair, so those two places are the only new candidates before the old find. A Fenwick tree of
// removed characters gives each find's position in the text as it is at that moment.
#include "ui/text/RichTextMarkup.h"

#include <algorithm>
#include <limits>

#include "platform/engine/core/Utf8.h"

namespace ui {

namespace {

constexpr char32_t kUp = U'\u2191';
constexpr char32_t kDown = U'\u2193';

std::u32string Decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) out.push_back(engine::NextCodePoint(text, i));
    return out;
}

std::string Encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) engine::AppendUtf8(out, c);
    return out;
}

std::u32string Ascii(std::string_view text) { return std::u32string(text.begin(), text.end()); }

bool IsNumberSpace(char32_t c) { return c == U' ' || (c >= 0x09 && c <= 0x0D); }

class RemovedCount {
public:
    explicit RemovedCount(size_t n) : tree_(n + 1, 0) {}
    void Remove(size_t i) {
        for (size_t k = i + 1; k < tree_.size(); k += k & (~k + 1)) ++tree_[k];
    }
    // Removed characters before i.
    int Before(size_t i) const {
        int sum = 0;
        for (size_t k = i; k > 0; k -= k & (~k + 1)) sum += tree_[k];
        return sum;
    }

private:
    std::vector<int> tree_;
};

// Removes marker pairs as the passes define them; `found` gets each stretch (start, end) in the
// text as it was when the pair was removed.
void StripPairs(std::u32string& text, char32_t open0, char32_t open1, char32_t close0, char32_t close1,
                std::vector<std::pair<int, int>>& found, const std::vector<int*>& remap) {
    const int n = static_cast<int>(text.size());
    if (n < 4) return;
    std::vector<int> next(static_cast<size_t>(n)), prev(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) next[static_cast<size_t>(i)] = i + 1, prev[static_cast<size_t>(i)] = i - 1;
    std::vector<bool> alive(static_cast<size_t>(n), true);
    RemovedCount removed(static_cast<size_t>(n));
    int head = 0;
    auto at = [&](int i) { return text[static_cast<size_t>(i)]; };
    auto pairAt = [&](int i, char32_t c0, char32_t c1) {
        if (i < 0 || i >= n) return false;
        const int j = next[static_cast<size_t>(i)];
        return j < n && at(i) == c0 && at(j) == c1;
    };
    auto findFrom = [&](int i, char32_t c0, char32_t c1) {
        while (i < n && !pairAt(i, c0, c1)) i = next[static_cast<size_t>(i)];
        return i;
    };
    auto unlink = [&](int i) {
        const int p = prev[static_cast<size_t>(i)], q = next[static_cast<size_t>(i)];
        if (p >= 0) next[static_cast<size_t>(p)] = q; else head = q;
        if (q < n) prev[static_cast<size_t>(q)] = p;
        alive[static_cast<size_t>(i)] = false;
        removed.Remove(static_cast<size_t>(i));
    };
    auto position = [&](int i) { return i - removed.Before(static_cast<size_t>(i)); };

    int a = findFrom(head, open0, open1);
    int b = findFrom(head, close0, close1);
    while (a < n && b < n) {
        const int ia = position(a), ib = position(b);
        if (!(ib > 0 && ia < ib - 1)) break;
        found.emplace_back(ia, ib - 2);
        const int afterA = next[static_cast<size_t>(next[static_cast<size_t>(a)])];
        unlink(next[static_cast<size_t>(a)]);
        unlink(a);
        const int beforeA = prev[static_cast<size_t>(afterA < n ? afterA : b)];
        const int beforeB = prev[static_cast<size_t>(b)];
        unlink(next[static_cast<size_t>(b)]);
        unlink(b);
        // Before the old finds only the characters just before each removed pair have a new
        // successor.
        a = pairAt(beforeA, open0, open1) ? beforeA : findFrom(afterA, open0, open1);
        if (pairAt(beforeA, close0, close1)) {
            b = beforeA;
        } else {
            b = findFrom(beforeB >= 0 ? beforeB : head, close0, close1);
        }
    }
    for (int* p : remap) *p -= removed.Before(static_cast<size_t>(std::clamp(*p, 0, n)));
    std::u32string kept;
    kept.reserve(text.size());
    for (int i = head; i < n; i = next[static_cast<size_t>(i)]) kept.push_back(at(i));
    text = std::move(kept);
}

}  // namespace

bool ParseEmojiNumber(std::u32string_view digits, int& out) {
    size_t i = 0, end = digits.size();
    while (i < end && IsNumberSpace(digits[i])) ++i;
    while (end > i && IsNumberSpace(digits[end - 1])) --end;
    bool negative = false;
    if (i < end && (digits[i] == U'+' || digits[i] == U'-')) negative = digits[i++] == U'-';
    if (i == end) return false;
    int64_t value = 0;
    for (; i < end; ++i) {
        if (digits[i] < U'0' || digits[i] > U'9') return false;
        value = value * 10 + (digits[i] - U'0');
        if (value > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) return false;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) return false;
    out = static_cast<int>(value);
    return true;
}

RichTextParse ParseRichText(std::string_view written, int fontSize, bool bigEmoji, engine::Color32 underlineColor) {
    RichTextParse result;
    const std::u32string w = Decode(written);
    const std::u32string small = Ascii("<quad size=" + std::to_string(fontSize) + " width=1.58>");
    const std::u32string large = Ascii("<quad size=220 width=1>");
    std::u32string s;
    s.reserve(w.size());
    // The emoji pass, piece by piece between the up arrows.
    for (size_t start = 0; start <= w.size();) {
        size_t stop = w.find(kUp, start);
        if (stop == std::u32string::npos) stop = w.size();
        const std::u32string_view piece(w.data() + start, stop - start);
        start = stop + 1;
        const size_t k = piece.find(kDown);
        int number = 0;
        if (k == std::u32string_view::npos || k == 0 || !ParseEmojiNumber(piece.substr(0, k), number)) {
            s += piece;
            continue;
        }
        if (number > kLargestTableEmoji && !bigEmoji) {
            s += kUp;
            s += piece;
            continue;
        }
        if (result.emoji.size() >= kMaxEmoji) continue;
        const std::u32string& tag = number > kLargestTableEmoji ? large : small;
        const int at = static_cast<int>(s.size());
        result.emoji.push_back({at, at + static_cast<int>(tag.size()), number});
        s += tag;
        s += piece.substr(k + 1);
    }

    // Positions recorded by a pass are moved past the markers later passes remove, so that every
    // record points at the characters it was written around.
    std::vector<int*> remap;
    for (EmojiMark& e : result.emoji) remap.push_back(&e.startPos), remap.push_back(&e.endPos);
    std::vector<std::pair<int, int>> found;
    StripPairs(s, U'[', U':', U':', U']', found, remap);
    for (const auto& [from, to] : found) result.underlines.push_back({from, to, false, underlineColor});
    for (UnderlineInfo& u : result.underlines) remap.push_back(&u.startPos), remap.push_back(&u.endPos);
    found.clear();
    StripPairs(s, U'[', U'u', U'u', U']', found, remap);
    for (const auto& [from, to] : found) {
        // The characters shown at the link's place; a later removal inside a link (links that
        // overlap) is already gone from them.
        const size_t begin = std::min(static_cast<size_t>(from), s.size());
        const size_t count = std::min({static_cast<size_t>(to - from), s.size() - begin, kMaxLinkText});
        result.links.push_back({from, to, Encode(std::u32string_view(s).substr(begin, count))});
    }
    result.shown = Encode(s);
    return result;
}

bool IsBigEmoji(std::string_view text) {
    const std::u32string t = Decode(text);
    if (t.empty() || t[0] != kUp) return false;
    if (t.find(kDown) != 4) return false;
    int number = 0;
    return ParseEmojiNumber(std::u32string_view(t).substr(1, 3), number) && number > kLargestTableEmoji;
}

}  // namespace ui
