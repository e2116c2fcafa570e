/*
 * Defines the two shared song lists, both empty at start, and finds a song by id with a linear
 * search that skips null entries.
 */
#include "audio/SongData.h"

#include <algorithm>

std::vector<std::shared_ptr<SongData>> SongData::m_SongList;
std::vector<std::shared_ptr<SongData>> SongData::m_KSongList;

std::shared_ptr<SongData> SongData::GetSongData(int32_t songId) {
    const auto it = std::find_if(m_SongList.begin(), m_SongList.end(),
                                 [songId](const std::shared_ptr<SongData>& s) { return s && s->id == songId; });
    return it == m_SongList.end() ? nullptr : *it;
}
