// The AAC pieces against the ffmpeg command line, which runs the same libavcodec:
//  - encoding 60 s of mono 44.1 kHz speech-like PCM through AudioEncoder (its 10 ms pacing off,
//    every frame taken as soon as the last is done) against ffmpeg -c:a aac on the same WAV;
//  - mixing a 3-minute song with a voice into an MP3 with SingSongEncoder against ffmpeg's amix
//    into libmp3lame at the same VBR quality;
//  - the signal-to-noise ratio of an encode and decode round trip of speech-like audio, against
//    ffmpeg's own round trip at the same bit rate (a rate: higher is better).
// Without the ffmpeg program the benchmarks say so instead of giving a figure.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"
#include "audio/AacTestSupport.h"
#include "audio/AACDecodeHandel.h"
#include "audio/AudioEncoder.h"
#include "audio/SingSongEncoder.h"
#include "platform/mixer/WavFile.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 44100;
constexpr int kQuality = 70;  // kbit/s per channel, as the recorders use it

bool HaveFfmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

fs::path Temp(const std::string& name) { return fs::temp_directory_path() / ("zorv_aac_bench_" + name); }

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<int16_t> ReadRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<int16_t> out(fs::file_size(path) / 2);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 2));
    return out;
}

}  // namespace

ZORV_BENCH(aac_encode_60s) {
    const std::string name = "AudioEncoder, 60 s mono 44.1 kHz to AAC";
    if (!HaveFfmpeg()) return bench::Note(name, "the ffmpeg program is missing: no anchor");
    const auto pcm = aactest::SpeechLike(60.0, kRate);
    const fs::path wav = Temp("speech.wav");
    mixer::WriteWav16(wav.string(), kRate, 1, pcm);
    // Whole frames only (the ring keeps a partial one), and one stays in the look-ahead.
    const size_t expected = pcm.size() / 1024 - 1;
    size_t frames = 0;
    const double ours = bench::TimePerCall(
        [&] {
            Base::AudioEncoder encoder(kRate, 1, kQuality, static_cast<uint32_t>(pcm.size() * 2));
            encoder.SetPassInterval(std::chrono::milliseconds(0));
            std::atomic<size_t> done{0};
            encoder.Start([&](const uint8_t*, int) { ++done; }, {});
            encoder.EncodeBuffer(reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<uint32_t>(pcm.size() * 2));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (done.load() < expected && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            encoder.Stop();
            frames = done.load();
        },
        0.0, 3);
    const std::string command = "ffmpeg -v quiet -y -i '" + wav.string() + "' -c:a aac -b:a " +
                                std::to_string(kQuality) + "k -f adts /dev/null";
    bool ran = true;
    const double anchor = bench::TimePerCall([&] { ran = Run(command) && ran; }, 0.0, 3);
    if (!ran || frames != expected) bench::Note(name, "the anchor or our encoder did not finish");
    else bench::Report(name, ours, "ffmpeg -c:a aac, same WAV", anchor, "s", bench::Kind::Cost);
    fs::remove(wav);
}

ZORV_BENCH(sing_song_mp3_3min) {
    const std::string name = "SingSongEncoder, 3 min song + voice to MP3";
    if (!HaveFfmpeg()) return bench::Note(name, "the ffmpeg program is missing: no anchor");
    constexpr double kSeconds = 180;
    std::vector<int16_t> song(static_cast<size_t>(kSeconds * kRate) * 2);
    for (size_t i = 0; i < song.size() / 2; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double root = 220.0 * std::pow(2.0, static_cast<int>(t) % 12 / 12.0);
        song[2 * i] = static_cast<int16_t>(7000 * std::sin(2 * M_PI * root * t));
        song[2 * i + 1] = static_cast<int16_t>(7000 * std::sin(2 * M_PI * root * 1.5 * t));
    }
    const auto voice = aactest::SpeechLike(kSeconds, kRate);
    const fs::path songWav = Temp("song.wav"), voicePcm = Temp("voice.pcm"), voiceRaw = Temp("voice.raw");
    const fs::path ours = Temp("ours.mp3"), theirs = Temp("theirs.mp3");
    mixer::WriteWav16(songWav.string(), kRate, 2, song);
    {
        std::ofstream out(voicePcm, std::ios::binary);
        const uint8_t header[8] = {'P', 'C', 'M', 1, kRate & 0xFF, (kRate >> 8) & 0xFF, 0, 0};
        out.write(reinterpret_cast<const char*>(header), 8);
        out.write(reinterpret_cast<const char*>(voice.data()), static_cast<std::streamsize>(voice.size() * 2));
        std::ofstream raw(voiceRaw, std::ios::binary);
        raw.write(reinterpret_cast<const char*>(voice.data()), static_cast<std::streamsize>(voice.size() * 2));
    }
    bool done = true;
    const double oursSeconds = bench::TimePerCall(
        [&] {
            Base::SingSongEncoder e(songWav.string(), 1.0f, 1.0f, voicePcm.string(), 1.0f, nullptr, 1.0f, 0, ours.string(),
                                    kQuality, kRate, 2);
            while (!e.IsDone() && !e.HasFailed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            done = done && e.IsDone();
        },
        0.0, 3);
    const int lameQuality = (100 - kQuality) / 10;
    const std::string command = "ffmpeg -v quiet -y -i '" + songWav.string() + "' -f s16le -ar 44100 -ac 1 -i '" +
                                voiceRaw.string() + "' -filter_complex amix=inputs=2:duration=first -c:a libmp3lame -q:a " +
                                std::to_string(lameQuality) + " '" + theirs.string() + "'";
    bool ran = true;
    const double anchor = bench::TimePerCall([&] { ran = Run(command) && ran; }, 0.0, 3);
    if (!done || !ran) bench::Note(name, "the anchor or our encoder did not finish");
    else bench::Report(name, oursSeconds, "ffmpeg amix into libmp3lame", anchor, "s", bench::Kind::Cost);
    for (const auto& p : {songWav, voicePcm, voiceRaw, ours, theirs}) fs::remove(p);
}

ZORV_BENCH(aac_round_trip_snr) {
    const std::string name = "AAC round trip SNR, speech-like 10 s";
    if (!HaveFfmpeg()) return bench::Note(name, "the ffmpeg program is missing: no anchor");
    const auto pcm = aactest::SpeechLike(10.0, kRate);
    // Ours: the encoder and decoder handles over the native library.
    const auto frames = aactest::EncodeFrames(pcm, kRate, 1, kQuality);
    Base::AACDecodeHandel decoder;
    std::vector<int16_t> decoded;
    for (const auto& f : frames) {
        int n = 0;
        const uint8_t* out = decoder.DecodeFrameBuffer(f.data(), static_cast<int>(f.size()), n);
        const auto* s = reinterpret_cast<const int16_t*>(out);
        if (out) decoded.insert(decoded.end(), s, s + n / 2);
    }
    // ffmpeg's: the same WAV through its AAC encoder and decoder at the same bit rate.
    const fs::path wav = Temp("snr.wav"), adts = Temp("snr.aac"), raw = Temp("snr.raw");
    mixer::WriteWav16(wav.string(), kRate, 1, pcm);
    const bool ran = Run("ffmpeg -v quiet -y -i '" + wav.string() + "' -c:a aac -b:a " + std::to_string(kQuality) +
                         "k -f adts '" + adts.string() + "'") &&
                     Run("ffmpeg -v quiet -y -i '" + adts.string() + "' -f s16le -ac 1 '" + raw.string() + "'");
    if (!ran) {
        bench::Note(name, "the ffmpeg commands failed");
    } else {
        const double ours = aactest::BestSnr(pcm, decoded, 4096);
        const double theirs = aactest::BestSnr(pcm, ReadRaw(raw), 4096);
        bench::Report(name, ours, "ffmpeg aac round trip, same bit rate", theirs, "dB", bench::Kind::Rate);
        char diff[64];
        std::snprintf(diff, sizeof diff, "%+.2f dB against the anchor", ours - theirs);
        bench::Note(name, diff);
    }
    for (const auto& p : {wav, adts, raw}) fs::remove(p);
}
