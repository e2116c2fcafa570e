#pragma once
// Shared by the bundle, asset, scene-loading and package tests: a fixture that leaves no bundle
// loaded and captures what the engine's console reports, pictures to pack, and waiting for
// asynchronous operations frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/assets/AssetBundleBuilder.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/AsyncOperation.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

namespace enginetest {

class BundleTest : public EngineTest {
protected:
    void TearDown() override {
        engine::AssetBundle::UnloadAllAssetBundles(true);
        EngineTest::TearDown();
    }

    // Runs frames until the operation is done; worker threads may need real time, so each frame
    // waits a little. False if it never finished.
    static bool WaitDone(const engine::AsyncOperation& op, std::vector<float>* progress = nullptr) {
        return op.isDone() || testsupport::WaitUntil([&] { return op.isDone(); }, [&] {
                   if (progress) progress->push_back(op.progress());
                   Frame(0.02);
               });
    }

    // A PNG of w x h pixels whose bottom-left pixel is `corner`.
    static std::vector<uint8_t> Png(int w, int h, engine::Color32 corner = {255, 0, 0, 255}) {
        auto t = engine::Texture2D::Create(w, h);
        t->SetPixel(0, 0, corner.ToColor());
        return t->EncodeToPNG();
    }

    static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

    // The errors the engine's console reported since the test began or the log was cleared.
    std::vector<std::string> Errors() const { return log.Texts(testsupport::LogCapture::kError); }

    testsupport::LogCapture log{testsupport::LogSource::Console};
};

}  // namespace enginetest
