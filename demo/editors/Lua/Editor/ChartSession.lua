-- The chart editor's script object, running a short session: load the song, lay out its tempo
-- sections, seek, play at double speed, save the sections, and try two seeks outside the song.
local Chart = {}
Editor.Classes.DancingEditor = Chart
local log = Editor.Log

local kSongId = 7
local kBpm = 120
local kPlayFrames = 30

function Chart:Init(host) self.sections = {} log("chart Init", host == self.host) end
function Chart:Awake() log("chart Awake") end
function Chart:Start() log("chart Start", self.host.mCurrentScene) end

function Chart:OnSceneLoaded()
    log("chart OnSceneLoaded", self.host.mCurrentScene)
    self.host:LoadMusic(kSongId, "Morning Light", 0, kBpm, 4, false, function(ok)
        log("chart LoadMusic", ok)
        if ok then self:StartPlaying() end
    end)
end

-- One section per whole or partial section of the song; the second has six beats, the third a
-- tempo above the cap and more grid lines than a beat can hold.
function Chart:SetMusic(id, length, bpm, prebeat)
    log(string.format("chart SetMusic id %d length %.3f bpm %.1f prebeat %d sections %.3f", id, length, bpm, prebeat,
                      self.host.m_SectionsCount))
    self.sections = {}
    for i = 1, math.ceil(self.host.m_SectionsCount) do self.sections[i] = BeatSection.New() end
    self.sections[2].BeatsPerSection = 6
    self.sections[3].BPM = 2000
    self.sections[3].LinePerBeat = 48
end

function Chart:StartPlaying()
    self.host.mPlayMusicCallBack = function(playing) log("chart playing", playing) end
    self.host:PlayMusic(true)
    self.host:SetTime(1.0)
    self.host:MusicSpeedUp()
    self.startedAt = engine.Time.time
    self.frames = 0
end

function Chart:SetTime(time) log(string.format("chart SetTime %.3f", time)) end
function Chart:Play() log("chart Play") end
function Chart:Stop() log("chart Stop") end

function Chart:Update()
    if not self.frames then return end
    self.frames = self.frames + 1
    if self.frames < kPlayFrames then return end
    self.frames = nil
    local played = engine.Time.time - self.startedAt
    log(string.format("chart time %.3f after %.3f s at 2x", self.host:GetMusicTime(), played))
    self.host:PlayMusic(true)
    self.host:SaveMusic()
    self.host:SetTime(-1)
    self.host:SetTime(100)
    NativeFunctions.QuiteGame()
end

-- The chart file: one line per section, "beats bpm lines".
function Chart:SaveMusicSections()
    local path = engine.Application.persistentDataPath .. "/chart_" .. self.host.m_MusicID .. ".txt"
    local file = assert(io.open(path, "w"))
    for _, s in ipairs(self.sections) do
        file:write(string.format("%d %.1f %d\n", s.BeatsPerSection, s.BPM, s.LinePerBeat))
    end
    file:close()
    log("chart saved", #self.sections, "sections")
end

function Chart:OnDestroy() log("chart OnDestroy") end
