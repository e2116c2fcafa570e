/*
 * Fills a BundleIndex straight from the JSON parser's events, in one pass and without a document
 * for the index. ReadBundleIndex clears the output and runs the parser with an IndexReader, whose
 * level_ and member_ together decide where a value lands. key() chooses the member, while Open and
 * Close move between levels. A container is either entered, skipped whole or replayed into a
 * builder for a record's meta, and in the last two modes level_ and member_ stand still. Each
 * handler therefore has to test for those modes before it trusts them.
 */
#include "platform/engine/assets/BundleIndex.h"

#include <memory>

#include "platform/engine/assets/JsonNesting.h"

namespace engine {
namespace {

using json = nlohmann::json;

// Parser events, taken where the index keeps what it reads: the root object (level 1), its
// asset list (2) and a record (3). Containers nobody reads are skipped whole; a record's meta
// goes to a document builder until its container closes. Nesting past kMaxJsonNesting stops the
// parse, so no meta is built deeper than readers of it can recurse.
class IndexReader {
public:
    explicit IndexReader(BundleIndex& out) : out_(out) {}

    bool null() { return Scalar(json(nullptr)); }
    bool boolean(bool value) { return Scalar(json(value)); }
    bool number_integer(json::number_integer_t value) { return Integer(value, json(value)); }
    bool number_unsigned(json::number_unsigned_t value) {
        return Integer(static_cast<int64_t>(value), json(value));
    }
    bool number_float(json::number_float_t value, const json::string_t&) { return Scalar(json(value)); }
    bool binary(json::binary_t&) { return true; }  // JSON text has none
    bool string(json::string_t& value) {
        if (Passing()) return Pass([&](Builder& b) { return b.string(value); });
        if (level_ == 1 && member_ == Member::Name) out_.name = value;
        if (level_ == 2) out_.assets.emplace_back();  // a record that is no object
        if (level_ == 3) {
            if (std::optional<std::string>* field = RecordField()) *field = value;
            if (member_ == Member::Meta) Record().meta = value;
        }
        return level_ != 0;  // a bare string is no index
    }
    bool start_object(std::size_t elements) { return Open(elements, true); }
    bool start_array(std::size_t elements) { return Open(elements, false); }
    bool end_object() { return Close(true); }
    bool end_array() { return Close(false); }
    bool key(json::string_t& name) {
        if (Passing()) return Pass([&](Builder& b) { return b.key(name); });
        // Cleared for each key, so an unknown member's value is not stored under the one before:
        // in {"name":"a","x":"b"} the "b" is dropped.
        member_ = Member::Other;
        if (level_ == 1) {
            if (name == "format") {
                member_ = Member::Format;
                // Resetting at the key lets the last duplicate win even when its kind is wrong:
                // "format":1 followed by "format":"x" leaves format empty.
                out_.format.reset();
            } else if (name == "name") {
                member_ = Member::Name;
                out_.nameGiven = true;
                out_.name.reset();
            } else if (name == "assets") {
                member_ = Member::Assets;
                out_.hasAssetList = false;
                // A second "assets" drops the records of the first; hasAssetList turns true again
                // only if an array follows.
                out_.assets.clear();
            }
        } else if (level_ == 3) {
            BundleIndexRecord& r = Record();
            if (name == "name") {
                member_ = Member::Name;
                r.name.reset();
            } else if (name == "type") {
                member_ = Member::Type;
                r.type.reset();
            } else if (name == "entry") {
                member_ = Member::Entry;
                r.entry.reset();
            } else if (name == "meta") {
                // Nothing is reset here, because every kind of value that can follow overwrites
                // meta.
                member_ = Member::Meta;
            }
        }
        return true;
    }
    // The false returned here becomes the result of sax_parse, so malformed text is reported
    // without an exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    using Builder = nlohmann::detail::json_sax_dom_parser<json>;
    enum class Member { Other, Format, Name, Assets, Type, Entry, Meta };

    bool Passing() const { return skipped_ > 0 || meta_ != nullptr; }

    // Hands an event to the meta builder; nothing while skipping.
    template <typename Event>
    bool Pass(Event&& event) {
        // While skipping there is no builder, so the event is dropped and true keeps the parse
        // going.
        return meta_ == nullptr || event(*meta_);
    }

    // Needs a record in the list; level 3 is entered only after one has been appended.
    BundleIndexRecord& Record() { return out_.assets.back(); }

    std::optional<std::string>* RecordField() {
        switch (member_) {
            case Member::Name: return &Record().name;
            case Member::Type: return &Record().type;
            case Member::Entry: return &Record().entry;
            default: return nullptr;
        }
    }

    bool Integer(int64_t value, json asValue) {
        // The Passing() test matters because level_ and member_ stay put inside a skipped
        // container: in "format":[7] the 7 would otherwise be taken as the format.
        if (!Passing() && level_ == 1 && member_ == Member::Format) out_.format = value;
        return Scalar(std::move(asValue));
    }

    // A value that is no container and no string.
    bool Scalar(json value) {
        if (skipped_ > 0) return true;
        if (meta_ != nullptr) return PassScalar(value);
        if (level_ == 2) out_.assets.emplace_back();  // a record that is no object
        if (level_ == 3 && member_ == Member::Meta) Record().meta = std::move(value);
        return level_ != 0;
    }

    // Unwraps the value and replays it as the matching event, since the builder accepts events and
    // not finished values.
    bool PassScalar(const json& value) {
        switch (value.type()) {
            case json::value_t::null: return meta_->null();
            case json::value_t::boolean: return meta_->boolean(value.get<bool>());
            case json::value_t::number_integer: return meta_->number_integer(value.get<json::number_integer_t>());
            case json::value_t::number_unsigned: return meta_->number_unsigned(value.get<json::number_unsigned_t>());
            case json::value_t::number_float: return meta_->number_float(value.get<json::number_float_t>(), {});
            default: return true;
        }
    }

    bool Open(std::size_t elements, bool object) {
        // Counted before the modes are told apart, so skipped containers count too: the 512th open
        // level passes and the 513th ends the parse.
        if (++depth_ > kMaxJsonNesting) return false;
        if (skipped_ > 0) {
            ++skipped_;
            return true;
        }
        if (meta_ != nullptr) {
            ++metaDepth_;
            return object ? meta_->start_object(elements) : meta_->start_array(elements);
        }
        switch (level_) {
            case 0:
                if (!object) return false;  // the index is an object
                level_ = 1;
                return true;
            case 1:
                if (!object && member_ == Member::Assets) {
                    out_.hasAssetList = true;
                    level_ = 2;
                } else {
                    skipped_ = 1;
                }
                return true;
            case 2:
                // Appended for arrays as well, so records keep their positions in the list;
                // isObject stays false for them.
                out_.assets.emplace_back();
                if (object) {
                    Record().isObject = true;
                    level_ = 3;
                    member_ = Member::Other;
                } else {
                    skipped_ = 1;
                }
                return true;
            default:
                if (member_ != Member::Meta) {
                    skipped_ = 1;
                    return true;
                }
                Record().meta = json();
                // The builder writes through a reference into the last record, so the assets
                // vector must not grow while it lives. It cannot, because events go to the builder
                // until its container closes.
                meta_ = std::make_unique<Builder>(Record().meta, false);
                metaDepth_ = 1;
                return object ? meta_->start_object(elements) : meta_->start_array(elements);
        }
    }

    bool Close(bool object) {
        --depth_;
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        if (meta_ != nullptr) {
            const bool ok = object ? meta_->end_object() : meta_->end_array();
            // The closing event has to reach the builder before it is freed. For "meta":{"a":[1]}
            // the count runs 1, 2, 1, 0.
            if (--metaDepth_ == 0) meta_.reset();
            return ok;
        }
        member_ = Member::Other;
        --level_;
        return true;
    }

    BundleIndex& out_;
    size_t depth_ = 0;  // containers open
    // 0 before the root opens, 1 in the root object, 2 in the asset list, 3 in a record.
    int level_ = 0;
    Member member_ = Member::Other;
    // Open containers within the skipped one, itself included; 0 when not skipping.
    int skipped_ = 0;
    std::unique_ptr<Builder> meta_;
    int metaDepth_ = 0;
};

}  // namespace

// On false, out may still hold what was read before the parse stopped, so use it only after true.
bool ReadBundleIndex(std::span<const uint8_t> text, BundleIndex& out) {
    out = BundleIndex{};
    IndexReader reader(out);
    return json::sax_parse(text.begin(), text.end(), &reader);
}

}  // namespace engine
