#pragma once
// SongData: a song's chart data as scripts fill it, and two shared lists of them (the songs and
// the karaoke songs) that scripts also fill. Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SongData {
public:
    using Counts = std::array<std::array<int32_t, 3>, 4>;

    int32_t id = 0;
    std::string name;
    int32_t length = 0;
    float bpm = 0;
    int32_t prebeat = 0;
    int32_t showtimeCnt = 0;
    Counts notes{};
    Counts diffs{};
    int32_t preview_begin = 0;
    int32_t preview_end = 0;

    static std::vector<std::shared_ptr<SongData>> m_SongList;
    static std::vector<std::shared_ptr<SongData>> m_KSongList;

    // The first record in m_SongList with that id; null when there is none.
    static std::shared_ptr<SongData> GetSongData(int32_t songId);
};
