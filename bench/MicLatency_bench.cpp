// Latency from a sample entering the microphone (the file driver at real-time pace) to the ADTS
// frame that first carries it leaving the AAC encoder: microphone recorder -> AudioEncoder, as a
// voice recording runs. A click every 100 ms, each at a different place in its AAC frame, is found
// again in the decoded frames; its latency is the time that frame left the encoder less the time
// the driver delivered the click. Median and 99th percentile, against one AAC frame plus 20 ms.
//
// The AAC-LC encoder itself holds input back: a frame comes out only after the frames it overlaps
// with have gone in (its priming and look-ahead). The second pair of figures is what our pipeline
// adds beyond that: the time a frame left the encoder less the time the driver delivered the last
// sample the codec needed for it, against the 20 ms of the recorder's and encoder's 10 ms passes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Bench.h"
#include "audio/AACEncodeHandel.h"
#include "audio/AudioEncoder.h"
#include "audio/MicRecorder.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"
#include "platform/mixer/WavFile.h"
#include "support/WaitUntil.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr int kFrame = 1024;
constexpr int kClicks = 60;
constexpr int kClickSpacing = kRate / 10;

struct Emitted {
    std::mutex lock;
    std::vector<clock_type::time_point> times;
    std::vector<uint8_t> stream;
};

// The decoded stream, 16-bit mono; empty when it cannot be read.
std::vector<int16_t> Decode(const std::string& path) {
    std::vector<int16_t> out;
    mixer::System* system = nullptr;
    mixer::System::Create(&system);
    system->SetOutput(mixer::OutputType::NoSoundNrt);
    system->Init(1);
    mixer::Sound* sound = nullptr;
    if (system->CreateSound(path, mixer::mode::CreateSample, nullptr, &sound) == mixer::Result::Ok) {
        uint32_t bytes = 0;
        sound->GetLength(bytes, mixer::TimeUnit::PcmBytes);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        if (bytes > 0 && sound->Lock(0, bytes, &p1, &p2, &l1, &l2) == mixer::Result::Ok) {
            out.assign(static_cast<int16_t*>(p1), static_cast<int16_t*>(p1) + l1 / 2);
            sound->Unlock(p1, p2, l1, l2);
        }
    }
    system->Release();
    return out;
}

// Input frames the codec takes before its first frame comes out.
int CodecHoldBack() {
    Base::AACEncodeHandel codec(kRate, 1, 70);
    codec.Start();
    std::vector<uint8_t> silence(static_cast<size_t>(codec.SamplePerFrame()) * 2, 0);
    for (int fed = 1; fed <= 8; ++fed) {
        int out = 0;
        codec.EncodeFrameBuffer(silence.data(), static_cast<int>(silence.size()), static_cast<int>(silence.size()), out);
        if (out > 0) return fed;
    }
    return -1;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace

ZORV_BENCH(mic_to_adts_latency) {
    const auto dir = std::filesystem::temp_directory_path() / ("zorv_mic_latency_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "clicks.wav").string(), aac = (dir / "take.aac").string();
    std::vector<int16_t> samples(static_cast<size_t>(kClicks + 2) * kClickSpacing, 0);
    std::vector<size_t> clicks;
    for (int c = 0; c < kClicks; ++c) {
        const size_t at = static_cast<size_t>((c + 1) * kClickSpacing + (c * 97) % kFrame);
        clicks.push_back(at);
        for (size_t i = 0; i < 16; ++i) samples[at + i] = static_cast<int16_t>(i % 2 ? -26000 : 26000);
    }
    mixer::RecordSource source;
    if (!mixer::WriteWav16(wav, kRate, 1, samples) ||
        mixer::RecordSource::FromFile(wav, 0, mixer::RecordFileEnd::Silence, source) != mixer::Result::Ok) {
        bench::Note("Microphone to ADTS latency", "could not write the click track");
        return;
    }

    auto& mic = Base::MicRecorder::Instance();
    mic.SetRecordSource(source);
    mic.SetPermissionRequest([](std::function<void(bool)> answer) { answer(true); });
    Emitted emitted;
    emitted.times.reserve(4096);
    std::unique_ptr<Base::AudioEncoder> encoder;
    try {
        encoder = std::make_unique<Base::AudioEncoder>(kRate, 1, 70, 65536);
        encoder->Start(
            [&emitted](const uint8_t* frame, int bytes) {
                const auto now = clock_type::now();
                std::lock_guard<std::mutex> hold(emitted.lock);
                emitted.times.push_back(now);
                emitted.stream.insert(emitted.stream.end(), frame, frame + bytes);
            },
            {});
    } catch (const std::exception& e) {
        bench::Note("Microphone to ADTS latency", std::string("no encoder: ") + e.what());
        return;
    }
    Base::AudioEncoder* enc = encoder.get();
    const auto start = clock_type::now();  // at most the driver's own start: latencies err high
    mic.StartRecord({}, [enc](const uint8_t* data, int length) { enc->EncodeBuffer(data, static_cast<uint32_t>(length)); });
    const auto until = start + std::chrono::milliseconds(1000LL * static_cast<long long>(samples.size()) / kRate + 300);
    testsupport::WaitUntil([&] { return clock_type::now() >= until; }, std::chrono::milliseconds(60000));
    mic.StopRecord();
    encoder->Stop();
    encoder.reset();
    {
        std::ofstream out(aac, std::ios::binary);
        out.write(reinterpret_cast<const char*>(emitted.stream.data()), static_cast<std::streamsize>(emitted.stream.size()));
    }
    const std::vector<int16_t> decoded = Decode(aac);
    int holdBack = -1;
    try {
        holdBack = CodecHoldBack();
    } catch (const std::exception&) {
    }
    std::vector<double> latencies, overheads;
    for (size_t at : clicks) {
        // The first decoded sample of the click (or of its pre-echo), well above the codec's noise.
        const size_t from = at > 2 * kFrame ? at - 2 * kFrame : 0;
        for (size_t i = from; i < decoded.size() && i < at + 4 * kFrame; ++i) {
            if (std::abs(decoded[i]) < 4000) continue;
            const size_t frame = i / kFrame;
            if (frame < emitted.times.size()) {
                const double delivered = static_cast<double>(at) / kRate;
                const double left = std::chrono::duration<double>(emitted.times[frame] - start).count();
                latencies.push_back((left - delivered) * 1000.0);
                // Frame k leaves once input frame k + holdBack - 1 is in: its last sample is the
                // newest one the codec needed.
                if (holdBack > 0) {
                    const double needed = static_cast<double>((frame + static_cast<size_t>(holdBack)) * kFrame - 1) / kRate;
                    overheads.push_back((left - needed) * 1000.0);
                }
            }
            break;
        }
    }
    std::filesystem::remove_all(dir);
    if (latencies.size() < clicks.size() / 2) {
        bench::Note("Microphone to ADTS latency", "only " + std::to_string(latencies.size()) + " of " +
                                                     std::to_string(clicks.size()) + " clicks found in the encoded take");
        return;
    }
    const double aim = 1000.0 * kFrame / kRate + 20.0;
    bench::Report("Microphone to ADTS frame latency, median", Percentile(latencies, 0.5), "one AAC frame + 20 ms", aim,
                  "ms", bench::Kind::Cost);
    bench::Report("Microphone to ADTS frame latency, 99th percentile", Percentile(latencies, 0.99),
                  "one AAC frame + 20 ms", aim, "ms", bench::Kind::Cost);
    if (overheads.empty()) return;
    bench::Note("AAC codec hold-back", std::to_string(holdBack) + " input frame(s) before its first frame");
    bench::Report("Microphone to ADTS, beyond the codec's hold-back, median", Percentile(overheads, 0.5),
                  "two 10 ms passes", 20.0, "ms", bench::Kind::Cost);
    bench::Report("Microphone to ADTS, beyond the codec's hold-back, 99th percentile", Percentile(overheads, 0.99),
                  "two 10 ms passes", 20.0, "ms", bench::Kind::Cost);
}
