// The chart's data classes that scripts make: the tempo grid of a section and a classic step.
#include <stdexcept>

#include "EditorTestSupport.h"
#include "editors/BeatSection.h"
#include "editors/ClassicStep.h"

namespace {

using editors::BeatSection;
using editors::ClassicStep;

class ChartDataTest : public editortest::EditorTest {
protected:
    // The order matters: the scripts are set before the host is made, and the host must exist
    // before a test builds a BeatSection, which takes its tempo from the editor and throws without
    // one.
    void SetUp() override {
        EditorTest::SetUp();
        EditorScripts("class('DancingEditor', {})");
        editor = Make<editors::DancingEditor>("ChartEditor");
        editor->m_MusicBPM = 96;
    }
    std::shared_ptr<editors::DancingEditor> editor;
};

TEST_F(ChartDataTest, ANewSectionTakesTheEditorsTempoAndBeatsAndEveryBeatFollowsSectionWideSetters) {
    BeatSection section;
    EXPECT_EQ(section.BPM(), 96.0f);
    EXPECT_EQ(section.BeatsPerSection(), 4);
    EXPECT_EQ(section.LinePerBeat(), 8);
    struct Case {
        float set;
        float stored;
    };
    // Below 10 the editor's 96 is taken, so 9.5 and -3 both store 96. Above 1000 the value is cut
    // to 1000. The limits 10 and 1000 are themselves accepted.
    for (const Case& c : {Case{9.5f, 96}, Case{2000, 1000}, Case{10, 10}, Case{1000, 1000}, Case{-3, 96}}) {
        section.SetBPM(c.set);
        EXPECT_EQ(section.mBPM, c.stored) << c.set;
        EXPECT_EQ(section.mBeatBPMs, std::vector<float>(4, c.stored)) << c.set;
    }
    // There is an upper limit alone: 48 becomes 32, while 16, 0 and -2 are stored as given.
    for (const int lines : {48, 0, -2, 16}) {
        section.SetLinePerBeat(lines);
        const int stored = lines > 32 ? 32 : lines;
        EXPECT_EQ(section.mLinePerBeat, stored);
        EXPECT_EQ(section.mLinePerBeats, std::vector<int>(4, stored)) << lines;
    }
}

TEST_F(ChartDataTest, ChangingTheBeatCountKeepsTheBeatsThatStay) {
    BeatSection section;
    // The fields are written directly, past the setters, so that the beats differ from one another
    // and from the section's 90 and 6. The two beats added below must take the section's values,
    // and the first four must stay as they are.
    section.mBeatBPMs = {100, 101, 102, 103};
    section.mLinePerBeats = {1, 2, 3, 4};
    section.mBPM = 90;
    section.mLinePerBeat = 6;
    section.SetBeatsPerSection(6);
    EXPECT_EQ(section.mBeatBPMs, (std::vector<float>{100, 101, 102, 103, 90, 90}));
    EXPECT_EQ(section.mLinePerBeats, (std::vector<int>{1, 2, 3, 4, 6, 6}));
    section.SetBeatsPerSection(3);
    EXPECT_EQ(section.mBeatBPMs, (std::vector<float>{100, 101, 102}));
    EXPECT_EQ(section.mLinePerBeats, (std::vector<int>{1, 2, 3}));
    // Zero, a negative count and the present count leave the section as it was.
    for (const int unchanged : {0, -1, 3}) {
        section.SetBeatsPerSection(unchanged);
        EXPECT_EQ(section.BeatsPerSection(), 3) << unchanged;
        EXPECT_EQ(section.mBeatBPMs.size(), 3u);
    }
}

TEST_F(ChartDataTest, CopiesShareNothingAndNeedNoEditor) {
    BeatSection original;
    BeatSection copy = original.Copy();
    copy.SetBPM(150);
    copy.mLinePerBeats[0] = 3;
    EXPECT_EQ(original.mBeatBPMs, std::vector<float>(4, 96));
    EXPECT_EQ(original.mLinePerBeats, std::vector<int>(4, 8));
    BeatSection pasted;
    pasted.Paste(copy);
    EXPECT_EQ(pasted.mBeatBPMs, copy.mBeatBPMs);
    // Changing the source after the paste shows that Paste copied the list: the pasted beat keeps
    // 150.
    copy.mBeatBPMs[1] = 1;
    EXPECT_EQ(pasted.mBeatBPMs[1], 150.0f);

    // Destroys the editor's object and drops both references to it, so the constructor below finds
    // no editor to ask.
    engine::Object::DestroyImmediate(objects.back());
    objects.pop_back();
    editor.reset();
    EXPECT_THROW(BeatSection(), std::logic_error);
    BeatSection fromCopy(pasted);  // a copy needs no editor
    EXPECT_EQ(fromCopy.mBeatBPMs, pasted.mBeatBPMs);
}

TEST(ClassicStep, StepStringsJoinTheLevelsCodesAndAnUnsetOrMissingLevelIsRefused) {
    ClassicStep step;
    ClassicStep::SetLevel(step.m_StepDirections, 2, {4, 4, 1});
    // An empty list still counts as set and gives an empty string, whereas level 1, which is never
    // set, throws.
    ClassicStep::SetLevel(step.m_StepDirections, 0, {});
    ClassicStep::SetLevel(step.m_PapaStepDirections, 3, {1, 0, 3});
    EXPECT_EQ(step.GetStepString(2), "441");
    EXPECT_EQ(step.GetStepString(0), "");
    EXPECT_EQ(step.GetPapaStepString(3), "103");
    // std::out_of_range derives from std::logic_error, so this check would accept either. The two
    // below insist on the narrower type.
    EXPECT_THROW(step.GetStepString(1), std::logic_error);
    EXPECT_THROW(step.GetStepString(4), std::out_of_range);
    EXPECT_THROW(step.GetPapaStepString(-1), std::out_of_range);
    EXPECT_EQ(step.m_StepState + step.m_Round + step.m_StepID + step.m_Beat, 0);
}

}  // namespace
