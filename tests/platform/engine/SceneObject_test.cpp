// Scene objects: finding them, components by type, scenes and kept objects, layers, type names.
#include "EngineTestSupport.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/core/Layers.h"

using namespace engine;
using namespace enginetest;

namespace {

// The pair lets the tests tell a lookup by base class from one by exact type.
class Marker : public Behaviour {};
class SpecialMarker : public Marker {};

using SceneObjectTest = EngineTest;

// Two objects are named B: Root/A/B is active, while Root/Hidden/B is inactive only through its
// parent, so a search has to check the whole chain of ancestors.
TEST_F(SceneObjectTest, FindByNameAndPathSkipsInactive) {
    auto root = SceneObject::Create("Root");
    auto a = Child(root, "A");
    auto b = Child(a, "B");
    auto hidden = Child(root, "Hidden");
    auto deep = Child(hidden, "B");
    hidden->SetActive(false);

    EXPECT_EQ(SceneObject::Find("B"), b);
    // Without a leading slash a path may start at any depth, here at A below Root; with one, its
    // first part must be a root.
    EXPECT_EQ(SceneObject::Find("A/B"), b);
    EXPECT_EQ(SceneObject::Find("/Root/A/B"), b);
    EXPECT_EQ(SceneObject::Find("/A/B"), nullptr);  // A is not a root
    EXPECT_EQ(SceneObject::Find("Hidden"), nullptr);
    EXPECT_EQ(SceneObject::Find("Hidden/B"), nullptr);
    // The first four leave an empty part in the path, which matches nothing; the last is a
    // well-formed name that no object has.
    for (const char* bad : {"", "/", "A/", "A//B", "Nobody"}) EXPECT_EQ(SceneObject::Find(bad), nullptr) << bad;

    // A transform finds inactive children too.
    EXPECT_EQ(root->transform()->Find("Hidden/B"), deep->transform());
    EXPECT_EQ(root->transform()->Find("A/C"), nullptr);

    // The other B is still under the inactive Hidden, so no B is left to find.
    b->SetActive(false);
    EXPECT_EQ(SceneObject::Find("B"), nullptr);
    Object::DestroyImmediate(a);
    EXPECT_EQ(SceneObject::Find("A"), nullptr);
}

TEST_F(SceneObjectTest, ComponentsByTypeInChildrenAndParents) {
    auto root = SceneObject::Create("Root");
    auto mid = Child(root, "Mid");
    auto leaf = Child(mid, "Leaf");
    auto off = Child(root, "Off");
    auto onLeaf = leaf->AddComponent<SpecialMarker>();
    auto onOff = off->AddComponent<Marker>();
    off->SetActive(false);

    EXPECT_EQ(root->GetComponent<Marker>(), nullptr);
    EXPECT_EQ(leaf->GetComponent<Marker>(), onLeaf);  // base class matches
    EXPECT_EQ(leaf->GetComponent<Behaviour>(), onLeaf);
    EXPECT_EQ(root->GetComponentInChildren<Marker>(), onLeaf);
    // The Marker on Off is skipped by default, which leaves one; passing true counts inactive
    // objects too and gives two.
    EXPECT_EQ(root->GetComponentsInChildren<Marker>().size(), 1u);
    EXPECT_EQ(root->GetComponentsInChildren<Marker>(true).size(), 2u);
    // The starting object is held to the same rule: being inactive, it hides even its own
    // component unless the flag is passed.
    EXPECT_EQ(off->GetComponentInChildren<Marker>(), nullptr);
    EXPECT_EQ(off->GetComponentInChildren<Marker>(true), onOff);
    // The search upward begins at the object itself, so it returns Leaf's own Transform and not
    // Mid's.
    EXPECT_EQ(onLeaf->GetComponentInParent<Transform>(), leaf->transform());
    // Mid's only SpecialMarker is below it, on Leaf, and this search never goes down.
    EXPECT_EQ(mid->transform()->GetComponentInParent<SpecialMarker>(), nullptr);
    EXPECT_EQ(leaf->GetComponentInParent<Marker>(), onLeaf);
    EXPECT_EQ(root->GetComponentsInChildren<Transform>().size(), 3u);  // Off is inactive

    auto second = leaf->AddComponent<Marker>();
    const auto both = leaf->GetComponents<Marker>();
    ASSERT_EQ(both.size(), 2u);
    // Components keep the order they were added in: the SpecialMarker is at 0 and this one at 1.
    // Once the first is destroyed, the second becomes the answer for Marker, but not for
    // SpecialMarker, since a base object does not match a derived type.
    EXPECT_EQ(both[1], second);
    Object::DestroyImmediate(onLeaf);
    EXPECT_EQ(leaf->GetComponent<Marker>(), second);
    EXPECT_EQ(leaf->GetComponent<SpecialMarker>(), nullptr);
}

TEST_F(SceneObjectTest, ComponentsByRegisteredTypeName) {
    ASSERT_TRUE(ComponentRegistry::Register<Marker>("Marker", [](std::vector<ComponentRegistry::Field>& out) {
        out.push_back({"speed", "float"});
    }));
    EXPECT_FALSE(ComponentRegistry::Register<Marker>("Marker"));  // taken
    // The refused second registration had no field callback, and the single "speed" field of the
    // first is still there.
    EXPECT_EQ(ComponentRegistry::Fields("Marker").size(), 1u);

    auto obj = SceneObject::Create("o");
    auto added = obj->AddComponent("Marker");
    ASSERT_NE(std::dynamic_pointer_cast<Marker>(added), nullptr);
    EXPECT_EQ(obj->GetComponent("Marker"), added);
    // Lookup by name also matches a base class, as the typed lookup does.
    EXPECT_EQ(obj->GetComponent("Behaviour"), added);
    EXPECT_EQ(obj->GetComponent("Transform"), obj->transform());
    EXPECT_EQ(obj->AddComponent("Transform"), nullptr);  // one per object
    EXPECT_EQ(obj->AddComponent("NoSuchType"), nullptr);
    EXPECT_EQ(obj->GetComponent("NoSuchType"), nullptr);
    EXPECT_EQ(obj->AddComponent<Transform>(), nullptr);
    // The Transform that came with the object plus the Marker; the refused additions left nothing
    // behind.
    EXPECT_EQ(obj->components().size(), 2u);
}

TEST_F(SceneObjectTest, ScenesUnloadTheirRootsButNotKeptOnes) {
    auto first = SceneManager::GetActiveScene();
    auto level = SceneManager::CreateScene("Level");
    // New objects go into the active scene, so Level has to be active before they are created.
    ASSERT_TRUE(SceneManager::SetActiveScene(level));
    auto inLevel = SceneObject::Create("InLevel");
    auto levelChild = Child(inLevel, "Child");
    auto kept = SceneObject::Create("Kept");
    SceneObject::DontDestroyOnLoad(kept->transform().get());  // a component means its object
    SceneObject::DontDestroyOnLoad(levelChild.get());         // not a root: refused
    EXPECT_EQ(inLevel->scene(), level);
    // The refused call did not move the child: it stays with its root's scene and is destroyed
    // with it below.
    EXPECT_EQ(levelChild->scene(), level);
    EXPECT_EQ(kept->scene(), SceneManager::keptScene());
    EXPECT_EQ(SceneObject::Find("Kept"), kept);

    ASSERT_TRUE(SceneManager::UnloadScene(level));
    EXPECT_TRUE(inLevel->IsDestroyed());
    EXPECT_TRUE(levelChild->IsDestroyed());
    EXPECT_FALSE(level->isLoaded());
    EXPECT_FALSE(kept->IsDestroyed());
    // Level was the active scene when it was unloaded, so the remaining scene takes over.
    EXPECT_EQ(SceneManager::GetActiveScene(), first);
    EXPECT_EQ(SceneManager::GetSceneByName("Level"), nullptr);

    // The test's pointer keeps the Scene object alive after the unload, but an unloaded scene can
    // be neither unloaded again nor made active.
    EXPECT_FALSE(SceneManager::UnloadScene(level));  // not loaded any more
    EXPECT_FALSE(SceneManager::UnloadScene(SceneManager::keptScene()));
    EXPECT_FALSE(SceneManager::UnloadScene(first));  // the last loaded scene
    EXPECT_FALSE(SceneManager::SetActiveScene(level));
}

TEST(Layers, NamesAndMasks) {
    EXPECT_EQ(Layers::NameToLayer("Default"), 0);
    EXPECT_EQ(Layers::NameToLayer("Ignore Raycast"), 2);
    const int roles = Layers::NameToLayer("Roles");
    const int effect = Layers::NameToLayer("RoleEffect");
    // Both named layers sit at 8 or above, clear of built-in slots such as 0 and 2.
    EXPECT_GE(roles, 8);
    EXPECT_GE(effect, 8);
    EXPECT_NE(roles, effect);
    EXPECT_EQ(Layers::LayerToName(roles), "Roles");
    EXPECT_EQ(Layers::NameToLayer("Nope"), -1);
    // Layers run from 0 to 31, one for each bit of a 32-bit mask, so 32 is the first index out of
    // range.
    EXPECT_EQ(Layers::LayerToName(32), "");
    // Unknown names add no bit. Default is layer 0 and gives 1; if Roles were layer 8, the mask
    // would be 1 | 256 = 257.
    EXPECT_EQ(Layers::GetMask({"Default", "Roles", "Nope"}), 1u | (1u << roles));
    EXPECT_FALSE(Layers::SetLayerName(2, "Mine"));      // built-in slot
    EXPECT_FALSE(Layers::SetLayerName(20, "Roles"));    // taken name
    EXPECT_TRUE(Layers::SetLayerName(20, "Mine"));
    EXPECT_EQ(Layers::NameToLayer("Mine"), 20);

    auto obj = SceneObject::Create("o");
    EXPECT_TRUE(obj->SetLayer(roles));
    EXPECT_FALSE(obj->SetLayer(32));
    // The refused index 32 leaves the earlier layer in place.
    EXPECT_EQ(obj->layer(), roles);
    // This test runs without the engine fixture, so it removes its object itself.
    Object::DestroyImmediate(obj);
}

}  // namespace
