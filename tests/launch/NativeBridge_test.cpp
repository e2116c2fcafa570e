// The host side of the device conversation: requests with ids and callbacks, the message forms the
// receiver parses, and delivery on the main thread.
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LaunchTestSupport.h"
#include "launch/natives/DeviceMessages.h"
#include "launch/natives/DeviceNativeHelper.h"
#include "launch/NativeFunctions.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/scene/ObjectMessage.h"

namespace {

using launchtest::kError;
using launchtest::kException;
using launchtest::kLog;
using launchtest::kWarning;
using natives::DialogAnswer;

// Drives both directions of the request and answer exchange. A request gets a new id and leaves
// its callback waiting; the answer travels as a text such as "NativeDialog|0|7", which names the
// kind, the value and the id, and a frame delivers it. Tests either let the profile answer through
// Frame() or call Deliver to hand the receiver a text of their own at once. The two are mixed on
// purpose, to show that an id is answered once and a later answer finds nothing waiting. Requests,
// ids and the dialog flag are static state, so tests read lastRequestId() right after asking.
class NativeBridgeTest : public launchtest::LaunchTest {
protected:
    // At once, as if the device layer's message had just been taken off the queue.
    static void Deliver(const std::string& method, const std::string& text) {
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(engine::DeliverMessage("NativeInterfaceHelper", method, text));
    }
};

// Records what a callback received. Record() captures this, so an Answer must stay at the same
// address until its callback has run or can no longer run.
struct Answer {
    bool called = false;
    bool value = false;
    bool onMainThread = false;
    int calls = 0;
    NativeFunctions::Callback Record() {
        return [this](bool b) {
            called = true;
            value = b;
            onMainThread = engine::IsMainThread();
            ++calls;
        };
    }
};

// Each case checks the whole life of one dialog: flag up and callback silent right after the call,
// then flag down, id no longer pending and exactly one call after the frame. The one-button form
// must give true even when the profile says Cancel.
TEST_F(NativeBridgeTest, DialogAnswerOfTheProfileReachesTheCallbackOnTheMainThreadNextFrame) {
    struct Case {
        DialogAnswer profile;
        bool oneButton;
        bool expected;
    } cases[] = {
        {DialogAnswer::Ok, false, true},
        {DialogAnswer::Cancel, false, false},
        {DialogAnswer::Ok, true, true},
        // A one-button dialog has no cancel button to press: the empty label reached the device.
        {DialogAnswer::Cancel, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "profile " << static_cast<int>(c.profile) << " oneButton " << c.oneButton);
        ChangeProfile([&](natives::DeviceProfile& p) { p.dialog = c.profile; });
        Answer answer;
        if (c.oneButton)
            NativeFunctions::ShowNativeDialog("Title", "Message", "OK", answer.Record());
        else
            NativeFunctions::ShowNativeDialog("Title", "Message", "OK", "Cancel", answer.Record());
        // The id must be read before another request is made, since the log texts checked below
        // contain it.
        const int id = NativeFunctions::lastRequestId();
        EXPECT_TRUE(NativeFunctions::isShowingDialog());
        EXPECT_FALSE(answer.called) << "answers come through the message queue, never at once";
        Frame();
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.value, c.expected);
        EXPECT_TRUE(answer.onMainThread);
        EXPECT_FALSE(NativeFunctions::isShowingDialog());
        EXPECT_FALSE(NativeFunctions::IsPending(id));
        EXPECT_EQ(Logged(kLog, "ShowNativeDialog : " + std::to_string(id) + "    Message").size(), 1u);
        EXPECT_EQ(Logged(kLog, "OnNativeDialogCallback : " + std::to_string(id) + "    " +
                                   (c.expected ? "True" : "False"))
                      .size(),
                  1u);
    }
}

// The second dialog is answered by hand before the first. Value 1 means cancel, so second gets
// false while first stays untouched, which shows that answers are matched by id and not by order
// of asking.
TEST_F(NativeBridgeTest, BackToBackDialogsGetConsecutiveIdsAndAnAnswerCallsOnlyItsOwnCallback) {
    Answer first, second;
    NativeFunctions::ShowNativeDialog("A", "first", "OK", "Cancel", first.Record());
    const int n = NativeFunctions::lastRequestId();
    NativeFunctions::ShowNativeDialog("B", "second", "OK", "Cancel", second.Record());
    EXPECT_EQ(NativeFunctions::lastRequestId(), n + 1);

    Deliver("NativeCallback2", "NativeDialog|1|" + std::to_string(n + 1));
    EXPECT_FALSE(first.called);
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(second.value);

    // The profile's own answers arrive now: the first is taken, the second finds nothing waiting.
    Frame();
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(first.value);
    EXPECT_EQ(second.calls, 1);
    // The profile also answers the second dialog, but its callback was used up by the hand-made
    // message, so that answer ends as exactly one warning.
    EXPECT_EQ(Logged(kWarning, "no request " + std::to_string(n + 1) + " is waiting").size(), 1u);
}

// One good request waits while fourteen odd messages pass by, and it must still be answered
// normally afterwards. The messages fall into three groups: a missing field is an error, an
// unusable or unknown id is a warning, and a kind without a handler or an empty text leaves only
// the receipt line.
TEST_F(NativeBridgeTest, MalformedMessagesAreLoggedAndDroppedWithoutTouchingWaitingRequests) {
    struct Case {
        std::string message;
        int logType;         // -1: nothing beyond the receipt line
        std::string logged;  // part of the message logged
        // True for a NativeDialog message that has both its value and an id field, even when the
        // id is unusable: the dialog is taken as closed before the id is resolved.
        // "NativeDialog|0" lacks the id field and leaves the flag up.
        bool clearsDialog;
    } cases[] = {
        {"NativeDialog", kError, "NativeDialog message without its value", false},
        {"NativeDialog|0", kError, "NativeDialog message without its request id", false},
        {"GetPermission|0", kError, "GetPermission message without its request id", false},
        {"PickPhoto", kError, "PickPhoto message without its image path", false},
        {"Headset", kError, "Headset message without its value", false},
        {"NativeDialog|0|abc", kWarning, "request id \"abc\" is not a number", true},
        {"NativeDialog|0|", kWarning, "is not a number", true},
        {"NativeDialog|0|99999999999999999999", kWarning, "is not a number", true},
        {"NativeDialog|0|123456", kWarning, "no request 123456 is waiting", true},
        {"GetPermission|0|-7", kWarning, "no request -7 is waiting", false},
        {"Headset|0", -1, "", false},
        {"Shake|0|1", -1, "", false},
        {"", -1, "", false},
        {"||||", -1, "", false},
    };
    Answer waiting;
    // Cancel is chosen so that a leak would show. The malformed dialog messages carry 0, which
    // means OK, so if one of them reached the waiting callback it would record true instead of the
    // false expected at the end.
    ChangeProfile([](natives::DeviceProfile& p) { p.dialog = DialogAnswer::Cancel; });
    NativeFunctions::ShowNativeDialog("T", "waiting", "OK", "Cancel", waiting.Record());
    const int id = NativeFunctions::lastRequestId();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The counts below expect exactly one matching line, so lines from earlier cases have to
        // go first.
        ClearLog();
        // Reopen the dialog flag the previous case may have cleared.
        NativeFunctions::ShowNativeDialog("T", "flag", "OK", "Cancel", nullptr);
        Deliver("NativeCallback2", c.message);
        EXPECT_EQ(Logged(kLog, "NativeCallback2 : \n" + c.message).size(), 1u);
        if (c.logType >= 0) {
            EXPECT_EQ(Logged(c.logType, c.logged).size(), 1u);
        }
        // Warnings and silent cases must not produce an error line as well.
        if (c.logType != kError) {
            EXPECT_TRUE(Logged(kError).empty());
        }
        EXPECT_EQ(NativeFunctions::isShowingDialog(), !c.clearsDialog);
        EXPECT_FALSE(waiting.called);
        EXPECT_TRUE(NativeFunctions::IsPending(id));
    }
    // This frame also brings the answers for the dialogs opened in the loop with a null callback;
    // they must not disturb the one that counts.
    Frame();
    EXPECT_EQ(waiting.calls, 1);
    EXPECT_FALSE(waiting.value);
}

// All nine requests are outstanding before a single frame answers them, so each answer has to find
// its own callback by id. The two refused types are 2 and 5; the other seven must come back
// granted.
TEST_F(NativeBridgeTest, PermissionsAreAnsweredPerTypeAsTheProfileSays) {
    ChangeProfile([](natives::DeviceProfile& p) {
        p.SetGranted(static_cast<int>(NativeFunctions::PermissionType::CAMERA), false);
        p.SetGranted(static_cast<int>(NativeFunctions::PermissionType::MICROPHONE), false);
    });
    // Sized up front because each callback points into the vector; growing it later would move the
    // elements and leave those pointers dangling.
    std::vector<Answer> answers(9);
    for (int type = 1; type <= 9; ++type)
        NativeFunctions::GetPermission(static_cast<NativeFunctions::PermissionType>(type), answers[type - 1].Record());
    Frame();
    for (int type = 1; type <= 9; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(answers[type - 1].calls, 1);
        EXPECT_EQ(answers[type - 1].value, type != 2 && type != 5);
        EXPECT_TRUE(answers[type - 1].onMainThread);
    }

    // Any value but "0" is a refusal; a dialog answer for a permission id does not touch the flag.
    Answer asked;
    NativeFunctions::GetPermission(NativeFunctions::PermissionType::STORAGE, asked.Record());
    // The refusal is delivered before the profile's own answer, which is still queued. That later
    // answer must not call the callback again, hence the second check of calls after the frame.
    Deliver("NativeCallback2", "GetPermission|2|" + std::to_string(NativeFunctions::lastRequestId()));
    EXPECT_EQ(asked.calls, 1);
    EXPECT_FALSE(asked.value);
    Frame();
    EXPECT_EQ(asked.calls, 1);
}

// Two hundred texts are sent from a second thread while the main thread runs no frame. None may
// arrive before Frame(), and then all must arrive in sending order, on the main thread.
TEST_F(NativeBridgeTest, MessagesSentFromOtherThreadsArriveInOrderOnTheMainThread) {
    std::vector<std::string> received;
    // Atomic because the callback would run on the device thread in the very failure this counter
    // is meant to catch.
    std::atomic<int> offMain{0};
    NativeInterfaceHelper::SetScriptCallback([&](const std::string& s) {
        if (!engine::IsMainThread()) ++offMain;
        received.push_back(s);
    });
    // A request answered already: a second answer for it must find nothing waiting.
    Answer late;
    NativeFunctions::GetPermission(NativeFunctions::PermissionType::SMS, late.Record());
    const int lateId = NativeFunctions::lastRequestId();
    Frame();
    ASSERT_EQ(late.calls, 1);

    constexpr int kCount = 200;
    std::thread device([&] {
        for (int i = 0; i < kCount; ++i) natives::DeviceMessages::Callback("line " + std::to_string(i));
        natives::NativeHelper::getPermission(lateId, 8);  // answered although no one waits any more
    });
    // Joining first means every text is already queued when the emptiness check runs, so an empty
    // list proves the texts wait for a frame and not merely that the thread was slow.
    device.join();
    EXPECT_TRUE(received.empty());
    Frame();
    ASSERT_EQ(received.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(received[i], "line " + std::to_string(i));
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(late.calls, 1);
    EXPECT_EQ(Logged(kWarning, "no request " + std::to_string(lateId) + " is waiting").size(), 1u);
}

TEST_F(NativeBridgeTest, LogLinesScriptCallbacksAndPickedPhotosReachTheirPlaces) {
    std::vector<std::string> script, photos;
    NativeInterfaceHelper::SetScriptCallback([&](const std::string& s) { script.push_back(s); });
    NativeInterfaceHelper::SetPhotoPickedHandler([&](const std::string& s) { photos.push_back(s); });

    Deliver("NativeLog", "hello");
    Deliver("NativeLogError", "broken");
    Deliver("NativeCallback", "Echo|x");
    // Only the first bar separates the kind from the path, so a path with a bar in it arrives
    // whole. "PickPhoto|" hands over an empty path, whereas "PickPhoto" without a bar is an error.
    Deliver("NativeCallback2", "PickPhoto|/tmp/a|b.jpg");
    Deliver("NativeCallback2", "PickPhoto|");
    EXPECT_EQ(Logged(kLog, "NATIVE : hello").size(), 1u);
    EXPECT_EQ(Logged(kError, "NATIVE : broken").size(), 1u);
    EXPECT_EQ(Logged(kLog, "NativeCallback : \nEcho|x").size(), 1u);
    EXPECT_EQ(script, std::vector<std::string>{"Echo|x"});
    EXPECT_EQ(photos, (std::vector<std::string>{"/tmp/a|b.jpg", ""}));

    // A handler that throws is logged; the receiver keeps working.
    NativeInterfaceHelper::SetScriptCallback([](const std::string&) { throw std::runtime_error("script failed"); });
    Deliver("NativeCallback", "boom");
    EXPECT_EQ(Logged(kException, "script failed").size(), 1u);
    // The dialog's answer is queued, so this throw happens inside Frame() and must not escape from
    // it.
    NativeFunctions::ShowNativeDialog("T", "M", "OK", [](bool) { throw std::runtime_error("dialog failed"); });
    Frame();
    EXPECT_EQ(Logged(kException, "dialog failed").size(), 1u);
    Deliver("NativeLog", "still here");
    EXPECT_EQ(Logged(kLog, "NATIVE : still here").size(), 1u);
}

}  // namespace
