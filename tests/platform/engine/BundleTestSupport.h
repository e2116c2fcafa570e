#pragma once
// Shared by the bundle, asset, scene-loading and package tests: a fixture that leaves no bundle
// loaded, pictures to pack, and waiting for asynchronous operations frame by frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/assets/AssetBundleBuilder.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/assets/Texture2D.h"

namespace enginetest {

class BundleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine::Console::SetEcho(false);
        listener_ = engine::Console::AddLogListener([this](const std::string& text, const std::string&, int type) {
            if (type == static_cast<int>(engine::LogType::Error)) errors.push_back(text);
        });
    }
    void TearDown() override {
        engine::AssetBundle::UnloadAllAssetBundles(true);
        EngineTest::TearDown();
        engine::Console::RemoveLogListener(listener_);
        engine::Console::SetEcho(true);
    }

    // Runs frames until the operation is done; worker threads may need real time, so each frame
    // waits a little. False if it never finished.
    static bool WaitDone(const engine::AsyncOperation& op, std::vector<float>* progress = nullptr) {
        for (int i = 0; i < 5000 && !op.isDone(); ++i) {
            if (progress) progress->push_back(op.progress());
            Frame(0.02);
            if (!op.isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return op.isDone();
    }

    // A PNG of w x h pixels whose bottom-left pixel is `corner`.
    static std::vector<uint8_t> Png(int w, int h, engine::Color32 corner = {255, 0, 0, 255}) {
        auto t = engine::Texture2D::Create(w, h);
        t->SetPixel(0, 0, corner.ToColor());
        return t->EncodeToPNG();
    }

    static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

    std::vector<std::string> errors;

private:
    int listener_ = 0;
};

}  // namespace enginetest
