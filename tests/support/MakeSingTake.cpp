// Writes the demo's sing-room song and take (run once; the files are committed in demo/sing):
//   zorv_make_sing_take OUT_FOLDER [TRANSPOSE_SEMITONES]  ->  OUT_FOLDER/notes.json, OUT_FOLDER/take.wav
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/mixer/WavFile.h"
#include "support/DemoSingTake.h"

// Exits with 2 on a wrong argument count, 1 when the output cannot be written and 0 otherwise. A
// TRANSPOSE_SEMITONES that is not a number reads as 0, since atof reports no error.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: zorv_make_sing_take OUT_FOLDER [TRANSPOSE_SEMITONES]\n");
        return 2;
    }
    const std::filesystem::path out(argv[1]);
    testsupport::TakeOptions options = testsupport::DemoTakeOptions();
    if (argc == 3) options.transpose = std::atof(argv[2]);
    const testsupport::Take take = testsupport::SingTake(testsupport::DemoSong(), options);
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    std::ofstream notes(out / "notes.json", std::ios::binary);
    notes << testsupport::NotesJson(testsupport::DemoSong());
    notes.close();
    // The close above flushes the notes, so a failed write shows in the stream's state here. The
    // take is written only when the folder and the notes succeeded.
    if (ec || !notes || !mixer::WriteWav16((out / "take.wav").string(), take.rate, 1, take.samples)) {
        std::fprintf(stderr, "zorv_make_sing_take: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
