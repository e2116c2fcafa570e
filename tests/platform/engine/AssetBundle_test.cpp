/*
 * Builds small asset bundles in memory or in a temporary folder and loads them back through
 * AssetBundle. A bundle is a zip whose bundle.json index gives each asset's name, type and entry;
 * loading checks the index and entries, while pictures are decoded when an asset is asked for. A
 * loaded bundle stays registered by name until Unload, so a test that loads the same content again
 * must unload it first. Async loads are published by frames, which the tests drive themselves. The
 * later tests write the zip and index by hand to reach damage the builder would refuse to make.
 */
#include <zlib.h>

#include "BundleTestSupport.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/assets/ZipArchive.h"
#include "support/TempDir.h"

using namespace engine;
using namespace enginetest;

namespace {

const std::string kText = "Assets/GameResources/Config/Setting.txt";
const std::string kPicture = "Assets/GameResources/UI/Install/Logo.png";

class AssetBundleTest : public BundleTest {
protected:
    // The texture and the sprite share the picture's name on purpose, so lookups must tell them
    // apart by type. Pass another bundle name when one built here is still loaded, since two with
    // the same name cannot be loaded together.
    std::vector<uint8_t> MakeBundle(const std::string& name = "ui/install") {
        AssetBundleBuilder b(name);
        EXPECT_TRUE(b.AddTextAsset(kText, "volume=7"));
        EXPECT_TRUE(b.AddTexture(kPicture, Png(8, 4)));
        EXPECT_TRUE(b.AddSprite(kPicture, kPicture, {0, 0, 4, 4}, {0.5f, 0}, 50));
        std::vector<uint8_t> bytes = b.Build();
        EXPECT_FALSE(bytes.empty()) << b.error();
        return bytes;
    }
    std::string WriteBundle(const std::string& file) {
        const std::vector<uint8_t> bytes = MakeBundle();
        testsupport::WriteFile(dir / file, std::string(bytes.begin(), bytes.end()));
        return (dir / file).string();
    }
    testsupport::TempDir dir;
};

TEST_F(AssetBundleTest, BuilderOutputIsReproducible) {
    EXPECT_EQ(MakeBundle(), MakeBundle());
    // The same bytes whatever time zone the machine is in.
    const char* zone = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string kept = zone ? zone : "";
    const auto inZone = [&](const char* tz) {
        setenv("TZ", tz, 1);
        // Makes the C library read TZ again; without it the new zone might not take effect.
        tzset();
        return MakeBundle();
    };
    // Zip records hold a local time without a zone, so a timestamp converted through the machine's
    // zone would change the bytes.
    const auto utc = inZone("UTC");
    EXPECT_EQ(inZone("Asia/Tokyo"), utc);
    EXPECT_EQ(inZone("America/New_York"), utc);
    if (zone) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    AssetBundleBuilder b;
    // The builder refuses a path that climbs out, a type it does not support and a material that
    // is not JSON, before anything is built.
    EXPECT_FALSE(b.AddTextAsset("../escape.txt", "x"));
    EXPECT_FALSE(b.Add("a.bin", "Shader", std::string_view("x")));
    EXPECT_FALSE(b.Add("a.mat", "Material", std::string_view("not json")));
    EXPECT_TRUE(b.AddTextAsset("a.txt", "x"));
    EXPECT_FALSE(b.AddTextAsset("A.TXT", "y"));  // same name and type, ignoring case
}

TEST_F(AssetBundleTest, LooksUpAssetsByEveryNameForm) {
    auto bundle = AssetBundle::LoadFromFile(WriteBundle("ui.ab"));
    ASSERT_NE(bundle, nullptr);
    EXPECT_FALSE(bundle->isStreamedSceneAssetBundle());
    // Two names for three assets: the picture's name is listed once although a texture and a
    // sprite use it.
    EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{kText, kPicture}));

    auto text = bundle->LoadAsset<TextAsset>(kText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "volume=7");
    EXPECT_EQ(text->name(), "Setting");
    // The forms differ in case, in leaving out the "Assets/GameResources/" prefix, in leaving out
    // the extension, and in all three together.
    for (const char* form : {"assets/gameresources/config/setting.txt", "Config/Setting.txt",
                             "Assets/GameResources/Config/Setting", "config/setting"}) {
        EXPECT_EQ(bundle->LoadAsset(form), text) << form;  // decoded once, then the same object
        EXPECT_TRUE(bundle->Contains(form)) << form;
    }
    EXPECT_EQ(bundle->LoadAsset("Setting"), nullptr);  // a bare file name is for scenes only
    EXPECT_EQ(bundle->LoadAsset(kText, "Material"), nullptr);

    // A picture's texture and its sprite share the name; the type picks one.
    auto texture = bundle->LoadAsset<Texture2D>("UI/Install/Logo.png");
    auto sprite = bundle->LoadAsset<Sprite>("UI/Install/Logo.png");
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(texture->width(), 8);
    EXPECT_EQ(texture->GetPixel32(0, 0), (Color32{255, 0, 0, 255}));
    // The sprite points at the very texture object the bundle handed out, not at a second decoded
    // copy.
    EXPECT_EQ(sprite->texture(), texture);
    EXPECT_EQ(sprite->rect(), (SpriteRect{0, 0, 4, 4}));
    EXPECT_FLOAT_EQ(sprite->pixelsPerUnit(), 50);
    // The general type name "Texture" finds the Texture2D asset.
    EXPECT_EQ(bundle->LoadAsset(kPicture, "Texture"), texture);
    EXPECT_EQ(bundle->LoadAllAssets("Sprite").size(), 1u);
    EXPECT_EQ(bundle->LoadAllAssets().size(), 3u);
}

TEST_F(AssetBundleTest, AmbiguousShortNamesFindNothingUnlessTheTypeDecides) {
    // Both names shorten to "UI/skin". Without a type the lookup gives nothing rather than picking
    // one; a type or the full extension leaves a single match.
    AssetBundleBuilder b;
    ASSERT_TRUE(b.AddTextAsset("Assets/GameResources/UI/skin.txt", "t"));
    ASSERT_TRUE(b.Add("Assets/GameResources/UI/skin.mat", "Material", std::string_view(R"({"shader":"UI/Default"})")));
    auto bundle = AssetBundle::LoadFromMemory(b.Build());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->LoadAsset("UI/skin"), nullptr);
    EXPECT_NE(bundle->LoadAsset<Material>("UI/skin"), nullptr);
    EXPECT_NE(bundle->LoadAsset("UI/skin.txt"), nullptr);
}

TEST_F(AssetBundleTest, UnloadKeepsOrDestroysTakenAssets) {
    const std::string path = WriteBundle("ui.ab");
    auto bundle = AssetBundle::LoadFromFile(path);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(AssetBundle::LoadFromFile(path), nullptr);  // loaded already
    EXPECT_EQ(AssetBundle::LoadFromMemory(MakeBundle()), nullptr);  // same bundle name
    // The async form refuses a loaded bundle at once, with no request to wait for. Each of the
    // three refusals logs one error.
    EXPECT_EQ(AssetBundle::LoadFromFileAsync(path), nullptr);
    EXPECT_EQ(Errors().size(), 3u);
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);

    auto text = bundle->LoadAsset<TextAsset>(kText);
    // Unload(false) ends the bundle but leaves the assets already taken usable; the bundle object
    // itself can load nothing more.
    bundle->Unload(false);
    EXPECT_TRUE(bundle->IsDestroyed());
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
    EXPECT_FALSE(text->IsDestroyed());
    EXPECT_EQ(text->text(), "volume=7");
    EXPECT_EQ(bundle->LoadAsset(kText), nullptr);

    auto again = AssetBundle::LoadFromFile(path);  // no longer loaded: fine
    ASSERT_NE(again, nullptr);
    auto texture = again->LoadAsset<Texture2D>(kPicture);
    auto sprite = again->LoadAsset<Sprite>(kPicture);
    // Unload(true) also destroys the assets this load handed out, and the texture gives up its
    // pixels. The text belongs to the earlier bundle object, so it survives although its path and
    // name are the same.
    again->Unload(true);
    EXPECT_TRUE(texture->IsDestroyed());
    EXPECT_TRUE(texture->empty());
    EXPECT_TRUE(sprite->IsDestroyed());
    EXPECT_FALSE(text->IsDestroyed());  // taken from the first load
}

TEST_F(AssetBundleTest, AsyncLoadsFinishOnTheMainThreadWithProgress) {
    const std::string path = WriteBundle("ui.ab");
    auto request = AssetBundle::LoadFromFileAsync(path);
    ASSERT_NE(request, nullptr);
    EXPECT_FALSE(request->isDone());  // published by a frame, never inside the call
    EXPECT_EQ(request->assetBundle(), nullptr);
    std::vector<float> seen;
    ASSERT_TRUE(WaitDone(*request, &seen));
    ASSERT_NE(request->assetBundle(), nullptr);
    EXPECT_FLOAT_EQ(request->progress(), 1.0f);
    // Progress may stand still between frames but must not go back.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);

    auto assetRequest = request->assetBundle()->LoadAssetAsync(kText);
    EXPECT_FALSE(assetRequest->isDone());
    // One frame is enough to finish an asset request once its bundle is loaded.
    Frame();
    ASSERT_TRUE(assetRequest->isDone());
    EXPECT_NE(std::dynamic_pointer_cast<TextAsset>(assetRequest->asset()), nullptr);
    // Reading the asset of a pending request finishes it at once.
    auto early = request->assetBundle()->LoadAssetAsync(kPicture, "Sprite");
    EXPECT_NE(std::dynamic_pointer_cast<Sprite>(early->asset()), nullptr);
    EXPECT_TRUE(early->isDone());

    // Named "other" because the default bundle is still loaded here and would cause a refusal.
    auto fromMemory = AssetBundle::LoadFromMemoryAsync(MakeBundle("other"));
    ASSERT_TRUE(WaitDone(*fromMemory));
    EXPECT_NE(fromMemory->assetBundle(), nullptr);
    // A failed async load still finishes, with no bundle and a logged error.
    auto broken = AssetBundle::LoadFromMemoryAsync(Bytes("PK\x03\x04 garbage"));
    ASSERT_TRUE(WaitDone(*broken));
    EXPECT_EQ(broken->assetBundle(), nullptr);
    EXPECT_FALSE(Errors().empty());
}

TEST_F(AssetBundleTest, CrcAndOffsetSelectTheBytes) {
    const std::vector<uint8_t> bundle = MakeBundle();
    // The checksum covers the bundle's bytes only, not the 8 characters of "HEADER--" put before
    // them; the offset of 8 below skips those.
    const uint32_t crc = static_cast<uint32_t>(crc32_z(0, bundle.data(), bundle.size()));
    std::string file = "HEADER--" + std::string(bundle.begin(), bundle.end());
    testsupport::WriteFile(dir / "padded.ab", file);
    const std::string path = (dir / "padded.ab").string();
    // The two refused loads must leave nothing registered, or the good load after them would be
    // turned away as loaded already.
    EXPECT_EQ(AssetBundle::LoadFromFile(path, crc + 1, 8), nullptr);
    EXPECT_EQ(AssetBundle::LoadFromFile(path, 0, 1u << 20), nullptr);  // past the end
    auto loaded = AssetBundle::LoadFromFile(path, crc, 8);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->LoadAsset(kText), nullptr);
    EXPECT_EQ(AssetBundle::LoadFromFile((dir / "missing.ab").string()), nullptr);
}

// Overwrites the 32-bit field at `offset` of the first central directory record.
std::vector<uint8_t> ForgeCentralField(std::vector<uint8_t> zip, size_t offset, uint32_t value) {
    // 46 bytes is the fixed part of a central directory record, so the scan stops where a whole
    // one no longer fits. Adding to i, rather than subtracting from the size, keeps a short input
    // from wrapping around.
    for (size_t i = 0; i + 46 <= zip.size(); ++i) {
        if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2) {
            // Lowest byte first, as zip stores numbers: 0xFFFFFFF0 is written as F0 FF FF FF.
            for (int b = 0; b < 4; ++b) zip[i + offset + static_cast<size_t>(b)] = static_cast<uint8_t>(value >> (8 * b));
            return zip;
        }
    }
    ADD_FAILURE() << "no central directory record";
    return zip;
}

std::vector<uint8_t> Zip(std::vector<ZipArchive::NewEntry> entries) {
    std::string error;
    std::vector<uint8_t> out = ZipArchive::Write(std::move(entries), &error);
    EXPECT_FALSE(out.empty()) << error;
    return out;
}

// Wraps an asset list into a complete index entry, so "[]" becomes {"format":1,"assets":[]}.
ZipArchive::NewEntry Index(const std::string& assetsJson) {
    const std::string text = R"({"format":1,"assets":)" + assetsJson + "}";
    return {"bundle.json", {text.begin(), text.end()}};
}

TEST_F(AssetBundleTest, BadBundlesFailCleanly) {
    const std::vector<uint8_t> good = MakeBundle();
    // Cutting off the second half loses the end record a zip reader starts from.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<uint8_t> flipped = good;
    flipped[flipped.size() / 3] ^= 0x5A;  // inside a compressed entry
    const ZipArchive::NewEntry text{"t", {'h', 'i'}};
    // Nested deeper than anything can walk without its own stack: refused at load, not crashed on later.
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    const ZipArchive::NewEntry deepMaterial{"m", Bytes(R"({"floats": )" + deep + "}")};
    // The cases go from the outside in: first the archive, then the index, then what a record says
    // about its entry, and last a directory that lies about sizes. Offset 24 is the uncompressed
    // size in a central record; one forgery claims nearly 4 GiB, the other a single byte.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a zip", Bytes("just some text, certainly not an archive")},
        {"truncated", truncated},
        {"damaged entry", flipped},
        {"no index", Zip({text})},
        {"index not JSON", Zip({{"bundle.json", Bytes("{oops")}, text})},
        {"wrong format", Zip({{"bundle.json", Bytes(R"({"format":99,"assets":[]})")}})},
        {"missing entry", Zip({Index(R"([{"name":"a.txt","type":"TextAsset","entry":"nothere"}])")})},
        {"unsafe entry", Zip({Index(R"([{"name":"a.txt","type":"TextAsset","entry":"../t"}])"), text})},
        {"unknown type", Zip({Index(R"([{"name":"a.txt","type":"Shader","entry":"t"}])"), text})},
        {"bad JSON entry", Zip({Index(R"([{"name":"a.mat","type":"Material","entry":"t"}])"), text})},
        {"deep JSON entry", Zip({Index(R"([{"name":"a.mat","type":"Material","entry":"m"}])"), deepMaterial})},
        {"deep index", Zip({Index(R"([{"name":"a.txt","type":"TextAsset","entry":"t","meta":{"x":)" + deep + "}}]"), text})},
        {"forged huge size", ForgeCentralField(Zip({Index("[]"), text}), 24, 0xFFFFFFF0u)},
        {"forged small size", ForgeCentralField(Zip({Index(R"([{"name":"a.txt","type":"TextAsset","entry":"t"}])"), text}), 24, 1)},
    };
    for (const auto& c : cases) {
        // Cleared so that each case has to log an error of its own.
        log.Clear();
        EXPECT_EQ(AssetBundle::LoadFromMemory(c.bytes), nullptr) << c.what;
        EXPECT_FALSE(Errors().empty()) << c.what;
    }
    // A load that fails partway must not leave its bundle registered.
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
    AssetBundleBuilder deepBuilder;
    // The builder applies the depth limit too, so such a material is stopped when the bundle is
    // made and not only when it is loaded.
    EXPECT_FALSE(deepBuilder.Add("a.mat", "Material", std::string_view(R"({"floats": )" + deep + "}")));
    EXPECT_NE(deepBuilder.error().find("nests deeper than 512"), std::string::npos) << deepBuilder.error();
    // A decodable index with an undecodable picture: the bundle loads, the asset does not.
    AssetBundleBuilder b;
    // The builder accepts these bytes without decoding them, so the fault shows only when the
    // asset is asked for.
    ASSERT_TRUE(b.AddTexture("bad.png", Bytes("not a picture")));
    auto bundle = AssetBundle::LoadFromMemory(b.Build());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->LoadAsset("bad.png"), nullptr);
}

// The index is read as a parsed document would read it: a member given twice counts as its last
// value, members nobody reads are skipped whatever they hold, and a record's meta reaches the
// decoder whole.
TEST_F(AssetBundleTest, IndexMembersCountAsTheirLastValue) {
    const ZipArchive::NewEntry text{"t", {'h', 'i'}};
    const std::string record = R"({"name":"a.txt","type":"TextAsset","entry":"t"})";
    // Where a member is repeated, its last value decides even if an earlier one was good: a name
    // of 5 and then "a.txt" loads, "a.txt" and then {} does not. The format must be the whole
    // number 1, so 1.0 is refused. The "assets" and "format" inside an unknown member must not be
    // taken for the index's own.
    const struct {
        const char* what;
        std::string index;
        bool loads;
    } cases[] = {
        {"asset list given last", R"({"format":1,"assets":5,"assets":[)" + record + "]}", true},
        {"asset list replaced", R"({"format":1,"assets":[)" + record + R"(],"assets":5})", false},
        {"format replaced", R"({"format":1,"format":2,"assets":[]})", false},
        {"format as a float", R"({"format":1.0,"assets":[]})", false},
        {"format in a container", R"({"format":[1],"assets":[]})", false},
        {"record name given last", R"({"format":1,"assets":[{"name":5,"name":"a.txt","type":"TextAsset","entry":"t"}]})", true},
        {"record name replaced", R"({"format":1,"assets":[{"name":"a.txt","name":{},"type":"TextAsset","entry":"t"}]})", false},
        {"unknown members", R"({"x":{"assets":[1],"format":3},"format":1,"assets":[{"x":[{"name":7}],"name":"a.txt","type":"TextAsset","entry":"t","y":null}],"z":[[]]})", true},
        {"record not an object", R"({"format":1,"assets":[)" + record + R"(,"a.txt"]})", false},
        {"record an array", R"({"format":1,"assets":[[)" + record + "]]}", false},
        {"meta null", R"({"format":1,"assets":[{"name":"a.txt","type":"TextAsset","entry":"t","meta":null}]})", false},
        {"meta a string", R"({"format":1,"assets":[{"name":"a.txt","type":"TextAsset","entry":"t","meta":"{}"}]})", false},
        {"name an object", R"({"format":1,"name":{"a":1},"assets":[]})", false},
        {"index an array", "[" + record + "]", false},
        {"index a string", R"("format")", false},
        {"text after the index", R"({"format":1,"assets":[]} {})", false},
    };
    for (const auto& c : cases) {
        log.Clear();
        const auto bundle = AssetBundle::LoadFromMemory(Zip({{"bundle.json", Bytes(c.index)}, text}));
        EXPECT_EQ(bundle != nullptr, c.loads) << c.what;
        // Errors are logged exactly when the load fails; a good index with odd members stays
        // quiet.
        EXPECT_EQ(Errors().empty(), c.loads) << c.what;
        if (bundle) {
            EXPECT_NE(bundle->LoadAsset<TextAsset>("a.txt"), nullptr) << c.what;
            // Unloaded so that the next case starts with nothing registered.
            bundle->Unload(true);
        }
    }
    // wrapMode appears twice around a nested member, so Clamp comes out only if the whole meta
    // reaches the decoder and the last value wins there too.
    const std::string meta = R"({"format":"RGB24","wrapMode":"Repeat","extra":{"deep":[1,{"a":null}],"f":0.5},"wrapMode":"Clamp"})";
    const std::string index = R"({"format":1,"assets":[{"name":"p.png","type":"Texture2D","entry":"p","meta":)" + meta + "}]}";
    const auto bundle = AssetBundle::LoadFromMemory(Zip({{"bundle.json", Bytes(index)}, {"p", Png(2, 2)}}));
    ASSERT_NE(bundle, nullptr);
    const auto texture = bundle->LoadAsset<Texture2D>("p.png");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format(), TextureFormat::RGB24);
    EXPECT_EQ(texture->wrapMode(), TextureWrapMode::Clamp);
}

}  // namespace
