#pragma once
// The demo's sing-room song and the take its bundled WAV holds (demo/sing/notes.json and
// demo/sing/take.wav, written by zorv_make_sing_take): three phrases of six notes in record time,
// sung with light vibrato over a quiet room, with a click 0.3 s in by which the demo times the
// delay from mouth to ear.
#include <vector>

#include "support/SungTake.h"

namespace testsupport {

inline constexpr double kDemoClickSeconds = 0.3;

std::vector<SongNote> DemoSong();
TakeOptions DemoTakeOptions();

}  // namespace testsupport
