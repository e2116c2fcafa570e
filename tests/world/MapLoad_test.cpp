// MapData.LoadMap: a scene's map from the game's resources, nothing for a scene without one, and
// nothing (with the reason logged) for a resource that is not a map.
#include <gtest/gtest.h>

#include "resources/ResourceTestGame.h"
#include "support/LogCapture.h"
#include "world/MapData.h"

namespace {

using testsupport::Resource;

MapData Sample() {
    MapData map;
    map.mStartX = 1.5f;
    map.mWidth = 4;
    map.mLength = 2;
    map.mUnit = 1;
    map.mMapInfo = {{0b1010, 0b0101}};
    return map;
}

}  // namespace

TEST(MapLoad, ScenesFindTheirMapsByName) {
    testsupport::TestGame game;
    Base::NewResourceDatas list;
    const std::string map = WriteMapData(Sample());
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"Scene/MapData/Hall.bytes", map},
                                      {"Scene/MapData/Garden.bytes", "plain text, not a map"}}) {
        const Resource r{name, testsupport::Bundle(name, {{name, bytes}}), {}, 0, {}};
        testsupport::AddRecord(list, r, FileHelper::GetCrc(r.bytes));
        game.Download(r);
    }
    game.PackageFile("NewResourceList.ab", testsupport::Serialize(list));
    game.Install();
    Base::ResourceManager::Instance().Init();

    const auto hall = MapData::LoadMap("Hall");
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(*hall, Sample());
    EXPECT_EQ(MapData::LoadMap("Cellar"), nullptr);
    testsupport::LogCapture log;
    EXPECT_EQ(MapData::LoadMap("Garden"), nullptr);
    EXPECT_TRUE(log.Has(testsupport::LogCapture::kWarning, "Scene/MapData/Garden.bytes is not a walk map")) << log.Last();
}
